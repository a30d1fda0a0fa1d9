// SPDX-License-Identifier: Apache-2.0
// The AVX2 logarithm and cepstrum stages against the scalar ones, word for
// word: every band value below 2^21, the edges of the range, random values;
// log energies across and just outside the cepstrum's range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "features/features.hpp"
#include "features/frame_avx2.hpp"
#include "features/harness.hpp"
#include "platform/cpu.hpp"
#include "tamo/features.h"

namespace {

#if TAMO_FEATURES_AVX2
using tamo::features::cepstrum_avx2;
using tamo::features::log_bands_avx2;

bool have_avx2() { return tamo::fastest_path() >= tamo::Path::avx2; }

// Runs both logarithms on 22 bands at a time.
::testing::AssertionResult same_logs(const std::vector<int32_t> &values) {
    for (std::size_t at = 0; at < values.size(); at += 22) {
        int32_t scalar[22] = {}, vector[22] = {};
        for (std::size_t i = 0; i < 22 && at + i < values.size(); ++i) scalar[i] = vector[i] = values[at + i];
        ostilLib_log_filter_bank(scalar);
        log_bands_avx2(vector);
        for (int i = 0; i < 22; ++i)
            if (scalar[i] != vector[i])
                return ::testing::AssertionFailure()
                       << "band " << values[at + i] << ": scalar " << scalar[i] << ", avx2 " << vector[i];
    }
    return ::testing::AssertionSuccess();
}

TEST(FrameAvx2, LogarithmEqualsScalar) {
    if (!have_avx2()) GTEST_SKIP() << "CPU without AVX2";
    std::vector<int32_t> v;
    for (int32_t x = -64; x < (1 << 21); ++x) v.push_back(x);
    ASSERT_TRUE(same_logs(v));
    v.clear();
    for (int k = 7; k < 31; ++k)
        for (int d = -3; d <= 3; ++d) v.push_back(static_cast<int32_t>((int64_t{1} << k) + d));
    v.insert(v.end(), {INT32_MAX, INT32_MAX - 1, INT32_MIN, -1, 127, 128, 129});
    std::mt19937 rng(5);
    for (int i = 0; i < 200000; ++i) v.push_back(static_cast<int32_t>(rng() >> (rng() % 24)));
    EXPECT_TRUE(same_logs(v));
}

void scalar_cepstrum(const int32_t *logs, int16_t *c) {
    ostilLib_DCT(logs, c);
    ostilLib_weight_cepstrum(c);
    c[12] = ostilLib_get_c0(logs);
}

TEST(FrameAvx2, CepstrumEqualsScalarInsideItsRange) {
    if (!have_avx2()) GTEST_SKIP() << "CPU without AVX2";
    std::mt19937 rng(9);
    // Uniform, at the range's ends, and the logarithm's own range.
    const auto draw = [&](int kind) -> int32_t {
        switch (kind) {
            case 0:
                return static_cast<int32_t>(rng() % 72001) - 36000;
            case 1:
                return rng() % 2 ? 36000 : -36000;
            default:
                return static_cast<int32_t>(rng() % 34100);
        }
    };
    for (int kind = 0; kind < 3; ++kind)
        for (int t = 0; t < 20000; ++t) {
            int32_t logs[22];
            for (int32_t &l : logs) l = draw(kind);
            int16_t scalar[13], vector[13];
            scalar_cepstrum(logs, scalar);
            ASSERT_TRUE(cepstrum_avx2(logs, vector));
            for (int i = 0; i < 13; ++i) ASSERT_EQ(scalar[i], vector[i]) << "kind " << kind << " value " << i;
        }
    // The largest log energy the logarithm gives lies inside the range.
    int32_t top[22];
    for (int32_t &b : top) b = INT32_MAX;
    ostilLib_log_filter_bank(top);
    EXPECT_LE(top[0], 36000);
    // The table entries the range rests on.
    for (int i = 0; i < 264; ++i) ASSERT_LE(std::abs(aDctTableL16Q15[i]), 9880);
}

TEST(FrameAvx2, CepstrumDeclinesOutsideItsRange) {
    if (!have_avx2()) GTEST_SKIP() << "CPU without AVX2";
    for (const int32_t out : {36001, -36001, INT32_MAX, INT32_MIN})
        for (int at : {0, 9, 15, 21}) {
            int32_t logs[22] = {};
            logs[at] = out;
            int16_t c[13] = {1, 2, 3};
            EXPECT_FALSE(cepstrum_avx2(logs, c));
            EXPECT_EQ(c[0], 1);
        }
}
// Band sums from running sums: random powers of every size (the largest
// saturate the bands), all at INT32_MAX, negative ones (the fallback).
TEST(FrameAvx2, BandsEqualScalar) {
    if (!have_avx2()) GTEST_SKIP() << "CPU without AVX2";
    std::mt19937 rng(13);
    for (int t = 0; t < 3000; ++t) {
        std::vector<int32_t> power(256);
        const int kind = t % 4;
        for (int32_t &p : power) {
            const auto r = static_cast<int32_t>(rng() >> 1);
            p = kind == 0   ? r >> (rng() % 31)
                : kind == 1 ? r
                : kind == 2 ? INT32_MAX
                            : static_cast<int32_t>(rng());
        }
        int32_t scalar[22], vector[22];
        tamo::features::filter_bank_scalar(power.data(), scalar);
        tamo::features::bands_avx2(power.data(), vector);
        for (int i = 0; i < 22; ++i) ASSERT_EQ(scalar[i], vector[i]) << "kind " << kind << " band " << i;
    }
    // The runs of bins sharing a filter pair, which the exact wrapped sums
    // need no longer than 32.
    int longest = 0, run = 1;
    for (int k = 2; k < 256; ++k) {
        run = aMelIndex[k] == aMelIndex[k - 1] ? run + 1 : 1;
        longest = std::max(longest, run);
    }
    EXPECT_LE(longest, 32);
}

// The whole stream on both paths: every result, vector and work-block byte,
// on speech, noise, full-scale square waves (the largest frames the
// transform's bound must admit) and silence.
TEST(FrameAvx2, StreamEqualsScalarFrameByFrame) {
    if (!have_avx2()) GTEST_SKIP() << "CPU without AVX2";
    std::vector<int16_t> square(8000), clipped(8000);
    for (std::size_t i = 0; i < square.size(); ++i) {
        square[i] = (i / 2) % 2 ? INT16_MIN : INT16_MAX;
        clipped[i] = (i / 37) % 2 ? INT16_MIN : INT16_MAX;
    }
    const std::vector<std::vector<int16_t>> signals = {tamo::test::speech_like(16000, 3),
                                                       tamo::test::noise(8000, 32767.0, 4), square, clipped,
                                                       std::vector<int16_t>(4800, 0)};
    struct Setup {
        int16_t length, dimension;
        uint8_t deltas;
    };
    // A window for every frame length up to 512 (the Hamming table's 480,
    // then a falling ramp).
    std::vector<int16_t> window(512);
    for (int i = 0; i < 512; ++i)
        window[i] = i < 480 ? aHammingTableL16Q13[i] : static_cast<int16_t>(8192 - 200 * (i - 480));
    const auto run = [](tamo::Path path, FeatureExtractionContext &c, const int16_t *block, int16_t **v) {
        return c.deltaDeltaEnabled ? tamo::features::extract_feature_with_delta_delta(path, &c, block, v)
                                   : tamo::features::extract_feature_mfcc_only(path, &c, block, v);
    };
    // Frame lengths of the gated stream, and others the ungated streams
    // take (none, shorter than a block, not a multiple of 8, the whole FFT).
    for (const Setup &setup : {Setup{480, 39, 1}, Setup{480, 13, 0}, Setup{320, 13, 0}, Setup{500, 39, 1},
                               Setup{512, 39, 1}, Setup{0, 13, 0}, Setup{37, 13, 0}, Setup{509, 13, 0}})
        for (const auto &x : signals) {
            auto config = tamo::test::stream_config(setup.length, setup.dimension, setup.deltas);
            config.window = window.data();
            tamo::test::GuardedStream scalar(config), vector(config);
            for (std::size_t b = 0; 160 * (b + 1) <= x.size(); ++b) {
                int16_t *vs = nullptr, *vv = nullptr;
                const uint32_t rs = run(tamo::Path::scalar, scalar.context, x.data() + 160 * b, &vs);
                const uint32_t rv = run(tamo::Path::avx2, vector.context, x.data() + 160 * b, &vv);
                ASSERT_EQ(rs, rv) << "block " << b;
                ASSERT_EQ(std::memcmp(scalar.block(), vector.block(), scalar.size()), 0)
                    << "length " << setup.length << " deltas " << int(setup.deltas) << " block " << b;
            }
        }
}
#endif

}  // namespace
