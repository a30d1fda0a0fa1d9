// SPDX-License-Identifier: Apache-2.0
// The shared saturating and rounding operations of the whole library.
//
// Every subsystem (arithmetic, transforms, features, filters) uses these and
// never re-derives a saturation, a fractional product, a shift or a
// normalisation count. All are constexpr, so they are also usable in
// constant expressions and static_asserts. Intermediate products are exact
// (64-bit); a plain right shift of a signed value is arithmetic (C++20).
//
// On Arm cores with the DSP extension (Armv7E-M, Armv8-M Mainline with DSP:
// Cortex-M4, M7, M33, M55) the hottest of them run as their instructions
// (QADD, QSUB, SMLAL) through the ACLE intrinsics; constant evaluation and
// every other target take the plain formula, which defines the result.
#pragma once

#include <bit>
#include <cstdint>
#include <type_traits>

#if defined(__ARM_FEATURE_DSP) && __ARM_FEATURE_DSP && !defined(__aarch64__)
#include <arm_acle.h>
#define TAMO_ARM_DSP 1
#else
#define TAMO_ARM_DSP 0
#endif
// Helium (M-profile vector extension, Cortex-M55): integer vector bodies.
#if TAMO_ARM_DSP && defined(__ARM_FEATURE_MVE) && (__ARM_FEATURE_MVE & 1)
#define TAMO_ARM_MVE 1
#else
#define TAMO_ARM_MVE 0
#endif

// Inlined at every call on the DSP cores, where a call per butterfly costs
// more than the operation (-Os would keep them as calls).
#if TAMO_ARM_DSP
#define TAMO_ARM_INLINE [[gnu::always_inline]] inline
#else
#define TAMO_ARM_INLINE
#endif

namespace tamo::ops {

// Clamp to -2^31..2^31-1. On the DSP cores, on the two words of v: it fits
// when its high word is the sign of its low word, else the clamp has the
// high word's sign.
TAMO_ARM_INLINE constexpr std::int32_t sat32(std::int64_t v) noexcept {
#if TAMO_ARM_DSP
    if (!std::is_constant_evaluated()) {
        const auto lo = static_cast<std::int32_t>(v), hi = static_cast<std::int32_t>(v >> 32);
        return hi == lo >> 31 ? lo : (hi >> 31) ^ INT32_MAX;
    }
#endif
    return static_cast<std::int32_t>(v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : v);
}

// Clamp to -32768..32767. On the DSP cores SSAT of the 32-bit clamp (the
// same value: the 16-bit range lies inside the 32-bit one).
TAMO_ARM_INLINE constexpr std::int16_t sat16(std::int64_t v) noexcept {
#if TAMO_ARM_DSP
    if (!std::is_constant_evaluated()) return static_cast<std::int16_t>(__ssat(sat32(v), 16));
#endif
    return static_cast<std::int16_t>(v > INT16_MAX ? INT16_MAX : v < INT16_MIN ? INT16_MIN : v);
}

// sat32(a + b) and sat32(a - b) of two s32: QADD and QSUB on the DSP cores.
TAMO_ARM_INLINE constexpr std::int32_t s32_add_s32_sat(std::int32_t a, std::int32_t b) noexcept {
#if TAMO_ARM_DSP
    if (!std::is_constant_evaluated()) return __qadd(a, b);
#endif
    return sat32(std::int64_t{a} + b);
}
TAMO_ARM_INLINE constexpr std::int32_t s32_sub_s32_sat(std::int32_t a, std::int32_t b) noexcept {
#if TAMO_ARM_DSP
    if (!std::is_constant_evaluated()) return __qsub(a, b);
#endif
    return sat32(std::int64_t{a} - b);
}

// Rounding right shift: adds half of the last kept bit, then shifts
// arithmetically (ties towards plus infinity). k in 1..62; k = 0 returns v.
constexpr std::int64_t shr_rnd(std::int64_t v, int k) noexcept {
    return k <= 0 ? v : (v + (std::int64_t{1} << (k - 1))) >> k;
}

// Halving with ties to the even result, on the exact (wide) sum:
// half(s) = (s + ((s >> 1) & 1)) >> 1.
constexpr std::int64_t half_even(std::int64_t s) noexcept { return (s + ((s >> 1) & 1)) >> 1; }

// half_even(a + b) and sat32(half_even(a - b)) of two s32. On the DSP cores
// in 32 bits: the floor of the half from the halves and the low bits
// (a = 2 a1 + a0: floor((a + b) / 2) = a1 + b1 + (a0 & b0), floor((a - b)
// / 2) = a1 - b1 - (!a0 & b0)), plus one when the sum is odd and that floor
// is odd; only the difference can reach 2^31, which QADD clamps.
TAMO_ARM_INLINE constexpr std::int32_t s32_half_add_even(std::int32_t a, std::int32_t b) noexcept {
#if TAMO_ARM_DSP
    if (!std::is_constant_evaluated()) {
        const std::int32_t h = (a >> 1) + (b >> 1) + (a & b & 1);
        return h + ((a ^ b) & h & 1);
    }
#endif
    return static_cast<std::int32_t>(half_even(std::int64_t{a} + b));
}
TAMO_ARM_INLINE constexpr std::int32_t s32_half_sub_even_sat(std::int32_t a, std::int32_t b) noexcept {
#if TAMO_ARM_DSP
    if (!std::is_constant_evaluated()) {
        const std::int32_t h = (a >> 1) - (b >> 1) - (~a & b & 1);
        return __qadd(h, (a ^ b) & h & 1);
    }
#endif
    return sat32(half_even(std::int64_t{a} - b));
}

// Q15 x Q15 -> Q31: sat32(2ab). Only -32768 x -32768 saturates.
constexpr std::int32_t s32_mult_s16_s16_sat(std::int16_t a, std::int16_t b) noexcept {
    return sat32(2 * std::int64_t{a} * b);
}

// The rounded Q31 x Q15 product (2ab + 2^15) >> 16 = (ab + 2^14) >> 15,
// wrapped to 32 bits: exact but for -2^31 x -32768, which gives -2^31 for
// 2^31. On the DSP cores one SMLAL onto 2^14 and a funnel shift.
TAMO_ARM_INLINE constexpr std::int32_t s32_mult_s32_s16_rnd_wrap(std::int32_t a, std::int16_t b) noexcept {
#if TAMO_ARM_DSP
    if (!std::is_constant_evaluated()) {
        std::uint32_t lo = 1u << 14;
        std::int32_t hi = 0;
        __asm__("smlal %0, %1, %2, %3" : "+r"(lo), "+r"(hi) : "r"(a), "r"(std::int32_t{b}));
        return static_cast<std::int32_t>(lo >> 15 | static_cast<std::uint32_t>(hi) << 17);
    }
#endif
    return static_cast<std::int32_t>(static_cast<std::uint64_t>(std::int64_t{a} * b + (1 << 14)) >> 15);
}

// Q31 x Q15 -> Q31, rounded: sat32((2ab + 2^15) >> 16).
// Only -2^31 x -32768 saturates.
TAMO_ARM_INLINE constexpr std::int32_t s32_mult_s32_s16_rnd_sat(std::int32_t a, std::int16_t b) noexcept {
#if TAMO_ARM_DSP
    if (!std::is_constant_evaluated())
        return a == INT32_MIN && b == INT16_MIN ? INT32_MAX : s32_mult_s32_s16_rnd_wrap(a, b);
#endif
    return sat32((2 * std::int64_t{a} * b + (std::int64_t{1} << 15)) >> 16);
}

// The rounded high word of a 32 x 32 product, (a b + 2^31) >> 32, and the
// same added to c (wrapping): SMMULR and SMMLAR on the DSP cores. With the
// negated product, c + ((2^31 - a b) >> 32): SMMLSR. Exact for every input.
// For |a| < 2^30 and a Q15 b, s32_mulhi_rnd(2a, b 2^16) is the rounded
// Q31 x Q15 product (a b + 2^14) >> 15.
TAMO_ARM_INLINE constexpr std::int32_t s32_mulhi_rnd(std::int32_t a, std::int32_t b) noexcept {
#if TAMO_ARM_DSP
    if (!std::is_constant_evaluated()) {
        std::int32_t r;
        __asm__("smmulr %0, %1, %2" : "=r"(r) : "r"(a), "r"(b));
        return r;
    }
#endif
    return static_cast<std::int32_t>((std::int64_t{a} * b + (std::int64_t{1} << 31)) >> 32);
}
TAMO_ARM_INLINE constexpr std::int32_t s32_mulhi_rnd_add(std::int32_t c, std::int32_t a,
                                                         std::int32_t b) noexcept {
#if TAMO_ARM_DSP
    if (!std::is_constant_evaluated()) {
        std::int32_t r;
        __asm__("smmlar %0, %1, %2, %3" : "=r"(r) : "r"(a), "r"(b), "r"(c));
        return r;
    }
#endif
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(c) +
        static_cast<std::uint32_t>((std::int64_t{a} * b + (std::int64_t{1} << 31)) >> 32));
}
TAMO_ARM_INLINE constexpr std::int32_t s32_mulhi_rnd_sub(std::int32_t c, std::int32_t a,
                                                         std::int32_t b) noexcept {
#if TAMO_ARM_DSP
    if (!std::is_constant_evaluated()) {
        std::int32_t r;
        __asm__("smmlsr %0, %1, %2, %3" : "=r"(r) : "r"(a), "r"(b), "r"(c));
        return r;
    }
#endif
    return static_cast<std::int32_t>(
        static_cast<std::uint32_t>(c) +
        static_cast<std::uint32_t>(((std::int64_t{1} << 31) - std::int64_t{a} * b) >> 32));
}

// (a b) >> 16 of a word and the low half of b, floor: SMULWB on the DSP
// cores. For 8a within 32 bits, s32_mulw_s16(8a, b) is (a b) >> 13.
TAMO_ARM_INLINE constexpr std::int32_t s32_mulw_s16(std::int32_t a, std::int16_t b) noexcept {
#if TAMO_ARM_DSP
    if (!std::is_constant_evaluated()) {
        std::int32_t r;
        __asm__("smulwb %0, %1, %2" : "=r"(r) : "r"(a), "r"(std::int32_t{b}));
        return r;
    }
#endif
    return static_cast<std::int32_t>((std::int64_t{a} * b) >> 16);
}

// The same rounded Q31 x Q15 product without the final clamp, in 64 bits:
// (2ab + 2^15) >> 16. Only -2^31 x -32768 leaves the 32-bit range (2^31).
constexpr std::int64_t s64_mult_s32_s16_rnd(std::int32_t a, std::int16_t b) noexcept {
    return (2 * std::int64_t{a} * b + (std::int64_t{1} << 15)) >> 16;
}

// Bidirectional saturating shift, n in -64..63. n >= 0: sat32(x * 2^n), so
// any n >= 32 saturates a non-zero x. n < 0: arithmetic right shift by -n
// without rounding; 32 or more gives 0 or -1 by the sign of x.
// On the DSP cores a left shift of 0..31 saturates when shifting back does
// not give x again.
TAMO_ARM_INLINE constexpr std::int32_t s32_shl_s32_sat(std::int32_t x, int n) noexcept {
    if (n >= 0) {
        if (x == 0) return 0;
        if (n >= 32) return x > 0 ? INT32_MAX : INT32_MIN;
#if TAMO_ARM_DSP
        if (!std::is_constant_evaluated()) {
            const auto y = static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << n);
            return y >> n == x ? y : (x >> 31) ^ INT32_MAX;
        }
#endif
        return sat32(std::int64_t{x} * (std::int64_t{1} << n));
    }
    if (n <= -32) return x < 0 ? -1 : 0;
    return x >> -n;
}

// Plain shifts by a signed count, as a register of that width does them:
// n > 0 shifts left and drops the bits above the top (wraps), n < 0 shifts
// right arithmetically. A count of the width or more gives 0 to the left and
// the sign fill to the right.
constexpr std::int32_t s32_shl_s32(std::int32_t x, int n) noexcept {
    if (n >= 0) return n >= 32 ? 0 : static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << n);
    return n <= -32 ? x >> 31 : x >> -n;
}
constexpr std::int64_t s64_shl_s64(std::int64_t x, int n) noexcept {
    if (n >= 0) return n >= 64 ? 0 : static_cast<std::int64_t>(static_cast<std::uint64_t>(x) << n);
    return n <= -64 ? x >> 63 : x >> -n;
}

// Number of leading bits equal to the sign bit, 1..32 (32 for 0 and -1).
constexpr std::int32_t s32_clb_s32(std::int32_t x) noexcept {
    const std::uint32_t u = static_cast<std::uint32_t>(x < 0 ? ~x : x);
    if (u == 0) return 32;
    return __builtin_clz(u);
}

// The same count over 64 bits, 1..64 (64 for 0 and -1).
constexpr std::int32_t s32_clb_s64(std::int64_t x) noexcept {
    const std::uint64_t u = static_cast<std::uint64_t>(x < 0 ? ~x : x);
    if (u == 0) return 64;
    return __builtin_clzll(u);
}

// 0 for x = 0, otherwise clb(x) - 1: the left shift that brings x into
// [2^30, 2^31) or [-2^31, -2^30).
constexpr std::int32_t s32_norm_s32(std::int32_t x) noexcept { return x == 0 ? 0 : s32_clb_s32(x) - 1; }

// Two's-complement wrap to 32 and 16 bits: the result of a plain (not
// saturating) addition or shift in a register of that width.
constexpr std::int32_t wrap32(std::int64_t v) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v));
}
constexpr std::int16_t wrap16(std::int64_t v) noexcept {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(v));
}

// sat32(v * 2^n) for n >= 0; arithmetic right shift by -n for n < 0
// (64 or more gives 0 or -1 by the sign of v), then sat32. The shift is
// exact: a left shift saturates rather than losing high bits.
constexpr std::int32_t s32_shl_s64_sat(std::int64_t v, std::int64_t n) noexcept {
    if (n >= 0) {
        if (v == 0) return 0;
        if (n >= 32) return v > 0 ? INT32_MAX : INT32_MIN;
        if (v > (std::int64_t{INT32_MAX} >> n)) return INT32_MAX;
        if (v < (std::int64_t{INT32_MIN} >> n)) return INT32_MIN;
        return static_cast<std::int32_t>(v * (std::int64_t{1} << n));
    }
    if (n <= -64) return v < 0 ? -1 : 0;
    return sat32(v >> -n);
}

// High and low halves of a 32-bit word as s16: the high half is the
// arithmetic shift right by 16, the low half the sign-extended low 16 bits.
constexpr std::int16_t hi16(std::int32_t x) noexcept { return static_cast<std::int16_t>(x >> 16); }
constexpr std::int16_t lo16(std::int32_t x) noexcept { return static_cast<std::int16_t>(x); }

}  // namespace tamo::ops
