// SPDX-License-Identifier: Apache-2.0
// FeatureExtraction_extract_feature_blocks_report against
// FeatureExtraction_extract_feature_blocks: the same vectors and the same
// context and work block after every chunk (counting changes no word), the
// same report for any chunking, and counts that a signal makes certain: a
// full-scale tone saturates its bin's power, the gate's dropped blocks, the
// peak. The counts against an independent count from each frame's stages
// are checked by the Python package's tests (python/tests/test_report.py).
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "features/harness.hpp"
#include "tamo/features.h"

namespace {

using tamo::test::GuardedStream;
using tamo::test::stream_config;

// Half a second of silence, a full-scale 1 kHz tone, then speech-like audio.
std::vector<int16_t> tone_then_speech() {
    std::vector<int16_t> x(8000, 0);
    for (int i = 0; i < 8000; ++i)
        x.push_back(static_cast<int16_t>(32767 * std::sin(2 * std::numbers::pi * 1000 * i / 16000.0)));
    const std::vector<int16_t> speech = tamo::test::speech_like(16000, 3);
    x.insert(x.end(), speech.begin(), speech.end());
    return x;
}

// Every field equal; the padding after peak is no part of the report.
bool same(const FeatureReport &a, const FeatureReport &b) {
    const auto tail = [](const FeatureReport &r) {
        return reinterpret_cast<const char *>(&r.peak_histogram);
    };
    return a.blocks == b.blocks && a.gated_blocks == b.gated_blocks && a.frames == b.frames &&
           a.vectors == b.vectors && a.peak == b.peak &&
           std::memcmp(tail(a), tail(b), sizeof a - offsetof(FeatureReport, peak_histogram)) == 0;
}

struct Reported {
    std::vector<int16_t> vectors;
    FeatureReport report{};
};

// The signal through the report call, `chunk` blocks at a time; after every
// chunk the context and work block equal those of the plain many-blocks call.
Reported in_chunks(const FeatureExtractionConfig &config, const std::vector<int16_t> &x, uint32_t chunk) {
    GuardedStream s(config), plain(config);
    Reported run;
    const int d = config.featureDimension;
    const auto total = static_cast<uint32_t>(x.size() / 160);
    std::vector<int16_t> vectors(std::size_t{chunk} * d), expected(vectors.size());
    for (uint32_t b = 0; b < total; b += chunk) {
        const uint32_t n = std::min(chunk, total - b);
        uint32_t count = 0, plain_count = 0;
        EXPECT_EQ(FeatureExtraction_extract_feature_blocks_report(&s.context, x.data() + 160 * b, n, vectors.data(),
                                                                  &count, &run.report),
                  0u);
        EXPECT_EQ(FeatureExtraction_extract_feature_blocks(&plain.context, x.data() + 160 * b, n, expected.data(),
                                                           &plain_count),
                  0u);
        EXPECT_EQ(count, plain_count);
        EXPECT_TRUE(std::equal(vectors.begin(), vectors.begin() + std::size_t{count} * d, expected.begin()));
        EXPECT_EQ(std::memcmp(s.block(), plain.block(), s.size()), 0) << "work block after block " << b + n;
        EXPECT_EQ(s.context.ringIndex, plain.context.ringIndex);
        EXPECT_EQ(s.context.frameCounter, plain.context.frameCounter);
        EXPECT_EQ(s.context.awaitingOnset, plain.context.awaitingOnset);
        run.vectors.insert(run.vectors.end(), vectors.begin(), vectors.begin() + std::size_t{count} * d);
    }
    EXPECT_TRUE(s.guards_intact());
    return run;
}

TEST(FeatureReport, CountsWithoutChangingAWordForAnyChunking) {
    const std::vector<int16_t> x = tone_then_speech();
    const auto blocks = static_cast<uint64_t>(x.size() / 160);
    uint32_t peak = 0;
    for (const int16_t v : x) peak = std::max<uint32_t>(peak, static_cast<uint32_t>(std::abs(int32_t{v})));
    for (const uint8_t deltas : {1, 0})
        for (const int32_t threshold : {0, 1000}) {
            const auto config = stream_config(480, deltas ? 39 : 13, deltas, 160, threshold);
            const Reported whole = in_chunks(config, x, 1000);
            for (const uint32_t chunk : {1u, 7u, 50u}) {
                const Reported part = in_chunks(config, x, chunk);
                EXPECT_EQ(part.vectors, whole.vectors);
                EXPECT_TRUE(same(part.report, whole.report)) << "chunk " << chunk;
            }
            const FeatureReport &r = whole.report;
            EXPECT_EQ(r.blocks, blocks);
            EXPECT_EQ(r.gated_blocks, threshold ? 50u : 0u);  // the silence, with a gate
            EXPECT_EQ(r.frames, blocks - r.gated_blocks - (deltas ? 2 : 0));
            EXPECT_EQ(r.vectors * config.featureDimension, whole.vectors.size());
            EXPECT_EQ(r.peak, peak);
            uint64_t histogram = 0;
            for (const uint64_t n : r.peak_histogram) histogram += n;
            EXPECT_EQ(histogram, blocks);
            EXPECT_EQ(r.peak_histogram[0], 50u);  // the silent blocks
            EXPECT_GT(r.power_saturated, 0u);     // the tone's bin
            EXPECT_GE(r.magnitudes_clamped, r.power_saturated);
            EXPECT_EQ(r.dct_saturated + r.c0_saturated, 0u);  // bounded for every input
        }
}

TEST(FeatureReport, RefusesNullPointers) {
    GuardedStream s(stream_config(480, 39, 1));
    std::vector<int16_t> x(1600, 100), v(390);
    FeatureReport report{};
    uint32_t count = 7;
    EXPECT_EQ(FeatureExtraction_extract_feature_blocks_report(&s.context, x.data(), 10, v.data(), &count, nullptr),
              4u);
    EXPECT_EQ(FeatureExtraction_extract_feature_blocks_report(nullptr, x.data(), 10, v.data(), &count, &report), 4u);
    EXPECT_EQ(FeatureExtraction_extract_feature_blocks_report(&s.context, nullptr, 10, v.data(), &count, &report),
              4u);
    EXPECT_EQ(report.blocks, 0u);
}

}  // namespace
