// SPDX-License-Identifier: Apache-2.0
// Packed complex operations: the documented cases, and every operation
// against an exact wide-integer model on edge-heavy random operands.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>

#include "support/edges.hpp"
#include "support/wide.hpp"
#include "tamo/fixedpoint.h"

using tamo::test::i128;
using tamo::test::sat16_ref;

namespace {
// Saturation that stays wide, so that sums of saturated terms are exact.
i128 sat32_ref(i128 v) { return tamo::test::sat32_ref(v); }
}  // namespace

namespace {

c32 pk(int re, int im) { return c32_complex_s16_s16(static_cast<int16_t>(re), static_cast<int16_t>(im)); }
int re(c32 a) { return static_cast<int16_t>(a & 0xFFFF); }
int im(c32 a) { return static_cast<int16_t>(static_cast<uint32_t>(a) >> 16); }
int64_t re(c64 x) { return static_cast<int32_t>(static_cast<uint64_t>(x) & 0xFFFFFFFFu); }
int64_t im(c64 x) { return static_cast<int32_t>(static_cast<uint64_t>(x) >> 32); }
// Both parts must already fit s32, as the narrowing would wrap them silently. The real part passes
// through uint32_t because a negative one would otherwise sign-extend over the imaginary half.
c64 pk64(i128 re, i128 im) {
    return static_cast<c64>(static_cast<uint64_t>(static_cast<uint32_t>(static_cast<int32_t>(im))) << 32 |
                            static_cast<uint32_t>(static_cast<int32_t>(re)));
}

// Reference models, written from the definitions with exact arithmetic.
using tamo::test::half_even_ref;
constexpr i128 floor_div(i128 a, int k) { return tamo::test::floor_div_pow2(a, k); }
// Ties round upwards. The result can be 2^31 (for -2^31 times -32768), one more than s32 holds, so
// it stays wide and the callers saturate it.
i128 P(i128 a, i128 b) { return floor_div(2 * a * b + 32768, 16); }  // exact rounded Q31 x Q15
// A negative n shifts right, rounding towards minus infinity. With n up to 63 an s32 operand stays
// below 2^95, well within i128.
i128 shl(i128 v, int n) { return n >= 0 ? v * ((i128)1 << n) : floor_div(v, -n); }
// The rounding addition saturates before the high half is taken: INT32_MAX gives 32767, where a
// plain sum would give 32768 and wrap to -32768 in pk.
int hi_rnd(i128 v) { return static_cast<int>(floor_div(sat32_ref(v + 32768), 16)); }

// Edge-heavy operands: extremes, zero, +-1, powers of two and neighbours.
struct Gen {
    tamo::test::EdgeRandom edges{0xC0FFEE};
    int16_t s16() { return edges.next<int16_t>(); }
    int32_t s32() { return edges.next<int32_t>(); }
    c32 w() { return pk(s16(), s16()); }
    c64 x() { return pk64(s32(), s32()); }
};

TEST(Complex, DocumentedCases) {
    EXPECT_EQ(static_cast<uint32_t>(pk(-1, 1)), 0x0001FFFFu);
    EXPECT_EQ(c32_add_c32_c32_sat(pk(32767, -32768), pk(1, -1)), pk(32767, -32768));

    struct Avg {
        int a, b, want;
    };
    // Ties go to the even neighbour: 1.5 -> 2, 2.5 -> 2 and -1.5 -> -2.
    for (const Avg &c : {Avg{1, 2, 2}, Avg{2, 3, 2}, Avg{-1, -2, -2}})
        EXPECT_EQ(re(c32_avrg_c32_c32_rnd(pk(c.a, 0), pk(c.b, 0))), c.want) << c.a << " " << c.b;
    // Half of 32767 + 32768 is 32767.5, which rounds to the even 32768 and must then saturate.
    EXPECT_EQ(re(c32_avrg_c32_c32neg_rnd(pk(32767, 0), pk(-32768, 0))), 32767);

    // The product 2^30 doubles to 2^31, one past the s32 range, so both the wide and the narrow
    // result stop at their maximum.
    EXPECT_EQ(c32_mult_c32_c32(pk(-32768, 0), pk(-32768, 0)), pk(32767, 0));
    EXPECT_EQ(re(c64_mult_c32_c32(pk(-32768, 0), pk(-32768, 0))), INT32_MAX);
    // Conjugation negates with saturation, so an imaginary part of -32768 has to act exactly like
    // +32767.
    for (int x : {-32768, -1, 0, 12345, 32767}) {
        const c32 a = pk(-20000, 31000);
        EXPECT_EQ(c32_mult_c32_c32conj(a, pk(x, -32768)), c32_mult_c32_c32(a, pk(x, 32767)));
    }
}

TEST(Complex, DvkCornerCases) {
    // Here the imaginary part is the exact product 2^31 plus zero, so the final saturation must
    // bring it back to INT32_MAX.
    const c32 w = pk(0, -32768);
    EXPECT_EQ(im(c64_mult_c64_c32_rnd_sat_dvk(pk64(INT32_MIN, 0), w)), INT32_MAX);
    // P(xi, wr) = -2^31 + 2^16; the exact 2^31 then gives 2^16, not 2^16 - 1.
    const c64 x = pk64(INT32_MIN, INT32_MIN);
    EXPECT_EQ(im(c64_mult_c64_c32_rnd_sat_dvk(x, pk(32767, -32768))), 1 << 16);
    EXPECT_EQ(im(c64_mult_c64_c32_rnd_sat(x, pk(32767, -32768))), (1 << 16) - 1);
    // Negating before the rounded product moves a tie: 0 here, -1 there.
    EXPECT_EQ(re(c64_mult_c64_c32_rnd_sat_dvk(pk64(0, 1), pk(0, 16384))), 0);
    // P(1, 16384) = floor(65536 / 65536) = 1, which is subtracted and gives -1. Negating first
    // gives P(-1, 16384) = floor(0 / 65536) = 0.
    EXPECT_EQ(re(c64_mult_c64_c32_rnd_sat(pk64(0, 1), pk(0, 16384))), -1);
    // xi = -2^31 acts as 2^31 - 1 in the real part.
    EXPECT_EQ(re(c64_mult_c64_c32_rnd_sat_dvk(pk64(0, INT32_MIN), pk(0, 32767))),
              sat32_ref(P(INT32_MAX, 32767)));
}

TEST(Complex, RandomAgainstWideModel) {
    Gen g;
    for (int i = 0; i < 300000; ++i) {
        const c32 a = g.w(), b = g.w();
        const i128 ar = re(a), ai = im(a), br = re(b), bi = im(b);
        ASSERT_EQ(c32_add_c32_c32_sat(a, b), pk(sat16_ref(ar + br), sat16_ref(ai + bi)));
        ASSERT_EQ(c32_sub_c32_c32_sat(a, b), pk(sat16_ref(ar - br), sat16_ref(ai - bi)));
        // The mean of two s16 values fits s16 and needs no saturation; the halved difference below
        // does, as it can reach 32768.
        ASSERT_EQ(c32_avrg_c32_c32_rnd(a, b), pk((int)half_even_ref(ar + br), (int)half_even_ref(ai + bi)));
        ASSERT_EQ(c32_avrg_c32_c32neg_rnd(a, b),
                  pk(sat16_ref(half_even_ref(ar - br)), sat16_ref(half_even_ref(ai - bi))));

        // Before doubling only the imaginary sum can leave s32: four parts of -32768 give 2^30 +
        // 2^30 = 2^31.
        const i128 pr = sat32_ref(ar * br - ai * bi), pi = sat32_ref(ar * bi + ai * br);
        const c64 wide = c64_mult_c32_c32(a, b);
        ASSERT_EQ(wide, pk64(sat32_ref(2 * pr), sat32_ref(2 * pi)));
        ASSERT_EQ(c32_mult_c32_c32(a, b), pk(hi_rnd(sat32_ref(2 * pr)), hi_rnd(sat32_ref(2 * pi))));
        const i128 cbi = sat16_ref(-bi);
        ASSERT_EQ(c32_mult_c32_c32conj(a, b), pk(hi_rnd(sat32_ref(2 * sat32_ref(ar * br - ai * cbi))),
                                                 hi_rnd(sat32_ref(2 * sat32_ref(ar * cbi + ai * br)))));

        const int16_t s = g.s16();
        const int32_t v = g.s32();
        // The range covers shifts far beyond the word size both ways: large left shifts saturate
        // nonzero values, large right shifts leave 0 or -1.
        const int n = static_cast<int>(g.edges.range(-64, 63));
        // The product saturates before it is shifted, which shows in right shifts. For -32768
        // squared and n = -16, INT32_MAX becomes 32767 and rounds to 0, whereas an unsaturated
        // 2^31 would become 32768 and round to 1.
        ASSERT_EQ(c64_mult_c32_s16_sat(a, s), pk64(sat32_ref(2 * ar * s), sat32_ref(2 * ai * s)));
        ASSERT_EQ(c32_mult_c32_s16_shift_sat(a, s, n), pk(hi_rnd(sat32_ref(shl(sat32_ref(2 * ar * s), n))),
                                                          hi_rnd(sat32_ref(shl(sat32_ref(2 * ai * s), n)))))
            << n;
        ASSERT_EQ(c32_mult_c32_s32_shift_sat(a, v, n), pk(hi_rnd(sat32_ref(shl(sat32_ref(P(v, ar)), n))),
                                                          hi_rnd(sat32_ref(shl(sat32_ref(P(v, ai)), n)))));

        const c64 x = g.x();
        const i128 xr = re(x), xi = im(x);
        ASSERT_EQ(c64_mult_c64_s16_shift_sat(x, s, n),
                  pk64(sat32_ref(shl(sat32_ref(P(xr, s)), n)), sat32_ref(shl(sat32_ref(P(xi, s)), n))));
        // Forces the corner of the dvk variant. 64 and 97 share no factor, so both replacements
        // meet when i is a multiple of 6208, which happens 49 times in the 300000 trials, starting
        // with i = 0.
        const c32 w = i % 64 == 0 ? pk(g.s16(), -32768) : b;
        const c64 xc = i % 97 == 0 ? pk64(INT32_MIN, xi) : x;
        const i128 cr = re(xc), ci = im(xc), wr = re(w), wi = im(w);
        // In the plain variant each partial product saturates on its own before the sum saturates
        // again.
        ASSERT_EQ(c64_mult_c64_c32_rnd_sat(xc, w),
                  pk64(sat32_ref(sat32_ref(P(cr, wr)) - sat32_ref(P(ci, wi))),
                       sat32_ref(sat32_ref(P(cr, wi)) + sat32_ref(P(ci, wr)))));
        // When both factors are at their minimum, the dvk variant carries the exact 2^31 into the
        // sum; in other cases P(cr, wi) already fits s32, so saturating it changes nothing.
        const i128 imag = cr == INT32_MIN && wi == -32768 ? ((i128)1 << 31) + sat32_ref(P(ci, wr))
                                                          : sat32_ref(P(cr, wi)) + sat32_ref(P(ci, wr));
        // The real part adds the product of the negated ci instead of subtracting, and that
        // negation saturates, so ci = -2^31 enters as 2^31 - 1.
        const c64 dvk =
            pk64(sat32_ref(sat32_ref(P(cr, wr)) + sat32_ref(P(sat32_ref(-ci), wi))), sat32_ref(imag));
        ASSERT_EQ(c64_mult_c64_c32_rnd_sat_dvk(xc, w), dvk);
        // The second function is held to the same model, so the two must stay bit-identical,
        // corner included.
        ASSERT_EQ(s64_complex_mult_rnd_sat_s64_s32(xc, w), dvk);
    }
}

}  // namespace
