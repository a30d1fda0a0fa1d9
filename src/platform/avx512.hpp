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

// The lane toolbox of the frame stages (features/frame.inc lists what each
// operation gives): sixteen s32 lanes, masks as k registers, rows of 13
// cepstra in sixteen s16 lanes (masked loads and stores).
struct S32x16 {
    using V = __m512i;
    using M = __mmask16;
    using R = __m256i;
    static constexpr int N = 16;

    TAMO_LANE static V splat(std::int32_t v) noexcept { return _mm512_set1_epi32(v); }
    TAMO_LANE static V zero() noexcept { return _mm512_setzero_si512(); }
    TAMO_LANE static V load(const void *p) noexcept { return _mm512_loadu_si512(p); }
    TAMO_LANE static void store(void *p, V v) noexcept { _mm512_storeu_si512(p, v); }
    TAMO_LANE static V load_s16(const std::int16_t *p) noexcept {
        return _mm512_cvtepi16_epi32(_mm256_loadu_si256(static_cast<const __m256i *>(static_cast<const void *>(p))));
    }
    TAMO_LANE static V load_u16(const std::int16_t *p) noexcept {
        return _mm512_cvtepu16_epi32(_mm256_loadu_si256(static_cast<const __m256i *>(static_cast<const void *>(p))));
    }

    TAMO_LANE static V add(V a, V b) noexcept { return _mm512_add_epi32(a, b); }
    TAMO_LANE static V sub(V a, V b) noexcept { return _mm512_sub_epi32(a, b); }
    TAMO_LANE static V mullo(V a, V b) noexcept { return _mm512_mullo_epi32(a, b); }
    TAMO_LANE static V and_(V a, V b) noexcept { return _mm512_and_si512(a, b); }
    TAMO_LANE static V or_(V a, V b) noexcept { return _mm512_or_si512(a, b); }
    TAMO_LANE static V andnot(V a, V b) noexcept { return _mm512_andnot_si512(a, b); }
    TAMO_LANE static V min(V a, V b) noexcept { return _mm512_min_epi32(a, b); }
    TAMO_LANE static V max(V a, V b) noexcept { return _mm512_max_epi32(a, b); }
    TAMO_LANE static V min_u32(V a, V b) noexcept { return _mm512_min_epu32(a, b); }
    TAMO_LANE static V max_u32(V a, V b) noexcept { return _mm512_max_epu32(a, b); }
    TAMO_LANE static V abs(V a) noexcept { return _mm512_abs_epi32(a); }
    // sat32(a - b): overflows when the operands' signs differ and the
    // result's differs from a's; then towards a's sign.
    TAMO_LANE static V sub_sat(V a, V b) noexcept {
        const V s = _mm512_sub_epi32(a, b);
        const M over = _mm512_movepi32_mask(_mm512_and_si512(_mm512_xor_si512(a, b), _mm512_xor_si512(a, s)));
        return _mm512_mask_mov_epi32(s, over, _mm512_xor_si512(_mm512_srai_epi32(a, 31), splat(INT32_MAX)));
    }
    template <int k>
    TAMO_LANE static V srai(V a) noexcept { return _mm512_srai_epi32(a, k); }
    template <int k>
    TAMO_LANE static V srli(V a) noexcept { return _mm512_srli_epi32(a, k); }
    template <int k>
    TAMO_LANE static V slli(V a) noexcept { return _mm512_slli_epi32(a, k); }
    TAMO_LANE static V sllv(V a, V n) noexcept { return _mm512_sllv_epi32(a, n); }
    TAMO_LANE static V srav(V a, V n) noexcept { return _mm512_srav_epi32(a, n); }
    TAMO_LANE static V madd16(V a, V b) noexcept { return _mm512_madd_epi16(a, b); }
    TAMO_LANE static V mulhrs16(V a, V b) noexcept { return _mm512_mulhrs_epi16(a, b); }
    TAMO_LANE static V float_bits(V a) noexcept { return _mm512_castps_si512(_mm512_cvtepi32_ps(a)); }

    TAMO_LANE static M gt(V a, V b) noexcept { return _mm512_cmpgt_epi32_mask(a, b); }
    TAMO_LANE static M either(M a, M b) noexcept { return static_cast<M>(a | b); }
    TAMO_LANE static bool any(M m) noexcept { return m != 0; }
    TAMO_LANE static bool any_negative(V v) noexcept { return _mm512_movepi32_mask(v) != 0; }
    TAMO_LANE static V if_else(M m, V yes, V no) noexcept { return _mm512_mask_blend_epi32(m, no, yes); }
    TAMO_LANE static V keep(M m, V v) noexcept { return _mm512_maskz_mov_epi32(m, v); }
    template <int k>
    TAMO_LANE static V first_of(V a, V b) noexcept {
        return _mm512_mask_blend_epi32(static_cast<M>((1u << k) - 1), b, a);
    }
    TAMO_LANE static V with_first(V v, V first) noexcept { return _mm512_mask_mov_epi32(v, 1, first); }
    TAMO_LANE static V shift_in(V now, V last) noexcept { return _mm512_alignr_epi32(now, last, 15); }
    TAMO_LANE static std::int32_t last(V v) noexcept {
        return _mm_cvtsi128_si32(_mm_shuffle_epi32(_mm512_extracti32x4_epi32(v, 3), 0xFF));
    }
    // In vector adds, which wrap (the compiler's reduction ends in scalar
    // int adds, which may not).
    TAMO_LANE static std::int32_t reduce_add(V v) noexcept {
        return avx2::lane_sum(_mm256_add_epi32(_mm512_castsi512_si256(v), _mm512_extracti64x4_epi64(v, 1)));
    }
    TAMO_LANE static std::uint32_t reduce_max_u32(V v) noexcept {
        return static_cast<std::uint32_t>(_mm512_reduce_max_epu32(v));
    }
    // rows[0..15]: halves, quarters, pairs and lanes folded, each step
    // pairing two rows' parts in one register; the lanes come out as rows
    // 0 2 1 3 8 10 9 11 4 6 5 7 12 14 13 15, put back in order.
    TAMO_LANE static V lane_sums(const V *rows) noexcept {
        V s[8], t[4], w[2];
        for (int j = 0; j < 8; ++j)
            s[j] = add(_mm512_shuffle_i64x2(rows[j], rows[j + 8], 0x44), _mm512_shuffle_i64x2(rows[j], rows[j + 8], 0xEE));
        for (int j = 0; j < 4; ++j)
            t[j] = add(_mm512_shuffle_i64x2(s[j], s[j + 4], 0x88), _mm512_shuffle_i64x2(s[j], s[j + 4], 0xDD));
        for (int j = 0; j < 2; ++j)
            w[j] = add(_mm512_unpacklo_epi64(t[j], t[j + 2]), _mm512_unpackhi_epi64(t[j], t[j + 2]));
        const __m512 a = _mm512_castsi512_ps(w[0]), b = _mm512_castsi512_ps(w[1]);
        const V x = add(_mm512_castps_si512(_mm512_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
                        _mm512_castps_si512(_mm512_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1))));
        return _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 2, 1, 3, 8, 10, 9, 11, 4, 6, 5, 7, 12, 14, 13, 15), x);
    }

    TAMO_LANE static V splat64(std::int64_t v) noexcept { return _mm512_set1_epi64(v); }
    TAMO_LANE static V mul_even(V a, V b) noexcept { return _mm512_mul_epi32(a, b); }
    TAMO_LANE static V add64(V a, V b) noexcept { return _mm512_add_epi64(a, b); }
    template <int k>
    TAMO_LANE static V srli64(V a) noexcept { return _mm512_srli_epi64(a, k); }
    TAMO_LANE static V min64(V a, V b) noexcept { return _mm512_min_epi64(a, b); }
    TAMO_LANE static V narrow64(V lo, V hi) noexcept {
        return _mm512_inserti64x4(_mm512_castsi256_si512(_mm512_cvtepi64_epi32(lo)), _mm512_cvtepi64_epi32(hi), 1);
    }
    TAMO_LANE static V pack16(V a, V b) noexcept {
        return _mm512_permutexvar_epi64(_mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7), _mm512_packs_epi32(a, b));
    }

    // Entries 0..31 in two registers, read by one two-register permute.
    struct Table32 {
        V low, high;
    };
    TAMO_LANE static Table32 table32(const std::int32_t *t) noexcept { return {load(t), load(t + 16)}; }
    TAMO_LANE static V lookup(const Table32 &t, V i) noexcept { return _mm512_permutex2var_epi32(t.low, i, t.high); }

    TAMO_LANE static R splat16(std::int16_t v) noexcept { return _mm256_set1_epi16(v); }
    TAMO_LANE static R add16(R a, R b) noexcept { return _mm256_add_epi16(a, b); }
    TAMO_LANE static R sub16(R a, R b) noexcept { return _mm256_sub_epi16(a, b); }
    TAMO_LANE static R mulhi16(R a, R b) noexcept { return _mm256_mulhi_epi16(a, b); }
    template <int k>
    TAMO_LANE static R srai16(R a) noexcept { return _mm256_srai_epi16(a, k); }
    TAMO_LANE static R load13(const std::int16_t *p) noexcept { return _mm256_maskz_loadu_epi16(0x1FFF, p); }
    TAMO_LANE static void store13(std::int16_t *p, R r) noexcept { _mm256_mask_storeu_epi16(p, 0x1FFF, r); }
    // sums[0]: lanes 0..15 saturated to s16, in order.
    TAMO_LANE static R to_row(const V *sums) noexcept { return _mm512_cvtsepi32_epi16(sums[0]); }
};

#undef TAMO_LANE

}  // namespace tamo::avx512

TAMO_AVX512_END

#endif  // TAMO_X86
