// SPDX-License-Identifier: Apache-2.0
// NEON helpers of the wide paths (Path::neon), as format/simd.hpp gives
// them on x86: every lane gets exactly the one-sample result (arithmetic
// shifts truncate like >> on s32, the saturating s32 -> s16 narrowing is
// sat16, s16 lanes are sign-extended before widening). Loads and stores are
// unaligned and never reach past the samples counted.
#pragma once

#include "platform/cpu.hpp"

#if TAMO_NEON

#include <arm_neon.h>

#include <cstddef>

namespace tamo::format::simd {

using byte = unsigned char;

// The toolbox of the wide path's one vector body (format/body.inc): four
// s32 lanes, or eight s16.
struct Neon {
    static constexpr std::size_t lanes = 4;
    static int32x4_t load(const byte *p) noexcept { return vreinterpretq_s32_u8(vld1q_u8(p)); }
    static void store(byte *p, int32x4_t v) noexcept { vst1q_u8(p, vreinterpretq_u8_s32(v)); }
    // Shifted by D: left when positive (bits shifted out are lost),
    // arithmetic right when negative.
    template <int D>
    static int32x4_t shift(int32x4_t v) noexcept {
        if constexpr (D > 0)
            return vshlq_n_s32(v, D);
        else if constexpr (D < 0)
            return vshrq_n_s32(v, -D);
        else
            return v;
    }
    // Eight s32 lanes (lo first) saturated to s16.
    static int32x4_t narrow_sat16(int32x4_t lo, int32x4_t hi) noexcept {
        return vreinterpretq_s32_s16(vqmovn_high_s32(vqmovn_s32(lo), hi));
    }
    // The s16 lanes 0-3 or 4-7 sign-extended and shifted left by D,
    // 0 <= D <= 16.
    template <int D>
    static int32x4_t widen_lo16(int32x4_t v) noexcept {
        return vshll_n_s16(vget_low_s16(vreinterpretq_s16_s32(v)), D);
    }
    template <int D>
    static int32x4_t widen_hi16(int32x4_t v) noexcept {
        return vshll_high_n_s16(vreinterpretq_s16_s32(v), D);
    }
};

}  // namespace tamo::format::simd

#endif  // TAMO_NEON
