// SPDX-License-Identifier: Apache-2.0
// Dividers: bit-serial restoring dividers, the normalising dividers with a
// 16-bit mantissa and an exponent, and the Newton-Raphson dividers.
#include "fixedpoint/fixedpoint.hpp"
#include "fixedpoint/ops.hpp"
#include "tamo/fixedpoint.h"

using namespace tamo::ops;

namespace tamo::fixedpoint {

namespace {

// |x| with 32-bit negation: the most negative value stays negative.
constexpr std::int32_t abs_wrap(std::int32_t x) { return x < 0 ? wrap32(-std::int64_t{x}) : x; }

// |x| saturated: the most negative value becomes 0x7FFFFFFF.
constexpr std::int32_t abs_sat(std::int32_t x) { return x < 0 ? sat32(-std::int64_t{x}) : x; }

constexpr bool signs_differ(std::int64_t a, std::int64_t b) { return (a < 0) != (b < 0); }

}  // namespace

int32_t divide_int32(int32_t a, int32_t b) {
    const std::int32_t A = abs_wrap(a);
    const std::int32_t B = abs_wrap(b);
    if (B > A) return 0;
    const std::int32_t nA = s32_norm_s32(A);
    const std::int32_t nB = s32_norm_s32(B);
    const std::int16_t steps = wrap16(nB - nA + 1);
    if (steps <= 0) return 0;
    // Both operands aligned to [2^30, 2^31); one quotient bit per step.
    const std::int64_t d = std::int64_t{B} * (std::int64_t{1} << nB);
    std::int64_t r = std::int64_t{A} * (std::int64_t{1} << nA);
    std::int32_t q = 0;
    for (int i = 0; i < steps; ++i) {
        q = sat32(2 * std::int64_t{q});
        if (r >= d) {
            r -= d;
            q = sat32(std::int64_t{q} + 1);
        }
        r *= 2;
    }
    return signs_differ(a, b) ? wrap32(-std::int64_t{q}) : q;
}

int16_t div_s(int16_t a, int16_t b) {
    if (b == 0 || a == 0) return 0;
    if (a == b) return 32767;
    // Skip the leading steps whose quotient bits are known to be 0.
    const std::int32_t d = s32_clb_s32(a) - s32_clb_s32(b);
    std::int64_t r = d > 1 ? std::int64_t{a} * (std::int64_t{1} << d) : 2 * std::int64_t{a};
    const int steps = d > 1 ? 16 - d : 15;
    std::int32_t q = 0;
    for (int i = 0; i < steps; ++i) {
        if (i > 0) {
            r *= 2;
            q *= 2;
        }
        if (r >= b) {
            r -= b;
            q += 1;
        }
    }
    return static_cast<std::int16_t>(q);
}

int16_t s16_div_s16_s16_sat(int16_t a, int16_t b) {
    if (a == 0) return 0;
    if (a == b) return 32767;
    if (b <= 0 || a < 0 || a > b) return 32767;
    std::int32_t r = a;
    std::int16_t q = 0;
    for (int i = 0; i < 15; ++i) {
        r *= 2;
        q = static_cast<std::int16_t>(q * 2);
        if (r >= b) {
            r = sat32(std::int64_t{r} - b);
            q = sat16(q + 1);
        }
    }
    return q;
}

int32_t divide_int32_qx(int32_t a, int32_t b, int32_t q) {
    if (a == 0) return 0;
    if (b == 0) return -1;
    const std::int32_t A = abs_sat(a);
    const std::int32_t B = abs_sat(b);
    const std::int32_t nA = s32_clb_s32(A) - 1;
    const std::int32_t nB = s32_clb_s32(B) - 1;
    const std::int64_t d = std::int64_t{B} * (std::int64_t{1} << nB);
    std::int64_t r = std::int64_t{A} * (std::int64_t{1} << nA);
    const std::int32_t steps = wrap32(std::int64_t{q} + nB - nA + 1);
    if (steps <= 0) return 0;
    // N / D > 1/2, so more than 32 steps make a quotient of at least 2^31:
    // saturated, and it stays at 0x7FFFFFFF through the remaining steps.
    if (steps > 32) return signs_differ(a, b) ? -INT32_MAX : INT32_MAX;
    std::int32_t quotient = 0;
    for (std::int32_t i = 0; i < steps; ++i) {
        quotient = sat32(2 * std::int64_t{quotient});
        if (r >= d) {
            r -= d;
            quotient = sat32(std::int64_t{quotient} + 1);
        }
        r *= 2;
    }
    return signs_differ(a, b) ? -quotient : quotient;
}

int32_t divide_qx(int32_t a, int32_t b, int32_t q) {
    if (a == 0) return 0;
    const std::int32_t A = abs_wrap(a);
    const std::int32_t B = abs_wrap(b);
    const std::int32_t magnitude = A == B ? s32_shl_s32_sat(1, q) : divide_int32_qx(A, B, q);
    return signs_differ(a, b) ? wrap32(-std::int64_t{magnitude}) : magnitude;
}

int32_t Q16_divide(int32_t a, int32_t b) {
    if (a == 0) return 0;
    // Magnitudes as unsigned 32-bit words, so |INT32_MIN| is 2^31.
    const std::uint32_t A = static_cast<std::uint32_t>(abs_wrap(a));
    const std::uint32_t B = static_cast<std::uint32_t>(abs_wrap(b));
    std::int32_t magnitude;
    if (A == B) {
        magnitude = 65536;
    } else if (B == 0) {
        // The 32-bit quotient register fills with ones and the rounding
        // carry wraps it to 0.
        return 0;
    } else {
        const std::uint64_t n = std::uint64_t{A} << 16;
        if ((n >> 32) >= B) {
            magnitude = INT32_MAX;  // the quotient needs more than 32 bits
        } else {
            // 32 restoring steps, the 33-bit partial remainder starting from
            // the high word of the dividend.
            std::uint64_t r = n >> 32;
            std::uint32_t quotient = 0;
            for (int i = 31; i >= 0; --i) {
                r = (r << 1) | ((n >> i) & 1);
                quotient <<= 1;
                if (r >= B) {
                    r -= B;
                    quotient |= 1;
                }
            }
            const std::uint64_t rounded = std::uint64_t{quotient} + (2 * r >= B ? 1 : 0);
            magnitude = sat32(static_cast<std::int64_t>(rounded));
        }
    }
    return signs_differ(a, b) ? -magnitude : magnitude;
}

namespace {

// Mantissa m in 8192..32767 and exponent e with a/b ~ (m / 2^15) * 2^e; div16
// is the 16-bit divider on the aligned high halves.
template <int16_t (*div16)(int16_t, int16_t)>
std::int16_t normalized_divide(std::int32_t a, std::int32_t b, std::int16_t *e) {
    if (a == 0) {
        *e = 0;
        return 0;
    }
    const bool negative = signs_differ(a, b);
    const std::int32_t B = abs_sat(b);
    if (B == 0) {
        // +-65535 in an s16: the patterns 0xFFFF and 0x0001.
        *e = 15;
        return wrap16(negative ? -65535 : 65535);
    }
    const std::int32_t A = abs_sat(a);
    const std::int32_t nB = s32_clb_s32(B) - 1;
    const std::int32_t B1 = s32_shl_s32_sat(B, nB);  // [2^30, 2^31)
    const std::int32_t nA = s32_clb_s32(A) - 1;
    const std::int32_t A1 = s32_shl_s32_sat(A, nA - 1);  // [2^29, 2^30): below the divisor
    const std::int16_t m = div16(hi16(A1), hi16(B1));
    *e = wrap16(1 - nA + nB);
    return negative ? static_cast<std::int16_t>(-m) : m;
}

template <int16_t (*normalized)(int32_t, int32_t, int16_t *)>
std::int32_t rescaled_divide(std::int32_t a, std::int32_t b, std::int32_t q) {
    if (a == 0) return 0;
    if (b == 0) return q <= 0 ? 0x7FFF0000 : q <= 15 ? std::int32_t{1} << (31 - q) : 0;
    std::int16_t e;
    const std::int16_t m = normalized(a, b, &e);
    return s32_shl_s32_sat(m * 65536, wrap16(std::int64_t{e} - q));
}

}  // namespace

int16_t div_compute(int32_t a, int32_t b, int16_t *e) { return normalized_divide<div_s>(a, b, e); }

int16_t s32_div_s32_s32_normalized(int32_t a, int32_t b, int16_t *e) {
    return normalized_divide<s16_div_s16_s16_sat>(a, b, e);
}

int32_t div_int32(int32_t a, int32_t b, int32_t q) { return rescaled_divide<div_compute>(a, b, q); }

int32_t s32_div_s32_s32_sat(int32_t a, int32_t b, int32_t q) {
    return rescaled_divide<s32_div_s32_s32_normalized>(a, b, q);
}

int32_t audio_divide_sp(int32_t a, int32_t b, int32_t q) {
    const std::int32_t nA = s32_norm_s32(a);
    const std::int64_t A = std::int64_t{a} * (std::int64_t{1} << nA);
    const std::int32_t B = abs_wrap(b);
    const std::int32_t nB = s32_norm_s32(B);
    const std::int64_t D = std::int64_t{B} * (std::int64_t{1} << nB);
    if (B == 0) return A >= 0 ? INT32_MAX : INT32_MIN;
    const std::int64_t X = b >= 0 ? A : -A;
    // Newton-Raphson from 2/3: y converges to 2^61 / D, the reciprocal of
    // the mantissa D / 2^30 in Q31.
    std::int32_t y = 0x55555555;
    for (int i = 0; i < 5; ++i) {
        const std::int64_t t = (std::int64_t{1} << 62) - std::int64_t{y} * D;
        y = wrap32((std::int64_t{y} * (t >> 32)) >> 29);
    }
    const std::int64_t p = std::int64_t{y} * X;
    const std::int32_t c = wrap32(std::int64_t{nB} - nA - q + 1);
    if (c <= -33) return p < 0 ? -1 : 0;
    return s32_shl_s64_sat(p, std::int64_t{c} - 31);
}

namespace {

// A 32 x 32-bit product scaled by 2^-32, without the low x low term:
// xh*yh + ((xh*yl + xl*yh + 2^15) >> 16), high halves signed, low unsigned.
constexpr std::int64_t split_product(std::int32_t x, std::int32_t y) {
    const std::int64_t xh = x >> 16, xl = x & 0xFFFF;
    const std::int64_t yh = y >> 16, yl = y & 0xFFFF;
    return xh * yh + ((xh * yl + xl * yh + (1 << 15)) >> 16);
}

}  // namespace

int64_t audio_divide_dp(int64_t a, int64_t b, int32_t q) {
    if (b == 0) return 0;
    // Counts that bring a 64-bit value into [2^30, 2^31); negative ones
    // shift right.
    const std::int32_t nA = a == 0 ? 0 : s32_clb_s64(a) - 33;
    const std::int64_t B = b < 0 ? static_cast<std::int64_t>(0 - static_cast<std::uint64_t>(b)) : b;
    const std::int32_t nB = s32_clb_s64(B) - 33;
    const std::int32_t D = s32_shl_s64_sat(B, nB);
    // Newton-Raphson from 2/3 on split products: y' = y (2 - y D / 2^61).
    std::int32_t y = 0x55555555;
    std::int64_t Y = y;
    for (int i = 0; i < 5; ++i) {
        const std::int64_t yh = y >> 16, yl = y & 0xFFFF;
        const std::int32_t u = sat32(split_product(y, D) - (std::int64_t{1} << 30));
        const std::int64_t uh = u >> 16, ul = u & 0xFFFF;
        const std::int64_t v = (-(std::int64_t{1} << 15) - 8 * yh * ul - 8 * uh * yl) >> 16;
        Y = v - 8 * yh * uh;
        y = sat32(Y);
    }
    if (b < 0) Y = -Y;
    const std::int32_t Aa = s32_shl_s64_sat(a, nA);
    const std::int64_t t = split_product(Aa, sat32(Y));
    return s32_shl_s64_sat(t, wrap32(std::int64_t{q} - nA + nB));
}

}  // namespace tamo::fixedpoint
