// SPDX-License-Identifier: Apache-2.0
// The AArch64 Advanced SIMD (NEON) part of the vector toolbox
// (platform/avx2.hpp describes the scheme): four s32 lanes a vector. Every
// AArch64 core has NEON, so no target region is needed; the bodies run on
// Path::neon. Each operation gives in every lane exactly the scalar result
// named in its comment (fixedpoint/ops.hpp). Loads and stores are
// unaligned.
#pragma once

#include "platform/cpu.hpp"

#if TAMO_NEON

#include <arm_neon.h>

#include <cstdint>

namespace tamo::neon {

using V = int32x4_t;  // four s32 lanes
#define TAMO_LANE [[gnu::always_inline]] inline

TAMO_LANE V splat(std::int32_t v) noexcept { return vdupq_n_s32(v); }
TAMO_LANE V load(const std::uint32_t *p) noexcept { return vreinterpretq_s32_u32(vld1q_u32(p)); }

// Wrapping sums, negation and bit operations.
TAMO_LANE V add(V a, V b) noexcept { return vaddq_s32(a, b); }
TAMO_LANE V sub(V a, V b) noexcept { return vsubq_s32(a, b); }
TAMO_LANE V neg(V a) noexcept { return vnegq_s32(a); }
TAMO_LANE V and_(V a, V b) noexcept { return vandq_s32(a, b); }
template <int k>
TAMO_LANE V srai(V a) noexcept {
    return vshrq_n_s32(a, k);
}
template <int k>
TAMO_LANE V srli(V a) noexcept {
    return vreinterpretq_s32_u32(vshrq_n_u32(vreinterpretq_u32_s32(a), k));
}
template <int k>
TAMO_LANE V slli(V a) noexcept {
    return vshlq_n_s32(a, k);
}

// Rounded Q31 x Q15 product (a w + 2^14) >> 15 of each lane, with the
// Q15 word w given as w 2^16: the saturating rounding doubling high half
// (2 a (w 2^16) + 2^31) >> 32 is that very sum. It saturates only for
// a = w 2^16 = INT32_MIN, a twiddle word of -32768.
TAMO_LANE V q31x15_rnd_hi(V a, V w_hi) noexcept { return vqrdmulhq_s32(a, w_hi); }

// Unsigned magnitude |a| (INT32_MIN gives 2^31) and the unsigned maximum.
TAMO_LANE uint32x4_t magnitude(V a) noexcept { return vreinterpretq_u32_s32(vabsq_s32(a)); }
TAMO_LANE std::uint32_t lane_max_u32(uint32x4_t v) noexcept { return vmaxvq_u32(v); }

// Lanes 3, 2, 1, 0 of v.
TAMO_LANE V reversed(V v) noexcept {
    const V r = vrev64q_s32(v);
    return vextq_s32(r, r, 2);
}

#include "platform/transpose.inc"

// Rows x0..x3 of four s32 lanes become columns: lane i of x[r] becomes
// lane r of x[i].
struct Lanes {
    static constexpr bool apart = false;
    TAMO_LANE static V lo1(V a, V b) noexcept { return vzip1q_s32(a, b); }
    TAMO_LANE static V hi1(V a, V b) noexcept { return vzip2q_s32(a, b); }
    TAMO_LANE static V lo2(V a, V b) noexcept {
        return vreinterpretq_s32_s64(vzip1q_s64(vreinterpretq_s64_s32(a), vreinterpretq_s64_s32(b)));
    }
    TAMO_LANE static V hi2(V a, V b) noexcept {
        return vreinterpretq_s32_s64(vzip2q_s64(vreinterpretq_s64_s32(a), vreinterpretq_s64_s32(b)));
    }
};
TAMO_LANE void transpose(V &x0, V &x1, V &x2, V &x3) noexcept { transpose4<Lanes>(x0, x1, x2, x3); }

#undef TAMO_LANE

}  // namespace tamo::neon

#endif  // TAMO_NEON
