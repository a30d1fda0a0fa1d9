// SPDX-License-Identifier: Apache-2.0
// The AVX2 logarithm and cepstrum stages against the scalar ones, word for
// word: every band value below 2^21, the edges of the range, random values;
// log energies across and just outside the cepstrum's range.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

#include "features/features.hpp"
#include "features/frame_avx2.hpp"
#include "features/harness.hpp"
#include "features/pipeline.hpp"
#include "fixedpoint/fixedpoint.hpp"
#include "platform/cpu.hpp"
#include "tamo/features.h"

namespace {

#if TAMO_FEATURES_AVX2
using tamo::features::cepstrum_avx2;
using tamo::features::log_bands_avx2;

bool have_avx2() { return tamo::includes(tamo::fastest_path(), tamo::Path::avx2); }
bool have_avx512() { return tamo::includes(tamo::fastest_path(), tamo::Path::avx512); }

// Runs the scalar and a vector logarithm on 22 bands at a time.
::testing::AssertionResult same_logs(const std::vector<int32_t> &values,
                                     void (*log_bands)(int32_t *) noexcept = log_bands_avx2) {
    for (std::size_t at = 0; at < values.size(); at += 22) {
        int32_t scalar[22] = {}, vector[22] = {};
        for (std::size_t i = 0; i < 22 && at + i < values.size(); ++i) scalar[i] = vector[i] = values[at + i];
        ostilLib_log_filter_bank(scalar);
        log_bands(vector);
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
    if (have_avx512()) {
        ASSERT_TRUE(same_logs(v, tamo::features::log_bands_avx512));
    }
    v.clear();
    for (int k = 7; k < 31; ++k)
        for (int d = -3; d <= 3; ++d) v.push_back(static_cast<int32_t>((int64_t{1} << k) + d));
    v.insert(v.end(), {INT32_MAX, INT32_MAX - 1, INT32_MIN, -1, 127, 128, 129});
    std::mt19937 rng(5);
    for (int i = 0; i < 200000; ++i) v.push_back(static_cast<int32_t>(rng() >> (rng() % 24)));
    EXPECT_TRUE(same_logs(v));
    if (have_avx512()) {
        EXPECT_TRUE(same_logs(v, tamo::features::log_bands_avx512));
    }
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
            if (!have_avx512()) continue;
            int16_t wide[14] = {};
            wide[13] = 0x5A5A;  // past the 13 values: untouched
            ASSERT_TRUE(tamo::features::cepstrum_avx512(logs, wide));
            for (int i = 0; i < 13; ++i) ASSERT_EQ(scalar[i], wide[i]) << "avx512, kind " << kind << " value " << i;
            ASSERT_EQ(wide[13], 0x5A5A);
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
            if (have_avx512()) {
                EXPECT_FALSE(tamo::features::cepstrum_avx512(logs, c));
            }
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
        if (!have_avx512()) continue;
        tamo::features::bands_avx512(power.data(), vector);
        for (int i = 0; i < 22; ++i)
            ASSERT_EQ(scalar[i], vector[i]) << "avx512, kind " << kind << " band " << i;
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

// The vector bands' list of run edges is the table's: run r (bins
// kRunLast[r] + 1 .. kRunLast[r + 1]) is every bin of filter r - 1, in order;
// every weight lies in [0, 32767], and at the largest magnitude no run's
// sum of either share reaches 2^31, which the wrapped run sums rest on.
TEST(FrameAvx2, RunEdgesAreTheTablesRuns) {
    const auto &last = tamo::features::kRunLast;
    EXPECT_EQ(last.front(), 0);
    EXPECT_EQ(last.back(), 255);
    for (std::size_t r = 0; r + 1 < last.size(); ++r) {
        int64_t lower = 0, upper = 0;
        for (int k = last[r] + 1; k <= last[r + 1]; ++k) {
            ASSERT_EQ(aMelIndex[k], static_cast<int>(r) - 1) << "bin " << k << ", run " << r;
            ASSERT_GE(aMelWeightL16Q15[k], 0);
            const int64_t a = (int64_t{aMelWeightL16Q15[k]} * 32767) >> 3;
            lower += a;
            upper += (int64_t{32767} << 12) - a;
        }
        EXPECT_LT(lower, int64_t{1} << 31) << "run " << r;
        EXPECT_LT(upper, int64_t{1} << 31) << "run " << r;
    }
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
    for (const tamo::Path path : tamo::platform::vector_paths())
        for (const Setup &setup : {Setup{480, 39, 1}, Setup{480, 13, 0}, Setup{320, 13, 0}, Setup{500, 39, 1},
                                   Setup{512, 39, 1}, Setup{0, 13, 0}, Setup{37, 13, 0}, Setup{509, 13, 0}})
            for (const auto &x : signals) {
                auto config = tamo::test::stream_config(setup.length, setup.dimension, setup.deltas);
                config.window = window.data();
                tamo::test::GuardedStream scalar(config), vector(config);
                for (std::size_t b = 0; 160 * (b + 1) <= x.size(); ++b) {
                    int16_t *vs = nullptr, *vv = nullptr;
                    const uint32_t rs = run(tamo::Path::scalar, scalar.context, x.data() + 160 * b, &vs);
                    const uint32_t rv = run(path, vector.context, x.data() + 160 * b, &vv);
                    ASSERT_EQ(rs, rv) << "block " << b;
                    ASSERT_EQ(std::memcmp(scalar.block(), vector.block(), scalar.size()), 0)
                        << "path " << tamo::platform::path_name(path) << " length " << setup.length << " deltas "
                        << int(setup.deltas) << " block " << b;
                }
            }
}

// The gated stream on each vector path against the scalar one, the gate
// closed, opening late and open: every result and work-block byte.
TEST(FrameAvx2, GatedStreamEqualsScalar) {
    if (!have_avx2()) GTEST_SKIP() << "CPU without AVX2";
    const std::vector<int16_t> x = tamo::test::speech_like(16000, 3);
    for (const tamo::Path path : tamo::platform::vector_paths())
        for (const int32_t threshold : {INT32_MAX, 200000, 0}) {
            const auto config = tamo::test::stream_config(480, 39, 1, 160, threshold);
            tamo::test::GuardedStream scalar(config), vector(config);
            int opened = 0;
            for (std::size_t b = 0; 160 * (b + 1) <= x.size(); ++b) {
                int16_t *vs = nullptr, *vv = nullptr;
                const uint32_t rs = tamo::features::extract_feature(tamo::Path::scalar, &scalar.context,
                                                                    x.data() + 160 * b, &vs);
                const uint32_t rv =
                    tamo::features::extract_feature(path, &vector.context, x.data() + 160 * b, &vv);
                ASSERT_EQ(rs, rv) << "block " << b;
                ASSERT_EQ(std::memcmp(scalar.block(), vector.block(), scalar.size()), 0)
                    << "path " << tamo::platform::path_name(path) << " threshold " << threshold << " block " << b;
                opened += rs == 0;
            }
            if (threshold == INT32_MAX)
                EXPECT_EQ(opened, 0);
            else
                EXPECT_GT(opened, 0);
        }
}

// The FFT input on both vector paths against the frame times 8 through
// preprocess_scalar: random, full-scale and alternating extreme frames,
// lengths around the vector widths, random windows with -32768 and the
// Hamming table; the words past the frame must be zeroed.
TEST(FrameAvx2, FrameInputEqualsScalar) {
    if (!have_avx2()) GTEST_SKIP() << "CPU without AVX2";
    std::mt19937 rng(17);
    using Body = void (*)(const int16_t *, int32_t, const int16_t *, int32_t *) noexcept;
    std::vector<Body> bodies = {tamo::features::frame_input_avx2};
    if (have_avx512()) bodies.push_back(tamo::features::frame_input_avx512);
    for (const int32_t n : {1, 2, 7, 8, 9, 15, 16, 17, 31, 32, 33, 47, 320, 479, 480, 481, 500, 511, 512})
        for (int trial = 0; trial < 40; ++trial) {
            std::vector<int16_t> frame(n), window(n);
            for (int32_t i = 0; i < n; ++i) {
                const int kind = trial % 5;
                frame[i] = kind == 0   ? static_cast<int16_t>(rng())
                           : kind == 1 ? INT16_MAX
                           : kind == 2 ? INT16_MIN
                           : kind == 3 ? (i % 2 ? INT16_MIN : INT16_MAX)
                                       : static_cast<int16_t>(static_cast<int16_t>(rng()) >> (rng() % 16));
                window[i] = trial % 3 == 0   ? (i % 2 ? int16_t{-32768} : int16_t{32767})
                            : trial % 3 == 1 ? static_cast<int16_t>(rng())
                                             : (i < 480 ? aHammingTableL16Q13[i] : int16_t{8191});
            }
            std::vector<int32_t> expected(512, 0);
            for (int32_t i = 0; i < n; ++i) expected[i] = int32_t{frame[i]} * 8;
            tamo::features::preprocess_scalar(expected.data(), n, window.data());
            for (const Body body : bodies) {
                std::vector<int32_t> got(513, 0x5A5A5A5A);
                body(frame.data(), n, window.data(), got.data());
                ASSERT_EQ(got[512], 0x5A5A5A5A);
                got.pop_back();
                ASSERT_EQ(got, expected)
                    << "n " << n << " trial " << trial << " body " << (body != bodies[0]);
            }
        }
}

// The frame's mean as a plain truncating division equals divide_int32 on
// every sum a frame of up to 512 16-bit samples times 8 can have.
TEST(FrameAvx2, PlainMeanIsDivideInt32) {
    std::mt19937 rng(19);
    constexpr int32_t kTop = 512 * 8 * 32768;
    for (int32_t n = 1; n <= 512; ++n) {
        std::vector<int32_t> sums = {0, 1, -1, kTop, -kTop, n, -n, n - 1, 1 - n};
        for (int t = 0; t < 200; ++t) {
            const auto q = static_cast<int32_t>(rng() % (kTop / n + 1));
            for (const int32_t d : {-1, 0, 1}) sums.insert(sums.end(), {q * n + d, -(q * n + d)});
            sums.push_back(static_cast<int32_t>(rng() % (2 * kTop + 1)) - kTop);
        }
        for (const int32_t sum : sums)
            ASSERT_EQ(sum / n, tamo::fixedpoint::divide_int32(sum, n)) << sum << " / " << n;
    }
}
// The difference sums' step on 16-bit lanes against the scalar one, both
// vector forms: the sum divided by 10 takes every s16 value, the others
// random and extreme values; nothing outside the five rows of 13 may
// change, and without `complete` the row two back stays as it was.
TEST(FrameAvx2, DifferenceStepEqualsScalar) {
    if (!have_avx2()) GTEST_SKIP() << "CPU without AVX2";
    using Step = void (*)(const int16_t *, int16_t *, int16_t *, int16_t *, int16_t *, bool) noexcept;
    std::vector<std::pair<const char *, Step>> steps = {{"AVX2", tamo::features::accumulate_avx2}};
    if (have_avx512()) steps.emplace_back("AVX-512", tamo::features::accumulate_avx512);
    std::mt19937 rng(23);
    constexpr int kStride = 40;
    const auto value = [&]() -> int16_t {
        const uint32_t pick = rng() % 4;
        return pick == 0 ? INT16_MIN : pick == 1 ? INT16_MAX : static_cast<int16_t>(rng());
    };
    for (int32_t first = INT16_MIN, trial = 0; first <= INT16_MAX; first += 13, ++trial) {
        const int r = trial % 7, from = trial % 2 ? 13 : 0, to = from + 13;
        const bool complete = trial % 5 != 0;
        const auto at = [&](int k) { return ((k % 7 + 7) % 7) * kStride; };
        std::vector<int16_t> before(7 * kStride);
        for (int16_t &v : before) v = value();
        for (int k = 0; k < 13; ++k)  // back2 + 2 s = first + k, wrapped
            before[at(r - 2) + to + k] =
                static_cast<int16_t>(static_cast<uint16_t>(first + k - 2 * before[at(r) + from + k]));
        std::vector<int16_t> scalar = before;
        FeatureExtractionContext c{};
        c.featureRing = scalar.data();
        c.featureStride = kStride;
        tamo::features::accumulate_differences(c, r, from, to);
        if (!complete) std::copy_n(before.begin() + at(r - 2) + to, 13, scalar.begin() + at(r - 2) + to);
        for (const auto &[name, step] : steps) {
            std::vector<int16_t> vector = before;
            int16_t *v = vector.data();
            step(v + at(r) + from, v + at(r - 2) + to, v + at(r - 1) + to, v + at(r + 1) + to,
                 v + at(r + 2) + to, complete);
            ASSERT_EQ(scalar, vector) << name << ", first " << first << (complete ? "" : ", not complete");
        }
    }
}
#endif

}  // namespace
