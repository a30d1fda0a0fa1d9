// SPDX-License-Identifier: Apache-2.0
// The AVX-512 part of the vector toolbox (platform/avx2.hpp describes the
// scheme): sixteen s32 lanes a vector, compiled between TAMO_AVX512_BEGIN
// and TAMO_AVX512_END, run only on Path::avx512. Sums wrap; callers
// establish that no lane leaves s32 before they use them for saturating
// ones.
#pragma once

#include "platform/avx2.hpp"

#if TAMO_X86

#include <immintrin.h>

#include <cstdint>

// GCC 12's AVX-512 intrinsics fill their unused merge operands with an
// "undefined" vector that its own -Wuninitialized then reports wherever
// they inline; the includer's AVX-512 region is covered up to
// TAMO_AVX512_TOOLBOX_END.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#define TAMO_AVX512_TOOLBOX_END _Pragma("GCC diagnostic pop")
#else
#define TAMO_AVX512_TOOLBOX_END
#endif

TAMO_AVX512_BEGIN

namespace tamo::avx512 {

using V = __m512i;  // sixteen s32 lanes
#define TAMO_LANE [[gnu::always_inline]] inline

TAMO_LANE V splat(std::int32_t v) noexcept { return _mm512_set1_epi32(v); }
TAMO_LANE V add(V a, V b) noexcept { return _mm512_add_epi32(a, b); }
TAMO_LANE V sub(V a, V b) noexcept { return _mm512_sub_epi32(a, b); }
TAMO_LANE V neg(V a) noexcept { return _mm512_sub_epi32(_mm512_setzero_si512(), a); }
// A lane index vector (permutations) from sixteen constants.
TAMO_LANE V lanes(const std::int32_t (&i)[16]) noexcept { return _mm512_loadu_si512(i); }

#include "platform/transpose.inc"

// Four vectors of four 128-bit chunks: x[c] becomes the chunks c of
// x[0..3], in order. The first round pairs the low and the high halves,
// the second takes the even and the odd chunks of a pair.
struct Chunks {
    static constexpr bool apart = false;
    TAMO_LANE static V lo1(V a, V b) noexcept { return _mm512_shuffle_i64x2(a, b, 0x44); }
    TAMO_LANE static V hi1(V a, V b) noexcept { return _mm512_shuffle_i64x2(a, b, 0xEE); }
    TAMO_LANE static V lo2(V a, V b) noexcept { return _mm512_shuffle_i64x2(a, b, 0x88); }
    TAMO_LANE static V hi2(V a, V b) noexcept { return _mm512_shuffle_i64x2(a, b, 0xDD); }
};
TAMO_LANE void transpose_chunks(V &x0, V &x1, V &x2, V &x3) noexcept { transpose4<Chunks>(x0, x1, x2, x3); }

// Within each 128-bit chunk, lane i of x[r] becomes lane r of x[i].
struct LanesInChunks {
    static constexpr bool apart = false;
    TAMO_LANE static V lo1(V a, V b) noexcept { return _mm512_unpacklo_epi32(a, b); }
    TAMO_LANE static V hi1(V a, V b) noexcept { return _mm512_unpackhi_epi32(a, b); }
    TAMO_LANE static V lo2(V a, V b) noexcept { return _mm512_unpacklo_epi64(a, b); }
    TAMO_LANE static V hi2(V a, V b) noexcept { return _mm512_unpackhi_epi64(a, b); }
};
TAMO_LANE void transpose_in_chunks(V &x0, V &x1, V &x2, V &x3) noexcept {
    transpose4<LanesInChunks>(x0, x1, x2, x3);
}

#undef TAMO_LANE

}  // namespace tamo::avx512

TAMO_AVX512_END

#endif  // TAMO_X86
