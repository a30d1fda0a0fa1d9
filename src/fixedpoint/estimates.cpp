// SPDX-License-Identifier: Apache-2.0
// Reciprocal and quotient estimates returning a (mantissa, exponent) pair.
#include <cstdint>

#include "fixedpoint/estimate_tables.hpp"
#include "fixedpoint/fixedpoint.hpp"
#include "fixedpoint/ops.hpp"
#include "tamo/fixedpoint.h"

namespace {

using namespace tamo::ops;
using tamo::fixedpoint::dsplib_invert_table;
using tamo::fixedpoint::dsplib_invert_table_packed;

constexpr std::int64_t kOutOfDomain = -1;

// Mantissa in the low word, exponent in the high word.
constexpr std::int64_t pack(std::uint32_t m, std::int32_t e) {
    return static_cast<std::int64_t>((std::uint64_t{static_cast<std::uint32_t>(e)} << 32) | m);
}

// Table position of a positive x: normalised to 1.f in Q30, bits 27..29
// select the segment j between 1 + j/8 and 1 + (j+1)/8, bits 11..26 the
// position f within it.
struct Segment {
    std::int32_t n;
    unsigned j;
    std::uint32_t f;
};

constexpr Segment segment(std::int32_t x) {
    const std::int32_t n = s32_norm_s32(x);
    const auto v = static_cast<std::uint32_t>(x) << n;
    return {n, (v >> 27) & 7u, (v >> 11) & 0xFFFFu};
}

// T[j] * 2^16 - f * (T[j] - T[j+1]), modulo 2^32.
constexpr std::uint32_t interpolate(const Segment &s) {
    const std::uint32_t t0 = static_cast<std::uint16_t>(dsplib_invert_table[s.j]);
    const std::uint32_t t1 = static_cast<std::uint16_t>(dsplib_invert_table[s.j + 1]);
    return (t0 << 16) - s.f * static_cast<std::uint16_t>(t0 - t1);
}

}  // namespace

namespace tamo::fixedpoint {

int64_t dsplib_approx_invert(int32_t x) {
    if (x <= 0) return kOutOfDomain;
    const Segment s = segment(x);
    return pack(interpolate(s), s.n - 31);
}

int64_t dsplib_approx_invert_simple(int32_t x) {
    if (x <= 0) return kOutOfDomain;
    const Segment s = segment(x);
    const std::uint32_t w = dsplib_invert_table_packed[s.j];
    return pack(w - s.f * (w & 0xFFFFu), s.n - 31);
}

int64_t dsplib_approx_divide(int32_t a, int32_t b) {
    if (b <= 0) return kOutOfDomain;
    const Segment s = segment(b);
    // Rounded Q15 reciprocal of b's mantissa.
    const auto r = static_cast<std::int16_t>((interpolate(s) + (1u << 15)) >> 16);
    const std::int32_t na = s32_norm_s32(a);
    return pack(static_cast<std::uint32_t>(s32_mult_s32_s16_rnd_sat(s32_shl_s32(a, na), r)), s.n - 30 - na);
}

int64_t dsplib_newtons_invert(int32_t x) {
    if (x <= 0) return kOutOfDomain;
    const std::int32_t n = s32_norm_s32(x);
    const std::int16_t h = hi16(s32_shl_s32(x, n));  // Q14 mantissa, 16384..32767
    std::int16_t y = 21845;                          // 2/3 in Q15
    for (int step = 0; step < 5; ++step) {
        const auto r =
            static_cast<std::int32_t>(0x40008000u - static_cast<std::uint32_t>(std::int32_t{y} * h));
        y = static_cast<std::int16_t>((((std::int32_t{y} * hi16(r)) >> 12) + 1) >> 1);
    }
    return pack(static_cast<std::uint32_t>(std::int32_t{y}), n);
}

int64_t dsplib_invert(int32_t x) {
    const std::int32_t d0 = s32_shl_s32(x, 16);
    if (d0 <= 0) return kOutOfDomain;
    const std::int32_t n = s32_norm_s32(d0);
    // Restoring division of 2^31 by the normalised divisor, halving the
    // divisor (and truncating it) instead of doubling the remainder.
    std::uint32_t d = static_cast<std::uint32_t>(d0) << n, rem = 1u << 31, r = 0, bit = 1u << 14;
    for (int step = 0; step < 15; ++step) {
        if (d <= rem) {
            rem -= d;
            r += bit;
        }
        d >>= 1;
        bit >>= 1;
    }
    return pack(r, 29 - n);
}

}  // namespace tamo::fixedpoint
