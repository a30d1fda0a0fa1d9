// SPDX-License-Identifier: Apache-2.0
// The NEON width toolbox of the wide paths' one vector body
// (format/bodies.inc; format/simd.hpp gives the x86 ones and the rules):
// sixteen bytes a vector, eight s16 lanes or four s32 lanes, in memory
// order. Every lane gets exactly the one-sample result: arithmetic shifts
// truncate like >> on s32, the saturating narrowing is sat16, s16 lanes
// are sign-extended before widening.
#pragma once

#include "format/simd.hpp"
#include "platform/cpu.hpp"

#if TAMO_NEON

#include <arm_neon.h>

#include <cstddef>

namespace tamo::format::simd {

using byte = unsigned char;

struct WNeon {
    using V = int32x4_t;
    static constexpr std::size_t bytes = 16;

    static V load(const byte *p) noexcept { return vreinterpretq_s32_u8(vld1q_u8(p)); }
    static void store(byte *p, V v) noexcept { vst1q_u8(p, vreinterpretq_u8_s32(v)); }

    // s32 lanes shifted by D: left when positive (bits shifted out are
    // lost), arithmetic right when negative.
    template <int D>
    static V shift(V v) noexcept {
        if constexpr (D > 0)
            return vshlq_n_s32(v, D);
        else if constexpr (D < 0)
            return vshrq_n_s32(v, -D);
        else
            return v;
    }

    // The s32 lanes of lo then hi saturated to s16.
    static V narrow_sat16(V lo, V hi) noexcept {
        return vreinterpretq_s32_s16(vqmovn_high_s32(vqmovn_s32(lo), hi));
    }

    // The s16 lanes 0-3 or 4-7 sign-extended and shifted left by D,
    // 0 <= D <= 16 (one long shift).
    template <int D>
    static V widen_lo16(V v) noexcept {
        return vshll_n_s16(vget_low_s16(vreinterpretq_s16_s32(v)), D);
    }
    template <int D>
    static V widen_hi16(V v) noexcept {
        return vshll_high_n_s16(vreinterpretq_s16_s32(v), D);
    }

    // The s16 in the low (even) or high (odd) half of each s32 lane, as s32.
    static V even16(V v) noexcept { return vshrq_n_s32(vshlq_n_s32(v, 16), 16); }
    static V odd16(V v) noexcept { return vshrq_n_s32(v, 16); }

    // The s16 lanes of x and y alternated: the first vector's worth, then
    // the second.
    static void zip16(V x, V y, V &first, V &second) noexcept {
        const int16x8_t a = vreinterpretq_s16_s32(x), b = vreinterpretq_s16_s32(y);
        first = vreinterpretq_s32_s16(vzip1q_s16(a, b));
        second = vreinterpretq_s32_s16(vzip2q_s16(a, b));
    }
};

namespace neon {
using W = WNeon;
#include "format/bodies.inc"
}  // namespace neon

template <>
struct Bodies<platform::Path::neon> : neon::Kernels {
    static constexpr bool exists = true;
};

}  // namespace tamo::format::simd

#endif  // TAMO_NEON
