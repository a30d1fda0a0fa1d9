// SPDX-License-Identifier: Apache-2.0
// Reciprocal and quotient estimates: worked cases, domain, and accuracy
// against double precision over the whole domain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

#include "fixedpoint/estimate_tables.hpp"
#include "support/edges.hpp"
#include "support/wide.hpp"
#include "tamo/fixedpoint.h"

namespace {

using tamo::fixedpoint::dsplib_invert_table;
using tamo::fixedpoint::dsplib_invert_table_packed;

struct Pair {
    std::int32_t m, e;
    bool operator==(const Pair &) const = default;
};
Pair unpack(std::int64_t r) { return {static_cast<std::int32_t>(r), static_cast<std::int32_t>(r >> 32)}; }
std::ostream &operator<<(std::ostream &os, const Pair &p) { return os << "(" << p.m << ", " << p.e << ")"; }

// Positive arguments spread evenly over every octave, plus the octave edges.
std::vector<std::int32_t> positive_arguments() {
    std::vector<std::int32_t> xs;
    for (int k = 0; k < 31; ++k) {
        const std::int64_t lo = std::int64_t{1} << k;
        xs.push_back(static_cast<std::int32_t>(lo));
        xs.push_back(static_cast<std::int32_t>(2 * lo - 1));
    }
    std::mt19937 rng(5);
    for (int i = 0; i < 300000; ++i) {
        const auto x = static_cast<std::int32_t>(rng() >> (1 + rng() % 31));
        if (x > 0) xs.push_back(x);
    }
    return xs;
}

double rel(double got, double want) { return std::abs(got / want - 1); }

TEST(Estimates, Tables) {
    // Tuned by hand: the list is the definition.
    const std::int16_t listed[9] = {32690, 29066, 26171, 23798, 21820, 20145, 18709, 17463, 16373};
    for (int j = 0; j <= 8; ++j) EXPECT_EQ(dsplib_invert_table[j], listed[j]) << j;
    for (int j = 0; j <= 8; ++j) {
        const double exact = 32768 / (1 + j / 8.0);  // tuned below for interpolation
        EXPECT_LT(dsplib_invert_table[j], exact) << j;
        EXPECT_GT(dsplib_invert_table[j], exact * (1 - 0.0025)) << j;
    }
    for (int j = 0; j < 8; ++j) {
        const std::uint32_t t0 = static_cast<std::uint16_t>(dsplib_invert_table[j]);
        EXPECT_EQ(dsplib_invert_table_packed[j], (t0 << 16) + (t0 - dsplib_invert_table[j + 1])) << j;
    }
}

TEST(Estimates, WorkedCases) {
    const struct {
        const char *what;
        std::int64_t got;
        Pair want;
    } cases[] = {
        {"approx_invert(3)", dsplib_approx_invert(3), {1429995520, -2}},
        {"approx_invert_simple(3)", dsplib_approx_invert_simple(3), {1429997195, -2}},
        {"approx_divide(1000, 7)", dsplib_approx_divide(1000, 7), {1197376000, -23}},
        {"approx_divide(0, 5)", dsplib_approx_divide(0, 5), {0, -2}},
        {"newtons_invert(1)", dsplib_newtons_invert(1), {32767, 30}},
        {"newtons_invert(3)", dsplib_newtons_invert(3), {21845, 29}},  // 2/3 is already exact
        {"invert(3)", dsplib_invert(3), {21845, 16}},
        {"invert(0xFFFF0003)", dsplib_invert(static_cast<std::int32_t>(0xFFFF0003)), {21845, 16}},
    };
    for (const auto &c : cases) EXPECT_EQ(unpack(c.got), c.want) << c.what;
}

// Exact model of the five estimates, in wide integers with the normalisation
// counted and each 32-bit result taken modulo 2^32.
namespace model {

using tamo::test::floor_div_pow2;
using tamo::test::i128;
using tamo::test::sat32_ref;

i128 signed32(i128 v) {
    v %= i128{1} << 32;
    if (v < 0) v += i128{1} << 32;
    return v >= (i128{1} << 31) ? v - (i128{1} << 32) : v;
}
// Left shift bringing x != 0 into [2^30, 2^31) or [-2^31, -2^30); 0 for 0.
int norm(i128 x) {
    int n = 0;
    while (x != 0 && x * (i128{1} << n) < (i128{1} << 30) && x * (i128{1} << n) >= -(i128{1} << 30)) ++n;
    return n;
}
Pair pair(i128 m, int e) { return {static_cast<std::int32_t>(signed32(m)), e}; }
const Pair kOut = {-1, -1};

// Normalisation n, segment j and position f of a positive x.
struct Seg {
    int n;
    i128 j, f;
};
Seg seg(std::int32_t x) {
    const int n = norm(x);
    const i128 v = i128{x} << n;
    return {n, (v >> 27) - 8, (v >> 11) % 65536};
}
i128 t(i128 j) { return dsplib_invert_table[j]; }

Pair approx_invert(std::int32_t x) {
    if (x <= 0) return kOut;
    const Seg s = seg(x);
    return pair(t(s.j) * 65536 - s.f * (t(s.j) - t(s.j + 1)), s.n - 31);
}
Pair approx_divide(std::int32_t a, std::int32_t b) {
    if (b <= 0) return kOut;
    const Seg s = seg(b);
    const i128 r = (t(s.j) * 65536 + 32768 - s.f * (t(s.j) - t(s.j + 1))) >> 16;
    const int na = norm(a);
    return pair(sat32_ref((2 * (i128{a} << na) * r + 32768) >> 16), s.n - 30 - na);
}
Pair newtons_invert(std::int32_t x) {
    if (x <= 0) return kOut;
    const int n = norm(x);
    const i128 h = (i128{x} << n) >> 16;
    i128 y = 21845;
    for (int k = 0; k < 5; ++k) {
        const i128 r = signed32(0x40008000 - y * h);
        y = (floor_div_pow2(y * floor_div_pow2(r, 16), 12) + 1) >> 1;
    }
    return pair(y, n);
}
Pair invert(std::int32_t x) {
    const i128 d0 = signed32(i128{x} * 65536);
    if (d0 <= 0) return kOut;
    const int n = norm(d0);
    i128 d = d0 << n, rem = i128{1} << 31, r = 0, bit = 1 << 14;
    for (int k = 0; k < 15; ++k) {
        if (d <= rem) {
            rem -= d;
            r += bit;
        }
        d /= 2;
        bit /= 2;
    }
    return pair(r, 29 - n);
}

}  // namespace model

TEST(Estimates, EqualExactModel) {
    tamo::test::EdgeRandom rnd(41);
    for (int k = 0; k < 300000; ++k) {
        const auto x = rnd.next<std::int32_t>(), a = rnd.next<std::int32_t>();
        ASSERT_EQ(unpack(dsplib_approx_invert(x)), model::approx_invert(x)) << x;
        ASSERT_EQ(unpack(dsplib_approx_divide(a, x)), model::approx_divide(a, x)) << a << " / " << x;
        ASSERT_EQ(unpack(dsplib_newtons_invert(x)), model::newtons_invert(x)) << x;
        ASSERT_EQ(unpack(dsplib_invert(x)), model::invert(x)) << x;
    }
}

// Zero and negative arguments give (-1, -1). dsplib_invert looks only at the
// low 16 bits of its argument, so it is their sign and value that count.
TEST(Estimates, OutOfDomain) {
    for (const std::int32_t x : {0, -1, -3, -1000000, INT32_MIN}) {
        EXPECT_EQ(dsplib_approx_invert(x), -1) << x;
        EXPECT_EQ(dsplib_approx_invert_simple(x), -1) << x;
        EXPECT_EQ(dsplib_newtons_invert(x), -1) << x;
        for (const std::int32_t a : {0, 1, -1, INT32_MIN, INT32_MAX})
            EXPECT_EQ(dsplib_approx_divide(a, x), -1) << a << "/" << x;
    }
    for (const std::uint32_t x :
         {0x00000000u, 0x12340000u, 0x00008000u, 0x7FFFFFFFu, 0x0000FFFFu, 0xFFFF0000u})
        EXPECT_EQ(dsplib_invert(static_cast<std::int32_t>(x)), -1) << std::hex << x;
}

// Interpolation in a nine-point table of 1/x: measured worst relative error
// 0.24 % (at the table nodes, tuned below the exact reciprocal); the packed
// variant is larger by exactly the table step of the segment.
TEST(Estimates, InterpolatedReciprocalAccuracy) {
    double worst = 0;
    for (const std::int32_t x : positive_arguments()) {
        const Pair p = unpack(dsplib_approx_invert(x));
        worst = std::max(worst, rel(std::ldexp(p.m, p.e - 30), 1.0 / x));
        // Segment j from the mantissa of x in [1, 2).
        const int j = static_cast<int>(std::floor((std::ldexp(x, -std::ilogb(x)) - 1) * 8));
        const Pair s = unpack(dsplib_approx_invert_simple(x));
        ASSERT_EQ(s.e, p.e) << x;
        ASSERT_EQ(s.m - p.m, dsplib_invert_table[j] - dsplib_invert_table[j + 1]) << x;
    }
    EXPECT_LT(worst, 0.0025);
    RecordProperty("approx_invert_worst_rel", std::to_string(worst));
}

TEST(Estimates, InterpolatedQuotientAccuracy) {
    std::mt19937 rng(9);
    const auto bs = positive_arguments();
    double worst = 0;
    for (std::size_t i = 0; i < bs.size(); ++i) {
        auto a = static_cast<std::int32_t>(rng()) >> (rng() % 32);
        if (i < 4) a = i == 0 ? INT32_MIN : i == 1 ? INT32_MAX : i == 2 ? 1 : -1;
        const Pair p = unpack(dsplib_approx_divide(a, bs[i]));
        if (a == 0) {
            ASSERT_EQ(p.m, 0);
            continue;
        }
        worst = std::max(worst, rel(std::ldexp(p.m, p.e), double(a) / bs[i]));
    }
    // The table's 0.24 % plus the rounding of the Q15 reciprocal and of the product.
    EXPECT_LT(worst, 0.0025 + 0.0001);
    RecordProperty("approx_divide_worst_rel", std::to_string(worst));
}

// The Newton result depends on the 15-bit mantissa h of x only, so every h
// is checked; y stays a Q15 mantissa and is within 2.5 LSB of 2^29 / h
// (capped at 32767).
TEST(Estimates, NewtonReciprocalAccuracy) {
    double worst_lsb = 0;
    for (std::int32_t h = 16384; h < 32768; ++h) {
        const std::int32_t x = h << 16;
        const Pair p = unpack(dsplib_newtons_invert(x));
        ASSERT_EQ(p.e, 0);
        ASSERT_GT(p.m, 0);
        ASSERT_LE(p.m, 32767);
        worst_lsb = std::max(worst_lsb, std::abs(p.m - std::min(32767.0, std::ldexp(1.0, 29) / h)));
        for (int k = 1; k <= 14; ++k)
            ASSERT_EQ(unpack(dsplib_newtons_invert(x >> k)), (Pair{p.m, k})) << x << " " << k;
    }
    EXPECT_LE(worst_lsb, 2.5);  // measured 2.19: r >> 16 truncates each step
    double worst = 0;
    for (const std::int32_t x : positive_arguments()) {
        const Pair p = unpack(dsplib_newtons_invert(x));
        worst = std::max(worst, rel(std::ldexp(p.m, p.e - 45), 1.0 / x));
    }
    EXPECT_LT(worst, 1.5e-4);
    RecordProperty("newtons_invert_worst_lsb_rel", std::to_string(worst_lsb) + " " + std::to_string(worst));
}

// Every positive s16: the bit-serial quotient is within 2^-14 relative of 1/x.
TEST(Estimates, BitSerialReciprocalAccuracy) {
    std::mt19937 rng(13);
    double worst = 0;
    for (std::int32_t x = 1; x < 32768; ++x) {
        const Pair p = unpack(dsplib_invert(x));
        worst = std::max(worst, rel(std::ldexp(p.m, -p.e), 1.0 / x));
        const auto high = static_cast<std::int32_t>(rng() & 0xFFFF0000u);
        ASSERT_EQ(unpack(dsplib_invert(high | x)), p) << x;
    }
    EXPECT_LT(worst, std::ldexp(1.0, -14));
    RecordProperty("invert_worst_rel", std::to_string(worst));
}

}  // namespace
