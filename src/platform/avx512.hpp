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

// Four vectors of four 128-bit chunks: x[c] becomes the chunks c of
// x[0..3], in order.
TAMO_LANE void transpose_chunks(V &x0, V &x1, V &x2, V &x3) noexcept {
    const V t0 = _mm512_shuffle_i64x2(x0, x1, 0x44), t1 = _mm512_shuffle_i64x2(x0, x1, 0xEE);
    const V t2 = _mm512_shuffle_i64x2(x2, x3, 0x44), t3 = _mm512_shuffle_i64x2(x2, x3, 0xEE);
    x0 = _mm512_shuffle_i64x2(t0, t2, 0x88);
    x1 = _mm512_shuffle_i64x2(t0, t2, 0xDD);
    x2 = _mm512_shuffle_i64x2(t1, t3, 0x88);
    x3 = _mm512_shuffle_i64x2(t1, t3, 0xDD);
}

// Within each 128-bit chunk, lane i of x[r] becomes lane r of x[i].
TAMO_LANE void transpose_in_chunks(V &x0, V &x1, V &x2, V &x3) noexcept {
    const V t0 = _mm512_unpacklo_epi32(x0, x1), t1 = _mm512_unpackhi_epi32(x0, x1);
    const V t2 = _mm512_unpacklo_epi32(x2, x3), t3 = _mm512_unpackhi_epi32(x2, x3);
    x0 = _mm512_unpacklo_epi64(t0, t2);
    x1 = _mm512_unpackhi_epi64(t0, t2);
    x2 = _mm512_unpacklo_epi64(t1, t3);
    x3 = _mm512_unpackhi_epi64(t1, t3);
}

#undef TAMO_LANE

}  // namespace tamo::avx512

TAMO_AVX512_END

#endif  // TAMO_X86
