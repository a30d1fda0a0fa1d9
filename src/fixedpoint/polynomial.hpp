// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the polynomial square root, logarithm and exponential,
// inline so that the feature pipeline's per-bin square root is inlined with
// its constant formats (the exported sqrt_compute is this same function).
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "fixedpoint/ops.hpp"

namespace tamo::poly {

using namespace tamo::ops;

// Rounding rescale: add half of the last kept bit, then shift right by w
// (left with saturation for w <= 0).
constexpr std::int32_t rescale(std::int32_t e, std::int32_t w) noexcept {
    const std::int32_t r = sat32(std::int64_t{e} + s32_shl_s32_sat(1, wrap32(std::int64_t{w} - 1)));
    return s32_shl_s32_sat(r, wrap32(-std::int64_t{w}));
}

// Top 16 bits of x, rounded: (x + 2^15) >> 16 in a wrapping 32-bit register.
constexpr std::int16_t hi16_rnd(std::int32_t x) noexcept {
    return wrap16((std::int64_t{x} + (1 << 15)) >> 16);
}

// c + 4 * (p x u), wrapping: one Horner step on a Q29 partial product.
constexpr std::int32_t horner_wrap(std::int32_t c, std::int32_t p, std::int16_t u) noexcept {
    return wrap32(std::int64_t{c} + 4 * std::int64_t{s32_mult_s32_s16_rnd_sat(p, u)});
}

// The square root's polynomial in Q31 on the mantissa t0 in [2^29, 2^31)
// with u its rounded top half: A = c0 + t0 c1 (rounded Q31 x Q15),
// C = c2 + 4 A u, E = c3 + 4 C u (Q29 products brought back to Q31, the
// sums wrapping). The scalar root and the vector filter bank read these.
inline constexpr std::int32_t kSqrtPoly[4] = {-55290762, 293, 354655825, 232705337};

// Square root of x (format a) in format b, 0 for x = 0.
constexpr std::int32_t sqrt_compute(std::int32_t x, std::int32_t a, std::int32_t b) noexcept {
    if (x == 0) return 0;
    const std::int32_t n = s32_norm_s32(x);
    const std::int32_t h = wrap32(std::int64_t{a} - 1 - n) >> 1;
    // Mantissa in [2^29, 2^31) with an even exponent left over for the root.
    const std::int32_t t0 = s32_shl_s32_sat(x, wrap32(std::int64_t{a} - 2 - 2 * std::int64_t{h}));
    const std::int16_t u = hi16(sat32(std::int64_t{t0} + (1 << 15)));
    const std::int32_t A = sat32(std::int64_t{kSqrtPoly[0]} +
                                 s32_mult_s32_s16_rnd_sat(t0, static_cast<std::int16_t>(kSqrtPoly[1])));
    const std::int32_t C = horner_wrap(kSqrtPoly[2], A, u);
    const std::int32_t E = horner_wrap(kSqrtPoly[3], C, u);
    return rescale(E, wrap32(std::int64_t{b} - 2 - h));
}

// sat16(sqrt_compute(x, A, B)) for an odd A: the same steps with the
// formats fixed and without the clamps that cannot act (x >= 0; a negative
// x takes the definition). For x > 0 with c = clz(x):
//   n = c - 1 and h = (A - c) >> 1, so the mantissa shift A - 2 - 2h is
//   (c & ~1) - 1 and t0 = (x << (c & ~1)) >> 1 in 32 unsigned bits (x is
//   below 2^(32 - c)), in [2^29, 2^31); the clamp of t0 + 2^15 acts only
//   at the top, where u is 32767.
//   A = c0 + rnd(t0 c1) lies in (-2^26, 0); C = c2 + 4 rnd(A u) in
//   (0, 2^30), so 2A and 2C fit and each rounded product is one SMMULR of
//   the doubled word by u 2^16 (c0 + rnd(t0 c1) one SMMLAR by c1 2^17);
//   E stays in [2^29, 2^30 + 2^18) over every mantissa, so neither its
//   sums nor the rescale's clamp act: the rescale by
//   w = B - 2 - h = B - 2 - (A - 1) / 2 + (c >> 1), between 1 and 31, is
//   the plain addition of 2^(w - 1) (below 2^31 for w <= 30), then the
//   shift. The fixedpoint tests compare every word with the definition.
template <std::int32_t A, std::int32_t B>
TAMO_ARM_INLINE constexpr std::int16_t sqrt_sat16(std::int32_t x) noexcept {
    constexpr std::int32_t w0 = B - 2 - (A - 1) / 2;
    static_assert(A % 2 == 1 && w0 >= 1 && w0 + 15 <= 30, "formats outside the derivation");
    static_assert(kSqrtPoly[1] > 0 && kSqrtPoly[1] < (1 << 14), "c1 2^17 must fit a word");
    if (x <= 0) return x == 0 ? std::int16_t{0} : sat16(sqrt_compute(x, A, B));
    const int c = std::countl_zero(static_cast<std::uint32_t>(x));
    const auto t0 = static_cast<std::int32_t>((static_cast<std::uint32_t>(x) << (c & ~1)) >> 1);
    // u 2^16: t0 + 2^15 with its low half cleared, held at 32767 2^16.
    const auto U =
        static_cast<std::int32_t>(static_cast<std::uint32_t>(s32_add_s32_sat(t0, 1 << 15)) & 0xFFFF0000u);
    const auto step = [U](std::int32_t sum, std::int32_t p) {  // sum + 4 rnd(p u), wrapping
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(sum) +
                                         (static_cast<std::uint32_t>(s32_mulhi_rnd(2 * p, U)) << 2));
    };
    const std::int32_t a = s32_mulhi_rnd_add(kSqrtPoly[0], t0, kSqrtPoly[1] << 17);
    const std::int32_t E = step(kSqrtPoly[3], step(kSqrtPoly[2], a));
    const int k = c >> 1;
    return sat16((E + ((1 << (w0 - 1)) << k)) >> (w0 + k));
}

}  // namespace tamo::poly
