// SPDX-License-Identifier: Apache-2.0
// AVX2 logarithm of the bands and the cepstrum stage (DCT, lifter, c0),
// eight s32 lanes per register, each lane exactly the scalar result.
//
// Logarithm, log_compute(x, 24, 20, ln2 in Q14) for x >= 128, step by step:
//   n = norm(x) = 30 - k, k the top bit's index, exact from the float
//   exponent of x & ~(x >> 1) (no adjacent set bits: no rounding up);
//   t0 = x << (n - 1), formed as (x << n) >>> 1 (x << n < 2^31; covers the
//   right shift at n = 0), in [2^29, 2^30); u = (t0 + 2^15) >> 16 in
//   [2^13, 2^14];
//   every rounded product rnd(a b) = floor((a b + 2^14) / 2^15) has b > 0
//   below 2^15, so it never saturates, and splits at bit 15 as E1a
//   (platform/exactness.hpp), both products inside s32 (|ah| < 2^16, b <= 2^14
//   or the constant 6030 or 11356 with ah < 2^15);
//   the Horner steps wrap as the scalar ones do; the rescale's sum stays
//   inside s32 (|rnd(E k)| < 2^30); the integer part depends on n only and
//   is read from a table of the scalar formula; the final sum is small.
//
// Cepstrum: every DCT entry has |row| <= 9880 (sqrt(2/22) in Q15), so with
// |log| <= 36000 each term (row log) >> 18 is inside +-1357, no term and no
// partial sum of 22 (under 29900) saturates at 16 bits, and the sums may be
// formed in any order. c0's terms log >> 5 are the DCT terms of the
// coefficient 2^13, their 16-bit sum does not wrap, and its scaling
// (sum 9880) >> 13 equals (sum 2470) >> 11, a lifter of 2470; each lifter
// product is inside s32 (29900 x 24576) and saturates to 16 bits in the
// pack, as the scalar clamp does.
#include "features/frame_avx2.hpp"

#if TAMO_FEATURES_AVX2

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "features/pipeline.hpp"
#include "fft/fft.hpp"
#include "fixedpoint/fixedpoint.hpp"
#include "fixedpoint/ops.hpp"
#include "platform/avx2.hpp"
#include "tamo/features.h"
#include "tamo/fft.h"

TAMO_AVX2_BEGIN

namespace tamo::features {
namespace {

using V = __m256i;

[[gnu::always_inline]] inline V splat(std::int32_t v) noexcept { return _mm256_set1_epi32(v); }

// rnd(a b) for 0 < b < 2^15 and any a whose high part times b fits s32.
[[gnu::always_inline]] inline V mul_rnd_pos(V a, V b) noexcept {
    const V high = _mm256_mullo_epi32(_mm256_srai_epi32(a, 15), b);
    const V low = _mm256_mullo_epi32(_mm256_and_si256(a, splat(0x7FFF)), b);
    return _mm256_add_epi32(high, _mm256_srai_epi32(_mm256_add_epi32(low, splat(1 << 14)), 15));
}

// The integer part by c = k - 7 (pipeline.hpp).
constexpr std::array<std::int32_t, 32> kIntegerParts = log_integer_parts();

[[gnu::always_inline]] inline V log8(V x, const V (&parts)[3]) noexcept {
    const V top = _mm256_andnot_si256(_mm256_srli_epi32(x, 1), x);
    const V k =
        _mm256_sub_epi32(_mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(top)), 23), splat(127));
    const V n = _mm256_sub_epi32(splat(30), k);
    const V t0 = _mm256_srli_epi32(_mm256_sllv_epi32(x, n), 1);
    const V u = _mm256_srli_epi32(_mm256_add_epi32(t0, splat(1 << 15)), 16);
    const V A = _mm256_add_epi32(splat(-627477998), mul_rnd_pos(t0, splat(6030)));
    const V C = _mm256_add_epi32(splat(1728033536), _mm256_slli_epi32(mul_rnd_pos(A, u), 2));
    const V E = _mm256_add_epi32(splat(-1199351058), _mm256_slli_epi32(mul_rnd_pos(C, u), 2));
    const V F = _mm256_srai_epi32(_mm256_add_epi32(mul_rnd_pos(E, splat(kLn2Q14)), splat(1 << 16)), 17);
    // c = k - 7 for x >= 128; other lanes read inside the table and are
    // cleared.
    // The table's entry c by three in-register permutes (lanes by c's low
    // three bits) and the choice of the eighth by c >= 8 and c >= 16.
    const V c =
        _mm256_min_epi32(_mm256_max_epi32(_mm256_sub_epi32(k, splat(7)), _mm256_setzero_si256()), splat(23));
    const V I = tamo::avx2::select(
        tamo::avx2::select(_mm256_permutevar8x32_epi32(parts[0], c), _mm256_permutevar8x32_epi32(parts[1], c),
                           _mm256_cmpgt_epi32(c, splat(7))),
        _mm256_permutevar8x32_epi32(parts[2], c), _mm256_cmpgt_epi32(c, splat(15)));
    const V floor = _mm256_cmpgt_epi32(splat(128), x);  // x < 128: 0
    return _mm256_andnot_si256(floor, _mm256_add_epi32(F, I));
}

}  // namespace

// Bands 0..7, 8..15 and 14..21, all read before any is written (14 and 15
// twice, the same words).
void log_bands_avx2(std::int32_t *bands) noexcept {
    const V parts[3] = {tamo::avx2::load(kIntegerParts.data()), tamo::avx2::load(kIntegerParts.data() + 8),
                        tamo::avx2::load(kIntegerParts.data() + 16)};
    const V b0 = tamo::avx2::load(bands), b1 = tamo::avx2::load(bands + 8), b2 = tamo::avx2::load(bands + 14);
    const V l0 = log8(b0, parts), l1 = log8(b1, parts), l2 = log8(b2, parts);
    tamo::avx2::store(bands, l0);
    tamo::avx2::store(bands + 8, l1);
    tamo::avx2::store(bands + 14, l2);
}

namespace {

[[gnu::always_inline]] inline V load(const std::int32_t *p) noexcept {
    return _mm256_loadu_si256(reinterpret_cast<const V *>(p));
}
[[gnu::always_inline]] inline V entries(const std::int16_t *p) noexcept {
    return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}
[[gnu::always_inline]] inline __m128i entries4(const std::int16_t *p) noexcept {
    return _mm_cvtepi16_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(p)));
}
[[gnu::always_inline]] inline V term(V row, V logs) noexcept {
    return _mm256_srai_epi32(_mm256_mullo_epi32(row, logs), 18);
}
// Lanes outside -36000..36000 (INT32_MIN included).
[[gnu::always_inline]] inline V outside(V v) noexcept {
    return _mm256_or_si256(_mm256_cmpgt_epi32(v, splat(36000)), _mm256_cmpgt_epi32(splat(-36000), v));
}

// The log energies as bands 0..7, 8..15 and 14..21 (14 and 15 cleared), so
// that every row is read inside the table.
struct Logs {
    V l0, l1, l2;
};

// Row n's eight lanes of partial sums of its 22 terms.
[[gnu::always_inline]] inline V row_terms(const Logs &l, int n) noexcept {
    const std::int16_t *row = aDctTableL16Q15 + 22 * n;
    return _mm256_add_epi32(_mm256_add_epi32(term(entries(row), l.l0), term(entries(row + 8), l.l1)),
                            term(entries(row + 14), l.l2));
}

// Four rows' lane sums, one XMM of four sums.
[[gnu::always_inline]] inline __m128i four(V r0, V r1, V r2, V r3) noexcept {
    const V h = _mm256_hadd_epi32(_mm256_hadd_epi32(r0, r1), _mm256_hadd_epi32(r2, r3));
    return _mm_add_epi32(_mm256_castsi256_si128(h), _mm256_extracti128_si256(h, 1));
}

[[gnu::always_inline]] inline __m128i weighted(__m128i sums, __m128i lifter) noexcept {
    return _mm_srai_epi32(_mm_mullo_epi32(sums, lifter), 11);
}

}  // namespace

bool cepstrum_avx2(const std::int32_t *log_bands, std::int16_t *cepstrum) noexcept {
    const Logs l{load(log_bands), load(log_bands + 8),
                 _mm256_blend_epi32(load(log_bands + 14), _mm256_setzero_si256(), 0x03)};
    const V bad = _mm256_or_si256(outside(l.l0), _mm256_or_si256(outside(l.l1), outside(l.l2)));
    if (!_mm256_testz_si256(bad, bad)) return false;
    const V zero = _mm256_setzero_si256();
    const V c0_terms = _mm256_add_epi32(
        _mm256_add_epi32(_mm256_srai_epi32(l.l0, 5), _mm256_srai_epi32(l.l1, 5)), _mm256_srai_epi32(l.l2, 5));
    const __m128i c1_4 = four(row_terms(l, 0), row_terms(l, 1), row_terms(l, 2), row_terms(l, 3));
    const __m128i c5_8 = four(row_terms(l, 4), row_terms(l, 5), row_terms(l, 6), row_terms(l, 7));
    const __m128i c9_12 = four(row_terms(l, 8), row_terms(l, 9), row_terms(l, 10), row_terms(l, 11));
    const __m128i c0 = four(c0_terms, zero, zero, zero);
    const __m128i low = _mm_packs_epi32(weighted(c1_4, entries4(aCepsWindowL16Q11)),
                                        weighted(c5_8, entries4(aCepsWindowL16Q11 + 4)));
    const __m128i high = _mm_packs_epi32(weighted(c9_12, entries4(aCepsWindowL16Q11 + 8)),
                                         weighted(c0, _mm_setr_epi32(2470, 0, 0, 0)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(cepstrum), low);
    alignas(16) std::int16_t tail[8];
    _mm_store_si128(reinterpret_cast<__m128i *>(tail), high);
    for (int i = 0; i < 5; ++i) cepstrum[8 + i] = tail[i];
    return true;
}

namespace {

// floor(v c / 2^13) for |v| < 2^22 and c an s16 zero-extended in its lane,
// split at bit 13 (E1c, platform/exactness.hpp): vh (|vh| < 2^9) and vl fit
// the lane's low s16 half, so each vpmaddwd lane is the one exact product
// (E3, below 2^28).
[[gnu::always_inline]] inline V q13(V v, V c) noexcept {
    const V high = _mm256_madd_epi16(_mm256_srai_epi32(v, 13), c);
    const V low = _mm256_madd_epi16(_mm256_and_si256(v, splat(0x1FFF)), c);
    return _mm256_add_epi32(high, _mm256_srai_epi32(low, 13));
}

// x - floor(p 0.97) in Q13 for |p| < 2^19: floor(p 7946 / 2^13) =
// p + floor(-246 p / 2^13) (E1d), and -246 p < 2^27 is one plain 32-bit
// product.
[[gnu::always_inline]] inline V emphasised(V x, V p) noexcept {
    return _mm256_sub_epi32(
        _mm256_sub_epi32(x, p),
        _mm256_srai_epi32(_mm256_mullo_epi32(p, splat(kPreEmphasisQ13 - (1 << kQ13))), kQ13));
}

[[gnu::always_inline]] inline V times8(const std::int16_t *p) noexcept {
    return _mm256_slli_epi32(entries(p), 3);
}

[[gnu::always_inline]] inline V window8(const std::int16_t *p) noexcept {
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)));
}

}  // namespace

// The FFT input of a frame: its samples times 8, pre-processed, zero up to
// 512. With |8 x| <= 2^18 nothing saturates: the sum (n <= 512) and the
// mean-free samples (|x - mean| <= 2^19) are exact, the pre-emphasised ones
// stay below 2^20 and the windowed ones below 2^22, so the plain sums and
// the split Q13 products give the scalar stage's words. The sum takes
// sample pairs by vpmaddwd with (8, 8) (each pair sum within 2^19).
void frame_input_avx2(const std::int16_t *frame, std::int32_t n, const std::int16_t *window,
                      std::int32_t *x) noexcept {
    std::int32_t i = 0;
    if (n > 0) {
        V lanes = _mm256_setzero_si256();
        for (; i + 16 <= n; i += 16)
            lanes =
                _mm256_add_epi32(lanes, _mm256_madd_epi16(tamo::avx2::load(frame + i), splat(0x00080008)));
        std::int32_t sum = tamo::avx2::lane_sum(lanes);
        for (; i < n; ++i) sum += std::int32_t{frame[i]} * kFrameGain;
        // |sum| <= 2^27 and n > 0: divide_int32's restoring division is the
        // truncating quotient.
        const std::int32_t mean = sum / n;
        const std::int32_t full = n & ~7;
        const V means = splat(mean);
        i = 0;
        if (full > 0) {
            // The first block: sample 0 against itself, the others against
            // the sample before them, rotated in.
            const V current = _mm256_sub_epi32(times8(frame), means);
            const V before = _mm256_permutevar8x32_epi32(current, _mm256_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6));
            V e = emphasised(current, before);
            e = _mm256_blend_epi32(
                e, _mm256_srai_epi32(_mm256_mullo_epi32(current, splat(kFirstSampleQ13)), kQ13), 0x01);
            tamo::avx2::store(x, q13(e, window8(window)));
            // Each later block against its samples shifted up by one lane,
            // the last of the block before in lane 0.
            V last = current;
            for (i = 8; i < full; i += 8) {
                const V now = _mm256_sub_epi32(times8(frame + i), means);
                const V previous = _mm256_alignr_epi8(now, _mm256_permute2x128_si256(last, now, 0x21), 12);
                tamo::avx2::store(x + i, q13(emphasised(now, previous), window8(window + i)));
                last = now;
            }
        }
        frame_input_tail(frame, i, n, mean, window, x);
        i = n;
    }
    for (; i < kFftLength; ++i) x[i] = 0;
}

namespace {

// Running sums of eight s32 lanes, wrapping, added to carry (the running
// sum before the block in every lane).
[[gnu::always_inline]] inline V running8(V v, V carry) noexcept {
    v = _mm256_add_epi32(v, _mm256_slli_si256(v, 4));
    v = _mm256_add_epi32(v, _mm256_slli_si256(v, 8));
    const V low_total = _mm256_shuffle_epi32(v, 0xFF);
    v = _mm256_add_epi32(v, _mm256_permute2x128_si256(low_total, low_total, 0x08));
    return _mm256_add_epi32(v, carry);
}

[[gnu::always_inline]] inline V lane7(V v) noexcept { return _mm256_permutevar8x32_epi32(v, splat(7)); }

// a - b modulo 2^32 clamped to INT32_MAX, unsigned.
[[gnu::always_inline]] inline V clamped_difference(V a, V b) noexcept {
    return _mm256_min_epu32(_mm256_sub_epi32(a, b), splat(INT32_MAX));
}

// Bands i .. i + 7 from l[r] and u[r], the running sums at kRunLast[r] (the
// last bin of run r - 1): band i is run i + 1's lower shares plus run i's
// upper ones, l[i + 2] - l[i + 1] + u[i + 1] - u[i].
[[gnu::always_inline]] inline V runs8(const std::int32_t *l, const std::int32_t *u, int i) noexcept {
    const V dl = clamped_difference(tamo::avx2::load(l + i + 2), tamo::avx2::load(l + i + 1));
    const V du = clamped_difference(tamo::avx2::load(u + i + 1), tamo::avx2::load(u + i));
    return _mm256_min_epu32(_mm256_add_epi32(dl, du), splat(INT32_MAX));
}

}  // namespace

// The filter bank from the powers: magnitudes as magnitudes_avx2 forms
// them, then shares and their running sums from bin 0 in one pass, then
// each run of bins sharing a filter pair summed as the difference of two
// running sums read at its edges (kRunLast, the library's table's runs).
// With every power non-negative, m is in [0, 32767] (its high half zero), so
// vpmaddwd by the sign-extended weight is the exact product w m (E3, < 2^30);
// a share is below 2^27 and a run at most 32 bins long (static_assert
// below), so a run's sum of non-negative shares stays below 2^32 and the
// wrapped difference of the running sums is exact. Bin 0 is not cleared:
// every run starts after bin 0, so its shares cancel. The band, min(lower
// run + upper run, INT32_MAX) in the scalar's exact sums, is
// min(min(dl, M) + min(du, M), M) for M = INT32_MAX: no unsigned sum wraps.
// A negative power or share takes filter_bank_avx2.
void bands_avx2(const std::int32_t *power, std::int32_t *bands) noexcept {
    static_assert(kRunLast.front() == 0 && kRunLast[kBands + 1] == kBins - 1);
    static_assert([] {
        for (int r = 0; r < kBands + 1; ++r)
            if (kRunLast[r + 1] - kRunLast[r] > 32) return false;
        return true;
    }());
    alignas(32) std::int32_t m[kBins], lower[kBins], upper[kBins];
    magnitudes_avx2(power, m);
    V signs = _mm256_setzero_si256();
    V carry_lower = _mm256_setzero_si256(), carry_upper = _mm256_setzero_si256();
    for (int k = 0; k < kBins; k += 8) {
        const V mk = tamo::avx2::load(m + k);
        const V a = _mm256_srai_epi32(_mm256_madd_epi16(mk, entries(aMelWeightL16Q15 + k)), kShareShift);
        const V b = _mm256_sub_epi32(_mm256_slli_epi32(mk, kMagnitudeQ12), a);
        signs = _mm256_or_si256(signs, _mm256_or_si256(tamo::avx2::load(power + k), _mm256_or_si256(a, b)));
        carry_lower = running8(a, carry_lower);
        carry_upper = running8(b, carry_upper);
        tamo::avx2::store(lower + k, carry_lower);
        tamo::avx2::store(upper + k, carry_upper);
        carry_lower = lane7(carry_lower);
        carry_upper = lane7(carry_upper);
    }
    if (_mm256_movemask_ps(_mm256_castsi256_ps(signs)) != 0) return filter_bank_avx2(power, bands);
    // The running sums at the run edges, then bands 0..7, 8..15 and 14..21
    // (14 and 15 twice, the same words).
    std::int32_t l[kRunLast.size()], u[kRunLast.size()];
    for (std::size_t r = 0; r < kRunLast.size(); ++r) l[r] = lower[kRunLast[r]], u[r] = upper[kRunLast[r]];
    const V b0 = runs8(l, u, 0), b1 = runs8(l, u, 8), b2 = runs8(l, u, 14);
    tamo::avx2::store(bands, b0);
    tamo::avx2::store(bands + 8, b1);
    tamo::avx2::store(bands + 14, b2);
}

namespace {

// The 13 values at p as lanes 0..12 of eight s16 and five s16, reading and
// writing no further.
struct Row13 {
    __m128i low, high;
};
[[gnu::always_inline]] inline Row13 load13(const std::int16_t *p) noexcept {
    const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(p + 8));
    return {_mm_loadu_si128(reinterpret_cast<const __m128i *>(p)), _mm_insert_epi16(high, p[12], 4)};
}
[[gnu::always_inline]] inline void store13(std::int16_t *p, Row13 r) noexcept {
    _mm_storeu_si128(reinterpret_cast<__m128i *>(p), r.low);
    _mm_storel_epi64(reinterpret_cast<__m128i *>(p + 8), r.high);
    p[12] = static_cast<std::int16_t>(_mm_extract_epi16(r.high, 4));
}
template <class F>
[[gnu::always_inline]] inline Row13 each(Row13 a, Row13 b, F f) noexcept {
    return {f(a.low, b.low), f(a.high, b.high)};
}

// (b + 2 s) / 10 truncated, in 16-bit lanes wrapping as wrap16 does: the
// multiply by 26215 and the correction of accumulate_avx512
// (frame_avx512.cpp argues it).
[[gnu::always_inline]] inline __m128i completed(__m128i b, __m128i s) noexcept {
    const __m128i sum = _mm_add_epi16(_mm_add_epi16(b, s), s);
    return _mm_sub_epi16(_mm_srai_epi16(_mm_mulhi_epi16(sum, _mm_set1_epi16(26215)), 2),
                         _mm_srai_epi16(sum, 15));
}

}  // namespace

// accumulate_avx512's step on two SSE registers of the 13 values.
void accumulate_avx2(const std::int16_t *s, std::int16_t *back2, std::int16_t *back1, std::int16_t *ahead1,
                     std::int16_t *ahead2, bool complete) noexcept {
    const Row13 v = load13(s);
    if (complete) store13(back2, each(load13(back2), v, completed));
    store13(back1, each(load13(back1), v, _mm_add_epi16));
    store13(ahead1, each(load13(ahead1), v, _mm_sub_epi16));
    const Row13 zero{_mm_setzero_si128(), _mm_setzero_si128()};
    store13(ahead2, each(each(zero, v, _mm_sub_epi16), v, _mm_sub_epi16));
}

}  // namespace tamo::features

TAMO_AVX2_END

namespace tamo::features {

void compute_frame_avx2(Path path, FeatureExtractionContext &context) noexcept {
    // One path for the whole frame: the AVX-512 bodies where the CPU has
    // them, else the AVX2 ones.
    const bool wide = includes(path, Path::avx512);
    std::int32_t *input = context.fftInput;
    const std::int32_t length = context.frameLength < 0 ? 0 : context.frameLength;
    (wide ? frame_input_avx512 : frame_input_avx2)(context.frameBuffer, length, context.window, input);
    fft::realft(path, input, context.spectrum);
    (wide ? power_spectrum_avx512 : power_spectrum_avx2)(context.spectrum, context.powerSpectrum);
    (wide ? bands_avx512 : bands_avx2)(context.powerSpectrum, context.filterBank);
    (wide ? log_bands_avx512 : log_bands_avx2)(context.filterBank);
    std::int16_t *cepstrum = context.featureRing + context.ringIndex * context.featureStride;
    if (!cepstrum_avx2(context.filterBank, cepstrum)) {
        dct(context.filterBank, cepstrum);
        weight_cepstrum(cepstrum);
        cepstrum[12] = c0(context.filterBank);
    }
}

}  // namespace tamo::features

#endif
