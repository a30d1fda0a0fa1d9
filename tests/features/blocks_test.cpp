// SPDX-License-Identifier: Apache-2.0
// FeatureExtraction_extract_feature_blocks against the stream called block
// by block: the same vectors, and the same context and work block after
// every chunk, for chunk sizes around the eight-block mark and beyond, with
// the gate closed, opening late and open; and against the golden records.
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include <gtest/gtest.h>

#include "features/harness.hpp"
#include "tamo/features.h"

namespace {

using tamo::test::GuardedStream;
using tamo::test::stream_config;

// The vectors of the stream called once per block, featureDimension values
// each.
std::vector<int16_t> block_by_block(GuardedStream &s, const std::vector<int16_t> &x) {
    const int d = s.context.featureDimension;
    std::vector<int16_t> out;
    for (std::size_t b = 0; 160 * (b + 1) <= x.size(); ++b) {
        int16_t *vector = nullptr;
        if (FeatureExtraction_extract_feature(&s.context, x.data() + 160 * b, &vector) == 0)
            out.insert(out.end(), vector, vector + d);
    }
    return out;
}

// The same through the many-blocks call, `chunk` blocks at a time; after
// every chunk the state must equal that of `reference` run block by block
// to the same point.
std::vector<int16_t> in_chunks(GuardedStream &s, GuardedStream &reference, const std::vector<int16_t> &x,
                               uint32_t chunk) {
    const int d = s.context.featureDimension;
    const auto total = static_cast<uint32_t>(x.size() / 160);
    std::vector<int16_t> out, vectors(std::size_t{chunk} * d);
    for (uint32_t b = 0; b < total; b += chunk) {
        const uint32_t n = std::min(chunk, total - b);
        uint32_t count = 99;
        EXPECT_EQ(FeatureExtraction_extract_feature_blocks(&s.context, x.data() + 160 * b, n, vectors.data(),
                                                           &count),
                  0u);
        out.insert(out.end(), vectors.begin(), vectors.begin() + std::size_t{count} * d);
        for (uint32_t i = 0; i < n; ++i) {
            int16_t *vector = nullptr;
            FeatureExtraction_extract_feature(&reference.context, x.data() + 160 * (b + i), &vector);
        }
        EXPECT_EQ(s.context.ringIndex, reference.context.ringIndex);
        EXPECT_EQ(s.context.frameCounter, reference.context.frameCounter);
        EXPECT_EQ(s.context.awaitingOnset, reference.context.awaitingOnset);
        EXPECT_EQ(std::memcmp(s.block(), reference.block(), s.size()), 0)
            << "work block after block " << b + n;
    }
    EXPECT_TRUE(s.guards_intact());
    return out;
}

struct Gate {
    const char *name;
    int32_t threshold;
};
// The speech-like signal starts near silent (level about 100000), then
// saturates the level (331186).
constexpr Gate kGates[] = {{"closed", INT32_MAX}, {"opening late", 200000}, {"open", 0}};
constexpr uint32_t kChunks[] = {1, 7, 8, 9, 1000};

TEST(FeatureBlocks, EqualTheStreamBlockByBlock) {
    const std::vector<std::vector<int16_t>> signals = {tamo::test::speech_like(16000, 11),
                                                       tamo::test::noise(9600, 3000.0, 5)};
    for (const uint8_t deltas : {1, 0}) {
        std::vector<std::size_t> speech_vectors;  // per gate
        for (const Gate &gate : kGates)
            for (const auto &x : signals) {
                const auto config = stream_config(480, deltas ? 39 : 13, deltas, 160, gate.threshold);
                GuardedStream whole(config);
                const std::vector<int16_t> expected = block_by_block(whole, x);
                if (&x == &signals[0]) speech_vectors.push_back(expected.size());
                if (gate.threshold == INT32_MAX) {
                    EXPECT_TRUE(expected.empty());
                }
                for (const uint32_t chunk : kChunks) {
                    GuardedStream s(config), reference(config);
                    EXPECT_EQ(in_chunks(s, reference, x, chunk), expected)
                        << gate.name << ", deltas " << int(deltas) << ", chunk " << chunk;
                }
            }
        // The late gate opens inside the speech-like signal, not at its start.
        EXPECT_LT(0u, speech_vectors[1]);
        EXPECT_LT(speech_vectors[1], speech_vectors[2]);
    }
}

// The golden records: the 39 values of every call that returned a vector.
TEST(FeatureBlocks, GiveTheGoldenVectors) {
    std::ifstream in(std::string(TAMO_SOURCE_DIR) + "/tests/data/features_golden.bin", std::ios::binary);
    ASSERT_TRUE(in.good());
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<int16_t> values(bytes.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    constexpr std::size_t kSamples = 48000, kRecord = 40;
    ASSERT_EQ(values.size(), kSamples + kSamples / 160 * kRecord);
    const std::vector<int16_t> x(values.begin(), values.begin() + kSamples);
    std::vector<int16_t> expected;
    for (std::size_t r = kSamples; r < values.size(); r += kRecord)
        if (values[r] == 0)
            expected.insert(expected.end(), values.begin() + r + 1, values.begin() + r + kRecord);
    ASSERT_FALSE(expected.empty());
    for (const uint32_t chunk : kChunks) {
        const auto config = stream_config(480, 39, 1, 160, 200000);
        GuardedStream s(config), reference(config);
        EXPECT_EQ(in_chunks(s, reference, x, chunk), expected) << "chunk " << chunk;
    }
}

// Refusals: null pointers, and a configuration the stream refuses, which
// ends the call at its first block.
TEST(FeatureBlocks, RefuseAsTheStreamDoes) {
    GuardedStream s(stream_config(480, 39, 1));
    std::vector<int16_t> x(1600, 100), v(390);
    uint32_t count = 7;
    EXPECT_EQ(FeatureExtraction_extract_feature_blocks(nullptr, x.data(), 10, v.data(), &count), 4u);
    EXPECT_EQ(FeatureExtraction_extract_feature_blocks(&s.context, x.data(), 10, v.data(), nullptr), 4u);
    EXPECT_EQ(FeatureExtraction_extract_feature_blocks(&s.context, nullptr, 10, v.data(), &count), 4u);
    EXPECT_EQ(FeatureExtraction_extract_feature_blocks(&s.context, x.data(), 10, nullptr, &count), 4u);
    EXPECT_EQ(FeatureExtraction_extract_feature_blocks(&s.context, nullptr, 0, nullptr, &count), 0u);
    EXPECT_EQ(count, 0u);

    GuardedStream odd(stream_config(400, 39, 1));
    count = 7;
    EXPECT_EQ(FeatureExtraction_extract_feature_blocks(&odd.context, x.data(), 10, v.data(), &count), 5u);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(odd.context.awaitingOnset, 0);  // the refusing block opened the gate, as in the stream
}

}  // namespace
