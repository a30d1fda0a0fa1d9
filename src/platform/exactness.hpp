// SPDX-License-Identifier: Apache-2.0
// The identities that make the vector bodies give the scalar words: each
// stated once here and cited by name where a body relies on it. rnd(p) is
// the Q15 rounding floor((p + 2^14) / 2^15); >> is an arithmetic (floor)
// shift. The constexpr checks below test each identity on edge values.
//
// E1 (floor through a multiple). For integers m, x and k >= 0,
//    floor((m 2^k + x) / 2^k) = m + floor(x / 2^k). So a product splits at
//    bit j >= k of one factor: with a = h 2^j + l,
//      floor((a w + r) / 2^k) = h w 2^(j-k) + floor((l w + r) / 2^k).
//    E1a, the rounded product split at bit 15: a_h = a >> 15,
//      0 <= a_l = a & 0x7FFF < 2^15:     rnd(a w) = a_h w + rnd(a_l w);
//    E1b, split at bit 16: a_hi = (a + 2^15) >> 16, a_lo the sign-extended
//      low half (-2^15 <= a_lo < 2^15):  rnd(a w) = 2 a_hi w + rnd(a_lo w);
//    E1c, a Q13 product split at bit 13: floor(v c / 2^13) =
//      (v >> 13) c + floor((v & 0x1FFF) c / 2^13);
//    E1d, a constant near 1: floor(p c / 2^k) = p + floor(p (c - 2^k) / 2^k).
//
// E2 (vpmulhrsw). For s16 a and w, vpmulhrsw gives ((a w >> 14) + 1) >> 1
//    = rnd(a w) in 16 bits: exact unless a = w = -32768 (2^15 wraps to
//    -32768). The low terms of E1a (0 <= a_l < 2^15) are always exact; those
//    of E1b are when w is not -32768 (no library table word is).
//
// E3 (vpmaddwd). A 32-bit lane is x0 y0 + x1 y1 of its s16 halves, exact
//    unless all four are -32768 (2^31 wraps to INT32_MIN). Where one side's
//    high half is 0 (a value in [0, 2^15) zero-extended, or a sign-extended
//    one against a zero-extended constant), the lane is the one product
//    x0 y0; against (1, 1) it sums the two halves. Against the pairs
//    (wr, -wi) and (wi, wr), a lane (xr, xi) gives the real and imaginary
//    sums of a complex product in one instruction each.
//
// E4 (the full-scale twiddle 32767). By E1 (32767 a = a 2^15 - a):
//    rnd(32767 a) = a + ((2^14 - a) >> 15), rnd(-32767 a) = ((a + 2^14) >> 15) - a.
//
// E5 (halves). For s32 a and b, floor((a + b) / 2) = (a & b) + ((a ^ b) >> 1)
//    with no overflow; for s32 t, t / 2 rounded with ties to even is
//    (t >> 1) + (t & (t >> 1) & 1).
#pragma once

#include <cstdint>

namespace tamo::platform::exactness {

constexpr std::int64_t rnd(std::int64_t p) noexcept { return (p + (1 << 14)) >> 15; }

// The instructions' lanes, as the identities read them.
constexpr std::int16_t mulhrs16(std::int16_t a, std::int16_t w) noexcept {
    return static_cast<std::int16_t>((((std::int32_t{a} * w) >> 14) + 1) >> 1);
}
constexpr std::int32_t madd16(std::int16_t x0, std::int16_t y0, std::int16_t x1, std::int16_t y1) noexcept {
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(std::int64_t{x0} * y0 + std::int64_t{x1} * y1));
}

namespace detail {
inline constexpr std::int32_t kParts[] = {INT32_MIN,
                                          INT32_MIN + 1,
                                          -(1 << 30) - 1,
                                          -(1 << 20),
                                          -65537,
                                          -32769,
                                          -32768,
                                          -16385,
                                          -1,
                                          0,
                                          1,
                                          16383,
                                          32767,
                                          32768,
                                          65535,
                                          65536,
                                          (1 << 20) - 1,
                                          (1 << 29) + 7,
                                          INT32_MAX - 1,
                                          INT32_MAX};
inline constexpr std::int16_t kWords[] = {-32768, -32767, -16384, -23170, -1,   0,
                                          1,      6030,   11356,  23170,  32767};

constexpr bool check() noexcept {
    for (const std::int32_t a : kParts) {
        for (const std::int16_t w : kWords) {
            const std::int64_t exact = rnd(std::int64_t{a} * w);
            // E1a with E2: a_l in [0, 2^15) is exact in vpmulhrsw.
            const std::int32_t ah = a >> 15, al = a & 0x7FFF;
            if (exact != std::int64_t{ah} * w + mulhrs16(static_cast<std::int16_t>(al), w)) return false;
            // E1b with E2 (w not -32768).
            const std::int64_t ahi = (std::int64_t{a} + (1 << 15)) >> 16;
            const auto alo = static_cast<std::int16_t>(a & 0xFFFF);
            if (w != -32768 && exact != 2 * ahi * w + mulhrs16(alo, w)) return false;
            // E1c.
            if ((std::int64_t{a} * w) >> 13 !=
                std::int64_t{a >> 13} * w + ((std::int64_t{a & 0x1FFF} * w) >> 13))
                return false;
            // E1d, c = 2^13 + w.
            const std::int64_t c = (1 << 13) + std::int64_t{w};
            if ((std::int64_t{a} * c) >> 13 != std::int64_t{a} + ((std::int64_t{a} * w) >> 13)) return false;
        }
        // E4.
        if (rnd(std::int64_t{a} * 32767) != std::int64_t{a} + ((std::int64_t{1 << 14} - a) >> 15))
            return false;
        if (rnd(-std::int64_t{a} * 32767) != ((std::int64_t{a} + (1 << 14)) >> 15) - a) return false;
        // E5.
        for (const std::int32_t b : kParts) {
            if ((std::int64_t{a} + b) >> 1 != std::int64_t{a & b} + ((a ^ b) >> 1)) return false;
        }
        const std::int64_t half = a >> 1, rem = a & 1;
        const std::int64_t even = rem != 0 && (half & 1) != 0 ? half + 1 : half;
        if (even != std::int64_t{a >> 1} + (a & (a >> 1) & 1)) return false;
    }
    // E2's one exception and E3's.
    return mulhrs16(-32768, -32768) == -32768 && madd16(-32768, -32768, -32768, -32768) == INT32_MIN &&
           madd16(-32768, 32767, 0, 12345) == -32768 * 32767;
}
static_assert(check(), "an exactness identity fails");
}  // namespace detail

}  // namespace tamo::platform::exactness
