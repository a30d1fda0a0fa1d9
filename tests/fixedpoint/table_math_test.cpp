// SPDX-License-Identifier: Apache-2.0
// Table-driven square roots, logarithms and powers of ten: the tables from
// their formulas, worked cases, domain, and accuracy against double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "fixedpoint/table_math_tables.hpp"
#include "support/edges.hpp"
#include "support/wide.hpp"
#include "tamo/fixedpoint.h"

namespace {

using namespace tamo::fixedpoint;

double rel(double got, double want) { return std::abs(got / want - 1); }

// Positive arguments spread evenly over every octave, plus the octave edges.
std::vector<std::int64_t> positive_arguments(int bits) {
    std::vector<std::int64_t> xs;
    for (int k = 0; k < bits; ++k) {
        const std::int64_t lo = std::int64_t{1} << k;
        xs.push_back(lo);
        xs.push_back(lo - 1 + lo);
    }
    std::mt19937_64 rng(17);
    for (int i = 0; i < 300000; ++i) {
        const auto x = static_cast<std::int64_t>(rng() >> (64 - bits + rng() % bits));
        if (x > 0) xs.push_back(x);
    }
    return xs;
}

// The interpolation tables are tuned by hand and have no closed formula:
// their definition is the list of values.
TEST(TableMath, TunedTablesAsListed) {
    const std::int16_t log2[33] = {
        30720, 30766, 30810, 30852, 30894, 30935, 30974, 31012, 31050, 31086, 31122,
        31157, 31191, 31224, 31256, 31288, 31319, 31350, 31379, 31409, 31437, 31465,
        31493, 31520, 31547, 31573, 31599, 31624, 31649, 31673, 31697, 31721, 31744,
    };
    const std::uint16_t root[25] = {
        16389, 17382, 18322, 19215, 20069, 20888, 21676, 22437, 23172, 23885, 24578, 25251, 25907,
        26546, 27171, 27782, 28379, 28964, 29538, 30100, 30652, 31195, 31728, 32253, 32769,
    };
    const std::uint16_t inv_root[25] = {
        32738, 30870, 29290, 27930, 26743, 25696, 24762, 23924, 23165, 22474, 21841, 21259, 20721,
        20222, 19757, 19323, 18917, 18535, 18175, 17835, 17514, 17209, 16920, 16645, 16383,
    };
    for (int j = 0; j < 33; ++j) EXPECT_EQ(dsplib_log2_table[j], log2[j]) << j;
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(dsplib_sqrt_table[i], root[i]) << i;
        EXPECT_EQ(dsplib_inv_sqrt_table[i], inv_root[i]) << i;
    }
}

TEST(TableMath, TablesFromFormulas) {
    for (int j = 0; j <= 32; ++j) {
        const double exact = 1024 * (30 + std::log2(1 + j / 32.0));
        EXPECT_EQ(log2_lut_table[j], std::floor(exact + 0.5)) << j;
        EXPECT_NEAR(dsplib_log2_table[j], exact, 0.55) << j;  // tuned, within about half an LSB
    }
    for (int i = 8; i <= 32; ++i) {
        // Chords of the concave root lie below it and those of the convex
        // inverse root above it, so the tuned nodes sit a little above and below.
        const double root = 32768 * std::sqrt(i / 32.0), inv = 32768 * std::sqrt(8.0 / i);
        EXPECT_GE(dsplib_sqrt_table[i - 8], root) << i;
        EXPECT_LT(dsplib_sqrt_table[i - 8], root * (1 + 4e-4)) << i;
        EXPECT_LE(dsplib_inv_sqrt_table[i - 8], inv) << i;
        EXPECT_GT(dsplib_inv_sqrt_table[i - 8], inv * (1 - 1e-3)) << i;
    }
    for (int i = 0; i < 65; ++i) {
        const double want =
            i < 16 ? 0 : std::min(32767.0, std::floor(std::ldexp(1.0, 17) / std::sqrt(i) + 0.5));
        EXPECT_EQ(inv_sqrt_table_65[i], want) << i;
    }
    for (int n = 0; n <= 30; ++n) {
        EXPECT_EQ(exp_l[n], n == 0 ? -1 : n % 2 ? n : n - 1) << n;
        EXPECT_EQ(exp_r[n], 16 - static_cast<int>(std::ceil(n / 2.0))) << n;
    }
}

TEST(TableMath, WorkedCases) {
    const struct {
        const char *what;
        std::int64_t got, want;
    } cases[] = {
        {"dsplib_log10(1)", dsplib_log10(1), 0},
        {"dsplib_log10(10)", dsplib_log10(10), 83893320},
        {"log10_fixed(1000)", log10_fixed(1000), 251359380},
        {"log2_lut(2)", log2_lut(2), 1 << 26},
        {"log2_lut(3)", log2_lut(3), 106364928},
        {"log2_lut(2^40)", log2_lut(std::int64_t{1} << 40), INT32_MAX},
        {"dsplib_sqrt_lut(1, 0)", dsplib_sqrt_lut(1, 0), 65556},
        {"dsplib_sqrt_lut(100, 7)", dsplib_sqrt_lut(100, 7), 655319},
        {"dsplib_sqrt_lut(0x0FFFFFFF, 0)", dsplib_sqrt_lut(0x0FFFFFFF, 0), 1073774334},
        {"dsplib_sqrt_lut(0x7FFFFFFF, 0)", dsplib_sqrt_lut(0x7FFFFFFF, 0), 3037198914},
        {"dsplib_inv_sqrt_lut(1, 0)", dsplib_inv_sqrt_lut(1, 0), 1072758784},
        {"inv_sqrt_65(1)", inv_sqrt_65(1), 1073709056},
        {"inv_sqrt_65(2^30)", inv_sqrt_65(1 << 30), 32767},
        {"exp10_fixed(0)", exp10_fixed(0), 32890},
        {"exp10_fixed(2^26)", exp10_fixed(1 << 26), 327237},
        {"exp10_fixed(5 * 2^26)", exp10_fixed(5 << 26), INT32_MAX},
        {"dsplib_exp10(-2^26)", dsplib_exp10(-(1 << 26)), 3280},
        {"dsplib_exp10(0)", dsplib_exp10(0), 32890},
    };
    for (const auto &c : cases) EXPECT_EQ(c.got, c.want) << c.what;
}

// Exact model of the interpolating functions: normalise by counting, shift
// as multiplication or floor division, take each sum modulo 2^32 where the
// result is a 32-bit word, and saturate where the function saturates.
namespace model {

using tamo::test::floor_div_pow2;
using tamo::test::i128;
using tamo::test::sat32_ref;

i128 wrap32(i128 v) {
    v %= i128{1} << 32;
    return v < 0 ? v + (i128{1} << 32) : v;  // 0..2^32-1
}
i128 signed32(i128 v) {
    v = wrap32(v);
    return v >= (i128{1} << 31) ? v - (i128{1} << 32) : v;
}
i128 shift(i128 x, int n) { return n >= 0 ? x * (i128{1} << n) : floor_div_pow2(x, -n); }
// The shift (negative: to the right) bringing a positive x into [2^30, 2^31).
int norm(i128 x) {
    int n = 0;
    while (shift(x, n) >= (i128{1} << 31)) --n;
    while (shift(x, n) < (i128{1} << 30)) ++n;
    return n;
}
i128 sat_shift(i128 x, int n) { return sat32_ref(shift(x, n)); }

std::uint32_t sqrt_lut(std::int32_t x, std::uint32_t acc) {
    if (x == 0) return 0;
    if (x < 0) return 0xFFFFFFFF;
    const int n = norm(x);
    const i128 v = shift(x, n % 2 ? n - 10 : n - 11), i = v >> 16, f = v % 65536;
    const i128 r = wrap32(i128{dsplib_sqrt_table[i - 8]} * 65536 +
                          f * (dsplib_sqrt_table[i - 7] - dsplib_sqrt_table[i - 8]));
    const int sh = static_cast<int>(floor_div_pow2(-n, 1)) + 1;
    return static_cast<std::uint32_t>(wrap32(acc + wrap32(shift(r, sh))));
}

std::uint32_t inv_sqrt_lut(std::int32_t x, std::uint32_t acc) {
    if (x <= 0) return 0xFFFFFFFF;
    const int n = norm(x);
    const i128 v = shift(x, n % 2 ? n - 10 : n - 11), i = v >> 16, f = v % 65536;
    const i128 t0 = dsplib_inv_sqrt_table[i - 8], t1 = dsplib_inv_sqrt_table[i - 7];
    const i128 r = signed32(t0 * 65536 - f * (t0 - t1));
    return static_cast<std::uint32_t>(
        wrap32(acc + shift(r, -(static_cast<int>(floor_div_pow2(-n, 1)) + 16))));
}

std::int32_t inv_sqrt_65(std::int32_t x) {
    if (x <= 0) return 0x3FFFFFFF;
    const int n = norm(x);
    const i128 v = shift(x, exp_l[n]), i = v >> 25, f = (v >> 9) % 65536 / 2 * 2;
    const i128 r =
        signed32(i128{inv_sqrt_table_65[i]} * 65536 - f * (inv_sqrt_table_65[i] - inv_sqrt_table_65[i + 1]));
    return static_cast<std::int32_t>(shift(r, -exp_r[n]));
}

std::int32_t log10(std::int32_t x) {
    if (x <= 0) return -1;
    const int n = norm(x);
    const i128 v = shift(x, n), j = (v >> 25) % 32, f = (v >> 9) % 65536;
    const i128 l = (i128{dsplib_log2_table[j]} * 65536 + 32768 +
                    f * (dsplib_log2_table[j + 1] - dsplib_log2_table[j])) >>
                   16;
    return static_cast<std::int32_t>(signed32(24660 * (l - 1024 * n)));
}

std::int32_t log10_fixed(std::int32_t x) {
    if (x <= 0) return -1;
    const int n = norm(x);
    const i128 j = (shift(x, n) >> 25) - 32;
    return static_cast<std::int32_t>(signed32(24660 * i128{log2_lut_table[j]} - 24660 * (1024 * n)));
}

std::int32_t log2_lut(std::int64_t x) {
    if (x <= 0) return INT32_MIN;
    const int e = norm(x);
    const i128 v = shift(x, e), y = v >> 9, i = y >> 16, f = y % 65536;
    const i128 t0 = log2_lut_table[i - 32], t1 = log2_lut_table[i - 31];
    const i128 r = sat32_ref(sat32_ref(t0 * 65536 - f * t0) + f * t1);
    return sat32_ref(r - sat_shift(1024 * e, 16));
}

// (m, k - 15) of the powers of ten.
std::pair<i128, int> pow10(std::int32_t x) {
    const i128 p = floor_div_pow2(i128{x} * 27213, 23);
    const int k = static_cast<int>(floor_div_pow2(p, 16));  // |k| < 2^15
    const i128 g = 65535 - (p - i128{k} * 65536);
    return {0x7FBD0000 - 21871 * g + 5615 * ((g * g) >> 16), k - 15};
}
std::int64_t exp10(std::int32_t x) {
    const auto [m, sh] = pow10(x);
    if (sh >= 64) return 0;
    i128 v = shift(m, sh) % (i128{1} << 64);
    if (v < 0) v += i128{1} << 64;
    return static_cast<std::int64_t>(v >= (i128{1} << 63) ? v - (i128{1} << 64) : v);
}
std::int32_t exp10_fixed(std::int32_t x) {
    const auto [m, sh] = pow10(x);
    return sat32_ref(sh >= 64 ? (m > 0 ? INT64_MAX : 0) : shift(m, sh));
}

}  // namespace model

// Every function bit-exact against the model, over the whole argument range
// with its edges: the interpolation between nodes, the shifts and the wraps.
TEST(TableMath, EqualsExactModel) {
    tamo::test::EdgeRandom rnd(37);
    for (int k = 0; k < 400000; ++k) {
        const auto x = rnd.next<std::int32_t>();
        const auto acc = static_cast<std::uint32_t>(rnd.next<std::int32_t>());
        ASSERT_EQ(dsplib_sqrt_lut(x, acc), model::sqrt_lut(x, acc)) << x << " " << acc;
        ASSERT_EQ(dsplib_inv_sqrt_lut(x, acc), model::inv_sqrt_lut(x, acc)) << x << " " << acc;
        ASSERT_EQ(inv_sqrt_65(x), model::inv_sqrt_65(x)) << x;
        ASSERT_EQ(dsplib_log10(x), model::log10(x)) << x;
        ASSERT_EQ(log10_fixed(x), model::log10_fixed(x)) << x;
        ASSERT_EQ(dsplib_exp10(x), model::exp10(x)) << x;
        ASSERT_EQ(exp10_fixed(x), model::exp10_fixed(x)) << x;
        const auto x64 = rnd.next<std::int64_t>();
        ASSERT_EQ(log2_lut(x64), model::log2_lut(x64)) << x64;
        ASSERT_EQ(log2_lut(x), model::log2_lut(x)) << x;
    }
}

// log10_fixed indexes its table with the mantissa, which a zero or negative
// argument does not have: it returns -1 like dsplib_log10.
TEST(TableMath, OutOfDomain) {
    for (const std::int32_t x : {0, -1, -2, -1000, INT32_MIN}) {
        EXPECT_EQ(dsplib_sqrt_lut(x, 12345), x == 0 ? 0u : 0xFFFFFFFFu) << x;
        EXPECT_EQ(dsplib_inv_sqrt_lut(x, 12345), 0xFFFFFFFFu) << x;
        EXPECT_EQ(inv_sqrt_65(x), 0x3FFFFFFF) << x;
        EXPECT_EQ(dsplib_log10(x), -1) << x;
        EXPECT_EQ(log10_fixed(x), -1) << x;
        EXPECT_EQ(log2_lut(x), INT32_MIN) << x;
    }
    EXPECT_EQ(log2_lut(INT64_MIN), INT32_MIN);
}

// Measured worst relative errors: sqrt 3.1e-4 (dsplib_sqrt_lut) and inverse
// root 9.3e-4 (dsplib_inv_sqrt_lut), both at the tuned nodes; 3.4e-4 for
// inv_sqrt_65, the chord error of its coarser half (steps of 1/16).
TEST(TableMath, RootAccuracy) {
    std::mt19937 rng(19);
    double worst_sqrt = 0, worst_inv = 0, worst_65 = 0;
    for (const std::int64_t x64 : positive_arguments(31)) {
        const auto x = static_cast<std::int32_t>(x64);
        const double root = std::sqrt(double(x));
        const std::uint32_t s = dsplib_sqrt_lut(x, 0);
        worst_sqrt = std::max(worst_sqrt, rel(s, root * 65536));
        const std::uint32_t acc = rng();
        ASSERT_EQ(dsplib_sqrt_lut(x, acc), s + acc) << x;  // the accumulator wraps
        const std::uint32_t inv = dsplib_inv_sqrt_lut(x, 0);
        worst_inv = std::max(worst_inv, rel(inv, std::ldexp(1.0, 30) / root));
        ASSERT_EQ(dsplib_inv_sqrt_lut(x, acc), inv + acc) << x;
        worst_65 = std::max(worst_65, rel(inv_sqrt_65(x), std::ldexp(1.0, 30) / root));
    }
    EXPECT_LT(worst_sqrt, 3.5e-4);
    EXPECT_LT(worst_inv, 1e-3);
    EXPECT_LT(worst_65, 4e-4);
    RecordProperty(
        "sqrt_lut_inv_sqrt_lut_inv_sqrt_65_worst_rel",
        std::to_string(worst_sqrt) + " " + std::to_string(worst_inv) + " " + std::to_string(worst_65));
}

// Decibels in Q23: dsplib_log10 interpolates (measured worst 0.0040 dB: the
// tuned nodes, the Q10 rounding and 24660 for 10 log10(2) in Q13);
// log10_fixed takes the node below the mantissa, a step of 1/32 in the
// mantissa, so it reads low by up to 10 log10(33/32) = 0.134 dB. log2_lut
// in Q26 is within the table's rounding below 2^32 and saturates from there.
TEST(TableMath, LogarithmAccuracy) {
    const double q23 = std::ldexp(1.0, 23), q26 = std::ldexp(1.0, 26), step = 10 * std::log10(33.0 / 32);
    double worst_db = 0, lo_fixed = 0, hi_fixed = -1, worst_log2 = 0;
    for (const std::int64_t x64 : positive_arguments(31)) {
        const auto x = static_cast<std::int32_t>(x64);
        const double db = 10 * std::log10(double(x));
        worst_db = std::max(worst_db, std::abs(dsplib_log10(x) / q23 - db));
        const double d = log10_fixed(x) / q23 - db;
        lo_fixed = std::min(lo_fixed, d);
        hi_fixed = std::max(hi_fixed, d);
    }
    for (const std::int64_t x : positive_arguments(63)) {
        const std::int32_t got = log2_lut(x);
        if (x >= std::int64_t{1} << 32) {
            ASSERT_EQ(got, INT32_MAX) << x;
            continue;
        }
        const double want = std::log2(double(x)) * q26;
        if (want >= INT32_MAX - 0.001 * q26) continue;  // saturates near 32
        worst_log2 = std::max(worst_log2, std::abs(got - want) / q26);
    }
    EXPECT_LT(worst_db, 0.005);
    EXPECT_GT(lo_fixed, -step - 0.002);
    EXPECT_LT(hi_fixed, 0.002);
    EXPECT_LT(worst_log2, 0.0006);  // half a Q10 step of the table, plus interpolation
    RecordProperty("log10_worst_db_log10_fixed_range_db_log2_worst",
                   std::to_string(worst_db) + " " + std::to_string(lo_fixed) + ".." +
                       std::to_string(hi_fixed) + " " + std::to_string(worst_log2));
}

// 10^(x/2^26) in Q15 over every x whose value fits s32: within 0.4 % (the
// quadratic) plus the final truncation of small results; dsplib_exp10 equals
// exp10_fixed wherever that does not saturate, and keeps going above.
TEST(TableMath, PowerOfTenAccuracy) {
    std::mt19937 rng(23);
    double worst = 0;
    for (int i = 0; i < 400000; ++i) {
        const auto x = static_cast<std::int32_t>(rng());
        const double want = std::pow(10.0, std::ldexp(x, -26)) * 32768;
        const std::int32_t fixed = exp10_fixed(x);
        const std::int64_t wide = dsplib_exp10(x);
        if (want >= 0.996 * 2147483648.0) {
            if (want >= 1.004 * 2147483648.0) {
                ASSERT_EQ(fixed, INT32_MAX) << x;
            }
            continue;
        }
        ASSERT_EQ(wide, fixed) << x;
        ASSERT_LE(std::abs(fixed - want), 0.004 * want + 1) << x;
        if (want >= 1 << 16) worst = std::max(worst, rel(fixed, want));
    }
    for (std::int32_t x = 10 << 26; x < 0x39000000; x += 1 << 20) {  // up to about 14.25 in Q26
        const double want = std::pow(10.0, std::ldexp(x, -26)) * 32768;
        ASSERT_LE(rel(double(dsplib_exp10(x)), want), 0.004) << x;
    }
    EXPECT_LT(worst, 0.004);
    RecordProperty("exp10_worst_rel", std::to_string(worst));
}

}  // namespace
