// SPDX-License-Identifier: Apache-2.0
// The AVX2 stages against the scalar ones, word for word, on edge-heavy
// random data: saturating and INT32_MIN sums, -32768 window coefficients,
// lengths around the vector width, negative and extreme powers.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "features/frame_avx2.hpp"
#include "features/pipeline.hpp"
#include "platform/cpu.hpp"
#include "support/edges.hpp"
#include "tamo/features.h"

#if TAMO_FEATURES_AVX2

namespace {

using namespace tamo::features;
using tamo::test::EdgeRandom;

constexpr std::int32_t kGuard = 0x5A5A5A5A;

#define SKIP_WITHOUT_AVX2() \
    if (!tamo::includes(tamo::fastest_path(), tamo::Path::avx2)) GTEST_SKIP() << "CPU without AVX2"

// The AVX-512 bodies run beside the AVX2 ones where the CPU has them.
bool have_avx512() { return tamo::includes(tamo::fastest_path(), tamo::Path::avx512); }

// Frames for one length: each kind aims at one part of the fast path.
enum class Frame { edges, stream, saturating, extreme, threshold, sparse };

std::vector<std::int32_t> frame(Frame kind, std::int32_t n, EdgeRandom &r) {
    std::vector<std::int32_t> x(n);
    for (std::int32_t i = 0; i < n; ++i) {
        switch (kind) {
            case Frame::edges:
                x[i] = r.next<std::int32_t>();
                break;
            // 16-bit samples times 8: the sum never saturates.
            case Frame::stream:
                x[i] = 8 * std::int32_t{r.next<std::int16_t>()};
                break;
            // Runs of one sign push the running sum into saturation and back.
            case Frame::saturating:
                x[i] = (i / 5) % 2 ? -(INT32_MAX - static_cast<std::int32_t>(r.range(0, 9)))
                                   : INT32_MAX - static_cast<std::int32_t>(r.range(0, 1 << 20));
                break;
            case Frame::extreme:
                x[i] = r.range(0, 3) == 0 ? INT32_MAX : INT32_MIN;
                break;
            // INT32_MIN among small values (every seventh value, a few more
            // at random): the largest magnitude, 2^31, only as unsigned; two
            // of them wrap the lanes' sum to the small ones' sum, where the
            // saturating sum stays near INT32_MIN.
            case Frame::sparse:
                x[i] = i % 7 == 3 || r.range(0, 99) == 50 ? INT32_MIN : static_cast<std::int32_t>(r.range(0, 999));
                break;
            // n max|x| right at 2^31 - 1 or just above.
            case Frame::threshold: {
                const auto top = static_cast<std::int32_t>(
                    std::min<std::int64_t>(INT32_MAX / n + r.range(0, 1), INT32_MAX));
                x[i] = r.range(0, 1) ? top : -top;
                break;
            }
        }
    }
    return x;
}

TEST(FeatureSimd, PreprocessEqualsScalar) {
    SKIP_WITHOUT_AVX2();
    EdgeRandom r(7101);
    const std::int32_t lengths[] = {1, 2, 3, 7, 8, 9, 15, 16, 17, 31, 32, 33, 63, 100, 320, 479, 480, 481, 512};
    for (Frame kind :
         {Frame::edges, Frame::stream, Frame::saturating, Frame::extreme, Frame::threshold, Frame::sparse}) {
        for (std::int32_t n : lengths) {
            for (int trial = 0; trial < 20; ++trial) {
                const std::vector<std::int32_t> x = frame(kind, n, r);
                std::vector<std::int16_t> window(n);
                for (auto &w : window) w = trial % 4 == 0 ? std::int16_t{-32768} : r.next<std::int16_t>();
                if (trial % 4 == 1)
                    window.assign(::aHammingTableL16Q13, ::aHammingTableL16Q13 + std::min(n, 480));
                window.resize(n, 8191);
                // A guard word past the frame must stay untouched.
                std::vector<std::int32_t> scalar(x), vector(x);
                scalar.push_back(kGuard);
                vector.push_back(kGuard);
                preprocess_scalar(scalar.data(), n, window.data());
                preprocess_avx2(vector.data(), n, window.data());
                ASSERT_EQ(scalar, vector)
                    << "kind " << static_cast<int>(kind) << " n " << n << " trial " << trial;
                ASSERT_EQ(vector.back(), kGuard);
                if (!have_avx512()) continue;
                std::vector<std::int32_t> wide(x);
                wide.push_back(kGuard);
                preprocess_avx512(wide.data(), n, window.data());
                ASSERT_EQ(scalar, wide)
                    << "avx512, kind " << static_cast<int>(kind) << " n " << n << " trial " << trial;
            }
        }
    }
}

TEST(FeatureSimd, PreprocessNonPositiveLengthLeavesFrame) {
    SKIP_WITHOUT_AVX2();
    std::int32_t x[4] = {1, 2, 3, 4};
    const std::int16_t w[4] = {8192, 8192, 8192, 8192};
    for (std::int32_t n : {0, -1, INT32_MIN}) {
        preprocess_avx2(x, n, w);
        if (have_avx512()) preprocess_avx512(x, n, w);
        EXPECT_EQ(x[0], 1);
        EXPECT_EQ(x[3], 4);
    }
}

c64 bin(std::int32_t re, std::int32_t im) {
    return static_cast<c64>((std::uint64_t{static_cast<std::uint32_t>(im)} << 32) |
                            static_cast<std::uint32_t>(re));
}

TEST(FeatureSimd, PowerSpectrumEqualsScalar) {
    SKIP_WITHOUT_AVX2();
    EdgeRandom r(7102);
    for (int trial = 0; trial < 300; ++trial) {
        std::vector<c64> spectrum(257);
        for (auto &s : spectrum) s = bin(r.next<std::int32_t>(), r.next<std::int32_t>());
        if (trial == 0) spectrum.assign(257, bin(INT32_MIN, INT32_MIN));
        if (trial == 1) spectrum.assign(257, bin(46340 << 8, 0));           // 46340^2 just below 2^31
        if (trial == 2) spectrum.assign(257, bin(32768 << 8, 32768 << 8));  // exactly 2^31: saturates
        if (trial >= 3 && trial % 2 == 1) {
            // Parts whose top 24 bits fit 16 (the pairs' multiply-add) around
            // its edges: +-32767 and -32768 after the shift, and one block
            // in four with a part just past them.
            const std::int32_t edges[] = {32767 * 256 + 255,  32767 * 256, -32767 * 256,
                                          -32767 * 256 + 255, 32768 * 256, -32767 * 256 - 1,
                                          -32768 * 256,       46340 * 256};
            for (int k = 0; k < 257; k += 8) {
                const bool past = r.range(0, 3) == 0;
                const std::int64_t top =
                    r.range(0, 1) == 0 ? 32767 * 256 + 255 : std::int64_t{1} << r.range(0, 23);
                for (int j = k; j < std::min(k + 8, 257); ++j) {
                    const auto part = [&] {
                        return r.range(0, 2) == 0 ? edges[r.range(0, past ? 7 : 3)]
                                                  : static_cast<std::int32_t>(r.range(
                                                        -std::min<std::int64_t>(top, 32767 * 256), top));
                    };
                    spectrum[j] = bin(part(), part());
                }
            }
        }
        std::vector<std::int32_t> scalar(257, kGuard), vector(257, kGuard);
        power_spectrum_scalar(spectrum.data(), scalar.data());
        power_spectrum_avx2(spectrum.data(), vector.data());
        ASSERT_EQ(scalar, vector) << "trial " << trial;
        if (!have_avx512()) continue;
        std::vector<std::int32_t> wide(257, kGuard);
        power_spectrum_avx512(spectrum.data(), wide.data());
        ASSERT_EQ(scalar, wide) << "avx512, trial " << trial;
    }
}

// Powers in blocks of eight, each block of one kind: all small, all of one
// bit length, powers of two and neighbours, extremes, a negative lane.
std::vector<std::int32_t> powers(EdgeRandom &r) {
    std::vector<std::int32_t> p(256);
    for (int k = 0; k < 256; k += 8) {
        const int kind = static_cast<int>(r.range(0, 4));
        const int bits = static_cast<int>(r.range(0, 31));
        for (int i = k; i < k + 8; ++i) {
            std::int32_t v;
            switch (kind) {
                case 0:
                    v = static_cast<std::int32_t>(r.range(0, 300));
                    break;
                case 1:
                    v = static_cast<std::int32_t>(
                        r.range(bits ? std::int64_t{1} << (bits - 1) : 0, (std::int64_t{1} << bits) - 1));
                    break;
                case 2:
                    v = static_cast<std::int32_t>(
                        std::min<std::int64_t>(INT32_MAX, (std::int64_t{1} << bits) + r.range(-2, 2)));
                    break;
                case 3:
                    v = r.range(0, 1) ? INT32_MAX : 0;
                    break;
                default:
                    v = r.next<std::int32_t>();
                    break;
            }
            p[i] = std::max(v, std::int32_t{0});
        }
        if (kind == 4)
            p[k + r.range(0, 7)] = r.range(0, 1) ? INT32_MIN : -static_cast<std::int32_t>(r.range(1, 1000));
    }
    return p;
}

namespace {

// The vector magnitudes (AVX2, and AVX-512 where the CPU has it) equal the
// scalar ones on every 256-power block of p.
void expect_magnitudes_equal(const std::vector<std::int32_t> &p) {
    std::vector<std::int32_t> scalar(256), vector(256);
    for (std::size_t at = 0; at < p.size(); at += 256) {
        magnitudes_scalar(p.data() + at, scalar.data());
        magnitudes_avx2(p.data() + at, vector.data());
        for (int k = 0; k < 256; ++k) ASSERT_EQ(scalar[k], vector[k]) << "power " << p[at + k];
        if (!have_avx512()) continue;
        magnitudes_avx512(p.data() + at, vector.data());
        for (int k = 0; k < 256; ++k) ASSERT_EQ(scalar[k], vector[k]) << "avx512, power " << p[at + k];
    }
}

}  // namespace

TEST(FeatureSimd, MagnitudesEqualScalar) {
    SKIP_WITHOUT_AVX2();
    EdgeRandom r(7103);
    for (int trial = 0; trial < 4000 && !HasFatalFailure(); ++trial) expect_magnitudes_equal(powers(r));
    // Every power of two with its neighbours, and the top of the range.
    std::vector<std::int32_t> p;
    for (int b = 0; b < 31; ++b)
        for (std::int64_t d = -3; d <= 3; ++d)
            p.push_back(static_cast<std::int32_t>(
                std::clamp<std::int64_t>((std::int64_t{1} << b) + d, 0, INT32_MAX)));
    for (std::int32_t d = 0; p.size() < 512; ++d) p.push_back(INT32_MAX - d);
    expect_magnitudes_equal(p);
}

// The vector root's shortcuts hinge on the octave of the power (the shift
// to the mantissa, the clamp of its top half, the rescale): the first and
// last 4096 powers of every octave, and a million spread over the range.
TEST(FeatureSimd, MagnitudesEqualScalarAcrossEveryOctave) {
    SKIP_WITHOUT_AVX2();
    std::vector<std::int32_t> p;
    for (int b = 0; b < 31; ++b) {
        const std::int64_t low = std::int64_t{1} << b, high = (std::int64_t{1} << (b + 1)) - 1;
        for (std::int64_t d = 0; d < 4096; ++d) {
            p.push_back(static_cast<std::int32_t>(std::min(low + d, high)));
            p.push_back(static_cast<std::int32_t>(std::max(high - d, low)));
        }
    }
    EdgeRandom r(7105);
    while (p.size() % 256 != 0 || p.size() < (1u << 20))
        p.push_back(static_cast<std::int32_t>(r.range(0, INT32_MAX)));
    expect_magnitudes_equal(p);
}

TEST(FeatureSimd, FilterBankEqualsScalar) {
    SKIP_WITHOUT_AVX2();
    EdgeRandom r(7104);
    for (int trial = 0; trial < 500; ++trial) {
        std::vector<std::int32_t> p = powers(r);
        if (trial % 3 == 0) std::fill(p.begin(), p.end(), INT32_MAX);  // bands saturate
        if (trial % 3 == 1)
            for (auto &v : p) v = std::max(v, 0);  // non-negative shares: the 64-bit sums
        std::vector<std::int32_t> scalar(23, kGuard), vector(23, kGuard);
        filter_bank_scalar(p.data(), scalar.data());
        bands_avx2(p.data(), vector.data());
        ASSERT_EQ(scalar, vector) << "trial " << trial;
        if (!have_avx512()) continue;
        std::vector<std::int32_t> wide(23, kGuard);
        bands_avx512(p.data(), wide.data());
        ASSERT_EQ(scalar, wide) << "avx512, trial " << trial;
    }
}

}  // namespace

#endif
