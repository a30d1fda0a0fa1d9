// SPDX-License-Identifier: Apache-2.0
// Square roots, logarithms and powers of ten from short tables: normalise,
// index with the top mantissa bits, interpolate linearly.
#include <cstdint>

#include "fixedpoint/fixedpoint.hpp"
#include "fixedpoint/ops.hpp"
#include "fixedpoint/table_math_tables.hpp"
#include "tamo/fixedpoint.h"

namespace {

using namespace tamo::ops;
using namespace tamo::fixedpoint;

// 20 or 21 significant bits of a positive x with an even total shift, so
// that v in [2^19, 2^21) and the square root scales by a whole power of two:
// i = v >> 16 in 8..31 indexes a table of sqrt(i/32), f is the fraction.
struct RootSegment {
    std::int32_t n;
    std::uint32_t i, f;
};

constexpr RootSegment root_segment(std::int32_t x) {
    const std::int32_t n = s32_norm_s32(x);
    const auto v = static_cast<std::uint32_t>(s32_shl_s32(x, n & 1 ? n - 10 : n - 11));
    return {n, v >> 16, v & 0xFFFFu};
}

// 10 log10(2) in Q13: turns Q10 log2 into Q23 decibels.
constexpr std::int32_t kDbPerOctaveQ13 = 24660;

// 10^x = 2^(x log2 10): the integer part k of x log2(10) and the quadratic
// m ~= 2^31 * 2^(-g/2^16) in g = 0xFFFF minus the fraction. The result is
// m shifted by k - 15.
struct Pow10 {
    std::int32_t m;
    int shift;
};

constexpr Pow10 pow10(std::int32_t x) {
    const std::int64_t p = (std::int64_t{x} * 27213) >> 23;  // 27213 = log2(10) in Q13
    const auto k = static_cast<std::int16_t>(p >> 16);
    const std::int64_t g = ~p & 0xFFFF;
    return {static_cast<std::int32_t>(0x7FBD0000 - 21871 * g + 5615 * ((g * g) >> 16)), k - 15};
}

}  // namespace

namespace tamo::fixedpoint {

uint32_t dsplib_sqrt_lut(int32_t x, uint32_t acc) {
    if (x == 0) return 0;
    if (x < 0) return 0xFFFFFFFFu;
    const RootSegment s = root_segment(x);
    const std::uint32_t t0 = dsplib_sqrt_table[s.i - 8], t1 = dsplib_sqrt_table[s.i - 7];
    const std::uint32_t r = (t0 << 16) + s.f * (t1 - t0);
    const int shift = ((-s.n) >> 1) + 1;
    return acc + (shift >= 0 ? r << shift : r >> -shift);
}

uint32_t dsplib_inv_sqrt_lut(int32_t x, uint32_t acc) {
    if (x <= 0) return 0xFFFFFFFFu;
    const RootSegment s = root_segment(x);
    const std::int32_t t0 = dsplib_inv_sqrt_table[s.i - 8], t1 = dsplib_inv_sqrt_table[s.i - 7];
    const auto r = static_cast<std::int32_t>((t0 << 16) - static_cast<std::int64_t>(s.f) * (t0 - t1));
    return acc + static_cast<std::uint32_t>(r >> (((-s.n) >> 1) + 16));
}

int32_t inv_sqrt_65(int32_t x) {
    if (x <= 0) return 0x3FFFFFFF;
    const std::int32_t n = s32_clb_s32(x) - 1;
    const std::int32_t v = s32_shl_s32(x, exp_l[n]);  // [2^29, 2^31)
    const std::int32_t i = v >> 25;
    const std::uint32_t f = (static_cast<std::uint32_t>(v) >> 9) & 0xFFFEu;
    const std::int32_t t0 = inv_sqrt_table_65[i];
    const auto step = static_cast<std::int16_t>(t0 - inv_sqrt_table_65[i + 1]);
    const auto r = static_cast<std::uint32_t>(static_cast<std::int64_t>(t0) * 65536 - std::int64_t{f} * step);
    return static_cast<std::int32_t>(r) >> exp_r[n];
}

int32_t dsplib_log10(int32_t x) {
    if (x <= 0) return -1;
    const std::int32_t n = s32_norm_s32(x);
    const auto v = static_cast<std::uint32_t>(s32_shl_s32(x, n));
    const std::uint32_t j = (v >> 25) & 31u, f = (v >> 9) & 0xFFFFu;
    const std::int32_t t0 = dsplib_log2_table[j], t1 = dsplib_log2_table[j + 1];
    const std::int32_t l =
        static_cast<std::int32_t>((t0 * 65536 + 32768 + static_cast<std::int64_t>(f) * (t1 - t0)) >> 16);
    return kDbPerOctaveQ13 * (l - 1024 * n);
}

int32_t log10_fixed(int32_t x) {
    // Out of domain as in dsplib_log10; the table covers positive mantissas only.
    if (x <= 0) return -1;
    const std::int32_t n = s32_norm_s32(x);
    const std::int32_t j = (s32_shl_s32_sat(x, n) >> 25) - 32;
    return kDbPerOctaveQ13 * log2_lut_table[j] - kDbPerOctaveQ13 * (1024 * n);
}

int32_t log2_lut(int64_t x) {
    if (x <= 0) return INT32_MIN;
    const std::int32_t e = s32_clb_s64(x) - 33;
    const auto v = static_cast<std::int32_t>(s64_shl_s64(x, e));  // [2^30, 2^31)
    const std::int32_t y = v >> 9;
    const std::int32_t i = y >> 16;
    const std::int64_t f = y & 0xFFFF;
    const std::int64_t t0 = log2_lut_table[i - 32], t1 = log2_lut_table[i - 31];
    const std::int32_t r = sat32(std::int64_t{sat32(t0 * 65536 - f * t0)} + f * t1);
    return sat32(std::int64_t{r} - s32_shl_s32_sat(1024 * e, 16));
}

int64_t dsplib_exp10(int32_t x) {
    const Pow10 p = pow10(x);
    return s64_shl_s64(p.m, p.shift);
}

int32_t exp10_fixed(int32_t x) {
    const Pow10 p = pow10(x);
    return s32_shl_s32_sat(p.m, p.shift);
}

}  // namespace tamo::fixedpoint
