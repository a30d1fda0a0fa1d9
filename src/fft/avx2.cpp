// SPDX-License-Identifier: Apache-2.0
// AVX2 stage kernels of the transform engine, four elements per register:
// four c64 in eight s32 lanes, or four c32 in eight s16 lanes (real parts
// in the even lanes).
//
// Structure: the generic engine parts (Saturating, Averaging, Twiddle,
// Policy, Butterfly of generic.inc) are included once more below, compiled
// for AVX2, over vector lane policies (Lanes32x4, Lanes16x4) and vector
// twiddle products (RoundEach, RoundSum, Q31, Q15), which read their
// table entries through Entries<> (four c32 in an XMM register or four c64
// in a YMM one). Vec<> maps a scalar policy
// onto the same composition over these, so the butterflies and the
// pairwise order are literally the scalar ones.
// The kernels then mirror the scalar stages of engine.hpp:
//   gather  four gather groups n/16 apart at once: one contiguous load
//           per input, qv3, the per-group twiddles, a 4 x 4 transpose
//           into y[4k + m];
//   middle  four consecutive butterflies of a block, which share a triple;
//   radix2, plain  four consecutive closing butterflies;
//   pairs   the split/merge pairs k .. k+3 against the mirrored M-k-3 .. M-k,
//           while the group lies below the middle bin; the scalar pairs
//           finish the rest.
// transform<>(), split_forward() and merge_inverse() sequence the stages
// as for the scalar path; simd.hpp picks the kernels by the caller's Path.
//
// Exactness, lane by lane, without reassociation:
//   - saturating add/sub: wrapped sum, overflow from the operand and result
//     signs, clamp by the sign of the wrapped result;
//   - half-sum/half-difference: floor((a + b) / 2) by E5
//     (platform/exactness.hpp; a - b as a + ~b + 1), then E5's ties-to-even
//     step, clamped;
//   - round_each Q31 x Q15 product: the exact 64-bit product (vpmuldq), + 2^14,
//     bits 15..46 (= (2ab + 2^15) >> 16). Its only value outside s32 is
//     -2^31 x -32768 = 2^31, which wraps to INT32_MIN, a value the product
//     never takes otherwise; the clamped form maps it to INT32_MAX, and the
//     final sum of the twiddle product treats it as +2^31;
//   - round_sum Q31 x Q15 product: exact 64-bit sums, clamped before the shift;
//   - Q31 x Q31 product: exact 64-bit products (vpmuldq), each halved by a
//     floor shift, summed (never outside s64), clamped, shifted by 30;
//   - Q15 product: exact 32-bit sums (vpmaddwd, E3), see Q15 below.
#include "platform/avx2.hpp"
#include "fft/simd.hpp"

#if TAMO_FFT_AVX2

TAMO_AVX2_BEGIN

namespace tamo::fft::avx2 {
namespace {

#include "fft/generic.inc"

using tamo::avx2::clamp_of;
using tamo::avx2::half64;
using tamo::avx2::neg_sat;
using tamo::avx2::q31x15_rnd;
using tamo::avx2::q31x15_sat;
using tamo::avx2::select;
using tamo::avx2::splat;
using tamo::avx2::V;

// The primitives of four c64 elements (eight s32 parts, real parts even):
// wrapping and bitwise operations and the saturating ones; the part swap,
// blends, loads, stores and permutations come from the toolbox's C64x4.
struct Parts32x4 : tamo::avx2::C64x4 {
    using Word = V;
    static constexpr std::int32_t top = INT32_MAX;

    [[gnu::always_inline]] static V splat(std::int32_t v) noexcept { return _mm256_set1_epi32(v); }
    [[gnu::always_inline]] static V add(V a, V b) noexcept { return _mm256_add_epi32(a, b); }
    [[gnu::always_inline]] static V half_floor(V a) noexcept { return _mm256_srai_epi32(a, 1); }
    [[gnu::always_inline]] static V equal(V a, V b) noexcept { return _mm256_cmpeq_epi32(a, b); }
    [[gnu::always_inline]] static V and_(V a, V b) noexcept { return _mm256_and_si256(a, b); }
    [[gnu::always_inline]] static V or_(V a, V b) noexcept { return _mm256_or_si256(a, b); }
    [[gnu::always_inline]] static V xor_(V a, V b) noexcept { return _mm256_xor_si256(a, b); }
    [[gnu::always_inline]] static V and_not(V a, V b) noexcept { return _mm256_andnot_si256(a, b); }

    [[gnu::always_inline]] static V add_sat(V a, V b) noexcept { return tamo::avx2::add_sat(a, b); }
    [[gnu::always_inline]] static V sub_sat(V a, V b) noexcept { return tamo::avx2::sub_sat(a, b); }
    [[gnu::always_inline]] static V neg_sat(V a) noexcept { return tamo::avx2::neg_sat(a); }
};

// The same for four c32 elements (eight s16 parts), one word per element;
// 16-bit saturating adds exist in hardware.
using H = __m128i;

struct Parts16x4 {
    using Word = H;
    static constexpr std::int16_t top = INT16_MAX;

    [[gnu::always_inline]] static H splat(std::int16_t v) noexcept { return _mm_set1_epi16(v); }
    [[gnu::always_inline]] static H add(H a, H b) noexcept { return _mm_add_epi16(a, b); }
    [[gnu::always_inline]] static H half_floor(H a) noexcept { return _mm_srai_epi16(a, 1); }
    [[gnu::always_inline]] static H equal(H a, H b) noexcept { return _mm_cmpeq_epi16(a, b); }
    [[gnu::always_inline]] static H and_(H a, H b) noexcept { return _mm_and_si128(a, b); }
    [[gnu::always_inline]] static H or_(H a, H b) noexcept { return _mm_or_si128(a, b); }
    [[gnu::always_inline]] static H xor_(H a, H b) noexcept { return _mm_xor_si128(a, b); }
    [[gnu::always_inline]] static H and_not(H a, H b) noexcept { return _mm_andnot_si128(a, b); }

    [[gnu::always_inline]] static H add_sat(H a, H b) noexcept { return _mm_adds_epi16(a, b); }
    [[gnu::always_inline]] static H sub_sat(H a, H b) noexcept { return _mm_subs_epi16(a, b); }
    [[gnu::always_inline]] static H neg_sat(H a) noexcept { return _mm_subs_epi16(_mm_setzero_si128(), a); }

    [[gnu::always_inline]] static H swapped(H a) noexcept {
        return _mm_shufflehi_epi16(_mm_shufflelo_epi16(a, 0xB1), 0xB1);
    }
    [[gnu::always_inline]] static H with_re(H a, H b) noexcept { return _mm_blend_epi16(a, b, 0x55); }
    [[gnu::always_inline]] static H with_im(H a, H b) noexcept { return _mm_blend_epi16(a, b, 0xAA); }

    [[gnu::always_inline]] static H load(const std::int32_t *w, std::int32_t i) noexcept {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + i));
    }
    [[gnu::always_inline]] static void store(std::int32_t *w, std::int32_t i, H v) noexcept {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(w + i), v);
    }
    [[gnu::always_inline]] static H spread(H v) noexcept { return _mm_shuffle_epi32(v, 0xD8); }
    [[gnu::always_inline]] static H reversed(H v) noexcept { return _mm_shuffle_epi32(v, 0x1B); }
    [[gnu::always_inline]] static void transpose(H &r0, H &r1, H &r2, H &r3) noexcept {
        tamo::avx2::transpose(r0, r1, r2, r3);
    }
};

// Lane operations of four elements, as Lanes16 or Lanes32 does them on one,
// over the primitives O of the part width.
template <class O>
struct Lanes4 : O {
    using W = typename O::Word;

    // h = floor((a + b) / 2) as E5 (platform/exactness.hpp) forms it; ties
    // to even adds 1 when a + b is odd and h is odd. Never overflows.
    [[gnu::always_inline]] static W half_add(W a, W b) noexcept {
        const W x = O::xor_(a, b);
        const W h = O::add(O::and_(a, b), O::half_floor(x));
        return O::add(h, O::and_(O::and_(x, h), O::splat(1)));
    }

    // With c = ~b, h = floor((a + c) / 2) = floor((a - b - 1) / 2). The
    // ties-to-even half of a - b is h + 1 when a - b is even, h + (h & 1)
    // when it is odd: h + ((x | h) & 1) with x = a ^ c. Only h at the top
    // of the range (a - b = 2 max + 1) overflows, and clamps.
    [[gnu::always_inline]] static W half_sub(W a, W b) noexcept {
        const W c = O::xor_(b, O::splat(-1));
        const W x = O::xor_(a, c);
        const W h = O::add(O::and_(a, c), O::half_floor(x));
        const W step = O::and_(O::or_(x, h), O::splat(1));
        return O::add(h, O::and_not(O::equal(h, O::splat(O::top)), step));
    }

    [[gnu::always_inline]] static W conj(W a) noexcept { return O::with_im(a, O::neg_sat(a)); }

    // j (re, im) = (-im, re) and -j (re, im) = (im, -re), negations saturated.
    [[gnu::always_inline]] static W rot_pos(W a) noexcept {
        const W s = O::swapped(a);
        return O::with_re(s, O::neg_sat(s));
    }
    [[gnu::always_inline]] static W rot_neg(W a) noexcept {
        const W s = O::swapped(a);
        return O::with_im(s, O::neg_sat(s));
    }
};

using Lanes32x4 = Lanes4<Parts32x4>;
using Lanes16x4 = Lanes4<Parts16x4>;

// Four table entries as the products read them, by table element.
template <class T>
struct Entries;

// Four c32 entries in an XMM register.
template <>
struct Entries<c32> {
    using R = __m128i;
    [[gnu::always_inline]] static R splat(c32 t) noexcept { return _mm_set1_epi32(t); }
    // w[0], w[stride], w[2 stride], w[3 stride].
    [[gnu::always_inline]] static R four(const c32 *w, std::int32_t stride) noexcept {
        return stride == 1 ? _mm_loadu_si128(reinterpret_cast<const __m128i *>(w))
                           : _mm_setr_epi32(w[0], w[stride], w[2 * stride], w[3 * stride]);
    }
    // Entry m of the triples k + j lanes, j = 0..3, into t[m], lane j.
    [[gnu::always_inline]] static void triples(const c32 *tw, std::int32_t k, std::int32_t lanes,
                                               R (&t)[3]) noexcept {
        const __m128i three = _mm_setr_epi32(-1, -1, -1, 0);
        R r3 = _mm_maskload_epi32(tw + 3 * (k + 3 * lanes), three);
        t[0] = _mm_maskload_epi32(tw + 3 * k, three);
        t[1] = _mm_maskload_epi32(tw + 3 * (k + lanes), three);
        t[2] = _mm_maskload_epi32(tw + 3 * (k + 2 * lanes), three);
        tamo::avx2::transpose(t[0], t[1], t[2], r3);
    }
};

// Four c64 entries in a YMM register.
template <>
struct Entries<c64> {
    using R = V;
    [[gnu::always_inline]] static R splat(c64 t) noexcept { return _mm256_set1_epi64x(t); }
    [[gnu::always_inline]] static R four(const c64 *w, std::int32_t stride) noexcept {
        return stride == 1 ? _mm256_loadu_si256(reinterpret_cast<const __m256i *>(w))
                           : _mm256_setr_epi64x(w[0], w[stride], w[2 * stride], w[3 * stride]);
    }
    // Triple g in elements 0..2.
    [[gnu::always_inline]] static R triple(const c64 *tw, std::int32_t g) noexcept {
        return _mm256_maskload_epi32(reinterpret_cast<const int *>(tw + 3 * g),
                                     _mm256_setr_epi32(-1, -1, -1, -1, -1, -1, 0, 0));
    }
    [[gnu::always_inline]] static void triples(const c64 *tw, std::int32_t k, std::int32_t lanes,
                                               R (&t)[3]) noexcept {
        R r3 = triple(tw, k + 3 * lanes);
        t[0] = triple(tw, k);
        t[1] = triple(tw, k + lanes);
        t[2] = triple(tw, k + 2 * lanes);
        Parts32x4::transpose(t[0], t[1], t[2], r3);
    }
};

// Four Q15 twiddles, one per c64 element, as eight s32 lanes (real part
// even, imaginary odd), sign-extended. vpmuldq reads the even lanes, so the
// real parts serve as they are and the imaginary parts once moved down.
[[gnu::always_inline]] inline V widened(__m128i w) noexcept { return _mm256_cvtepi16_epi32(w); }
[[gnu::always_inline]] inline V imaginary_parts(V w) noexcept { return _mm256_shuffle_epi32(w, 0xF5); }

// Rounded Q31 x Q15 products, wrapped to s32: in the real lanes the
// product of the even lanes of re and w, in the imaginary lanes that of the
// even lanes of im and w. 2^31 comes out as INT32_MIN; mul_rnd_sat clamps it.
[[gnu::always_inline]] inline V mul_rnd(V re, V im, V w) noexcept { return q31x15_rnd(re, w, im, w); }
[[gnu::always_inline]] inline V mul_rnd_sat(V re, V im, V w) noexcept {
    return q31x15_sat(mul_rnd(re, im, w));
}

// sat32(a + b) for a clamped product a and a wrapped product b whose
// INT32_MIN stands for +2^31. For that b the wrapped sum is a + 2^31 - 2^32
// and the usual overflow test reads the opposite of the truth, so it is
// inverted there.
[[gnu::always_inline]] inline V add_wide_sat(V a, V b) noexcept {
    const V s = _mm256_add_epi32(a, b);
    const V over = _mm256_xor_si256(_mm256_and_si256(_mm256_xor_si256(a, s), _mm256_xor_si256(b, s)),
                                    _mm256_cmpeq_epi32(b, splat(INT32_MIN)));
    return select(s, clamp_of(s), over);
}

// RoundEachProduct on four elements: x wr clamped, plus the unclamped
// (-xi wi, xr wi), or (xi wi, -xr wi) for the conjugate, negations
// saturated. The even lanes of x hold xr, those of x >> 32 hold xi.
struct RoundEach {
    using Word = V;
    using Tw = V;
    using Entry = c32;
    [[gnu::always_inline]] static V twiddles(__m128i w) noexcept { return widened(w); }
    [[gnu::always_inline]] static V mul(V x, V w) noexcept {
        const V xi = _mm256_srli_epi64(x, 32), wi = imaginary_parts(w);
        return add_wide_sat(mul_rnd_sat(x, xi, w), mul_rnd(_mm256_srli_epi64(neg_sat(x), 32), x, wi));
    }
    [[gnu::always_inline]] static V mul_conj(V x, V w) noexcept {
        const V xi = _mm256_srli_epi64(x, 32), wi = imaginary_parts(w);
        return add_wide_sat(mul_rnd_sat(x, xi, w), mul_rnd(xi, neg_sat(x), wi));
    }
};

// The s64 sums re (even lanes' result) and im shifted right by S (floor)
// and clamped to s32. The clamp acts on the sum: floor(t / 2^S) lies in
// s32 exactly when t lies in [-2^(31+S), 2^(31+S)).
template <int S>
[[gnu::always_inline]] inline V shift_sat(V re, V im) noexcept {
    const V hi = tamo::avx2::splat64((std::int64_t{1} << (31 + S)) - 1),
            lo = tamo::avx2::splat64(-(std::int64_t{1} << (31 + S)));
    return _mm256_blend_epi32(_mm256_srli_epi64(tamo::avx2::clamp64(re, lo, hi), S),
                              _mm256_slli_epi64(tamo::avx2::clamp64(im, lo, hi), 32 - S), 0xAA);
}

// Exact 64-bit sums re and im, each + 2^14, shifted right by 15, clamped.
[[gnu::always_inline]] inline V round_sat(V re, V im) noexcept {
    const V half = _mm256_set1_epi64x(1 << 14);
    return shift_sat<15>(_mm256_add_epi64(re, half), _mm256_add_epi64(im, half));
}

// RoundSumProduct on four elements: per part the exact sum of its two
// products, rounded once. The conjugate negates wi with saturation, so a
// -32768 acts as 32767.
struct RoundSum {
    using Word = V;
    using Tw = V;
    using Entry = c32;
    [[gnu::always_inline]] static V twiddles(__m128i w) noexcept { return widened(w); }
    [[gnu::always_inline]] static V product(V x, V wr, V wi) noexcept {
        const V xi = _mm256_srli_epi64(x, 32);
        return round_sat(_mm256_sub_epi64(_mm256_mul_epi32(x, wr), _mm256_mul_epi32(xi, wi)),
                         _mm256_add_epi64(_mm256_mul_epi32(x, wi), _mm256_mul_epi32(xi, wr)));
    }
    [[gnu::always_inline]] static V mul(V x, V w) noexcept { return product(x, w, imaginary_parts(w)); }
    [[gnu::always_inline]] static V mul_conj(V x, V w) noexcept {
        const V wi =
            _mm256_min_epi32(_mm256_sub_epi32(_mm256_setzero_si256(), imaginary_parts(w)), splat(INT16_MAX));
        return product(x, w, wi);
    }
};

// floor(a b / 2) of the even lanes of a and b.
[[gnu::always_inline]] inline V half_product(V a, V b) noexcept { return half64(_mm256_mul_epi32(a, b)); }

// Q31Product on four elements: ((xr wr >> 1) + (-xi wi >> 1)) >> 30
// and ((xr wi >> 1) + (wr xi >> 1)) >> 30, every shift a floor, -xi and
// the conjugate's -wi saturated, the sums clamped.
struct Q31 {
    using Word = V;
    using Tw = V;
    using Entry = c64;
    [[gnu::always_inline]] static V twiddles(V w) noexcept { return w; }
    [[gnu::always_inline]] static V product(V x, V w, V wi) noexcept {
        const V xi = _mm256_srli_epi64(x, 32), nxi = _mm256_srli_epi64(neg_sat(x), 32);
        return shift_sat<30>(_mm256_add_epi64(half_product(x, w), half_product(nxi, wi)),
                             _mm256_add_epi64(half_product(x, wi), half_product(w, xi)));
    }
    [[gnu::always_inline]] static V mul(V x, V w) noexcept { return product(x, w, imaginary_parts(w)); }
    [[gnu::always_inline]] static V mul_conj(V x, V w) noexcept {
        return product(x, w, neg_sat(imaginary_parts(w)));
    }
};

// Q15Product on four c32 elements. vpmaddwd forms the exact 32-bit sums:
// ar br - ai bi (as ar br minus ai bi, never outside s32) and ar bi + ai br,
// whose only overflow, 2^31 from four -32768, wraps to INT32_MIN and is
// clamped. The Q31 doubling, + 2^15 and high half, each saturated, equal
// sat16(floor((p + 2^14) / 2^15)) on the sum p, formed as
// ((p >> 14) + 1) >> 1 and saturated by the pack.
struct Q15 {
    using Word = H;
    using Tw = H;
    using Entry = c32;
    [[gnu::always_inline]] static H twiddles(__m128i w) noexcept { return w; }

    [[gnu::always_inline]] static H mul(H a, H b) noexcept {
        const H low = _mm_set1_epi32(0xFFFF);
        const H re = _mm_sub_epi32(_mm_madd_epi16(a, _mm_and_si128(b, low)),
                                   _mm_madd_epi16(a, _mm_andnot_si128(low, b)));
        H im = _mm_madd_epi16(a, Lanes16x4::swapped(b));
        im = _mm_xor_si128(im, _mm_cmpeq_epi32(im, _mm_set1_epi32(INT32_MIN)));
        // packs gives re0..re3, im0..im3; interleave them.
        const H packed = _mm_packs_epi32(round(re), round(im));
        return _mm_shuffle_epi8(packed, _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15));
    }
    // a * conj(b), the conjugate's -32768 acting as 32767.
    [[gnu::always_inline]] static H mul_conj(H a, H b) noexcept { return mul(a, Lanes16x4::conj(b)); }
    // ((p >> 14) + 1) >> 1.
    [[gnu::always_inline]] static H round(H p) noexcept {
        return _mm_srai_epi32(_mm_add_epi32(_mm_srai_epi32(p, 14), _mm_set1_epi32(1)), 1);
    }
};

// The vector counterpart of a scalar policy.
template <class T>
struct Vec;
template <>
struct Vec<Lanes32> {
    using type = Lanes32x4;
};
template <>
struct Vec<Lanes16> {
    using type = Lanes16x4;
};
template <>
struct Vec<Q15Product> {
    using type = Q15;
};
template <>
struct Vec<RoundEachProduct> {
    using type = RoundEach;
};
template <>
struct Vec<RoundSumProduct> {
    using type = RoundSum;
};
template <>
struct Vec<Q31Product> {
    using type = Q31;
};
template <class L>
struct Vec<fft::Saturating<L>> {
    using type = Saturating<typename Vec<L>::type>;
};
template <class L>
struct Vec<fft::Averaging<L>> {
    using type = Averaging<typename Vec<L>::type>;
};
template <class K, Dir D, class M>
struct Vec<fft::Policy<K, D, M>> {
    using type = Policy<typename Vec<K>::type, D, typename Vec<M>::type>;
};
template <class M, Dir D>
struct Vec<fft::Twiddle<M, D>> {
    using type = Twiddle<typename Vec<M>::type, D>;
};

template <class P>
struct Impl {
    using B = Butterfly<P>;
    using L = typename P::Lanes;
    using M = typename P::Product;
    using W = typename L::Word;
    using T = typename M::Entry;
    using E = Entries<T>;

    // Lane j of iteration k holds gather group k + j n/16, whose two top
    // bits reverse into the two bottom ones: its bit-reversed base is
    // br(k) + {0, 2, 1, 3}[j], so each input is one contiguous load. The
    // twiddle triples are read one per lane and transposed.
    static void gather(const std::int32_t *in, std::int32_t n, const T *tw, std::int32_t *y) noexcept {
        const int bits = log2_floor(n) - 2;
        const std::int32_t quarter = n / 4, lanes = n / 16;
        for (std::int32_t k = 0; k < lanes; ++k) {
            const auto base = static_cast<std::int32_t>(reverse_bits(static_cast<std::uint32_t>(k), bits));
            W x0 = L::spread(L::load(in, base)), x1 = L::spread(L::load(in, base + 2 * quarter)),
              x2 = L::spread(L::load(in, base + quarter)), x3 = L::spread(L::load(in, base + 3 * quarter));
            B::qv3(x0, x1, x2, x3);
            typename E::R t[3];
            E::triples(tw, k, lanes, t);
            x1 = P::twiddle(x1, M::twiddles(t[1]));
            x2 = P::twiddle(x2, M::twiddles(t[0]));
            x3 = P::twiddle(x3, M::twiddles(t[2]));
            L::transpose(x0, x1, x2, x3);
            L::store(y, 4 * k, x0);
            L::store(y, 4 * (k + lanes), x1);
            L::store(y, 4 * (k + 2 * lanes), x2);
            L::store(y, 4 * (k + 3 * lanes), x3);
        }
    }

    [[gnu::always_inline]] static typename M::Tw splat_twiddle(T t) noexcept {
        return M::twiddles(E::splat(t));
    }
    static void middle(std::int32_t *y, std::int32_t n, std::int32_t span, const T *tw) noexcept {
        StageLoops<P, L, 4>::template middle<Impl>(y, n, span, tw);
    }

    static void radix2(std::int32_t *y, std::int32_t n) noexcept { StageLoops<P, L, 4>::radix2(y, n); }

    static void plain(std::int32_t *y, std::int32_t n) noexcept {
        const std::int32_t quarter = n / 4;
        for (std::int32_t t = 0; t < quarter; t += 4) {
            W x0 = L::load(y, t), x1 = L::load(y, t + quarter), x2 = L::load(y, t + 2 * quarter),
              x3 = L::load(y, t + 3 * quarter);
            B::plain(x0, x1, x2, x3);
            L::store(y, t, x0);
            L::store(y, t + quarter, x1);
            L::store(y, t + 2 * quarter, x2);
            L::store(y, t + 3 * quarter, x3);
        }
    }
};

template <class Pre, class Post, class Mul>
struct PairImpl {
    using M = typename Mul::Product;
    using T = typename M::Entry;

    static std::int32_t run(std::int32_t *x, std::int32_t m, const T *split, std::int32_t stride) noexcept {
        using W = typename Pre::Lanes::Word;
        return vector_pairs<Pre, Post>(x, m, [split, stride](W d, std::int32_t k) {
            return Mul{}(d, M::twiddles(Entries<T>::four(split + k * stride - 1, stride)));
        });
    }
};

}  // namespace
}  // namespace tamo::fft::avx2

TAMO_AVX2_END

// The entry points below are built for the baseline target; they only call
// the AVX2 code, which simd.hpp reaches only on a CPU that has it.
namespace tamo::fft::avx2 {

template <class P>
void Kernels<P>::gather(const std::int32_t *in, std::int32_t n, const Tw *tw, std::int32_t *y) noexcept {
    Impl<typename Vec<P>::type>::gather(in, n, tw, y);
}
template <class P>
void Kernels<P>::middle(std::int32_t *y, std::int32_t n, std::int32_t span, const Tw *tw) noexcept {
    Impl<typename Vec<P>::type>::middle(y, n, span, tw);
}
template <class P>
void Kernels<P>::radix2(std::int32_t *y, std::int32_t n) noexcept {
    Impl<typename Vec<P>::type>::radix2(y, n);
}
template <class P>
void Kernels<P>::plain(std::int32_t *y, std::int32_t n) noexcept {
    Impl<typename Vec<P>::type>::plain(y, n);
}

template <class Pre, class Post, class Mul>
std::int32_t PairKernel<Pre, Post, Mul>::run(std::int32_t *x, std::int32_t m, const Tw *split,
                                             std::int32_t stride) noexcept {
    return PairImpl<typename Vec<Pre>::type, typename Vec<Post>::type, typename Vec<Mul>::type>::run(
        x, m, split, stride);
}

}  // namespace tamo::fft::avx2

// The kernels of every registered policy and split (fft/policies.hpp).
namespace tamo::fft {

#define TAMO_FFT_KERNELS(name, K, D, M) template struct avx2::Kernels<name>;
TAMO_FFT_POLICIES(TAMO_FFT_KERNELS)
#undef TAMO_FFT_KERNELS

#define TAMO_FFT_PAIR_KERNEL(Pre, Post, M, D) template struct avx2::PairKernel<Pre, Post, Twiddle<M, D>>;
TAMO_FFT_SPLITS(TAMO_FFT_PAIR_KERNEL)
#undef TAMO_FFT_PAIR_KERNEL

}  // namespace tamo::fft

#endif  // TAMO_FFT_AVX2
