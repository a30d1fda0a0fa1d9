// SPDX-License-Identifier: Apache-2.0
// The no-saturation AVX2 kernels of fft32x16, ifft32x16, rfft, rifft's
// transform and ostilLib_rfft_32x16.
//
// Why plain sums are exact here. Let every input part satisfy |x| <= B and
// every twiddle and split word have modulus |w| <= 1 + 2^-15 (true of the
// library's tables: the largest is 1.00002; no part is -32768). Bound the
// modulus r of the elements stage by stage: the inputs have r0 <= sqrt2 B.
// Each qv3 output is a sum of four inputs times +-1 or +-j, and each
// intermediate (x0 +- x1, x2 +- x3, their rotation) a sum of two, so all are
// at most 4 r; the twiddle product is at most 4 r |w| plus the rounding of
// its two rounded terms per part (under 1 each part, sqrt2 in modulus). An
// n-point transform of L radix-4 stages (and a closing radix-2 stage when
// log2 n is odd) ends with r <= n r0 (1 + 2^-15)^L + 2n. A part never
// exceeds its element's modulus.
//   - Complex, B = 2^31 / (2n) - 1: r <= 0.7072 2^31 (1.0002) + 2^13, well
//     below 2^31 - 1 for n <= 4096, so no sum, no negation and no product
//     sum of the saturating kernels reaches a clamp (nor -2^31, the one
//     value whose negation saturates).
//   - Real, n samples, B = 2^31 / (4n) - 1, transform of m = n/2 points:
//     r_m <= m sqrt2 B (1.0002) + n. The split forms Z[k] +- conj Z[m-k]
//     (2 r_m), its product with the split word (2 r_m |w| + sqrt2), and the
//     bins' sums before halving, at most 4 r_m (1 + 2^-15) + 2 <= 0.7073 2^31
//     + 2^15: every one inside s32 as well, so the half-sums of wrapped sums
//     equal the exact ones.
//   - Averaging (ifft32x16, the transform of rifft), B = 2^29 at any size:
//     each qv3 output is the quarter of such a sum, each intermediate the
//     half of one of two, plus the ties-to-even roundings (under 1 each part),
//     so r grows only by the twiddles' 1 + 2^-15 and the roundings: r <=
//     (1.0002) sqrt2 2^29 + 64 < 0.71 2^30, and every sum of two elements
//     that a half is taken of lies inside s32.
// Under these bounds a saturating add or subtract is a wrapping one, a
// saturated negation a plain one, and the rounded Q31 x Q15 product
// sat(rnd(a wr) + rnd(-b wi)) the plain sum of its rounded terms.
//
// The 16-bit product (platform/exactness.hpp): rnd(a w) = 2 a_hi w +
// rnd(a_lo w) (E1b), the low term one vpmulhrsw (E2; no table word is
// -32768). Per element the twiddle pair (wr, -wi, wi, wr) makes one
// vpmaddwd on (a_hi, b_hi, a_hi, b_hi) give xr_hi wr - xi_hi wi and xr_hi wi
// + xi_hi wr (E3, each |.| < 2^31), and one vpmulhrsw on the low halves plus
// a vpmaddwd with ones the sums of the rounded low products. rnd((-xi) wi)
// is rnd(xi (-wi)), the same product. The parts' results are then sums
// modulo 2^32 whose true values lie in s32.
//
// The last radix-4 stage of an even number of levels has the one triple
// (32767, 0), (0, -32767), (0, -32767), whose products are the shifts of
// E4: x (32767, 0) = (g(xr), g(xi)) and x (0, -32767) = (g(xi), h(xr)),
// where h(a) = g(-a) term for term modulo 2^32; so x (0, -32767) is g of x
// rotated by -j, and the butterfly hands those outputs over rotated back
// (generic.inc, StageLoops::last), each product then one g.
//
// The bound is checked on the loads of the first stage; a part above it
// makes the call return false, and the caller's general kernels compute
// the whole transform again.
//
// On Path::avx512 the complex transforms run their stages of span 8 and
// more, the one-block last stage and the closing radix-2 stage on eight
// elements a register (the same butterflies, products and sums, lane by
// lane, as the four-element kernels; the twiddle pairs are the same
// words); the gather and the span-4 stage, whose lanes hold elements of
// different blocks, stay on four.
#include "fft/fast32x16.hpp"

#include <cstring>

#include "fft/simd.hpp"
#include "platform/avx2.hpp"
#include "platform/exactness.hpp"
#include "tamo/fft.h"

namespace tamo::fft::fast {

namespace {

// The first count words at p are those of the table t.
bool same_words(const c32 *p, const c32 *t, std::int32_t count) noexcept {
    return p == t || std::memcmp(p, t, static_cast<std::size_t>(count) * sizeof(c32)) == 0;
}

}  // namespace

// The words decide, not the address: a program linked to the shared
// object may read the tables through copies of its own (copy relocations),
// and a host's table of the same name may hold other words.
bool own_twiddles(const c32 *twiddles, std::int32_t n) noexcept {
    return same_words(twiddles, AudWtwiddles, 3 * (n / 4));
}

bool own_front_end_split(const c32 *split) noexcept { return same_words(split, OstilLib_Wt2, 128); }

bool own_split(const c32 *split, std::int32_t n) noexcept {
    if (n == 512 && own_front_end_split(split)) return true;
    const c32 *table = n == 1024  ? AudWt2_1024
                       : n == 512 ? AudWt2_512
                       : n == 256 ? AudWt2_256
                       : n == 64  ? AudWt2_64
                       : n == 32  ? AudWt2_32
                                  : nullptr;
    return table != nullptr && same_words(split, table, n / 4);
}

}  // namespace tamo::fft::fast

#if TAMO_FFT_AVX2

#include <immintrin.h>

#include "platform/avx512.hpp"

namespace tamo::fft::fast {

// One Q15 twiddle as the 16-bit pairs (wr, -wi, wi, wr) of the product,
// one 64-bit element.
constexpr std::uint64_t pair_word(c32 w) noexcept {
    const auto wr = static_cast<std::uint16_t>(cx::re16(w)), wi = static_cast<std::uint16_t>(cx::im16(w));
    const auto minus_wi = static_cast<std::uint16_t>(0u - wi);
    return std::uint64_t{wr} | std::uint64_t{minus_wi} << 16 | std::uint64_t{wi} << 32 | std::uint64_t{wr} << 48;
}

// The stages of policy P on eight elements a register (span >= 8), as
// function pointers the four-element sequence calls on Path::avx512.
struct WideStages {
    void (*middle)(std::int32_t *y, std::int32_t n, std::int32_t span) noexcept;
    void (*last)(std::int32_t *y, std::int32_t span) noexcept;
    void (*radix2)(std::int32_t *y, std::int32_t n) noexcept;
};

}  // namespace tamo::fft::fast

TAMO_AVX512_BEGIN

namespace tamo::fft::fast::wide {
namespace {

#include "fft/generic.inc"

using Z = __m512i;

[[gnu::always_inline]] inline Z splat(std::int32_t v) noexcept { return _mm512_set1_epi32(v); }
// A 128-bit byte pattern in every chunk.
[[gnu::always_inline]] inline Z bytes(const std::int8_t (&b)[16]) noexcept {
    return _mm512_broadcast_i32x4(_mm_loadu_si128(reinterpret_cast<const __m128i *>(b)));
}

// Eight c64 elements (sixteen s32 parts, real parts even), wrapping:
// WrapLanes of the four-element kernels at twice the width.
struct WrapLanes {
    using Word = Z;
    [[gnu::always_inline]] static Z add_wrap(Z a, Z b) noexcept { return _mm512_add_epi32(a, b); }
    [[gnu::always_inline]] static Z sub_wrap(Z a, Z b) noexcept { return _mm512_sub_epi32(a, b); }
    [[gnu::always_inline]] static Z neg(Z a) noexcept { return _mm512_sub_epi32(_mm512_setzero_si512(), a); }
    [[gnu::always_inline]] static Z half(Z t) noexcept {
        const Z h = _mm512_srai_epi32(t, 1);
        return _mm512_add_epi32(h, _mm512_and_si512(_mm512_and_si512(t, h), splat(1)));
    }
    [[gnu::always_inline]] static Z half_add(Z a, Z b) noexcept { return half(add_wrap(a, b)); }
    [[gnu::always_inline]] static Z half_sub(Z a, Z b) noexcept { return half(sub_wrap(a, b)); }
    [[gnu::always_inline]] static Z swapped(Z a) noexcept { return _mm512_shuffle_epi32(a, _MM_PERM_CDAB); }
    [[gnu::always_inline]] static Z with_re(Z a, Z b) noexcept {
        return _mm512_mask_blend_epi32(0x5555, a, b);
    }
    [[gnu::always_inline]] static Z with_im(Z a, Z b) noexcept {
        return _mm512_mask_blend_epi32(0xAAAA, a, b);
    }
    [[gnu::always_inline]] static Z conj(Z a) noexcept { return with_im(a, neg(a)); }
    [[gnu::always_inline]] static Z rot_pos(Z a) noexcept {
        const Z s = swapped(a);
        return with_re(s, neg(s));
    }
    [[gnu::always_inline]] static Z rot_neg(Z a) noexcept {
        const Z s = swapped(a);
        return with_im(s, neg(s));
    }
    [[gnu::always_inline]] static Z load(const std::int32_t *w, std::int32_t i) noexcept {
        return _mm512_loadu_si512(w + 2 * i);
    }
    [[gnu::always_inline]] static void store(std::int32_t *w, std::int32_t i, Z v) noexcept {
        _mm512_storeu_si512(w + 2 * i, v);
    }
};

// One Q15 twiddle as the pairs (wr, -wi, wi, wr) of every element, the
// words pairs() of the four-element kernels gives.
[[gnu::always_inline]] inline Z pairs(c32 w) noexcept {
    return _mm512_set1_epi64(static_cast<long long>(pair_word(w)));
}
// Those of w in elements 0..3 and of v in elements 4..7.
[[gnu::always_inline]] inline Z pairs(c32 w, c32 v) noexcept {
    return _mm512_inserti64x4(pairs(w), _mm512_castsi512_si256(pairs(v)), 1);
}
[[gnu::always_inline]] inline Z hi_halves(Z x) noexcept {
    static constexpr std::int8_t b[16] = {2, 3, 6, 7, 2, 3, 6, 7, 10, 11, 14, 15, 10, 11, 14, 15};
    return _mm512_shuffle_epi8(_mm512_add_epi32(x, splat(1 << 15)), bytes(b));
}
[[gnu::always_inline]] inline Z lo_halves(Z x) noexcept {
    static constexpr std::int8_t b[16] = {0, 1, 4, 5, 0, 1, 4, 5, 8, 9, 12, 13, 8, 9, 12, 13};
    return _mm512_shuffle_epi8(x, bytes(b));
}
[[gnu::always_inline]] inline Z conj_pairs(Z t) noexcept {
    static constexpr std::int8_t b[16] = {0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15};
    return _mm512_shuffle_epi8(t, bytes(b));
}

// Q31x15Fast and RoundSumFast at twice the width.
struct Q31x15Fast {
    using Word = Z;
    using Tw = Z;
    [[gnu::always_inline]] static Z mul(Z x, Z t) noexcept {
        const Z high = _mm512_madd_epi16(hi_halves(x), t);
        const Z low = _mm512_madd_epi16(_mm512_mulhrs_epi16(lo_halves(x), t), _mm512_set1_epi16(1));
        return _mm512_add_epi32(_mm512_slli_epi32(high, 1), low);
    }
    [[gnu::always_inline]] static Z mul_conj(Z x, Z t) noexcept { return mul(x, conj_pairs(t)); }
};
struct RoundSumFast {
    using Word = Z;
    using Tw = Z;
    [[gnu::always_inline]] static Z mul(Z x, Z t) noexcept {
        const Z low =
            _mm512_srai_epi32(_mm512_add_epi32(_mm512_madd_epi16(lo_halves(x), t), splat(1 << 14)), 15);
        return _mm512_add_epi32(_mm512_slli_epi32(_mm512_madd_epi16(hi_halves(x), t), 1), low);
    }
    [[gnu::always_inline]] static Z mul_conj(Z x, Z t) noexcept { return mul(x, conj_pairs(t)); }
};
template <class M>
struct FastProduct;
template <>
struct FastProduct<RoundEachProduct> {
    using type = Q31x15Fast;
};
template <>
struct FastProduct<RoundSumProduct> {
    using type = RoundSumFast;
};

[[gnu::always_inline]] inline Z times_one(Z a) noexcept {
    return _mm512_add_epi32(a, _mm512_srai_epi32(_mm512_sub_epi32(splat(1 << 14), a), 15));
}

template <class K, Dir D, class M0>
struct Stages {
    using P = Policy<K, D, M0>;
    using B = Butterfly<P>;
    using L = WrapLanes;
    using M = typename P::Product;

    using Loops = StageLoops<P, L, 8>;

    [[gnu::always_inline]] static Z splat_twiddle(c32 t) noexcept { return pairs(t); }
    static void middle(std::int32_t *y, std::int32_t n, std::int32_t span) noexcept {
        Loops::template middle<Stages>(y, n, span, AudWtwiddles);
    }
    // Span 4: blocks b and b + 1 in elements 0..3 and 4..7 (each block's
    // sixteen elements are its butterflies' four inputs, four apart), with
    // their own twiddles; the 256-bit halves are moved in and back out.
    static void span4(std::int32_t *y, std::int32_t n) noexcept {
        for (std::int32_t b = 0; b < n / 16; b += 2) {
            const c32 *t = AudWtwiddles + 3 * b;
            const Z w0 = pairs(t[0], t[3]), w1 = pairs(t[1], t[4]), w2 = pairs(t[2], t[5]);
            const std::int32_t i = 16 * b;
            const Z a = L::load(y, i), c = L::load(y, i + 8), e = L::load(y, i + 16), g = L::load(y, i + 24);
            Z x0 = _mm512_shuffle_i64x2(a, e, 0x44), x1 = _mm512_shuffle_i64x2(a, e, 0xEE),
              x2 = _mm512_shuffle_i64x2(c, g, 0x44), x3 = _mm512_shuffle_i64x2(c, g, 0xEE);
            B::qv3(x0, x1, x2, x3);
            x1 = P::twiddle(x1, w1);
            x2 = P::twiddle(x2, w0);
            x3 = P::twiddle(x3, w2);
            L::store(y, i, _mm512_shuffle_i64x2(x0, x1, 0x44));
            L::store(y, i + 8, _mm512_shuffle_i64x2(x2, x3, 0x44));
            L::store(y, i + 16, _mm512_shuffle_i64x2(x0, x1, 0xEE));
            L::store(y, i + 24, _mm512_shuffle_i64x2(x2, x3, 0xEE));
        }
    }
    [[gnu::always_inline]] static Z by_one(Z x) noexcept { return times_one(x); }
    static void last(std::int32_t *y, std::int32_t span) noexcept { Loops::template last<Stages>(y, span); }
    static void radix2(std::int32_t *y, std::int32_t n) noexcept { Loops::radix2(y, n); }
};

}  // namespace

template <class P>
using FastStages = Stages<std::conditional_t<std::is_same_v<typename P::Pairwise, fft::Saturating<Lanes32>>,
                                             Wrapping<WrapLanes>, Averaging<WrapLanes>>,
                          P::direction, typename FastProduct<typename P::Product>::type>;

template <class P>
void middle(std::int32_t *y, std::int32_t n, std::int32_t span) noexcept {
    if (span == 4) return FastStages<P>::span4(y, n);
    FastStages<P>::middle(y, n, span);
}
template <class P>
void last(std::int32_t *y, std::int32_t span) noexcept {
    FastStages<P>::last(y, span);
}
template <class P>
void radix2(std::int32_t *y, std::int32_t n) noexcept {
    FastStages<P>::radix2(y, n);
}

}  // namespace tamo::fft::fast::wide

TAMO_AVX512_END
TAMO_AVX512_TOOLBOX_END

namespace tamo::fft::fast {
template <class P>
constexpr WideStages wide_stages = {wide::middle<P>, wide::last<P>, wide::radix2<P>};
}  // namespace tamo::fft::fast

TAMO_AVX2_BEGIN

namespace tamo::fft::fast {
namespace {

#include "fft/generic.inc"

using V = __m256i;

[[gnu::always_inline]] inline V splat(std::int32_t v) noexcept { return _mm256_set1_epi32(v); }

// Four c64 elements (eight s32 parts, real parts even) with wrapping
// arithmetic; negations are plain, valid where no part is -2^31.
struct WrapLanes : tamo::avx2::C64x4 {
    using Word = V;

    [[gnu::always_inline]] static V add_wrap(V a, V b) noexcept { return _mm256_add_epi32(a, b); }
    [[gnu::always_inline]] static V sub_wrap(V a, V b) noexcept { return _mm256_sub_epi32(a, b); }
    [[gnu::always_inline]] static V neg(V a) noexcept { return _mm256_sub_epi32(_mm256_setzero_si256(), a); }

    // Ties-to-even halves of a + b and a - b, both inside s32:
    // h = t >> 1, plus 1 when t is odd and h is odd.
    [[gnu::always_inline]] static V half(V t) noexcept {
        const V h = _mm256_srai_epi32(t, 1);
        return _mm256_add_epi32(h, _mm256_and_si256(_mm256_and_si256(t, h), splat(1)));
    }
    [[gnu::always_inline]] static V half_add(V a, V b) noexcept { return half(add_wrap(a, b)); }
    [[gnu::always_inline]] static V half_sub(V a, V b) noexcept { return half(sub_wrap(a, b)); }

    // Negations of the real parts or of the imaginary ones by one vpsignd
    // (a wrapping negation, as neg's).
    [[gnu::always_inline]] static V neg_re(V a) noexcept {
        return _mm256_sign_epi32(a, _mm256_set1_epi64x(0x00000001FFFFFFFF));
    }
    [[gnu::always_inline]] static V neg_im(V a) noexcept {
        return _mm256_sign_epi32(a, _mm256_set1_epi64x(static_cast<long long>(0xFFFFFFFF00000001)));
    }
    [[gnu::always_inline]] static V conj(V a) noexcept { return neg_im(a); }
    [[gnu::always_inline]] static V rot_pos(V a) noexcept { return neg_re(swapped(a)); }
    [[gnu::always_inline]] static V rot_neg(V a) noexcept { return neg_im(swapped(a)); }
};

// Q15 twiddles as the pairs (wr, -wi, wi, wr) of the 16-bit product, one
// per 64-bit element: from each element's twiddle in its low 32 bits, from
// four twiddles (one XMM of c32), or one twiddle's in every element.
[[gnu::always_inline]] inline V pairs_of(V w) noexcept {
    const V e = _mm256_shuffle_epi8(w, _mm256_setr_epi8(0, 1, 2, 3, 2, 3, 0, 1, 8, 9, 10, 11, 10, 11, 8, 9, 0,
                                                        1, 2, 3, 2, 3, 0, 1, 8, 9, 10, 11, 10, 11, 8, 9));
    return _mm256_sign_epi16(e, _mm256_set1_epi64x(0x00010001FFFF0001));
}
[[gnu::always_inline]] inline V pairs(__m128i w) noexcept { return pairs_of(_mm256_cvtepu32_epi64(w)); }
[[gnu::always_inline]] inline V pairs(c32 w) noexcept { return pairs_of(_mm256_set1_epi32(w)); }

// Per element, the high halves (a_hi, b_hi, a_hi, b_hi) of x + 2^15 and the
// low halves (a_lo, b_lo, a_lo, b_lo) of x.
[[gnu::always_inline]] inline V hi_halves(V x) noexcept {
    return _mm256_shuffle_epi8(_mm256_add_epi32(x, splat(1 << 15)),
                               _mm256_setr_epi8(2, 3, 6, 7, 2, 3, 6, 7, 10, 11, 14, 15, 10, 11, 14, 15, 2, 3,
                                                6, 7, 2, 3, 6, 7, 10, 11, 14, 15, 10, 11, 14, 15));
}
[[gnu::always_inline]] inline V lo_halves(V x) noexcept {
    return _mm256_shuffle_epi8(x, _mm256_setr_epi8(0, 1, 4, 5, 0, 1, 4, 5, 8, 9, 12, 13, 8, 9, 12, 13, 0, 1,
                                                   4, 5, 0, 1, 4, 5, 8, 9, 12, 13, 8, 9, 12, 13));
}

// The pairs of conj(w), (wr, wi, -wi, wr), from those of w.
[[gnu::always_inline]] inline V conj_pairs(V t) noexcept {
    return _mm256_shuffle_epi8(t, _mm256_setr_epi8(0, 1, 4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15, 0, 1,
                                                   4, 5, 2, 3, 6, 7, 8, 9, 12, 13, 10, 11, 14, 15));
}

// The rounded Q31 x Q15 product of the 32x16 vector kernels, in the
// no-saturation range: per part the sum of the two rounded terms, each
// 2 a_hi w + vpmulhrsw(a_lo, w).
struct Q31x15Fast {
    using Word = V;
    using Tw = V;

    [[gnu::always_inline]] static V mul(V x, V t) noexcept {
        const V hi = hi_halves(x), lo = lo_halves(x);
        const V high = _mm256_madd_epi16(hi, t);
        const V low = _mm256_madd_epi16(_mm256_mulhrs_epi16(lo, t), _mm256_set1_epi16(1));
        return _mm256_add_epi32(_mm256_slli_epi32(high, 1), low);
    }
    [[gnu::always_inline]] static V mul_conj(V x, V t) noexcept { return mul(x, conj_pairs(t)); }
};

// The single-rounding product of the 32x16 complex family: per part
// 2 (a_hi wr - b_hi wi) + ((a_lo wr - b_lo wi + 2^14) >> 15), the low sum
// exact in s32 (no part is -32768).
struct RoundSumFast {
    using Word = V;
    using Tw = V;
    [[gnu::always_inline]] static V mul(V x, V t) noexcept {
        const V hi = hi_halves(x), lo = lo_halves(x);
        const V low = _mm256_srai_epi32(_mm256_add_epi32(_mm256_madd_epi16(lo, t), splat(1 << 14)), 15);
        return _mm256_add_epi32(_mm256_slli_epi32(_mm256_madd_epi16(hi, t), 1), low);
    }
    [[gnu::always_inline]] static V mul_conj(V x, V t) noexcept { return mul(x, conj_pairs(t)); }
};

// The fast product standing for each scalar one.
template <class M>
struct FastProduct;
template <>
struct FastProduct<RoundEachProduct> {
    using type = Q31x15Fast;
};
template <>
struct FastProduct<RoundSumProduct> {
    using type = RoundSumFast;
};

// The product by (32767, 0): g(a) = a + ((2^14 - a) >> 15) per part.
[[gnu::always_inline]] inline V times_one(V a) noexcept {
    return _mm256_add_epi32(a, _mm256_srai_epi32(_mm256_sub_epi32(splat(1 << 14), a), 15));
}

// The pairs of entry m of the triples k + s(j) lanes, j = 0..3, into t[m],
// element j, where s = (0, 2, 1, 3) is the gather's lane order: the
// triples of elements 0 and 2 as the halves of one register, those of 1 and
// 3 of another, and per entry one byte shuffle of each and a blend. The
// last triple is read one word early, so that no load passes the 3n/4
// words of the table.
[[gnu::always_inline]] inline void triples(const c32 *tw, std::int32_t k, std::int32_t lanes, V (&t)[3]) noexcept {
    const V u = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(tw + 3 * (k + lanes)),
                                    reinterpret_cast<const __m128i *>(tw + 3 * k));
    const V w = _mm256_loadu2_m128i(reinterpret_cast<const __m128i *>(tw + 3 * (k + 3 * lanes) - 1),
                                    reinterpret_cast<const __m128i *>(tw + 3 * (k + 2 * lanes)));
    // Word m as (wr, wi, wi, wr) in both 64-bit halves of each chunk (of
    // u; of w, word m + 1 in its upper chunk).
    alignas(32) static constexpr std::int8_t pick_u[3][32] = {
        {0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3, 0, 1},
        {4, 5, 6, 7, 6, 7, 4, 5, 4, 5, 6, 7, 6, 7, 4, 5, 4, 5, 6, 7, 6, 7, 4, 5, 4, 5, 6, 7, 6, 7, 4, 5},
        {8, 9, 10, 11, 10, 11, 8, 9, 8, 9, 10, 11, 10, 11, 8, 9, 8, 9, 10, 11, 10, 11, 8, 9, 8, 9, 10, 11, 10, 11, 8, 9},
    };
    alignas(32) static constexpr std::int8_t pick_w[3][32] = {
        {0, 1, 2, 3, 2, 3, 0, 1, 0, 1, 2, 3, 2, 3, 0, 1, 4, 5, 6, 7, 6, 7, 4, 5, 4, 5, 6, 7, 6, 7, 4, 5},
        {4, 5, 6, 7, 6, 7, 4, 5, 4, 5, 6, 7, 6, 7, 4, 5, 8, 9, 10, 11, 10, 11, 8, 9, 8, 9, 10, 11, 10, 11, 8, 9},
        {8, 9, 10, 11, 10, 11, 8, 9, 8, 9, 10, 11, 10, 11, 8, 9, 12, 13, 14, 15, 14, 15, 12, 13, 12, 13, 14, 15, 14, 15, 12, 13},
    };
    const V sign = _mm256_set1_epi64x(0x00010001FFFF0001);
    const auto entry = [&](int m) {
        return _mm256_sign_epi16(_mm256_blend_epi32(_mm256_shuffle_epi8(u, tamo::avx2::load(pick_u[m])),
                                                    _mm256_shuffle_epi8(w, tamo::avx2::load(pick_w[m])), 0xCC),
                                 sign);
    };
    t[0] = entry(0), t[1] = entry(1), t[2] = entry(2);
}

// Unsigned magnitudes of the parts: -2^31 gives 2^31, above any limit.
[[gnu::always_inline]] inline V peak(V a, V b, V c, V d) noexcept {
    return _mm256_max_epu32(_mm256_max_epu32(_mm256_abs_epi32(a), _mm256_abs_epi32(b)),
                            _mm256_max_epu32(_mm256_abs_epi32(c), _mm256_abs_epi32(d)));
}

// The stages with pairwise operations K in direction D, product M.
template <class K, Dir D, class M0>
struct Stages {
    using P = Policy<K, D, M0>;
    using B = Butterfly<P>;
    using L = WrapLanes;
    using M = typename P::Product;

    // The gather stage as the general kernels run it, keeping the largest
    // input magnitude; false when it exceeds `limit`. Lane j of a load,
    // input base + j, belongs to group k + s(j) lanes (s as in triples), so
    // after the transpose row j holds that group's outputs.
    static bool gather(const std::int32_t *in, std::int32_t n, const c32 *tw, std::int32_t *y,
                       std::int32_t limit) noexcept {
        const int bits = log2_floor(n) - 2;
        const std::int32_t quarter = n / 4, lanes = n / 16;
        V top = _mm256_setzero_si256();
        for (std::int32_t k = 0; k < lanes; ++k) {
            const auto base = static_cast<std::int32_t>(reverse_bits(static_cast<std::uint32_t>(k), bits));
            V x0 = L::load(in, base), x1 = L::load(in, base + 2 * quarter), x2 = L::load(in, base + quarter),
              x3 = L::load(in, base + 3 * quarter);
            top = _mm256_max_epu32(top, peak(x0, x1, x2, x3));
            B::qv3(x0, x1, x2, x3);
            V t[3];
            triples(tw, k, lanes, t);
            x1 = P::twiddle(x1, t[1]);
            x2 = P::twiddle(x2, t[0]);
            x3 = P::twiddle(x3, t[2]);
            L::transpose(x0, x1, x2, x3);
            L::store(y, 4 * k, x0);
            L::store(y, 4 * (k + 2 * lanes), x1);
            L::store(y, 4 * (k + lanes), x2);
            L::store(y, 4 * (k + 3 * lanes), x3);
        }
        const V lim = splat(limit);
        return _mm256_movemask_epi8(_mm256_cmpeq_epi32(_mm256_max_epu32(top, lim), lim)) == -1;
    }

    using Loops = StageLoops<P, L, 4>;

    [[gnu::always_inline]] static V splat_twiddle(c32 t) noexcept { return pairs(t); }
    // Span 4 in a loop of its own: one register a block, no inner loop.
    static void middle(std::int32_t *y, std::int32_t n, std::int32_t span, const c32 *tw) noexcept {
        if (span == 4) return Loops::template middle<Stages>(y, n, 4, tw);
        Loops::template middle<Stages>(y, n, span, tw);
    }

    // The one-block last stage of an even number of levels: triple 0 of the
    // library's table, (32767, 0), (0, -32767), (0, -32767), conjugated in
    // the inverse direction, each product by_one of the output the
    // butterfly rotates back.
    [[gnu::always_inline]] static V by_one(V x) noexcept { return times_one(x); }
    static void last(std::int32_t *y, std::int32_t span) noexcept { Loops::template last<Stages>(y, span); }
    static void radix2(std::int32_t *y, std::int32_t n) noexcept { Loops::radix2(y, n); }

    // Plan B on n = 16..4096 points with the library's table; the stages
    // of span 8 and more on the eight-element kernels when `wide` is given.
    static bool transform(const std::int32_t *in, std::int32_t n, std::int32_t *y, std::int32_t limit,
                          const WideStages *wide = nullptr) noexcept {
        if (!gather(in, n, AudWtwiddles, y, limit)) return false;
        const int levels = log2_floor(n);
        const int stages = middle_stages(levels, Plan::B);
        std::int32_t span = 4;
        for (int stage = 0; stage < stages; ++stage, span *= 4) {
            const bool eight = wide != nullptr && span >= 8;
            if (levels % 2 == 0 && stage == stages - 1)
                eight ? wide->last(y, span) : last(y, span);
            else
                wide != nullptr ? wide->middle(y, n, span) : middle(y, n, span, AudWtwiddles);
        }
        if (levels % 2 == 1) wide != nullptr ? wide->radix2(y, n) : radix2(y, n);
        return true;
    }
};

// The split pairs k .. k+3 against M-k-3 .. M-k while a group lies below
// the middle bin, as the general pair kernel runs them; returns the first k
// left to the scalar pairs.
template <class Pre, class Post>
std::int32_t split_pairs(std::int32_t *x, std::int32_t m, const c32 *split) noexcept {
    return vector_pairs<Pre, Post>(x, m, [split](V d, std::int32_t k) {
        return Q31x15Fast::mul(d, pairs(_mm_loadu_si128(reinterpret_cast<const __m128i *>(split + k - 1))));
    });
}

}  // namespace

// The AVX2 parts, reached through the entry points below.
// The stages standing for a covered policy P: wrapping sums for its
// saturating ones, the wrapped halves for its averaging ones.
template <class P>
using FastStages = Stages<std::conditional_t<std::is_same_v<typename P::Pairwise, fft::Saturating<Lanes32>>,
                                             Wrapping<WrapLanes>, Averaging<WrapLanes>>,
                          P::direction, typename FastProduct<typename P::Product>::type>;

template <class P>
bool run_stages(const std::int32_t *in, std::int32_t n, std::int32_t *y, std::int32_t limit,
                const WideStages *wide) noexcept {
    return FastStages<P>::transform(in, n, y, limit, wide);
}

bool run_transform(const std::int32_t *in, std::int32_t n, std::int32_t *y, std::int32_t limit) noexcept {
    return run_stages<SaturatingRoundEach>(in, n, y, limit, nullptr);
}
std::int32_t ostil_pairs(std::int32_t *x, std::int32_t m, const c32 *split) noexcept {
    return split_pairs<Wrapping<WrapLanes>, Averaging<WrapLanes>>(x, m, split);
}
std::int32_t rfft_pairs(std::int32_t *x, std::int32_t m, const c32 *split) noexcept {
    return split_pairs<Averaging<WrapLanes>, Wrapping<WrapLanes>>(x, m, split);
}

}  // namespace tamo::fft::fast

TAMO_AVX2_END

namespace tamo::fft::fast {
namespace {

template <class Pre, class Post, std::int32_t (*Vector)(std::int32_t *, std::int32_t, const c32 *)>
struct FastPairs {
    template <class In, class Mul>
    static void run(In x, std::int32_t m, const c32 *split, std::int32_t stride, Mul mul) noexcept {
        const std::int32_t first = Vector(avx2::words(x), m, split);
        fft::ScalarPairs<Pre, Post>::run(x, m, split, stride, mul, first);
    }
};

using RoundedForward = fft::Twiddle<RoundEachProduct, Dir::forward>;

template <class Pre, class Post, std::int32_t (*Vector)(std::int32_t *, std::int32_t, const c32 *)>
bool real_forward(const std::int32_t *input, std::int32_t n, const c32 *twiddles, const c32 *split,
                  c64 *output) noexcept {
    if (n < 32 || n > 8192 || !own_twiddles(twiddles, n / 2) || !own_split(split, n)) return false;
    const std::int32_t m = n / 2;
    if (!run_transform(input, m, reinterpret_cast<std::int32_t *>(output), real_limit(n))) return false;
    fft::split_forward<Pre, Post, FastPairs<Pre, Post, Vector>>(fft::Elements<c64>{output}, m, split, 1,
                                                                RoundedForward{});
    return true;
}

}  // namespace

template <class P>
bool transform(const std::int32_t *in, std::int32_t n, const c32 *twiddles, std::int32_t *y,
               bool wide) noexcept {
    if (n < 16 || n > 4096 || !own_twiddles(twiddles, n)) return false;
    return run_stages<P>(in, n, y, limit<P>(n), wide ? &wide_stages<P> : nullptr);
}

bool rfft(const std::int32_t *input, std::int32_t n, const c32 *twiddles, const c32 *split,
          c64 *output) noexcept {
    return real_forward<fft::Averaging<Lanes32>, fft::Saturating<Lanes32>, rfft_pairs>(input, n, twiddles,
                                                                                       split, output);
}

bool ostil_rfft(const std::int32_t *input, std::int32_t n, const c32 *twiddles, const c32 *split,
                c64 *output) noexcept {
    return real_forward<fft::Saturating<Lanes32>, fft::Averaging<Lanes32>, ostil_pairs>(input, n, twiddles,
                                                                                        split, output);
}

}  // namespace tamo::fft::fast

#else

namespace tamo::fft::fast {

template <class P>
bool transform(const std::int32_t *, std::int32_t, const c32 *, std::int32_t *, bool) noexcept {
    return false;
}
bool rfft(const std::int32_t *, std::int32_t, const c32 *, const c32 *, c64 *) noexcept { return false; }
bool ostil_rfft(const std::int32_t *, std::int32_t, const c32 *, const c32 *, c64 *) noexcept {
    return false;
}

}  // namespace tamo::fft::fast

#endif  // TAMO_FFT_AVX2

namespace tamo::fft::fast {

#define TAMO_FAST_TRANSFORM(P)                                                                  \
    template bool transform<P>(const std::int32_t *, std::int32_t, const c32 *, std::int32_t *, \
                               bool) noexcept;
TAMO_FAST_TRANSFORM(SaturatingRoundEach)
TAMO_FAST_TRANSFORM(AveragingInverseRoundEach)
TAMO_FAST_TRANSFORM(SaturatingRoundSum)
TAMO_FAST_TRANSFORM(AveragingRoundSum)
TAMO_FAST_TRANSFORM(SaturatingInverseRoundSum)
TAMO_FAST_TRANSFORM(AveragingInverseRoundSum)
#undef TAMO_FAST_TRANSFORM

}  // namespace tamo::fft::fast
