// SPDX-License-Identifier: Apache-2.0
// The one vector toolbox: how code is compiled for a vector target, and the
// s32/s64 lane operations every AVX2 body shares (fft, features, format).
//
// Code for a target sits between TAMO_TARGET_BEGIN("avx2") and
// TAMO_TARGET_END (or TAMO_AVX2_BEGIN / TAMO_AVX2_END): every function
// defined there, templates included, is compiled for that target, so the
// scalar policies re-included there inline into the vector kernels. Such
// code runs only where fastest_path() allows it.
//
// Each operation gives in every lane exactly the scalar result named in its
// comment (fixedpoint/ops.hpp): sat32, the rounded Q31 x Q15 product, floor
// halving. Loads and stores are unaligned.
#pragma once

#include "platform/cpu.hpp"

#define TAMO_PRAGMA(x) _Pragma(#x)
#if defined(__clang__)
#define TAMO_TARGET_BEGIN(isa) \
    TAMO_PRAGMA(clang attribute push(__attribute__((target(isa))), apply_to = function))
#define TAMO_TARGET_END TAMO_PRAGMA(clang attribute pop)
#else
#define TAMO_TARGET_BEGIN(isa) TAMO_PRAGMA(GCC push_options) TAMO_PRAGMA(GCC target(isa))
#define TAMO_TARGET_END TAMO_PRAGMA(GCC pop_options)
#endif
#define TAMO_AVX2_BEGIN TAMO_TARGET_BEGIN("avx2")
#define TAMO_AVX2_END TAMO_TARGET_END
// AVX-512 bodies: the F, BW, DQ and VL subsets that Path::avx512 promises.
#define TAMO_AVX512_BEGIN TAMO_TARGET_BEGIN("avx2,avx512f,avx512bw,avx512dq,avx512vl")
#define TAMO_AVX512_END TAMO_TARGET_END

#if TAMO_X86

#include <immintrin.h>

#include <cstdint>

TAMO_AVX2_BEGIN

namespace tamo::avx2 {

using V = __m256i;  // eight s32 lanes, or four s64 lanes
#define TAMO_LANE [[gnu::always_inline]] inline

TAMO_LANE V splat(std::int32_t v) noexcept { return _mm256_set1_epi32(v); }
TAMO_LANE V splat64(std::int64_t v) noexcept { return _mm256_set1_epi64x(v); }

TAMO_LANE V load(const void *p) noexcept { return _mm256_loadu_si256(static_cast<const V *>(p)); }
TAMO_LANE void store(void *p, V v) noexcept { _mm256_storeu_si256(static_cast<V *>(p), v); }
TAMO_LANE __m128i load128(const void *p) noexcept { return _mm_loadu_si128(static_cast<const __m128i *>(p)); }
TAMO_LANE void store128(void *p, __m128i v) noexcept { _mm_storeu_si128(static_cast<__m128i *>(p), v); }
// Eight s16 sign-extended to s32.
TAMO_LANE V load_s16(const std::int16_t *p) noexcept { return _mm256_cvtepi16_epi32(load128(p)); }

// a where the sign bit of the mask lane is clear, b where it is set.
TAMO_LANE V select(V a, V b, V mask) noexcept {
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), _mm256_castsi256_ps(mask)));
}

// a where the 64-bit mask lane is clear, b where it is all ones.
TAMO_LANE V select64(V a, V b, V mask) noexcept { return _mm256_blendv_epi8(a, b, mask); }

// INT32_MAX where s is negative, INT32_MIN elsewhere: the clamp of a sum
// whose wrapped value s has the wrong sign.
TAMO_LANE V clamp_of(V s) noexcept { return _mm256_xor_si256(_mm256_srai_epi32(s, 31), splat(INT32_MIN)); }

// INT32_MAX where a is non-negative, INT32_MIN where it is negative: an
// overflowing a + b or a - b saturates towards a's sign. Formed from the
// operand, so it does not wait for the sum.
TAMO_LANE V clamp_towards(V a) noexcept {
    return _mm256_xor_si256(_mm256_srai_epi32(a, 31), splat(INT32_MAX));
}

// sat32(a + b): the wrapped sum overflows when both operands' signs differ
// from the result's.
TAMO_LANE V add_sat(V a, V b) noexcept {
    const V s = _mm256_add_epi32(a, b);
    const V over = _mm256_and_si256(_mm256_xor_si256(a, s), _mm256_xor_si256(b, s));
    return select(s, clamp_towards(a), over);
}

// sat32(a - b): overflows when the operands' signs differ and the result's
// differs from a's.
TAMO_LANE V sub_sat(V a, V b) noexcept {
    const V s = _mm256_sub_epi32(a, b);
    const V over = _mm256_and_si256(_mm256_xor_si256(a, b), _mm256_xor_si256(a, s));
    return select(s, clamp_towards(a), over);
}

// sat32(-a): -INT32_MIN gives INT32_MAX.
TAMO_LANE V neg_sat(V a) noexcept {
    const V n = _mm256_sub_epi32(_mm256_setzero_si256(), a);
    return _mm256_xor_si256(n, _mm256_cmpeq_epi32(a, splat(INT32_MIN)));
}

// s32 lanes clamped to [lo, hi]; sat16 is the clamp to -32768..32767.
TAMO_LANE V clamp32(V v, V lo, V hi) noexcept { return _mm256_max_epi32(_mm256_min_epi32(v, hi), lo); }
TAMO_LANE V sat16(V v) noexcept { return clamp32(v, splat(INT16_MIN), splat(INT16_MAX)); }

// s64 lanes clamped to [lo, hi].
TAMO_LANE V clamp64(V t, V lo, V hi) noexcept {
    t = select64(t, hi, _mm256_cmpgt_epi64(t, hi));
    return select64(t, lo, _mm256_cmpgt_epi64(lo, t));
}

// Rounded Q31 x Q15 products (2ab + 2^15) >> 16 = (ab + 2^14) >> 15,
// wrapped to s32: in the even lanes the product of the even lanes of ea and
// eb, in the odd lanes that of the even lanes of oa and ob (vpmuldq reads
// even lanes). Bits 15..46 of the exact 64-bit sum; the only product
// outside s32, -2^31 x -32768 = 2^31, comes out as INT32_MIN.
TAMO_LANE V q31x15_rnd(V ea, V eb, V oa, V ob) noexcept {
    const V half = splat64(1 << 14);
    const V even = _mm256_add_epi64(_mm256_mul_epi32(ea, eb), half);
    const V odd = _mm256_add_epi64(_mm256_mul_epi32(oa, ob), half);
    return _mm256_blend_epi32(_mm256_srli_epi64(even, 15), _mm256_slli_epi64(odd, 17), 0xAA);
}

// The same lane by lane: lane i of a times lane i of b.
TAMO_LANE V q31x15_rnd(V a, V b) noexcept {
    return q31x15_rnd(a, b, _mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32));
}

// A wrapped product clamped to s32 (s32_mult_s32_s16_rnd_sat): INT32_MIN,
// which stands for 2^31, becomes INT32_MAX.
TAMO_LANE V q31x15_sat(V p) noexcept { return _mm256_xor_si256(p, _mm256_cmpeq_epi32(p, splat(INT32_MIN))); }

// floor(p / 2) of each s64 lane (AVX2 has no 64-bit arithmetic shift): the
// logical shift with the sign bit put back.
TAMO_LANE V half64(V p) noexcept {
    return _mm256_or_si256(_mm256_srli_epi64(p, 1), _mm256_and_si256(p, splat64(INT64_MIN)));
}

// Wrapping sum and unsigned maximum over the eight lanes.
TAMO_LANE std::int32_t lane_sum(V v) noexcept {
    const __m128i s = _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i t = _mm_add_epi32(s, _mm_shuffle_epi32(s, 0x4E));
    return _mm_cvtsi128_si32(_mm_add_epi32(t, _mm_shuffle_epi32(t, 0xB1)));
}
TAMO_LANE std::uint32_t lane_max_u32(V v) noexcept {
    const __m128i s = _mm_max_epu32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
    const __m128i t = _mm_max_epu32(s, _mm_shuffle_epi32(s, 0x4E));
    return static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_max_epu32(t, _mm_shuffle_epi32(t, 0xB1))));
}

#include "platform/transpose.inc"

// Within each 128-bit chunk, lane i of x[r] becomes lane r of x[i].
struct LanesInChunks {
    static constexpr bool apart = false;
    TAMO_LANE static V lo1(V a, V b) noexcept { return _mm256_unpacklo_epi32(a, b); }
    TAMO_LANE static V hi1(V a, V b) noexcept { return _mm256_unpackhi_epi32(a, b); }
    TAMO_LANE static V lo2(V a, V b) noexcept { return _mm256_unpacklo_epi64(a, b); }
    TAMO_LANE static V hi2(V a, V b) noexcept { return _mm256_unpackhi_epi64(a, b); }
};
TAMO_LANE void transpose_in_chunks(V &x0, V &x1, V &x2, V &x3) noexcept {
    transpose4<LanesInChunks>(x0, x1, x2, x3);
}

// Rows r0..r3 of four s32 words each become columns: the same in one chunk.
TAMO_LANE void transpose(__m128i &r0, __m128i &r1, __m128i &r2, __m128i &r3) noexcept {
    V x0 = _mm256_zextsi128_si256(r0), x1 = _mm256_zextsi128_si256(r1), x2 = _mm256_zextsi128_si256(r2),
      x3 = _mm256_zextsi128_si256(r3);
    transpose_in_chunks(x0, x1, x2, x3);
    r0 = _mm256_castsi256_si128(x0);
    r1 = _mm256_castsi256_si128(x1);
    r2 = _mm256_castsi256_si128(x2);
    r3 = _mm256_castsi256_si128(x3);
}

// Four c64 elements (real parts in the even s32 lanes): the part swap and
// blends, loads and stores of elements i .. i+3 of a run of s32 words, the
// element permutations and the 4x4 transpose. Lane sets of the FFT kernels
// derive from it.
struct C64x4 {
    // (im, re) of each element; b's real or imaginary parts into a.
    TAMO_LANE static V swapped(V a) noexcept { return _mm256_shuffle_epi32(a, 0xB1); }
    TAMO_LANE static V with_re(V a, V b) noexcept { return _mm256_blend_epi32(a, b, 0x55); }
    TAMO_LANE static V with_im(V a, V b) noexcept { return _mm256_blend_epi32(a, b, 0xAA); }

    TAMO_LANE static V load(const std::int32_t *w, std::int32_t i) noexcept {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w + 2 * i));
    }
    TAMO_LANE static void store(std::int32_t *w, std::int32_t i, V v) noexcept {
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(w + 2 * i), v);
    }

    // Elements 0, 2, 1, 3 and 3 .. 0 of v.
    TAMO_LANE static V spread(V v) noexcept { return _mm256_permute4x64_epi64(v, 0xD8); }
    TAMO_LANE static V reversed(V v) noexcept { return _mm256_permute4x64_epi64(v, 0x1B); }

    // Rows r0..r3 of four elements each become columns.
    struct Elements {
        static constexpr bool apart = true;
        TAMO_LANE static V lo1(V a, V b) noexcept { return _mm256_unpacklo_epi64(a, b); }
        TAMO_LANE static V hi1(V a, V b) noexcept { return _mm256_unpackhi_epi64(a, b); }
        TAMO_LANE static V lo2(V a, V b) noexcept { return _mm256_permute2x128_si256(a, b, 0x20); }
        TAMO_LANE static V hi2(V a, V b) noexcept { return _mm256_permute2x128_si256(a, b, 0x31); }
    };
    TAMO_LANE static void transpose(V &r0, V &r1, V &r2, V &r3) noexcept { transpose4<Elements>(r0, r1, r2, r3); }
};

// The lane toolbox of the frame stages (features/frame.inc lists what each
// operation gives): eight s32 lanes, masks as vectors of all-ones lanes,
// rows of 13 cepstra in sixteen s16 lanes.
struct S32x8 {
    using V = __m256i;
    using M = __m256i;
    using R = __m256i;
    static constexpr int N = 8;

    TAMO_LANE static V splat(std::int32_t v) noexcept { return _mm256_set1_epi32(v); }
    TAMO_LANE static V zero() noexcept { return _mm256_setzero_si256(); }
    TAMO_LANE static V load(const void *p) noexcept { return avx2::load(p); }
    TAMO_LANE static void store(void *p, V v) noexcept { avx2::store(p, v); }
    TAMO_LANE static V load_s16(const std::int16_t *p) noexcept { return avx2::load_s16(p); }
    TAMO_LANE static V load_u16(const std::int16_t *p) noexcept { return _mm256_cvtepu16_epi32(load128(p)); }

    TAMO_LANE static V add(V a, V b) noexcept { return _mm256_add_epi32(a, b); }
    TAMO_LANE static V sub(V a, V b) noexcept { return _mm256_sub_epi32(a, b); }
    TAMO_LANE static V mullo(V a, V b) noexcept { return _mm256_mullo_epi32(a, b); }
    TAMO_LANE static V and_(V a, V b) noexcept { return _mm256_and_si256(a, b); }
    TAMO_LANE static V or_(V a, V b) noexcept { return _mm256_or_si256(a, b); }
    TAMO_LANE static V andnot(V a, V b) noexcept { return _mm256_andnot_si256(a, b); }
    TAMO_LANE static V min(V a, V b) noexcept { return _mm256_min_epi32(a, b); }
    TAMO_LANE static V max(V a, V b) noexcept { return _mm256_max_epi32(a, b); }
    TAMO_LANE static V min_u32(V a, V b) noexcept { return _mm256_min_epu32(a, b); }
    TAMO_LANE static V max_u32(V a, V b) noexcept { return _mm256_max_epu32(a, b); }
    TAMO_LANE static V abs(V a) noexcept { return _mm256_abs_epi32(a); }
    TAMO_LANE static V sub_sat(V a, V b) noexcept { return avx2::sub_sat(a, b); }
    template <int k>
    TAMO_LANE static V srai(V a) noexcept { return _mm256_srai_epi32(a, k); }
    template <int k>
    TAMO_LANE static V srli(V a) noexcept { return _mm256_srli_epi32(a, k); }
    template <int k>
    TAMO_LANE static V slli(V a) noexcept { return _mm256_slli_epi32(a, k); }
    TAMO_LANE static V sllv(V a, V n) noexcept { return _mm256_sllv_epi32(a, n); }
    TAMO_LANE static V srav(V a, V n) noexcept { return _mm256_srav_epi32(a, n); }
    TAMO_LANE static V madd16(V a, V b) noexcept { return _mm256_madd_epi16(a, b); }
    TAMO_LANE static V mulhrs16(V a, V b) noexcept { return _mm256_mulhrs_epi16(a, b); }
    TAMO_LANE static V float_bits(V a) noexcept { return _mm256_castps_si256(_mm256_cvtepi32_ps(a)); }

    TAMO_LANE static M gt(V a, V b) noexcept { return _mm256_cmpgt_epi32(a, b); }
    TAMO_LANE static M either(M a, M b) noexcept { return _mm256_or_si256(a, b); }
    TAMO_LANE static bool any(M m) noexcept { return !_mm256_testz_si256(m, m); }
    TAMO_LANE static bool any_negative(V v) noexcept { return _mm256_movemask_ps(_mm256_castsi256_ps(v)) != 0; }
    TAMO_LANE static V if_else(M m, V yes, V no) noexcept { return select(no, yes, m); }
    TAMO_LANE static V keep(M m, V v) noexcept { return _mm256_and_si256(m, v); }
    template <int k>
    TAMO_LANE static V first_of(V a, V b) noexcept { return _mm256_blend_epi32(b, a, (1 << k) - 1); }
    TAMO_LANE static V with_first(V v, V first) noexcept { return _mm256_blend_epi32(v, first, 0x01); }
    TAMO_LANE static V shift_in(V now, V last) noexcept {
        return _mm256_alignr_epi8(now, _mm256_permute2x128_si256(last, now, 0x21), 12);
    }
    TAMO_LANE static std::int32_t last(V v) noexcept { return _mm256_extract_epi32(v, 7); }
    TAMO_LANE static std::int32_t reduce_add(V v) noexcept { return lane_sum(v); }
    TAMO_LANE static std::uint32_t reduce_max_u32(V v) noexcept { return lane_max_u32(v); }
    // rows[0..7]: hadd pairs, then the two 128-bit halves' partial sums.
    TAMO_LANE static V lane_sums(const V *rows) noexcept {
        const V h0 = _mm256_hadd_epi32(_mm256_hadd_epi32(rows[0], rows[1]), _mm256_hadd_epi32(rows[2], rows[3]));
        const V h1 = _mm256_hadd_epi32(_mm256_hadd_epi32(rows[4], rows[5]), _mm256_hadd_epi32(rows[6], rows[7]));
        return _mm256_add_epi32(_mm256_permute2x128_si256(h0, h1, 0x20), _mm256_permute2x128_si256(h0, h1, 0x31));
    }

    TAMO_LANE static V splat64(std::int64_t v) noexcept { return _mm256_set1_epi64x(v); }
    TAMO_LANE static V mul_even(V a, V b) noexcept { return _mm256_mul_epi32(a, b); }
    TAMO_LANE static V add64(V a, V b) noexcept { return _mm256_add_epi64(a, b); }
    template <int k>
    TAMO_LANE static V srli64(V a) noexcept { return _mm256_srli_epi64(a, k); }
    TAMO_LANE static V min64(V a, V b) noexcept { return select64(a, b, _mm256_cmpgt_epi64(a, b)); }
    TAMO_LANE static V narrow64(V lo, V hi) noexcept {
        const V even = _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_castsi256_ps(lo), _mm256_castsi256_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
        return _mm256_permute4x64_epi64(even, 0xD8);
    }
    TAMO_LANE static V pack16(V a, V b) noexcept { return _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8); }

    // Entries 0..23 in three registers: the entry by each register's
    // permute and the choice of one by index >= 8 and >= 16.
    struct Table32 {
        V t[3];
    };
    TAMO_LANE static Table32 table32(const std::int32_t *t) noexcept { return {{load(t), load(t + 8), load(t + 16)}}; }
    TAMO_LANE static V lookup(const Table32 &t, V i) noexcept {
        const V low = select(_mm256_permutevar8x32_epi32(t.t[0], i), _mm256_permutevar8x32_epi32(t.t[1], i),
                             _mm256_cmpgt_epi32(i, splat(7)));
        return select(low, _mm256_permutevar8x32_epi32(t.t[2], i), _mm256_cmpgt_epi32(i, splat(15)));
    }

    TAMO_LANE static R splat16(std::int16_t v) noexcept { return _mm256_set1_epi16(v); }
    TAMO_LANE static R add16(R a, R b) noexcept { return _mm256_add_epi16(a, b); }
    TAMO_LANE static R sub16(R a, R b) noexcept { return _mm256_sub_epi16(a, b); }
    TAMO_LANE static R mulhi16(R a, R b) noexcept { return _mm256_mulhi_epi16(a, b); }
    template <int k>
    TAMO_LANE static R srai16(R a) noexcept { return _mm256_srai_epi16(a, k); }
    TAMO_LANE static R load13(const std::int16_t *p) noexcept {
        const __m128i high = _mm_insert_epi16(_mm_loadl_epi64(static_cast<const __m128i *>(static_cast<const void *>(p + 8))), p[12], 4);
        return _mm256_inserti128_si256(_mm256_castsi128_si256(load128(p)), high, 1);
    }
    TAMO_LANE static void store13(std::int16_t *p, R r) noexcept {
        store128(p, _mm256_castsi256_si128(r));
        const __m128i high = _mm256_extracti128_si256(r, 1);
        _mm_storel_epi64(static_cast<__m128i *>(static_cast<void *>(p + 8)), high);
        p[12] = static_cast<std::int16_t>(_mm_extract_epi16(high, 4));
    }
    // sums[0] and sums[1]: lanes 0..15 saturated to s16, in order.
    TAMO_LANE static R to_row(const V *sums) noexcept { return pack16(sums[0], sums[1]); }
};

#undef TAMO_LANE

}  // namespace tamo::avx2

TAMO_AVX2_END

#endif  // TAMO_X86
