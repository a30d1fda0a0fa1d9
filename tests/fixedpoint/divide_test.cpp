// SPDX-License-Identifier: Apache-2.0
// The dividers: the tables of cases and fixed answers, exact integer
// references for the restoring dividers, precision bounds for the others.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "support/edges.hpp"
#include "support/wide.hpp"
#include "tamo/fixedpoint.h"

using tamo::test::EdgeRandom;
using tamo::test::i128;

namespace {

// One row type serves the 16-bit and 32-bit tables. The 16-bit tests narrow a and b at the call,
// so their rows must stay within the s16 range, which -32768 still does.
struct Case2 {
    int32_t a, b, want;
};
// The meaning of q depends on the divider under test. In the DivideQx tables the quotient is
// scaled by 2^q, so 1 / 3 at q = 15 gives 10922. In the div_int32 and audio_divide_sp tables it is
// scaled by 2^(31 - q), so div_int32 gives the same 10922 at q = 16.
struct Case3 {
    int32_t a, b, q, want;
};

// Works in 128 bits so that the magnitude of INT32_MIN, 2^31, is representable.
i128 magnitude(i128 x) { return x < 0 ? -x : x; }

// |got - ref| within abs + rel * |ref| of the reference clamped to s32.
::testing::AssertionResult near_saturated(double got, double ref, double rel, double abs) {
    // Clamping comes first so that a saturated result matches a reference far out of range, and so
    // that the relative tolerance is taken from the clamped value instead of growing with the
    // unclamped one.
    const double clamped = std::fmin(std::fmax(ref, -2147483648.0), 2147483647.0);
    const double tol = abs + rel * std::fabs(clamped);
    if (std::fabs(got - clamped) <= tol) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got << ", want " << clamped << " +- " << tol;
}

// floor(|a| * 2^q / |b|), exact, saturated to 0x7FFFFFFF, with the sign of a/b.
int32_t qx_reference(int32_t a, int32_t b, int q) {
    // The 128-bit width is needed: a 32-bit magnitude shifted left by 80, the upper end of the
    // random range, occupies about 111 bits.
    const i128 A = magnitude(a), B = magnitude(b);
    // A negative q scales the divisor up rather than the dividend down, so there is one division
    // and one floor. For 7 / 2 at q = -1 this is 7 / 4 = 1.
    i128 m = q >= 0 ? (A << q) / B : A / (B << -q);
    if (m > INT32_MAX) m = INT32_MAX;
    // The sign goes on after the floor, so negative quotients truncate toward zero: -1 / 3 at q =
    // 15 is -10922, not -10923. Negative saturation therefore stops at -0x7FFFFFFF, not INT32_MIN.
    return static_cast<int32_t>((a < 0) != (b < 0) ? -m : m);
}

// The quotient is in Q15 and truncated: 1 / 3 is 32768 / 3 = 10922.67, giving 10922. Equal
// operands would need 32768 and saturate to 32767, while a zero divisor gives 0.
TEST(DivS, CasesAndExactQuotient) {
    const Case2 cases[] = {
        {1, 3, 10922}, {16384, 32767, 16384}, {5, 5, 32767}, {5, 0, 0},     {0, 7, 0},     {0, 0, 0},
        {1, 32767, 1}, {32766, 32767, 32766}, {1, 2, 16384}, {1, 1, 32767}, {3, 4, 24576},
    };
    for (const Case2 &c : cases) {
        EXPECT_EQ(div_s(static_cast<int16_t>(c.a), static_cast<int16_t>(c.b)), c.want) << c.a << " " << c.b;
        // The guard leaves out {5, 0}, where the two functions differ: div_s returns 0, and the
        // FixedAnswers table expects 32767 from s16_div_s16_s16_sat.
        if (c.a != 0 && c.a <= c.b) {  // s16_div_s16_s16_sat agrees inside the domain
            EXPECT_EQ(s16_div_s16_s16_sat(static_cast<int16_t>(c.a), static_cast<int16_t>(c.b)), c.want);
        }
    }
    // Every divisor, and a sweep of dividends for each: the skipped leading
    // steps must not change the quotient.
    for (int32_t b = 1; b <= 32767; ++b) {
        // The step is 1 while a < 7 and then grows in proportion to a, so small dividends are
        // covered densely at a modest total cost. Keeping a below b keeps the quotient under 1, so
        // saturation plays no part.
        for (int32_t a = 1; a < b; a += 1 + a / 7) {
            // The largest dividend, 32766, shifted left by 15 is still below 2^31, so plain int
            // arithmetic suffices.
            const auto want = static_cast<int16_t>((a << 15) / b);
            ASSERT_EQ(div_s(static_cast<int16_t>(a), static_cast<int16_t>(b)), want) << a << " " << b;
            ASSERT_EQ(s16_div_s16_s16_sat(static_cast<int16_t>(a), static_cast<int16_t>(b)), want)
                << a << " " << b;
        }
    }
}

// Pins the answers outside the domain 0 < a <= b. A zero dividend gives 0 even over a zero or
// negative divisor; the other out-of-domain rows give +32767, including {-1, 3}, whose true
// quotient is negative.
TEST(S16DivSat, FixedAnswers) {
    const Case2 cases[] = {
        {1, 3, 10922},   {3, 2, 32767},         {-1, 3, 32767},     {0, 0, 0},
        {0, -5, 0},      {5, 0, 32767},         {5, -5, 32767},     {-5, -5, 32767},
        {-5, -3, 32767}, {32767, 32767, 32767}, {1, -32768, 32767},
    };
    for (const Case2 &c : cases)
        EXPECT_EQ(s16_div_s16_s16_sat(static_cast<int16_t>(c.a), static_cast<int16_t>(c.b)), c.want)
            << c.a << " " << c.b;
}

TEST(DivideInt32, Cases) {
    // Quotients truncate toward zero, so -7 / 2 is -3. In the zero-divisor rows the answer changes
    // at |a| = 2^30: (1 << 30) - 1 gives 0, while 1 << 30 gives 1 with the sign of a. 0 / 0 gives
    // 1.
    const Case2 cases[] = {
        {7, 2, 3},
        {-7, 2, -3},
        {7, -2, -3},
        {-7, -2, 3},
        {1, 2, 0},
        {0, 5, 0},
        {INT32_MAX, 1, INT32_MAX},
        {INT32_MAX, -1, -INT32_MAX},
        {INT32_MAX, INT32_MAX, 1},
        {1 << 30, 3, 357913941},
        {6, 6, 1},
        // Zero divisor: not detected, the steps decide.
        {5, 0, 0},
        {(1 << 30) - 1, 0, 0},
        {1 << 30, 0, 1},
        {-(1 << 30), 0, -1},
        {INT32_MAX, 0, 1},
        {0, 0, 1},
    };
    for (const Case2 &c : cases) EXPECT_EQ(divide_int32(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(DivideInt32, RandomAgainstTruncatingDivision) {
    EdgeRandom rnd(1);
    for (int i = 0; i < 1000000; ++i) {
        const auto a = rnd.next<int32_t>();
        const auto b = rnd.next<int32_t>();
        // The reference uses the built-in division, which is undefined for b == 0 and for
        // INT32_MIN / -1. INT32_MIN is dropped in either operand.
        if (a == INT32_MIN || b == INT32_MIN || b == 0) continue;
        ASSERT_EQ(divide_int32(a, b), a / b) << a << " / " << b;
    }
}

TEST(DivideQx, Cases) {
    // Over a zero divisor divide_int32_qx gives -1 for 1 and for -1 alike, and 0 for 0. INT32_MIN
    // over 1 expects -INT32_MAX.
    const Case3 qx[] = {
        {1, 3, 15, 10922},
        {-1, 3, 15, -10922},
        {1, 3, 0, 0},
        {3, 1, 31, 0x7FFFFFFF},
        {1, 0, 15, -1},
        {0, 0, 15, 0},
        {-1, 0, 15, -1},
        {3, -1, 31, -0x7FFFFFFF},
        {INT32_MIN, 1, 0, -INT32_MAX},
        {5, 5, 15, 32768},
        {5, 5, 31, 0x7FFFFFFF},
        {7, 2, -1, 1},
        {1, 1, 62, 0x7FFFFFFF},
        {1, 1, -1, 0},
        {INT32_MAX, 1, INT32_MAX, 0},  // the step count wraps in 32 bits
    };
    for (const Case3 &c : qx)
        EXPECT_EQ(divide_int32_qx(c.a, c.b, c.q), c.want) << c.a << " " << c.b << " " << c.q;
    // divide_qx differs from the table above in its zero-divisor answers, where the result takes
    // the sign opposite to the dividend: 5 gives -1 and -5 gives 1.
    const Case3 fast[] = {
        {5, 5, 15, 32768}, {5, -5, 31, -0x7FFFFFFF}, {-5, 0, 15, 1}, {5, 0, 15, -1},    {0, 0, 3, 0},
        {-9, -9, 0, 1},    {9, -9, 40, -0x7FFFFFFF}, {9, 9, -1, 0},  {1, 3, 15, 10922}, {-1, 3, 15, -10922},
    };
    for (const Case3 &c : fast)
        EXPECT_EQ(divide_qx(c.a, c.b, c.q), c.want) << c.a << " " << c.b << " " << c.q;
}

TEST(DivideQx, RandomAgainstExactQuotient) {
    EdgeRandom rnd(2);
    for (int i = 0; i < 1000000; ++i) {
        const auto a = rnd.next<int32_t>();
        const auto b = rnd.next<int32_t>();
        // The range reaches both branches of qx_reference: strongly negative q drives quotients to
        // 0, and large q drives them into saturation.
        const int q = static_cast<int>(rnd.range(-40, 80));
        if (a == 0 || b == 0) continue;
        // The expected value treats INT32_MIN as -INT32_MAX. This shows without saturation too:
        // INT32_MIN / 2 at q = 0 wants -1073741823, not -1073741824.
        const int32_t want =
            qx_reference(a == INT32_MIN ? -INT32_MAX : a, b == INT32_MIN ? -INT32_MAX : b, q);
        ASSERT_EQ(divide_int32_qx(a, b, q), want) << a << " " << b << " " << q;
        if (a != INT32_MIN && b != INT32_MIN) {
            ASSERT_EQ(divide_qx(a, b, q), qx_reference(a, b, q)) << a << " " << b << " " << q;
        }
    }
}

TEST(Q16Divide, Cases) {
    // The scale is 2^16 and the result is rounded to nearest: 2 / 3 is 43690.67, giving 43691.
    // Exact halves go away from zero, as 3 / 131072 = 1.5 giving 2 and -1 / 131072 = -0.5 giving
    // -1 show. A zero divisor gives 0.
    const Case2 cases[] = {
        {1, 3, 21845},
        {2, 3, 43691},
        {1, 2, 32768},
        {32767, 1, 2147418112},
        {1, 131072, 1},
        {3, 131072, 2},
        {-1, 131072, -1},
        {-5, 5, -65536},
        {100, 7, 936229},
        {5, 0, 0},
        {0, 0, 0},
        {0, 9, 0},
        {-5, 0, 0},
        {INT32_MAX, INT32_MAX, 65536},
        {1, INT32_MAX, 0},
        {-32767, -1, 2147418112},
        // Quotients of 2^15 or more saturate.
        {32768, 1, INT32_MAX},
        {-32768, 1, -INT32_MAX},
        {INT32_MAX, 1, INT32_MAX},
        {INT32_MAX, -2, -INT32_MAX},
    };
    for (const Case2 &c : cases) EXPECT_EQ(Q16_divide(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(Q16Divide, RandomAgainstExactlyRoundedQuotient) {
    EdgeRandom rnd(3);
    for (int i = 0; i < 1000000; ++i) {
        const auto a = rnd.next<int32_t>();
        const auto b = rnd.next<int32_t>();
        if (a == INT32_MIN || b == INT32_MIN || b == 0) continue;
        const i128 A = magnitude(a), B = magnitude(b);
        // Computes floor(A * 2^16 / B + 1/2) with one division by doubling both parts, hence the
        // shift by 17. For 3 / 131072 it is (393216 + 131072) / 262144 = 2.
        i128 m = A == B ? 65536 : ((A << 17) + B) / (2 * B);  // ties round the magnitude up
        if (m > INT32_MAX) m = INT32_MAX;
        ASSERT_EQ(Q16_divide(a, b), static_cast<int32_t>((a < 0) != (b < 0) ? -m : m)) << a << " / " << b;
    }
}

TEST(NormalizedDivide, Cases) {
    struct C {
        int32_t a, b;
        int16_t m, e;
    };
    // A row stands for the value m * 2^(e - 15): 3 / 1 is 24576 * 2^-13 = 3, and 1 / 1 is 16384 *
    // 2^-14 = 1.
    const C cases[] = {
        {1, 3, 10922, 0},
        {3, 1, 24576, 2},
        {0, 5, 0, 0},
        {0, 0, 0, 0},
        // Zero divisor: 65535 with the quotient's sign, as the s16 return type holds it.
        {5, 0, -1, 15},
        {-5, 0, 1, 15},
        {-1, 3, -10922, 0},
        {1, -3, -10922, 0},
        {-3, -1, 24576, 2},
        {1, 1, 16384, 1},
        {INT32_MIN, 1, -32766, 31},
        {1, INT32_MIN, -8192, -29},
        {INT32_MAX, INT32_MAX, 16383, 1},
    };
    for (const C &c : cases) {
        // -99 matches no expected exponent, so a divider that returned without storing one, for
        // instance on a zero operand, would fail.
        int16_t e = -99, e2 = -99;
        EXPECT_EQ(div_compute(c.a, c.b, &e), c.m) << c.a << " " << c.b;
        EXPECT_EQ(e, c.e) << c.a << " " << c.b;
        EXPECT_EQ(s32_div_s32_s32_normalized(c.a, c.b, &e2), c.m) << c.a << " " << c.b;
        EXPECT_EQ(e2, c.e) << c.a << " " << c.b;
    }
}

// The two normalising dividers agree; the mantissa lies in 8192..32767 and
// is within 2^-12 of the quotient (14- and 15-bit operands, truncated).
TEST(NormalizedDivide, RandomPrecision) {
    EdgeRandom rnd(4);
    for (int i = 0; i < 1000000; ++i) {
        const auto a = rnd.next<int32_t>();
        const auto b = rnd.next<int32_t>();
        if (a == 0 || b == 0) continue;
        int16_t e = 0, e2 = 0;
        const int16_t m = div_compute(a, b, &e);
        ASSERT_EQ(s32_div_s32_s32_normalized(a, b, &e2), m);
        ASSERT_EQ(e2, e);
        ASSERT_GE(std::abs(m), 8192);
        // The bound just above makes m nonzero, so comparing m < 0 is a complete test of the sign.
        ASSERT_EQ(m < 0, (a < 0) != (b < 0));
        const double quotient = static_cast<double>(a) / b;
        ASSERT_NEAR(std::ldexp(m, e - 15), quotient, std::ldexp(std::fabs(quotient), -12)) << a << " " << b;
    }
}

TEST(DivInt32, Cases) {
    // The low half is empty when q = 0: 1 / 3 gives 10922 << 16 = 715784192, against an exact
    // 715827882. In the zero-divisor rows the result is positive whatever the sign of a, equal to
    // 2^(31 - q) at q = 1, 2 and 15, and 0 at q = 16.
    const Case3 cases[] = {
        {1, 3, 0, 715784192},  {1, 3, 16, 10922},       {1, 1, 0, 0x7FFFFFFF}, {1, 1, 1, 1 << 30},
        {5, 0, 1, 1 << 30},    {5, 0, 16, 0},           {0, 0, 0, 0},          {0, 7, 5, 0},
        {5, 0, 0, 0x7FFF0000}, {-5, 0, -3, 0x7FFF0000}, {5, 0, 15, 65536},     {-5, 0, 2, 1 << 29},
        {-1, 1, 0, INT32_MIN}, {-1, 3, 16, -10922},     {1, 3, 31, 0},
    };
    for (const Case3 &c : cases) {
        EXPECT_EQ(div_int32(c.a, c.b, c.q), c.want) << c.a << " " << c.b << " " << c.q;
        EXPECT_EQ(s32_div_s32_s32_sat(c.a, c.b, c.q), c.want) << c.a << " " << c.b << " " << c.q;
    }
}

// a / b * 2^(31 - q) within the mantissa's 2^-12 (plus one unit of the
// final truncating shift), saturated beyond the range.
TEST(DivInt32, RandomPrecision) {
    EdgeRandom rnd(5);
    for (int i = 0; i < 1000000; ++i) {
        const auto a = rnd.next<int32_t>();
        const auto b = rnd.next<int32_t>();
        const int q = static_cast<int>(rnd.range(-20, 50));
        if (a == 0 || b == 0) continue;
        const int32_t got = div_int32(a, b, q);
        ASSERT_EQ(s32_div_s32_s32_sat(a, b, q), got);
        const double ref = static_cast<double>(a) / b * std::ldexp(1.0, 31 - q);
        ASSERT_TRUE(near_saturated(got, ref, std::ldexp(1.0, -12), 1)) << a << " " << b << " " << q;
    }
}

TEST(AudioDivide, Cases) {
    // Negative quotients round down, so -1 / 3 at q = 40 is -1 where 1 / 3 is 0. A zero divisor
    // saturates by the dividend's sign, with 0 / 0 taken as positive.
    const Case3 sp[] = {
        {1, 3, 0, 715827882},    {1, 3, 2, 178956970},  {1, 1, 0, 2147483644}, {-1, 3, 0, -715827883},
        {5, 0, 0, 0x7FFFFFFF},   {-5, 0, 0, INT32_MIN}, {0, 0, 0, 0x7FFFFFFF}, {0, 3, 0, 0},
        {-1, -1, 1, 1073741822}, {1, 3, 40, 0},         {-1, 3, 40, -1},       {1, 3, 70, 0},
        {-1, 3, 70, -1},         {3, 1, 0, INT32_MAX},  {-3, 1, 0, INT32_MIN},
    };
    for (const Case3 &c : sp)
        EXPECT_EQ(audio_divide_sp(c.a, c.b, c.q), c.want) << c.a << " " << c.b << " " << c.q;
    // Here a larger q raises the result, the opposite of audio_divide_sp: the scale is 2^(29 + q),
    // so 1 / 1 at q = 1 is 2^30. A zero divisor gives 0 instead of saturating.
    struct C64 {
        int64_t a, b;
        int32_t q;
        int64_t want;
    };
    const C64 dp[] = {
        {1, 3, 2, 715827884}, {1, 1, 1, 1 << 30},    {12345, 678, -13, 1193277},
        {5, 0, 1, 0},         {0, 0, 0, 0},          {0, 5, 0, 0},
        {3, 1, 2, INT32_MAX}, {-3, 1, 2, INT32_MIN}, {int64_t{1} << 62, int64_t{1} << 61, 0, 1 << 30}};
    for (const C64 &c : dp)
        EXPECT_EQ(audio_divide_dp(c.a, c.b, c.q), c.want) << c.a << " " << c.b << " " << c.q;
}

// Within one unit plus 2^-28 (32-bit operands) or 2^-26 (64-bit operands,
// normalised to 32 bits) of the quotient; saturated beyond the range.
TEST(AudioDivide, RandomPrecision) {
    EdgeRandom rnd(6);
    for (int i = 0; i < 1000000; ++i) {
        const auto a = rnd.next<int32_t>();
        const auto b = rnd.next<int32_t>();
        const int q = static_cast<int>(rnd.range(-10, 40));
        // This is an if and not a continue, so a 32-bit divisor left out of the check still lets
        // the 64-bit check below run.
        if (b != 0 && b != INT32_MIN) {
            const double ref = static_cast<double>(a) / b * std::ldexp(1.0, 31 - q);
            ASSERT_TRUE(near_saturated(audio_divide_sp(a, b, q), ref, std::ldexp(1.0, -28), 1))
                << a << " " << b << " " << q;
        }
        const auto A = rnd.next<int64_t>();
        const auto B = rnd.next<int64_t>();
        const int Q = static_cast<int>(rnd.range(-40, 40));
        if (B == 0 || B == INT64_MIN) continue;
        // Converting 64-bit operands to double rounds them by about 2^-53 relative, far below the
        // 2^-26 being tested.
        const double ref = static_cast<double>(A) / static_cast<double>(B) * std::ldexp(1.0, 29 + Q);
        const double got = static_cast<double>(audio_divide_dp(A, B, Q));
        ASSERT_TRUE(near_saturated(got, ref, std::ldexp(1.0, -26), 1)) << A << " " << B << " " << Q;
    }
}

}  // namespace
