// SPDX-License-Identifier: Apache-2.0
// ostilLib_rfft_32x16 of 512 samples on split planes: one body
// (planes.inc) over sixteen s32 lanes, as one AVX-512 vector or as two
// AVX2 ones.
//
// What it computes. The 512 samples are the 256 complex inputs
// (s[2i], s[2i+1]) of the plan-B transform (engine.hpp): the gather stage,
// the stages of span 4 and 16, the one-block stage of span 64 with triple
// 0, then the split with OstilLib_Wt2 (full-scale sums, halving after the
// product). Every element passes through the very operations the scalar
// definition applies to it, in the same order: the qv3 butterfly of
// generic.inc on PlaneLanes, the twiddle of its block, the split pair of
// its bin. Only where an element sits differs: a vector holds one part
// (real or imaginary) of sixteen butterflies' same input, and the stages
// hand elements on by register shuffles instead of by index.
//
// Where the elements sit (i = the transform's working index):
//   gather   vector v = 0..3, lane l: butterfly k = rev6(16v + l); its
//            inputs 16v + l + {0, 128, 64, 192} are input vectors v, v + 8,
//            v + 4, v + 12 as loaded. Output m goes to y0[m][v].
//   span 4   butterfly (b, t) reads outputs t of gather butterflies
//            4b + m', which sit in y0[t][rev2(m')] at lane rev4(b); so lane l
//            is block b = rev4(l) and no shuffle is needed.
//   span 16  butterfly (B, 4m'' + t) reads span-4 outputs m'' of blocks
//            b = 4B + m', at lane rev4(b) = 4 rev2(m') + rev2(B): the 128-bit
//            chunk rev2(m') of s1[t][m'']. A 4 x 4 transpose of chunks gives
//            lane 4t + i the block B = rev2(i).
//   span 64  butterfly 16m3 + 4m'' + t reads slot B = rev2(i) of lane 4t + i
//            of s2[m''][m3]; a 4 x 4 transpose of s32 lanes within each chunk
//            gives lane 4t + m''. Output m4 is bin 64m4 + 16m3 + 4m'' + t at
//            lane 4t + m'' of f[4m4 + m3]: f[v] holds bins 16v .. 16v + 15
//            with bin 16v + q at lane perm(q) = 4 (q mod 4) + q / 4.
//   split    pairs k = 16g + 1 .. 16g + 16 (g = 0..7) read bins k from f[g]
//            and f[g + 1], their mirrors 256 - k from f[15 - g] reversed:
//            on AVX-512 by one permutation each that undoes perm as well,
//            on AVX2 by one permutation of each half of f[v] and blends.
// The twiddle of each lane comes from pair_rows (planes_tables.hpp,
// generated from the formulas of the library's tables; a test proves every
// row equal to the library's words in this lane order).
//
// Why the vector operations give the saturating words. The bound of
// fast32x16.cpp holds unchanged, for the operations are the same: with
// every sample within real_limit(512) = 2^20 - 1 and the library's tables
// (modulus at most 1 + 2^-15, no part -32768), no sum, negation, product
// or split sum of the definition reaches a clamp, so saturating sums are
// wrapping ones (PlaneLanes), neg_sat is a plain negation, and the rounded
// product sat(rnd(xr wr) + rnd((-xi) wi)) is the plain sum of its two
// rounded terms. Every product's operand part a is below 2^30: the
// elements' modulus stays under 256 sqrt2 2^20 (1.0002) + 512 < 2^28.5
// through the four stages, and the split multiplies Z[k] - conj Z[m-k],
// under 2^29.5. So each term rnd(a w) splits at bit 15 of a, a_h = a >> 15
// in [-2^15, 2^15): rnd(a w) = a_h w + rnd(a_l w) (E1a,
// platform/exactness.hpp), the second term one vpmulhrsw of a non-negative
// s16 (E2). One 32-bit lane holds (xr_h, xi_h) or (xr_l, xi_l); against the
// pairs (wr, -wi) and (wi, wr) one vpmaddwd gives xr_h wr - xi_h wi or
// xr_h wi + xi_h wr (E3, each term within 2^30), one vpmulhrsw and a
// vpmaddwd with ones the sums of the rounded low terms; rnd((-xi) wi) is
// rnd(xi (-wi)), the same product. The span-64 stage's triple is (32767,
// 0), (0, -32767), (0, -32767), whose products are the shifts of E4. Halves
// (Averaging) are E5's ties-to-even step, of sums inside s32.
//
// The bound is checked on the loads; above it nothing is written and the
// caller runs the general kernels.
#include "fft/planes.hpp"

#include "fft/fast32x16.hpp"
#include "fixedpoint/ops.hpp"
#include "platform/cpu.hpp"
#include "platform/exactness.hpp"

#if TAMO_X86

#include <immintrin.h>

#include "fft/planes_tables.hpp"
#include "platform/avx512.hpp"

#define TAMO_LANE [[gnu::always_inline]] inline

TAMO_AVX512_BEGIN

namespace tamo::fft::planes::wide {
namespace {

#include "fft/generic.inc"

using V = __m512i;
using S = V;

// Sixteen lanes as one AVX-512 vector, a single slice: the lane
// operations (Q) and the moves of whole vectors (O) are one set.
struct O {
    static constexpr int parts = 1;
    TAMO_LANE static V part(V v, int) noexcept { return v; }
    TAMO_LANE static void set(V &v, int, V s) noexcept { v = s; }

    TAMO_LANE static V splat(std::int32_t v) noexcept { return avx512::splat(v); }
    TAMO_LANE static V add(V a, V b) noexcept { return avx512::add(a, b); }
    TAMO_LANE static V sub(V a, V b) noexcept { return avx512::sub(a, b); }
    TAMO_LANE static V neg(V a) noexcept { return avx512::neg(a); }
    TAMO_LANE static V and_(V a, V b) noexcept { return _mm512_and_si512(a, b); }
    template <int k>
    TAMO_LANE static V srai(V a) noexcept {
        return _mm512_srai_epi32(a, k);
    }
    template <int k>
    TAMO_LANE static V srli(V a) noexcept {
        return _mm512_srli_epi32(a, k);
    }
    template <int k>
    TAMO_LANE static V slli(V a) noexcept {
        return _mm512_slli_epi32(a, k);
    }
    TAMO_LANE static V blend_high16(V a, V b) noexcept { return _mm512_mask_blend_epi16(0xAAAAAAAA, a, b); }
    TAMO_LANE static V madd16(V a, V b) noexcept { return _mm512_madd_epi16(a, b); }
    TAMO_LANE static V mulhrs16(V a, V b) noexcept { return _mm512_mulhrs_epi16(a, b); }
    TAMO_LANE static V ones16() noexcept { return _mm512_set1_epi16(1); }
    TAMO_LANE static V row(const std::uint32_t (&r)[16], int) noexcept { return _mm512_load_si512(r); }

    TAMO_LANE static void load(const std::int32_t *s, int v, int, V &top, V &re, V &im) noexcept {
        static constexpr std::int32_t even[16] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
        static constexpr std::int32_t odd[16] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31};
        const V a = _mm512_loadu_si512(s + 32 * v), b = _mm512_loadu_si512(s + 32 * v + 16);
        // Unsigned magnitudes: -2^31 gives 2^31, above any limit.
        top = _mm512_max_epu32(top, _mm512_max_epu32(_mm512_abs_epi32(a), _mm512_abs_epi32(b)));
        re = _mm512_permutex2var_epi32(a, avx512::lanes(even), b);
        im = _mm512_permutex2var_epi32(a, avx512::lanes(odd), b);
    }
    TAMO_LANE static bool within(V top, std::int32_t limit) noexcept {
        return _mm512_cmpgt_epu32_mask(top, splat(limit)) == 0;
    }

    TAMO_LANE static void chunks(int, V a0, V a1, V a2, V a3, V &x0, V &x1, V &x2, V &x3) noexcept {
        avx512::transpose_chunks(a0, a1, a2, a3);
        x0 = a0, x1 = a1, x2 = a2, x3 = a3;
    }
    static constexpr auto transpose_in_chunks = avx512::transpose_in_chunks;

    // Bin 16v + q sits at lane perm(q) = 4 (q mod 4) + q / 4 of f[v]; the
    // permutations below undo it as they gather.
    TAMO_LANE static V split_order(V v) noexcept { return v; }
    TAMO_LANE static void split_inputs(const V (&f)[16], int g, int, V &z, V &m) noexcept {
        static constexpr std::int32_t next[16] = {4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 16};
        static constexpr std::int32_t mirror[16] = {15, 11, 7, 3, 14, 10, 6, 2, 13, 9, 5, 1, 12, 8, 4, 0};
        z = _mm512_permutex2var_epi32(f[g], avx512::lanes(next), f[g + 1]);
        m = _mm512_permutexvar_epi32(avx512::lanes(mirror), f[15 - g]);
    }

    // Bins (re[j], im[j]), j = 0..15 (reversed: 15..0), interleaved at w.
    TAMO_LANE static void store(std::int32_t *w, int, V re, V im) noexcept {
        static constexpr std::int32_t lo[16] = {0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23};
        static constexpr std::int32_t hi[16] = {8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31};
        _mm512_storeu_si512(w, _mm512_permutex2var_epi32(re, avx512::lanes(lo), im));
        _mm512_storeu_si512(w + 16, _mm512_permutex2var_epi32(re, avx512::lanes(hi), im));
    }
    TAMO_LANE static void store_reversed(std::int32_t *w, int, V re, V im) noexcept {
        static constexpr std::int32_t lo[16] = {15, 31, 14, 30, 13, 29, 12, 28, 11, 27, 10, 26, 9, 25, 8, 24};
        static constexpr std::int32_t hi[16] = {7, 23, 6, 22, 5, 21, 4, 20, 3, 19, 2, 18, 1, 17, 0, 16};
        _mm512_storeu_si512(w, _mm512_permutex2var_epi32(re, avx512::lanes(lo), im));
        _mm512_storeu_si512(w + 16, _mm512_permutex2var_epi32(re, avx512::lanes(hi), im));
    }
    TAMO_LANE static std::int32_t first(V v) noexcept { return _mm_cvtsi128_si32(_mm512_castsi512_si128(v)); }
};
using Q = O;

#include "fft/planes.inc"

}  // namespace
}  // namespace tamo::fft::planes::wide

TAMO_AVX512_END
TAMO_AVX512_TOOLBOX_END

TAMO_AVX2_BEGIN

namespace tamo::fft::planes::narrow {
namespace {

#include "fft/generic.inc"

using W = __m256i;
using S = W;

// Sixteen lanes as two AVX2 vectors, lanes 0..7 and 8..15: slices 0 and 1.
struct V {
    W lo, hi;
};

// The lane operations on one slice.
struct Q {
    TAMO_LANE static W splat(std::int32_t v) noexcept { return avx2::splat(v); }
    TAMO_LANE static W add(W a, W b) noexcept { return _mm256_add_epi32(a, b); }
    TAMO_LANE static W sub(W a, W b) noexcept { return _mm256_sub_epi32(a, b); }
    TAMO_LANE static W neg(W a) noexcept { return _mm256_sub_epi32(_mm256_setzero_si256(), a); }
    TAMO_LANE static W and_(W a, W b) noexcept { return _mm256_and_si256(a, b); }
    template <int k>
    TAMO_LANE static W srai(W a) noexcept {
        return _mm256_srai_epi32(a, k);
    }
    template <int k>
    TAMO_LANE static W srli(W a) noexcept {
        return _mm256_srli_epi32(a, k);
    }
    template <int k>
    TAMO_LANE static W slli(W a) noexcept {
        return _mm256_slli_epi32(a, k);
    }
    TAMO_LANE static W blend_high16(W a, W b) noexcept { return _mm256_blend_epi16(a, b, 0xAA); }
    TAMO_LANE static W madd16(W a, W b) noexcept { return _mm256_madd_epi16(a, b); }
    TAMO_LANE static W mulhrs16(W a, W b) noexcept { return _mm256_mulhrs_epi16(a, b); }
    TAMO_LANE static W ones16() noexcept { return _mm256_set1_epi16(1); }
    TAMO_LANE static W row(const std::uint32_t (&r)[16], int p) noexcept { return avx2::load(r + 8 * p); }

    static constexpr auto transpose_in_chunks = avx2::transpose_in_chunks;
};

struct O {
    static constexpr int parts = 2;
    TAMO_LANE static W part(const V &v, int p) noexcept { return p == 0 ? v.lo : v.hi; }
    TAMO_LANE static void set(V &v, int p, W s) noexcept { (p == 0 ? v.lo : v.hi) = s; }

    // Words 0, 2, .. 14 (odd: 1, 3, .. 15) of the sixteen at a, b.
    TAMO_LANE static W evens(W a, W b) noexcept {
        return _mm256_permute4x64_epi64(
            _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0x88)),
            0xD8);
    }
    TAMO_LANE static W odds(W a, W b) noexcept {
        return _mm256_permute4x64_epi64(
            _mm256_castps_si256(_mm256_shuffle_ps(_mm256_castsi256_ps(a), _mm256_castsi256_ps(b), 0xDD)),
            0xD8);
    }
    // Slice p: elements 16v + 8p .. 16v + 8p + 7.
    TAMO_LANE static void load(const std::int32_t *s, int v, int p, V &top, W &re, W &im) noexcept {
        const std::int32_t *w = s + 32 * v + 16 * p;
        const W a = avx2::load(w), b = avx2::load(w + 8);
        // Unsigned magnitudes: -2^31 gives 2^31, above any limit.
        W &t = p == 0 ? top.lo : top.hi;
        t = _mm256_max_epu32(t, _mm256_max_epu32(_mm256_abs_epi32(a), _mm256_abs_epi32(b)));
        re = evens(a, b);
        im = odds(a, b);
    }
    TAMO_LANE static bool within(V top, std::int32_t limit) noexcept {
        const W lim = avx2::splat(limit), t = _mm256_max_epu32(top.lo, top.hi);
        return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(t, lim), lim)) == -1;
    }

    // Chunks 0, 1 are lo's halves, chunks 2, 3 hi's: slice 0 of the
    // transpose holds chunks 0 and 1 of every input, those of a0 and a1.
    TAMO_LANE static void chunks(int p, const V &a0, const V &a1, const V &a2, const V &a3, W &x0, W &x1,
                                 W &x2, W &x3) noexcept {
        const V &b0 = p == 0 ? a0 : a2, &b1 = p == 0 ? a1 : a3;
        x0 = _mm256_permute2x128_si256(b0.lo, b1.lo, 0x20);
        x1 = _mm256_permute2x128_si256(b0.lo, b1.lo, 0x31);
        x2 = _mm256_permute2x128_si256(b0.hi, b1.hi, 0x20);
        x3 = _mm256_permute2x128_si256(b0.hi, b1.hi, 0x31);
    }

    // Bin 16v + q sits at lane perm(q) = 4 (q mod 4) + q / 4 of f[v] (lo:
    // lanes 0..7, hi: 8..15), and stays there: each slice of the split's
    // inputs takes its bins from both halves by one permutation of each and
    // a blend (lanes 1, 2, 5, 6 from hi for z; 0, 1, 4, 5 for the mirrors).
    TAMO_LANE static V split_order(V v) noexcept { return v; }
    template <int from_hi>
    TAMO_LANE static W from_halves(const V &v, W idx) noexcept {
        return _mm256_blend_epi32(_mm256_permutevar8x32_epi32(v.lo, idx), _mm256_permutevar8x32_epi32(v.hi, idx),
                                  from_hi);
    }
    TAMO_LANE static void split_inputs(const V (&f)[16], int g, int p, W &z, W &m) noexcept {
        if (p == 0) {
            // Bins 1..8 at lanes 4 8 12 1 5 9 13 2; mirrors 15..8 at 15 11 7 3 14 10 6 2.
            z = from_halves<0x66>(f[g], _mm256_setr_epi32(4, 0, 4, 1, 5, 1, 5, 2));
            m = from_halves<0x33>(f[15 - g], _mm256_setr_epi32(7, 3, 7, 3, 6, 2, 6, 2));
        } else {
            // Bins 9..15 at lanes 6 10 14 3 7 11 15, then bin 0 of f[g + 1];
            // mirrors 7..0 at 13 9 5 1 12 8 4 0.
            const W idx = _mm256_setr_epi32(6, 2, 6, 3, 7, 3, 7, 0);
            z = _mm256_blend_epi32(from_halves<0x66>(f[g], idx), _mm256_permutevar8x32_epi32(f[g + 1].lo, idx), 0x80);
            m = from_halves<0x33>(f[15 - g], _mm256_setr_epi32(5, 1, 5, 1, 4, 0, 4, 0));
        }
    }

    TAMO_LANE static W reversed(W v) noexcept {
        return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
    }
    TAMO_LANE static void store8(std::int32_t *w, W re, W im) noexcept {
        const W a = _mm256_unpacklo_epi32(re, im), b = _mm256_unpackhi_epi32(re, im);
        avx2::store(w, _mm256_permute2x128_si256(a, b, 0x20));
        avx2::store(w + 8, _mm256_permute2x128_si256(a, b, 0x31));
    }
    TAMO_LANE static void store(std::int32_t *w, int p, W re, W im) noexcept { store8(w + 16 * p, re, im); }
    TAMO_LANE static void store_reversed(std::int32_t *w, int p, W re, W im) noexcept {
        store8(w + 16 * (1 - p), reversed(re), reversed(im));
    }
    TAMO_LANE static std::int32_t first(V v) noexcept { return _mm256_cvtsi256_si32(v.lo); }
};

#include "fft/planes.inc"

}  // namespace
}  // namespace tamo::fft::planes::narrow

TAMO_AVX2_END

#undef TAMO_LANE

namespace tamo::fft::planes {

bool realft512(const std::int32_t *input, const c32 *twiddles, const c32 *split, c64 *output) noexcept {
    if (!fast::own_twiddles(twiddles, 256) || !fast::own_front_end_split(split)) return false;
    return wide::run(input, reinterpret_cast<std::int32_t *>(output));
}

bool realft512_avx2(const std::int32_t *input, const c32 *twiddles, const c32 *split, c64 *output) noexcept {
    if (!fast::own_twiddles(twiddles, 256) || !fast::own_front_end_split(split)) return false;
    return narrow::run(input, reinterpret_cast<std::int32_t *>(output));
}

}  // namespace tamo::fft::planes

#else

namespace tamo::fft::planes {
bool realft512(const std::int32_t *, const c32 *, const c32 *, c64 *) noexcept { return false; }
bool realft512_avx2(const std::int32_t *, const c32 *, const c32 *, c64 *) noexcept { return false; }
}  // namespace tamo::fft::planes

#endif  // TAMO_X86
