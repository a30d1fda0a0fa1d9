// SPDX-License-Identifier: Apache-2.0
// Polynomial square root, logarithm and exponential with explicit formats.
//
// Each function normalises its argument, evaluates a short polynomial on the
// mantissa in Horner form with rounding Q31 x Q15 products, and rescales.
// The coefficients are Q31 words; products scaled by 4 bring a Q29
// coefficient back to Q31 with a wrapping add, as on the device.
#include "fixedpoint/polynomial.hpp"
#include "fixedpoint/fixedpoint.hpp"
#include "fixedpoint/ops.hpp"
#include "tamo/fixedpoint.h"

using namespace tamo::ops;

using tamo::poly::hi16_rnd;
using tamo::poly::horner_wrap;
using tamo::poly::rescale;

namespace tamo::fixedpoint {

int32_t sqrt_compute(int32_t x, int32_t a, int32_t b) { return tamo::poly::sqrt_compute(x, a, b); }

int32_t log_compute(int32_t x, int32_t a, int32_t b, int16_t k) {
    if (x <= 0) return INT32_MIN;
    const std::int32_t n = s32_norm_s32(x);
    const std::int32_t c = wrap32(std::int64_t{a} - 1 - n);  // integer part of log2
    const std::int32_t t0 = s32_shl_s32_sat(x, n - 1);       // [2^29, 2^30)
    const std::int16_t u = hi16_rnd(t0);
    const std::int32_t A = sat32(std::int64_t{-627477998} + s32_mult_s32_s16_rnd_sat(t0, 6030));
    const std::int32_t C = horner_wrap(1728033536, A, u);
    const std::int32_t E = horner_wrap(-1199351058, C, u);
    const std::int32_t F = rescale(s32_mult_s32_s16_rnd_sat(E, k), wrap32(std::int64_t{b} - 3));
    const std::int32_t m = s32_norm_s32(c);
    const std::int32_t I =
        s32_shl_s32_sat(s32_mult_s32_s16_rnd_sat(s32_shl_s32_sat(c, m), k), wrap32(32 - std::int64_t{m} - b));
    return sat32(std::int64_t{F} + I);
}

int32_t sqrt_compute_Nth(int32_t x, int32_t a, int32_t b) {
    if (x <= 0) return 0;
    // Exponents in 16-bit arithmetic; every polynomial step saturates.
    const std::int32_t n = s32_norm_s32(x);
    const std::int16_t h = static_cast<std::int16_t>(wrap16(std::int64_t{a} - 1 - n) >> 1);
    const std::int16_t w = wrap16(std::int64_t{b} - 2 - h);
    const std::int32_t t0 = s32_shl_s32_sat(x, wrap16(std::int64_t{a} - 2 - 2 * h));
    const std::int32_t A = sat32((s32_mult_s32_s16_rnd_sat(t0, -20234) >> 8) + std::int64_t{17131329});
    const std::int16_t u = hi16(sat32(std::int64_t{t0} + (1 << 15)));
    const auto step = [u](std::int32_t p, std::int32_t c) {
        return sat32(std::int64_t{s32_shl_s32_sat(s32_mult_s32_s16_rnd_sat(p, u), 2)} + c);
    };
    const std::int32_t B = step(A, -96397849);
    const std::int32_t C = step(B, 411055888);
    const std::int32_t E = step(C, 206376491);
    return rescale(E, w);
}

int32_t exp_compute(int32_t x, int32_t a, int32_t b, int16_t k) {
    // The normalisation is capped, so small arguments keep leading zeros.
    const std::int32_t n = s32_norm_s32(x) < 11 ? s32_norm_s32(x) : 11;
    const std::int32_t y = s32_mult_s32_s16_rnd_sat(s32_shl_s32_sat(x, n - 2), k);
    // Integer part (floor) and fraction (Q29) of the base-2 exponent.
    const std::int32_t i = s32_shl_s32_sat(y, wrap32(std::int64_t{a} - 11 - n)) >> 16;
    std::int32_t f =
        sat32(std::int64_t{s32_shl_s32_sat(y, 2)} - s32_shl_s32_sat(i, wrap32(std::int64_t{n} + 29 - a)));
    f = s32_shl_s32_sat(f, wrap32(std::int64_t{a} - n));
    const std::int32_t A = sat32(std::int64_t{121266074} + s32_mult_s32_s16_rnd_sat(f, 2550));
    const std::int16_t u = hi16_rnd(f);
    const std::int32_t C = horner_wrap(373751471, A, u);
    const std::int32_t E = horner_wrap(1 << 29, C, u);
    // A rescale count beyond -63..63 means a result far outside the output
    // range, where the integer part may itself have saturated and left the
    // fraction meaningless: saturate (or flush to 0) from the count alone.
    const std::int64_t w = std::int64_t{b} - 2 - i;
    if (w < -63) return INT32_MAX;
    if (w > 63) return 0;
    return rescale(E, static_cast<std::int32_t>(w));
}

}  // namespace tamo::fixedpoint
