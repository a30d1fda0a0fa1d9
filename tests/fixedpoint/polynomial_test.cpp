// SPDX-License-Identifier: Apache-2.0
// Square root, logarithm and exponential: the tables of cases and the
// accuracy against double-precision math over their domains.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <thread>
#include <vector>

#include "fixedpoint/ops.hpp"
#include "fixedpoint/polynomial.hpp"
#include "support/edges.hpp"
#include "tamo/fixedpoint.h"

using tamo::test::EdgeRandom;

namespace {

// The real value of a word with i integer bits, and back.
double real(std::int64_t x, int i) { return std::ldexp(static_cast<double>(x), i - 31); }
double word(double v, int i) { return std::ldexp(v, 31 - i); }

// A positive s32 with a random bit length.
std::int32_t positive(EdgeRandom &rnd) {
    const auto x = static_cast<std::int32_t>(rnd.engine()() >> 33) >> rnd.range(0, 30);
    return x > 0 ? x : 1;
}

struct Case {
    std::int32_t x, a, b;
    std::int32_t want;
};
struct CaseK {
    std::int32_t x, a, b;
    std::int16_t k;
    std::int32_t want;
};

TEST(SqrtCompute, Cases) {
    const Case cases[] = {
        {1 << 30, 1, 1, 1073741826},
        {100, 41, 36, 10},
        {2, 41, 36, 1},
        {INT32_MAX, 0, 0, INT32_MAX},
        {0, 41, 36, 0},
        {0, 0, 0, 0},
        {1 << 30, 41, 36, 32768},
        {1, 31, 16, 32768},
        // Rescale counts 0 (no rounding term) and 1 (rounds by one), even and
        // odd exponents.
        {1 << 30, 1, 2, 536870913},
        {1 << 30, 1, 3, 268435457},
        {INT32_MAX, 0, 1, 1073901157},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sqrt_compute(c.x, c.a, c.b), c.want) << c.x << " " << c.a << " " << c.b;
}

// Relative error within 0.21 % plus the rounding of the last bit, over
// random formats; results beyond the output range saturate, so a result
// just above it is measured from INT32_MAX.
TEST(SqrtCompute, AccuracyOverFormats) {
    EdgeRandom rnd(11);
    for (int i = 0; i < 400000; ++i) {
        const std::int32_t x = positive(rnd);
        const int a = static_cast<int>(rnd.range(-20, 60));
        const int b = static_cast<int>(rnd.range(-10, 45));
        const double ref = word(std::sqrt(real(x, a)), b);
        const std::int32_t got = sqrt_compute(x, a, b);
        if (ref >= 2147483648.0 * 1.0025) {
            ASSERT_EQ(got, INT32_MAX) << x << " " << a << " " << b;
        } else {
            ASSERT_NEAR(got, std::min(ref, double{INT32_MAX}), 0.0021 * ref + 1.0)
                << x << " " << a << " " << b;
        }
    }
}

TEST(SqrtComputeNth, Cases) {
    const Case cases[] = {
        {1 << 30, 1, 1, 1073741766},
        {0, 1, 1, 0},
        {-5, 1, 1, 0},
        {INT32_MIN, 0, 0, 0},
        {1 << 30, 1, 2, 536870883},
        {1 << 30, 1, 3, 268435442},
        {INT32_MAX, 0, 1, 1073099575},
    };
    for (const Case &c : cases)
        EXPECT_EQ(sqrt_compute_Nth(c.x, c.a, c.b), c.want) << c.x << " " << c.a << " " << c.b;
}

TEST(SqrtComputeNth, AccuracyOverFormats) {
    EdgeRandom rnd(13);
    for (int i = 0; i < 400000; ++i) {
        const std::int32_t x = positive(rnd);
        const int a = static_cast<int>(rnd.range(-20, 60));
        const int b = static_cast<int>(rnd.range(-10, 45));
        const double ref = word(std::sqrt(real(x, a)), b);
        const std::int32_t got = sqrt_compute_Nth(x, a, b);
        if (ref >= 2147483648.0 * 1.0007) {
            ASSERT_EQ(got, INT32_MAX) << x << " " << a << " " << b;
        } else {
            ASSERT_NEAR(got, std::min(ref, double{INT32_MAX}), 0.00065 * ref + 1.0)
                << x << " " << a << " " << b;
        }
    }
}

TEST(LogCompute, Cases) {
    const CaseK cases[] = {
        {128, 24, 20, 11356, 0},
        {1, 24, 20, 11356, -9937},
        {1 << 24, 24, 20, 11356, 24131},
        {3, 31, 16, 16384, 51952},
        // The fraction's rescale count b - 3 at 0, 1 and -1 (a left shift).
        {3, 31, 3, 16384, 425589773},
        {3, 31, 4, 16384, 212794887},
        {3, 31, 2, 16384, 851179546},
        {0, 24, 20, 11356, INT32_MIN},
        {-5, 24, 20, 11356, INT32_MIN},
        {INT32_MIN, 0, 0, 16384, INT32_MIN},
    };
    for (const CaseK &c : cases)
        EXPECT_EQ(log_compute(c.x, c.a, c.b, c.k), c.want) << c.x << " " << c.a << " " << c.b;
}

// Error within 0.002 (log2 units, scaled by k) plus 1.5 output bits: the
// fraction is rounded, the integer part truncated.
TEST(LogCompute, AccuracyOverFormats) {
    EdgeRandom rnd(12);
    const std::int16_t scales[] = {11356, 16384, -16384, 8192, 32767, 1000};
    for (int i = 0; i < 400000; ++i) {
        const std::int32_t x = positive(rnd);
        const int a = static_cast<int>(rnd.range(-20, 60));
        const int b = static_cast<int>(rnd.range(4, 31));
        const std::int16_t k = scales[rnd.range(0, 5)];
        const double ref = word(k / 16384.0 * std::log2(real(x, a)), b);
        if (std::fabs(ref) > 2.0e9) continue;
        ASSERT_NEAR(log_compute(x, a, b, k), ref, word(0.002 * std::fabs(k) / 16384.0, b) + 1.51)
            << x << " " << a << " " << b << " " << k;
    }
}

TEST(ExpCompute, Cases) {
    const CaseK cases[] = {
        {0, 16, 16, 11819, 32768},
        {1 << 15, 16, 16, 11819, 89080},
        {-(1 << 15), 16, 16, 11819, 12055},
        {1 << 15, 16, 16, 8192, 65536},
        {0, 0, 0, 11819, INT32_MAX},
        {0, 0, 1, 8192, 1 << 30},
        {0, 31, 31, 27213, 1},
        {40 << 16, 16, 0, 8192, INT32_MAX},
        {-(40 << 16), 16, 0, 8192, 0},
        // e with rescale counts -1, 0 and 1, and 1/e.
        {1 << 15, 16, 2, 11819, 1459492888},
        {1 << 15, 16, 3, 11819, 729746444},
        {1 << 15, 16, 4, 11819, 364873222},
        {-(1 << 15), 16, 3, 11819, 98753806},
        // Far beyond the range the integer part saturates: still saturated.
        {INT32_MAX, 31, 0, 8192, INT32_MAX},
        {INT32_MIN, 31, 0, 8192, 0},
        {INT32_MIN, 31, 0, -32768, INT32_MAX},
        // Below a + 3 normalisation bits a negative exponent loses the
        // fraction (the integer part's shift saturates): 2^-3e-7 comes out
        // near one half.
        {-10, 6, 14, 8192, 71480},
    };
    for (const CaseK &c : cases)
        EXPECT_EQ(exp_compute(c.x, c.a, c.b, c.k), c.want) << c.x << " " << c.a << " " << c.b;
}

// Relative error within 0.03 % plus one unit of the exponent as the capped
// normalisation holds it (2^(a-n-27), n = min(norm(x), 11)), plus one output
// bit; saturated beyond the range. Negative exponents need a >= n - 2.
TEST(ExpCompute, AccuracyOverFormats) {
    EdgeRandom rnd(14);
    const std::int16_t scales[] = {11819, 27213, 8192, -11819, 16384, 32767, -32768};
    for (int i = 0; i < 400000; ++i) {
        const auto x = rnd.next<std::int32_t>();
        const int a = static_cast<int>(rnd.range(-5, 40));
        const int b = static_cast<int>(rnd.range(-5, 40));
        const std::int16_t k = scales[rnd.range(0, 6)];
        const double z = real(x, a) * k / 8192.0;
        const int n = x == 0 ? 0 : std::min(__builtin_clrsb(x), 11);
        if (z < 0 && a <= n - 3) continue;
        const double ref = word(std::exp2(z), b);
        if (ref > 2.0e9 || z > 200) {
            if (ref > 2147483648.0 * 1.001) {
                ASSERT_EQ(exp_compute(x, a, b, k), INT32_MAX) << x << " " << a << " " << b;
            }
            continue;
        }
        ASSERT_NEAR(exp_compute(x, a, b, k), ref, ref * (0.0003 + std::ldexp(1.0, a - n - 27)) + 1)
            << x << " " << a << " " << b << " " << k;
    }
}

// The fixed-format root that the feature stream's magnitudes use equals
// the general one on every non-negative word, and on negative ones. Under
// the sanitizers (which look for undefined steps, not wrong words) and in
// WebAssembly (all of them take 3 CPU-minutes under node) every 61st word,
// about 2 % of the 2^31.
TEST(SqrtSat16, EqualsTheDefinitionOnEveryWord) {
    constexpr std::int32_t a = 41, b = 36;
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_UNDEFINED__) || defined(__EMSCRIPTEN__)
    constexpr std::int64_t stride = 61;
#else
    constexpr std::int64_t stride = 1;
#endif
    auto definition = [](std::int32_t x) { return tamo::ops::sat16(tamo::poly::sqrt_compute(x, a, b)); };
    const unsigned workers = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::int64_t> first_wrong(workers, -1);
    std::vector<std::thread> threads;
    for (unsigned t = 0; t < workers; ++t)
        threads.emplace_back([&, t] {
            for (std::int64_t x = t * stride; x <= INT32_MAX; x += workers * stride)
                if (tamo::poly::sqrt_sat16<a, b>(static_cast<std::int32_t>(x)) !=
                    definition(static_cast<std::int32_t>(x))) {
                    first_wrong[t] = x;
                    return;
                }
        });
    for (auto &th : threads) th.join();
    for (const auto x : first_wrong) EXPECT_EQ(x, -1) << "differs at " << x;
    for (const std::int32_t x : {-1, -2, INT32_MIN, -(1 << 20)})
        EXPECT_EQ((tamo::poly::sqrt_sat16<a, b>(x)), definition(x)) << x;
}

}  // namespace
