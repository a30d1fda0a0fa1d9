// SPDX-License-Identifier: Apache-2.0
// ostilLib_rfft_32x16 of 512 samples on split planes, AVX-512.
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
//            and f[g + 1], their mirrors 256 - k from f[15 - g] reversed, by
//            one permutation each that undoes perm as well.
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
// rounded terms. Each term rnd(a w) = floor((a w + 2^14) / 2^15) splits at
// bit 16 of a: a = a_hi 2^16 + a_lo, a_hi = (a + 2^15) >> 16 (|a_hi| < 2^15
// under the bound), a_lo the signed low half, and
//   rnd(a w) = 2 a_hi w + floor((a_lo w + 2^14) / 2^15),
// the second term vpmulhrsw(a_lo, w), exact unless both are -32768 (no
// table word, nor -wi, is). One 32-bit lane holds (xr_hi, xi_hi) or
// (xr_lo, xi_lo); against the pairs (wr, -wi) and (wi, wr) one vpmaddwd
// gives xr_hi wr - xi_hi wi or xr_hi wi + xi_hi wr, one vpmulhrsw and a
// vpmaddwd with ones the sums of the rounded low terms; rnd((-xi) wi) is
// rnd(xi (-wi)), the same product. The span-64 stage's triple is (32767, 0),
// (0, -32767), (0, -32767): rnd(32767 a) = a + ((2^14 - a) >> 15) and
// rnd(-32767 a) = ((a + 2^14) >> 15) - a. Halves (Averaging) are
// (t >> 1) + (t & (t >> 1) & 1), ties to even, of sums inside s32.
//
// The bound is checked on the loads; above it nothing is written and the
// caller runs the general kernels.
#include "fft/planes.hpp"

#include "fft/fast32x16.hpp"
#include "fixedpoint/ops.hpp"
#include "platform/cpu.hpp"

#if TAMO_X86

#include <immintrin.h>

#include "fft/planes_tables.hpp"
#include "platform/avx512.hpp"

TAMO_AVX512_BEGIN

namespace tamo::fft::planes {
namespace {

#include "fft/generic.inc"

using V = avx512::V;
#define TAMO_LANE [[gnu::always_inline]] inline

using avx512::add;
using avx512::lanes;
using avx512::neg;
using avx512::splat;
using avx512::sub;

// Sixteen complex values: real parts in one vector, imaginary in another.
struct Cx {
    V re, im;
};

// Lane operations on split planes, wrapping (valid under the bound).
struct PlaneLanes {
    using Word = Cx;
    TAMO_LANE static Cx add_wrap(Cx a, Cx b) noexcept { return {add(a.re, b.re), add(a.im, b.im)}; }
    TAMO_LANE static Cx sub_wrap(Cx a, Cx b) noexcept { return {sub(a.re, b.re), sub(a.im, b.im)}; }
    // half_even of a sum inside s32: h = t >> 1, plus 1 when t and h are odd.
    TAMO_LANE static V half(V t) noexcept {
        const V h = _mm512_srai_epi32(t, 1);
        return add(h, _mm512_and_si512(_mm512_and_si512(t, h), splat(1)));
    }
    TAMO_LANE static Cx half_add(Cx a, Cx b) noexcept {
        return {half(add(a.re, b.re)), half(add(a.im, b.im))};
    }
    TAMO_LANE static Cx half_sub(Cx a, Cx b) noexcept {
        return {half(sub(a.re, b.re)), half(sub(a.im, b.im))};
    }
    TAMO_LANE static Cx conj(Cx a) noexcept { return {a.re, neg(a.im)}; }
    TAMO_LANE static Cx rot_pos(Cx a) noexcept { return {neg(a.im), a.re}; }
    TAMO_LANE static Cx rot_neg(Cx a) noexcept { return {a.im, neg(a.re)}; }
};

// One twiddle per lane as the pairs (wr, -wi) and (wi, wr).
struct Row {
    V re, im;
};

TAMO_LANE Row row(int pair) noexcept {
    return {_mm512_load_si512(pair_rows[2 * pair]), _mm512_load_si512(pair_rows[2 * pair + 1])};
}

// Pair indices of pair_rows.
constexpr int gather_row = 0;  // + 3v + output - 1
constexpr int span4_row = 12;  // + output - 1
constexpr int span16_row = 15;
constexpr int split_row = 18;  // + g

// mul_round_each(x, w) in the no-saturation range, by 16-bit products.
struct PlaneProduct {
    using Word = Cx;
    using Tw = Row;
    TAMO_LANE static Cx mul(Cx x, Row w) noexcept {
        const __mmask32 high = 0xAAAAAAAA;  // the high 16-bit half of every lane
        const V bias = splat(1 << 15);
        const V hi = _mm512_mask_blend_epi16(high, _mm512_srli_epi32(add(x.re, bias), 16), add(x.im, bias));
        const V lo = _mm512_mask_blend_epi16(high, x.re, _mm512_slli_epi32(x.im, 16));
        const V ones = _mm512_set1_epi16(1);
        const V hr = _mm512_madd_epi16(hi, w.re), hi_ = _mm512_madd_epi16(hi, w.im);
        const V lr = _mm512_madd_epi16(_mm512_mulhrs_epi16(lo, w.re), ones);
        const V li = _mm512_madd_epi16(_mm512_mulhrs_epi16(lo, w.im), ones);
        return {add(add(hr, hr), lr), add(add(hi_, hi_), li)};
    }
};

// The products by (32767, 0) and (0, -32767).
TAMO_LANE V times_32767(V a) noexcept { return add(a, _mm512_srai_epi32(sub(splat(1 << 14), a), 15)); }
TAMO_LANE V times_minus_32767(V a) noexcept { return sub(_mm512_srai_epi32(add(a, splat(1 << 14)), 15), a); }
TAMO_LANE Cx times_one(Cx x) noexcept { return {times_32767(x.re), times_32767(x.im)}; }
TAMO_LANE Cx times_minus_j(Cx x) noexcept { return {times_32767(x.im), times_minus_32767(x.re)}; }

using L = PlaneLanes;
using P = Policy<Wrapping<L>, Dir::forward, PlaneProduct>;
using B = Butterfly<P>;
using M = PlaneProduct;

// Elements 16v .. 16v + 15 of the samples read as complex pairs; the
// unsigned magnitudes of their parts (-2^31 gives 2^31) join top.
TAMO_LANE Cx load(const std::int32_t *s, int v, V &top) noexcept {
    static constexpr std::int32_t even[16] = {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30};
    static constexpr std::int32_t odd[16] = {1, 3, 5, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25, 27, 29, 31};
    const V a = _mm512_loadu_si512(s + 32 * v), b = _mm512_loadu_si512(s + 32 * v + 16);
    top = _mm512_max_epu32(top, _mm512_max_epu32(_mm512_abs_epi32(a), _mm512_abs_epi32(b)));
    return {_mm512_permutex2var_epi32(a, lanes(even), b), _mm512_permutex2var_epi32(a, lanes(odd), b)};
}

template <void (*T)(V &, V &, V &, V &)>
TAMO_LANE void both_planes(Cx &a, Cx &b, Cx &c, Cx &d) noexcept {
    T(a.re, b.re, c.re, d.re);
    T(a.im, b.im, c.im, d.im);
}

// Bins (re[j], im[j]), j = 0..15, interleaved to c64 at w (reversed: j =
// 15..0).
TAMO_LANE void store(std::int32_t *w, Cx x) noexcept {
    static constexpr std::int32_t lo[16] = {0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23};
    static constexpr std::int32_t hi[16] = {8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31};
    _mm512_storeu_si512(w, _mm512_permutex2var_epi32(x.re, lanes(lo), x.im));
    _mm512_storeu_si512(w + 16, _mm512_permutex2var_epi32(x.re, lanes(hi), x.im));
}
TAMO_LANE void store_reversed(std::int32_t *w, Cx x) noexcept {
    static constexpr std::int32_t lo[16] = {15, 31, 14, 30, 13, 29, 12, 28, 11, 27, 10, 26, 9, 25, 8, 24};
    static constexpr std::int32_t hi[16] = {7, 23, 6, 22, 5, 21, 4, 20, 3, 19, 2, 18, 1, 17, 0, 16};
    _mm512_storeu_si512(w, _mm512_permutex2var_epi32(x.re, lanes(lo), x.im));
    _mm512_storeu_si512(w + 16, _mm512_permutex2var_epi32(x.re, lanes(hi), x.im));
}

bool run(const std::int32_t *s, std::int32_t *out) noexcept {
    // Gather: y0[m][v].
    Cx y0[4][4];
    V top = _mm512_setzero_si512();
    for (int v = 0; v < 4; ++v) {
        Cx x0 = load(s, v, top), x1 = load(s, v + 8, top), x2 = load(s, v + 4, top),
           x3 = load(s, v + 12, top);
        B::qv3(x0, x1, x2, x3);
        y0[0][v] = x0;
        y0[1][v] = M::mul(x1, row(gather_row + 3 * v));
        y0[2][v] = M::mul(x2, row(gather_row + 3 * v + 1));
        y0[3][v] = M::mul(x3, row(gather_row + 3 * v + 2));
    }
    if (_mm512_cmpgt_epu32_mask(top, splat(fast::real_limit(512))) != 0) return false;

    // Span 4: s1[t][m''], inputs m' = 0..3 from y0[t][rev2(m')].
    Cx s1[4][4];
    for (int t = 0; t < 4; ++t) {
        Cx x0 = y0[t][0], x1 = y0[t][2], x2 = y0[t][1], x3 = y0[t][3];
        B::qv3(x0, x1, x2, x3);
        s1[t][0] = x0;
        s1[t][1] = M::mul(x1, row(span4_row));
        s1[t][2] = M::mul(x2, row(span4_row + 1));
        s1[t][3] = M::mul(x3, row(span4_row + 2));
    }

    // Span 16: s2[m''][m3]; after the chunk transpose, input m' is y[rev2(m')].
    Cx s2[4][4];
    for (int m = 0; m < 4; ++m) {
        Cx x0 = s1[0][m], x2 = s1[1][m], x1 = s1[2][m], x3 = s1[3][m];
        both_planes<avx512::transpose_chunks>(x0, x2, x1, x3);
        B::qv3(x0, x1, x2, x3);
        s2[m][0] = x0;
        s2[m][1] = M::mul(x1, row(span16_row));
        s2[m][2] = M::mul(x2, row(span16_row + 1));
        s2[m][3] = M::mul(x3, row(span16_row + 2));
    }

    // Span 64 with triple 0: f[4m4 + m3].
    Cx f[16];
    for (int m = 0; m < 4; ++m) {
        Cx x0 = s2[0][m], x2 = s2[1][m], x1 = s2[2][m], x3 = s2[3][m];
        both_planes<avx512::transpose_in_chunks>(x0, x2, x1, x3);
        B::qv3(x0, x1, x2, x3);
        f[m] = x0;
        f[4 + m] = times_minus_j(x1);
        f[8 + m] = times_one(x2);
        f[12 + m] = times_minus_j(x3);
    }

    // The split: bins k = 16g + 1 + l of f[g], f[g + 1] and their mirrors
    // 256 - k of f[15 - g], each through perm(q) = 4 (q mod 4) + q / 4.
    static constexpr std::int32_t next[16] = {4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 16};
    static constexpr std::int32_t mirror[16] = {15, 11, 7, 3, 14, 10, 6, 2, 13, 9, 5, 1, 12, 8, 4, 0};
    using Pre = Wrapping<L>;
    using Post = Averaging<L>;
    for (int grp = 0; grp < 8; ++grp) {
        const Cx z = {_mm512_permutex2var_epi32(f[grp].re, lanes(next), f[grp + 1].re),
                      _mm512_permutex2var_epi32(f[grp].im, lanes(next), f[grp + 1].im)};
        const Cx b = L::conj({_mm512_permutexvar_epi32(lanes(mirror), f[15 - grp].re),
                              _mm512_permutexvar_epi32(lanes(mirror), f[15 - grp].im)});
        const Cx sum = Pre::add(z, b), d = Pre::sub(z, b);
        const Cx p = M::mul(d, row(split_row + grp));
        // The mirror first: for g = 7 its lowest bin is 128, which the
        // scalar pairs write once, as half_sub (with the split word
        // (32767, 0) there both forms agree, halves being symmetric).
        store_reversed(out + 2 * (240 - 16 * grp), L::conj(Post::add(sum, p)));
        store(out + 2 * (16 * grp + 1), Post::sub(sum, p));
    }
    const std::int64_t re = _mm_cvtsi128_si32(_mm512_castsi512_si128(f[0].re));
    const std::int64_t im = _mm_cvtsi128_si32(_mm512_castsi512_si128(f[0].im));
    out[0] = ops::sat32(re + im);
    out[1] = 0;
    out[512] = ops::sat32(re - im);
    out[513] = 0;
    return true;
}

#undef TAMO_LANE

}  // namespace
}  // namespace tamo::fft::planes

TAMO_AVX512_END
TAMO_AVX512_TOOLBOX_END

namespace tamo::fft::planes {

bool realft512(const std::int32_t *input, const c32 *twiddles, const c32 *split, c64 *output) noexcept {
    if (!fast::own_twiddles(twiddles, 256) || !fast::own_front_end_split(split)) return false;
    return run(input, reinterpret_cast<std::int32_t *>(output));
}

}  // namespace tamo::fft::planes

#else

namespace tamo::fft::planes {
bool realft512(const std::int32_t *, const c32 *, const c32 *, c64 *) noexcept { return false; }
}  // namespace tamo::fft::planes

#endif  // TAMO_X86
