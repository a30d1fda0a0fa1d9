// SPDX-License-Identifier: Apache-2.0
// Packed complex arithmetic: the c32 (two Q15 halves) and c64 (two Q31
// words) operations behind the exported complex functions, and the lane-wise
// operations the transforms are built from. All constexpr and inline, so the
// transform engine compiles them into its loops.
//
// A c32 holds the real part in bits 0..15 and the imaginary part in bits
// 16..31; a c64 the real part in its low and the imaginary part in its high
// 32 bits.
#pragma once

#include <cstdint>

#include "fixedpoint/ops.hpp"

namespace tamo::cx {

using c32 = std::int32_t;
using c64 = std::int64_t;

// ---------------------------------------------------------------- packing

constexpr std::int16_t re16(c32 a) noexcept { return ops::lo16(a); }
constexpr std::int16_t im16(c32 a) noexcept { return ops::hi16(a); }

// (im * 2^16) + (re mod 2^16).
constexpr c32 pack16(std::int16_t re, std::int16_t im) noexcept {
    return static_cast<c32>(static_cast<std::uint32_t>(static_cast<std::uint16_t>(im)) << 16 |
                            static_cast<std::uint16_t>(re));
}

constexpr std::int32_t re32(c64 x) noexcept { return static_cast<std::int32_t>(x); }
constexpr std::int32_t im32(c64 x) noexcept { return static_cast<std::int32_t>(x >> 32); }

constexpr c64 pack32(std::int32_t re, std::int32_t im) noexcept {
    return static_cast<c64>(static_cast<std::uint64_t>(static_cast<std::uint32_t>(im)) << 32 |
                            static_cast<std::uint32_t>(re));
}

// ------------------------------------------- lane-wise operations on c32

constexpr c32 add_sat16(c32 a, c32 b) noexcept {
    return pack16(ops::sat16(re16(a) + re16(b)), ops::sat16(im16(a) + im16(b)));
}

constexpr c32 sub_sat16(c32 a, c32 b) noexcept {
    return pack16(ops::sat16(re16(a) - re16(b)), ops::sat16(im16(a) - im16(b)));
}

// Half-sum, ties to even; the mean of two s16 always fits.
constexpr c32 half_add16(c32 a, c32 b) noexcept {
    return pack16(static_cast<std::int16_t>(ops::half_even(re16(a) + re16(b))),
                  static_cast<std::int16_t>(ops::half_even(im16(a) + im16(b))));
}

// Half-difference, ties to even, saturated (32767 - (-32768) gives 32767).
constexpr c32 half_sub16(c32 a, c32 b) noexcept {
    return pack16(ops::sat16(ops::half_even(re16(a) - re16(b))),
                  ops::sat16(ops::half_even(im16(a) - im16(b))));
}

constexpr c32 conj16(c32 a) noexcept { return pack16(re16(a), ops::sat16(-im16(a))); }
// j * (re, im) = (-im, re) and -j * (re, im) = (im, -re), negations saturated.
constexpr c32 rot_pos16(c32 a) noexcept { return pack16(ops::sat16(-im16(a)), re16(a)); }
constexpr c32 rot_neg16(c32 a) noexcept { return pack16(im16(a), ops::sat16(-re16(a))); }

// ------------------------------------------- lane-wise operations on c64

TAMO_ARM_INLINE constexpr c64 add_sat32(c64 a, c64 b) noexcept {
    return pack32(ops::s32_add_s32_sat(re32(a), re32(b)), ops::s32_add_s32_sat(im32(a), im32(b)));
}

TAMO_ARM_INLINE constexpr c64 sub_sat32(c64 a, c64 b) noexcept {
    return pack32(ops::s32_sub_s32_sat(re32(a), re32(b)), ops::s32_sub_s32_sat(im32(a), im32(b)));
}

// Half-sum of the exact 33-bit sums, ties to even; always fits.
TAMO_ARM_INLINE constexpr c64 half_add32(c64 a, c64 b) noexcept {
    return pack32(ops::s32_half_add_even(re32(a), re32(b)), ops::s32_half_add_even(im32(a), im32(b)));
}

// Half-difference, ties to even, saturated.
TAMO_ARM_INLINE constexpr c64 half_sub32(c64 a, c64 b) noexcept {
    return pack32(ops::s32_half_sub_even_sat(re32(a), re32(b)), ops::s32_half_sub_even_sat(im32(a), im32(b)));
}

TAMO_ARM_INLINE constexpr std::int32_t neg_sat32(std::int32_t v) noexcept { return ops::s32_sub_s32_sat(0, v); }
TAMO_ARM_INLINE constexpr c64 conj32(c64 x) noexcept { return pack32(re32(x), neg_sat32(im32(x))); }
TAMO_ARM_INLINE constexpr c64 rot_pos32(c64 x) noexcept { return pack32(neg_sat32(im32(x)), re32(x)); }
TAMO_ARM_INLINE constexpr c64 rot_neg32(c64 x) noexcept { return pack32(im32(x), neg_sat32(re32(x))); }

// -------------------------------------------------- products of two c32

// Exact 32-bit real and imaginary sums of the four 16 x 16 products.
struct Q30Pair {
    std::int32_t re, im;
};
constexpr Q30Pair mult16(c32 a, c32 b) noexcept {
    const std::int64_t ar = re16(a), ai = im16(a), br = re16(b), bi = im16(b);
    return {ops::sat32(ar * br - ai * bi), ops::sat32(ar * bi + ai * br)};
}

// Q15 x Q15 -> Q31, saturated.
constexpr c64 c64_mult_c32_c32(c32 a, c32 b) noexcept {
    const Q30Pair p = mult16(a, b);
    return pack32(ops::sat32(2 * std::int64_t{p.re}), ops::sat32(2 * std::int64_t{p.im}));
}

// High half of a Q31 word after adding half a Q15 unit, saturated.
constexpr std::int16_t round_q31_to_q15(std::int32_t v) noexcept {
    return ops::hi16(ops::sat32(std::int64_t{v} + (1 << 15)));
}

// Q15 x Q15 -> Q15, rounded and saturated.
constexpr c32 c32_mult_c32_c32(c32 a, c32 b) noexcept {
    const c64 p = c64_mult_c32_c32(a, b);
    return pack16(round_q31_to_q15(re32(p)), round_q31_to_q15(im32(p)));
}

// a * conj(b); an imaginary part -32768 of b acts as 32767.
constexpr c32 c32_mult_c32_c32conj(c32 a, c32 b) noexcept { return c32_mult_c32_c32(a, conj16(b)); }

// ------------------------------------------- scaling by a real factor

constexpr c64 c64_mult_c32_s16_sat(c32 a, std::int16_t s) noexcept {
    return pack32(ops::s32_mult_s16_s16_sat(re16(a), s), ops::s32_mult_s16_s16_sat(im16(a), s));
}

constexpr c32 c32_mult_c32_s16_shift_sat(c32 a, std::int16_t s, std::int32_t n) noexcept {
    return pack16(round_q31_to_q15(ops::s32_shl_s32_sat(ops::s32_mult_s16_s16_sat(re16(a), s), n)),
                  round_q31_to_q15(ops::s32_shl_s32_sat(ops::s32_mult_s16_s16_sat(im16(a), s), n)));
}

constexpr c32 c32_mult_c32_s32_shift_sat(c32 a, std::int32_t v, std::int32_t n) noexcept {
    return pack16(round_q31_to_q15(ops::s32_shl_s32_sat(ops::s32_mult_s32_s16_rnd_sat(v, re16(a)), n)),
                  round_q31_to_q15(ops::s32_shl_s32_sat(ops::s32_mult_s32_s16_rnd_sat(v, im16(a)), n)));
}

constexpr c64 c64_mult_c64_s16_shift_sat(c64 x, std::int16_t s, std::int32_t n) noexcept {
    return pack32(ops::s32_shl_s32_sat(ops::s32_mult_s32_s16_rnd_sat(re32(x), s), n),
                  ops::s32_shl_s32_sat(ops::s32_mult_s32_s16_rnd_sat(im32(x), s), n));
}

// ------------------------------------------------- c64 times a Q15 c32
// The two Q31 x Q15 products of the transforms carry one pair of names:
//   round_each: every partial product is the rounded Q31 x Q15 product,
//     formed on its own, then the two are added (the 32x16 vector
//     kernels: fft32x16, rfft, the front end);
//   round_sum: the exact sum of each part is rounded once (the 32x16
//     complex family, L_cmult32x16).
// c64_mult_c64_c32_rnd_sat is the plain round_each form with every
// product clamped; the exported c64_mult_c64_c32_rnd_sat_dvk is
// mul_round_each, the suffix naming the device's vector kernels, whose
// twiddle product it is.

constexpr c64 c64_mult_c64_c32_rnd_sat(c64 x, c32 w) noexcept {
    const std::int32_t xr = re32(x), xi = im32(x);
    const std::int16_t wr = re16(w), wi = im16(w);
    return pack32(ops::sat32(std::int64_t{ops::s32_mult_s32_s16_rnd_sat(xr, wr)} -
                             ops::s32_mult_s32_s16_rnd_sat(xi, wi)),
                  ops::sat32(std::int64_t{ops::s32_mult_s32_s16_rnd_sat(xr, wi)} +
                             ops::s32_mult_s32_s16_rnd_sat(xi, wr)));
}

// round_each: x * w with the imaginary input negated (saturating) before its
// product, and the second product of each sum left unclamped, so that
// -2^31 x -32768 contributes its exact 2^31 before the final clamp.
// On the DSP cores: -xi is never -2^31 after its saturating negation, so
// the real part's second product is exact in 32 bits, and the imaginary
// part's is unless xr = -2^31 and wi = -32768 (the plain formula then); a
// QADD gives each clamped sum.
TAMO_ARM_INLINE constexpr c64 mul_round_each(c64 x, c32 w) noexcept {
    const std::int32_t xr = re32(x), xi = im32(x);
    const std::int16_t wr = re16(w), wi = im16(w);
#if TAMO_ARM_DSP
    if (!std::is_constant_evaluated() && (xr != INT32_MIN || wi != INT16_MIN))
        return pack32(ops::s32_add_s32_sat(ops::s32_mult_s32_s16_rnd_sat(xr, wr),
                                           ops::s32_mult_s32_s16_rnd_wrap(neg_sat32(xi), wi)),
                      ops::s32_add_s32_sat(ops::s32_mult_s32_s16_rnd_sat(xi, wr),
                                           ops::s32_mult_s32_s16_rnd_wrap(xr, wi)));
#endif
    return pack32(
        ops::sat32(ops::s32_mult_s32_s16_rnd_sat(xr, wr) + ops::s64_mult_s32_s16_rnd(neg_sat32(xi), wi)),
        ops::sat32(ops::s32_mult_s32_s16_rnd_sat(xi, wr) + ops::s64_mult_s32_s16_rnd(xr, wi)));
}

// x * conj(w) in the same style: (xr wr + xi wi, xi wr - xr wi), the real
// input negated before its product.
constexpr c64 mul_conj_round_each(c64 x, c32 w) noexcept {
    const std::int32_t xr = re32(x), xi = im32(x);
    const std::int16_t wr = re16(w), wi = im16(w);
    return pack32(
        ops::sat32(ops::s32_mult_s32_s16_rnd_sat(xr, wr) + ops::s64_mult_s32_s16_rnd(xi, wi)),
        ops::sat32(ops::s32_mult_s32_s16_rnd_sat(xi, wr) + ops::s64_mult_s32_s16_rnd(neg_sat32(xr), wi)));
}

// round_sum: z * w for a Q31 z and a Q15 w, one rounding per part: the exact sums
// zr wr - zi wi and zr wi + zi wr, plus 2^14, shifted right by 15 (ties
// up), saturated.
constexpr c64 mul_round_sum(c64 z, c32 w) noexcept {
    const std::int64_t zr = re32(z), zi = im32(z), wr = re16(w), wi = im16(w);
    return pack32(ops::sat32((zr * wr - zi * wi + (1 << 14)) >> 15),
                  ops::sat32((zr * wi + zi * wr + (1 << 14)) >> 15));
}

// acc + z * w as round_each (L_mac_cmult32x16), each addition
// saturated in turn; the imaginary part's last product is left unclamped,
// so -2^31 x -32768 adds its exact 2^31 before the final clamp.
constexpr c64 mac_round_each(c64 acc, c64 z, c32 w) noexcept {
    const std::int32_t zr = re32(z), zi = im32(z);
    const std::int16_t wr = re16(w), wi = im16(w);
    const std::int32_t re = ops::sat32(std::int64_t{re32(acc)} + ops::s32_mult_s32_s16_rnd_sat(zr, wr));
    const std::int32_t im = ops::sat32(std::int64_t{im32(acc)} + ops::s32_mult_s32_s16_rnd_sat(zi, wr));
    return pack32(ops::sat32(std::int64_t{re} + ops::s32_mult_s32_s16_rnd_sat(neg_sat32(zi), wi)),
                  ops::sat32(std::int64_t{im} + ops::s64_mult_s32_s16_rnd(zr, wi)));
}

// ------------------------------------------------- c64 times a Q31 c64

// z * w for Q31 z and w: each exact 64-bit product halved (floor) before
// the two are added, the sum shifted right by 30 (floor), saturated. No
// rounding: a tiny negative product gives -1. zi is negated with
// saturation first.
constexpr c64 mul_q31(c64 z, c64 w) noexcept {
    const std::int64_t zr = re32(z), zi = im32(z), wr = re32(w), wi = im32(w), nzi = neg_sat32(im32(z));
    return pack32(ops::sat32(((zr * wr >> 1) + (nzi * wi >> 1)) >> 30),
                  ops::sat32(((zr * wi >> 1) + (wr * zi >> 1)) >> 30));
}

}  // namespace tamo::cx
