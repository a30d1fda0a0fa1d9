// SPDX-License-Identifier: Apache-2.0
// The shared primitives against exact wide-integer arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "fixedpoint/ops.hpp"
#include "support/wide.hpp"

using namespace tamo::ops;
using tamo::test::floor_div_pow2;
using tamo::test::i128;
using tamo::test::sat32_ref;

namespace {

// Checks the fixed-point primitives by two routes: literal cases pin the saturation, wrap and
// rounding boundaries, and seeded random loops compare results with the same formula worked in 128
// bits. The wide reference is computed without overflow and only then narrowed, by saturation or
// by wrapping to match the primitive under test. Each random test seeds its own generator with a
// constant, so the tests share no state and can run in any order. The loops use ASSERT so that the
// first mismatch ends the test, while the literal cases use EXPECT so that every wrong one is
// reported.
TEST(Ops, SaturatingProducts) {
    EXPECT_EQ(s32_mult_s16_s16_sat(-32768, -32768), INT32_MAX);
    EXPECT_EQ(s32_mult_s16_s16_sat(-32768, 32767), -2147418112);
    EXPECT_EQ(s32_mult_s32_s16_rnd_sat(INT32_MIN, -32768), INT32_MAX);
    EXPECT_EQ(s32_mult_s32_s16_rnd_sat(INT32_MIN, 32767), -2147418112);
    EXPECT_EQ(s32_mult_s32_s16_rnd_sat(1, 16384), 1);  // exactly one half rounds up
    EXPECT_EQ(s64_mult_s32_s16_rnd(INT32_MIN, -32768), std::int64_t{1} << 31);
}

TEST(Ops, ShiftAndCounts) {
    struct Case {
        std::int32_t x;
        int n;
        std::int32_t want;
    };
    // Negative counts shift right and round toward minus infinity, so -7 by -1 gives -4, not -3.
    // -1 by 31 is exactly INT32_MIN and fits, whereas 1 by 31 is 2^31 and must saturate.
    const Case cases[] = {
        {1, 30, 1 << 30},    {1, 31, INT32_MAX},   {-1, 31, INT32_MIN}, {0, 63, 0},
        {5, 32, INT32_MAX},  {-5, 40, INT32_MIN},  {-8, -2, -2},        {-7, -1, -4},
        {INT32_MAX, -31, 0}, {INT32_MIN, -31, -1}, {-1, -64, -1},       {1, -32, 0},
    };
    for (const Case &c : cases) EXPECT_EQ(s32_shl_s32_sat(c.x, c.n), c.want) << c.x << " " << c.n;

    EXPECT_EQ(s32_clb_s32(0), 32);
    EXPECT_EQ(s32_clb_s32(-1), 32);
    EXPECT_EQ(s32_clb_s32(1), 31);
    EXPECT_EQ(s32_clb_s32(INT32_MIN), 1);
    // Zero is a special case: its 32 sign bits would otherwise suggest a shift of 31.
    EXPECT_EQ(s32_norm_s32(0), 0);
    EXPECT_EQ(s32_norm_s32(1 << 30), 0);
    EXPECT_EQ(s32_norm_s32(-(1 << 30)), 1);  // -2^30 shifts once more, to -2^31
    EXPECT_EQ(s32_norm_s32(-(1 << 30) - 1), 0);
    EXPECT_EQ(s32_norm_s32(1), 30);
}

TEST(Ops, PlainShiftsAndWideCount) {
    struct Case {
        std::int64_t x;
        int n;
        std::int32_t want32;
        std::int64_t want64;
    };
    // The 32-bit call sees only the low word of x, so INT64_MIN becomes 0 there. Counts at or past
    // the width give 0 to the left and the sign to the right.
    const Case cases[] = {
        {0x40000001, 1, INT32_MIN + 2, 0x80000002},  // 32 bits wrap, 64 bits do not
        {-3, 31, INT32_MIN, -3 * (std::int64_t{1} << 31)},
        {-7, -1, -4, -4},
        {-1, -40, -1, -1},
        {5, -40, 0, 0},
        {5, 32, 0, std::int64_t{5} << 32},
        {5, 64, 0, 0},
        {-5, -64, -1, -1},
        {3, 63, 0, INT64_MIN},
        {INT64_MIN, -63, 0, -1},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(s32_shl_s32(static_cast<std::int32_t>(c.x), c.n), c.want32) << c.x << " " << c.n;
        EXPECT_EQ(s64_shl_s64(c.x, c.n), c.want64) << c.x << " " << c.n;
    }
    std::mt19937_64 rng(3);
    for (int i = 0; i < 100000; ++i) {
        const auto x = static_cast<std::int64_t>(rng()) >> (rng() % 64);
        // Complementing a negative x turns its leading ones into zeros, so one loop serves both
        // signs. For x = 1 the loop stops at 63, for 0 and -1 at 64.
        const i128 w = x < 0 ? ~(i128)x : (i128)x;
        int want = 64;
        while (want > 0 && (w >> (64 - want)) != 0) --want;  // leading bits equal to the sign
        ASSERT_EQ(s32_clb_s64(x), want) << x;
        const auto x32 = static_cast<std::int32_t>(x);
        ASSERT_EQ(s32_clb_s64(x32), s32_clb_s32(x32) + 32);
    }
}

TEST(Ops, HalvingTiesToEven) {
    const std::int64_t in[] = {1, 3, 5, -1, -3, 2, -2, 0};
    const std::int64_t want[] = {0, 2, 2, 0, -2, 1, -1, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(half_even(in[i]), want[i]) << in[i];
}

TEST(Ops, RandomAgainstWideModel) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        const auto a = static_cast<std::int32_t>(rng());
        const auto b = static_cast<std::int16_t>(rng());
        // The cast comes first so that the whole product is 128-bit. Adding 2^15, half of the
        // divisor 2^16, before the flooring shift rounds ties upward.
        ASSERT_EQ(s32_mult_s32_s16_rnd_sat(a, b), sat32_ref(((i128)2 * a * b + (1 << 15)) >> 16));
        ASSERT_EQ(s64_mult_s32_s16_rnd(a, b), static_cast<std::int64_t>(((i128)2 * a * b + (1 << 15)) >> 16));
        const int n = static_cast<int>(rng() % 128) - 64;
        const i128 s = n >= 0 ? (i128)a << n : (i128)a >> -n;
        ASSERT_EQ(s32_shl_s32_sat(a, n), sat32_ref(s)) << a << " " << n;
    }
}

TEST(Ops, WrapAndWideShift) {
    EXPECT_EQ(wrap32(std::int64_t{INT32_MAX} + 1), INT32_MIN);
    // Widening before the negation matters, since 2^31 does not fit in 32 bits.
    EXPECT_EQ(wrap32(-std::int64_t{INT32_MIN}), INT32_MIN);
    EXPECT_EQ(wrap32(0x1234567890LL), 0x34567890);
    EXPECT_EQ(wrap16(32768), -32768);
    EXPECT_EQ(wrap16(-65535), 1);

    std::mt19937_64 rng(8);
    for (int i = 0; i < 200000; ++i) {
        const auto v = static_cast<std::int64_t>(rng()) >> (rng() % 64);
        const int n = static_cast<int>(rng() % 160) - 80;
        // With counts up to 79, v << n could exceed even 128 bits, so from 64 on the 64-bit
        // extremes stand in; sat32_ref clamps them to the same result.
        const i128 s = n >= 0 ? (n >= 64 ? (v == 0  ? 0
                                            : v > 0 ? INT64_MAX
                                                    : INT64_MIN)
                                         : (i128)v << n)
                              : (n <= -64 ? (v < 0 ? -1 : 0) : (i128)v >> -n);
        ASSERT_EQ(s32_shl_s64_sat(v, n), sat32_ref(s)) << v << " " << n;
    }
}

// The rounded high words and the floor of a word by a half: the cases at the rounding boundary and the
// extremes, then random words of random length, against the exact floor.
TEST(Ops, RoundedHighWords) {
    // Going through uint32 keeps the low 32 bits of the floor, so sums wrap instead of saturating:
    // with all three operands INT32_MAX, the add gives 3 * 2^30 - 2, which wraps to -2^30 - 2.
    auto hi = [](i128 v) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(floor_div_pow2(v, 32)));
    };
    struct Case {
        std::int32_t c, a, b;
    };
    const Case cases[] = {
        {0, 1 << 16, 1 << 15},        // exactly 2^31: a tie, rounds up
        {0, -(1 << 16), 1 << 15},     // -2^31: a tie, rounds up to 0
        {0, (1 << 16) - 1, 1 << 15},  // just under the tie
        {0, INT32_MIN, INT32_MIN},
        {0, INT32_MIN, INT32_MAX},
        {0, INT32_MAX, INT32_MAX},
        {INT32_MAX, INT32_MAX, INT32_MAX},  // the sum wraps
        {INT32_MIN, INT32_MIN, INT32_MAX},
        {7, -3, 5},
    };
    for (const auto &t : cases) {
        const i128 p = (i128)t.a * t.b;
        EXPECT_EQ(s32_mulhi_rnd(t.a, t.b), hi(p + ((i128)1 << 31))) << t.a << " " << t.b;
        EXPECT_EQ(s32_mulhi_rnd_add(t.c, t.a, t.b), hi(((i128)t.c << 32) + p + ((i128)1 << 31))) << t.c;
        // The product is subtracted before rounding, which differs from subtracting the rounded
        // product: for 2^16 * 2^15 and c = 0 this gives 0, not -1.
        EXPECT_EQ(s32_mulhi_rnd_sub(t.c, t.a, t.b), hi(((i128)t.c << 32) - p + ((i128)1 << 31))) << t.c;
        // Only the low half of b survives here: 1 << 15 becomes -32768 and INT32_MAX becomes -1.
        const auto b16 = static_cast<std::int16_t>(t.b);
        EXPECT_EQ(s32_mulw_s16(t.a, b16), static_cast<std::int32_t>(floor_div_pow2((i128)t.a * b16, 16)))
            << t.a;
    }
    std::mt19937_64 rng(9);
    for (int i = 0; i < 200000; ++i) {
        const auto a = static_cast<std::int32_t>(rng()) >> (rng() % 32),
                   b = static_cast<std::int32_t>(rng()) >> (rng() % 32), c = static_cast<std::int32_t>(rng());
        const i128 p = (i128)a * b;
        ASSERT_EQ(s32_mulhi_rnd(a, b), hi(p + ((i128)1 << 31)));
        ASSERT_EQ(s32_mulhi_rnd_add(c, a, b), hi(((i128)c << 32) + p + ((i128)1 << 31)));
        ASSERT_EQ(s32_mulhi_rnd_sub(c, a, b), hi(((i128)c << 32) - p + ((i128)1 << 31)));
        ASSERT_EQ(s32_mulw_s16(a, static_cast<std::int16_t>(b)),
                  static_cast<std::int32_t>(floor_div_pow2((i128)a * static_cast<std::int16_t>(b), 16)));
        // The rounded Q31 x Q15 product of a part below 2^30.
        const std::int32_t part = a >> 1;
        const auto q15 = static_cast<std::int16_t>(b);
        // Placing q15 in the upper half scales the product by 2^16, so the high word rounds at the
        // same bit as the Q15 form. Halving a first keeps 2 * part within 32 bits, and the result
        // cannot reach saturation.
        ASSERT_EQ(s32_mulhi_rnd(2 * part, static_cast<std::int32_t>(static_cast<std::uint32_t>(q15) << 16)),
                  s32_mult_s32_s16_rnd_sat(part, q15));
    }
}

}  // namespace
