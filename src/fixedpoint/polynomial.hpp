// SPDX-License-Identifier: Apache-2.0
// Shared pieces of the polynomial square root, logarithm and exponential,
// inline so that the feature pipeline's per-bin square root is inlined with
// its constant formats (the exported sqrt_compute is this same function).
#pragma once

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

}  // namespace tamo::poly
