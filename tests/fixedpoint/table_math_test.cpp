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
        const double want = i < 16 ? 0 : std::min(32767.0, std::floor(std::ldexp(1.0, 17) / std::sqrt(i) + 0.5));
        EXPECT_EQ(inv_sqrt_table_65[i], want) << i;
    }
    for (int n = 0; n <= 30; ++n) {
        EXPECT_EQ(exp_l[n], n == 0 ? -1 : n % 2 ? n : n - 1) << n;
        EXPECT_EQ(exp_r[n], 16 - static_cast<int>(std::ceil(n / 2.0))) << n;
    }
}

TEST(TableMath, WorkedCases) {
    const struct { const char *what; std::int64_t got, want; } cases[] = {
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
    RecordProperty("sqrt_lut_inv_sqrt_lut_inv_sqrt_65_worst_rel",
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
                   std::to_string(worst_db) + " " + std::to_string(lo_fixed) + ".." + std::to_string(hi_fixed) +
                       " " + std::to_string(worst_log2));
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
