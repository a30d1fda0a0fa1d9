// SPDX-License-Identifier: Apache-2.0
// The full output of the delta-delta stream on a fixed three-second signal,
// kept bit for bit, and the same streams run from several threads at once.
//
// tests/data/features_golden.bin holds little-endian int16 values: the
// 48000 input samples (the speech-like signal of harness.hpp, seed 7), then
// one record of 40 values per 160-sample call: the result code and the 39
// values of the returned vector (zeros when no vector is returned).
// It was written by this test with TAMO_WRITE_GOLDEN=1 in the environment,
// once the fixed-point output agreed with the double-precision MFCC.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "features/harness.hpp"
#include "tamo/features.h"

namespace {

using tamo::test::GuardedStream;
using tamo::test::stream_config;

constexpr std::size_t kSamples = 48000;
constexpr std::size_t kRecord = 40;
// The near-silent first 0.3 s (sample RMS 20) measure about 100000 and stay
// below it; voiced audio saturates the level (about 331186).
constexpr int32_t kThreshold = 200000;

std::vector<int16_t> run_stream(const std::vector<int16_t> &samples) {
    GuardedStream stream(stream_config(480, 39, 1, 160, kThreshold));
    std::vector<int16_t> records;
    for (std::size_t call = 0; 160 * (call + 1) <= samples.size(); ++call) {
        int16_t *vector = nullptr;
        const uint32_t result =
            FeatureExtraction_extract_feature(&stream.context, samples.data() + 160 * call, &vector);
        records.push_back(static_cast<int16_t>(result));
        for (std::size_t i = 0; i < 39; ++i) records.push_back(result == 0 ? vector[i] : 0);
    }
    EXPECT_TRUE(stream.guards_intact());
    return records;
}

std::string golden_path() { return std::string(TAMO_SOURCE_DIR) + "/tests/data/features_golden.bin"; }

TEST(FeatureGolden, DeltaDeltaStreamIsBitExact) {
    if (std::getenv("TAMO_WRITE_GOLDEN") != nullptr) {
        const auto samples = tamo::test::speech_like(kSamples);
        const auto records = run_stream(samples);
        std::ofstream out(golden_path(), std::ios::binary);
        for (const auto *v : {&samples, &records})
            for (const int16_t x : *v) {
                const char bytes[2] = {static_cast<char>(x & 0xFF), static_cast<char>((x >> 8) & 0xFF)};
                out.write(bytes, 2);
            }
        ASSERT_TRUE(out.good());
        GTEST_SKIP() << "wrote " << golden_path();
    }
    std::ifstream in(golden_path(), std::ios::binary);
    ASSERT_TRUE(in.good()) << golden_path();
    const std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), {}};
    ASSERT_EQ(bytes.size(), 2 * (kSamples + kSamples / 160 * kRecord));
    std::vector<int16_t> values(bytes.size() / 2);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<int16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
    const std::vector<int16_t> samples(values.begin(), values.begin() + kSamples);
    const std::vector<int16_t> expected(values.begin() + kSamples, values.end());

    const auto records = run_stream(samples);
    ASSERT_EQ(records.size(), expected.size());
    int vectors = 0, first = -1;
    for (std::size_t call = 0; call < records.size() / kRecord; ++call) {
        for (std::size_t i = 0; i < kRecord; ++i)
            ASSERT_EQ(records[call * kRecord + i], expected[call * kRecord + i])
                << "call " << call << (i == 0 ? " result" : " value ") << (i == 0 ? 0 : i - 1);
        if (records[call * kRecord] == 0) {
            ++vectors;
            if (first < 0) first = static_cast<int>(call);
        }
    }
    // The gate holds the stream closed through the quiet start.
    EXPECT_GT(first, 30);
    EXPECT_EQ(vectors, static_cast<int>(records.size() / kRecord) - first);
}

TEST(FeatureGolden, ContextsOnSeveralThreadsMatchOneAtATime) {
    constexpr int kThreads = 6;
    std::vector<std::vector<int16_t>> inputs, alone(kThreads), together(kThreads);
    for (int t = 0; t < kThreads; ++t) inputs.push_back(tamo::test::speech_like(16000, 100 + t));
    for (int t = 0; t < kThreads; ++t) alone[t] = run_stream(inputs[t]);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int repeat = 0; repeat < 3; ++repeat) together[t] = run_stream(inputs[t]);
        });
    for (auto &thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(together[t], alone[t]) << "thread " << t;
}

}  // namespace
