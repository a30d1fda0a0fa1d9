// SPDX-License-Identifier: Apache-2.0
// AVX2 bodies of the pre-processing, power spectrum and filter bank
// magnitudes, eight s32 lanes per register. Every lane gets exactly the
// scalar result (pipeline.hpp):
//   - 32 x 16 products whose exact value needs more than 32 bits are split
//     at bit 16: x w = (x >> 16) w 2^16 + (x & 0xFFFF) w, both partial
//     products fit in s32, and (x w) >> 13 = 8 (x >> 16) w + ((x & 0xFFFF) w >> 13);
//   - saturating sums from the wrapped sum and the operand and result signs;
//   - 32 x 32 -> 64-bit products with vpmuldq on the even and odd lanes.
// Loads and stores never reach past the n samples, 256 bins or 22 bands.
#include "features/features.hpp"
#include "features/pipeline.hpp"
#include "fixedpoint/fixedpoint.hpp"
#include "platform/avx2.hpp"

#if TAMO_FEATURES_AVX2

#include <algorithm>
#include <cstdint>

TAMO_AVX2_BEGIN

namespace tamo::features {
namespace {

using namespace tamo::avx2;

// (x c) >> 13 for 0 <= c <= 8192, where the result never leaves s32:
// |8 (x >> 16) c| < 2^31 and (x & 0xFFFF) c < 2^31.
template <std::int32_t C>
[[gnu::always_inline]] inline V mul_q13_below_one(V x) noexcept {
    static_assert(C >= 0 && C <= 8192);
    const V high = _mm256_mullo_epi32(_mm256_srai_epi32(x, 16), splat(C));
    const V low = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_and_si256(x, splat(0xFFFF)), splat(C)), 13);
    return _mm256_add_epi32(_mm256_slli_epi32(high, 3), low);
}

// sat32((x w) >> 13) for an s16 w. With t = (x >> 16) w + (low >> 3) and
// r = low & 7, the product is 8 t + r, inside s32 exactly when t is in
// [-2^28, 2^28).
[[gnu::always_inline]] inline V mul_q13_sat(V x, V w) noexcept {
    const V high = _mm256_mullo_epi32(_mm256_srai_epi32(x, 16), w);
    const V low = _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_and_si256(x, splat(0xFFFF)), w), 13);
    const V t = _mm256_add_epi32(high, _mm256_srai_epi32(low, 3));
    const V product = _mm256_add_epi32(_mm256_slli_epi32(t, 3), _mm256_and_si256(low, splat(7)));
    const V above = _mm256_cmpgt_epi32(t, splat((1 << 28) - 1));
    const V below = _mm256_cmpgt_epi32(splat(-(1 << 28)), t);
    return select(select(product, splat(INT32_MAX), above), splat(INT32_MIN), below);
}

// The powers of four bins (real part in the low word) in the 64-bit lanes:
// both squares exact, their sum clamped to INT32_MAX (it is never negative).
[[gnu::always_inline]] inline V power4(const std::int32_t *bins) noexcept {
    const V v = _mm256_srai_epi32(load(bins), 8);
    const V odd = _mm256_srli_epi64(v, 32);
    const V s = _mm256_add_epi64(_mm256_mul_epi32(v, v), _mm256_mul_epi32(odd, odd));
    const V most = splat64(INT32_MAX);
    return select64(s, most, _mm256_cmpgt_epi64(s, most));
}

static_assert(kSqrtInputFormat == 41 && kSqrtOutputFormat == 36, "the shifts below are those of (41, 36)");

// (a u + 2^14) >> 15 for |a| < 2^29 and 0 <= u < 2^15 (u in the low half of
// its lane, the high half zero): aH u + rnd(aL u) with aH = a >> 15 (E1a,
// platform/exactness.hpp); |aH| < 2^14 fits an s16 and vpmaddwd forms
// aH u (E3, against u's zero half); aL and u are non-negative s16, whose
// vpmulhrsw is rnd(aL u) in the low half of the lane and 0 in the high
// half (E2).
[[gnu::always_inline]] inline V q29x15_rnd(V a, V u) noexcept {
    const V high = _mm256_madd_epi16(_mm256_srai_epi32(a, 15), u);
    const V low = _mm256_mulhrs_epi16(_mm256_and_si256(a, splat(0x7FFF)), u);
    return _mm256_add_epi32(high, low);
}

// magnitude() of eight positive or zero powers, poly::sqrt_compute(x, 41, 36)
// step by step:
//   n = norm(x) = 30 - k with k the index of the top bit, found exactly
//   from the float exponent e = 127 + k of x & ~(x >> 1) (no two adjacent
//   set bits, so the conversion cannot round up to the next power of two);
//   h = (40 - n) >> 1 = (e - 117) >> 1, in 5..20; t0 = x << (39 - 2h),
//   formed as (x << (40 - 2h)) >>> 1 (40 - 2h <= n + 1, nothing is lost;
//   covers the shift of -1 at n = 0); t0 is in [2^29, 2^31);
//   u = hi16(sat32(t0 + 2^15)), the unsigned sum >> 16 clamped to 32767,
//   in [2^13, 2^15);
//   A = c0 + rnd(t0 c1): rnd(t0 c1) = tH c1 + rnd(tL c1) (E1a, tH < 2^16),
//   the first an exact vpmulld (< 2^25), the second vpmulhrsw of
//   non-negative s16 (E2); A lies in
//   (-2^26, 0);
//   C = c2 + 4 rnd(A u) lies in (0, 2^29), E = c3 + 4 rnd(C u) in
//   (0, 1.6 2^30): no product saturates and no sum wraps, so the wrapping
//   Horner steps are plain adds, and both products are q29x15_rnd;
//   rescale by w = 34 - h in 14..29: E + 2^(w-1) < 2^31 never saturates,
//   and floor((E + 2^(w-1)) / 2^w) = (floor(E / 2^(w-1)) + 1) >> 1;
//   the result is positive, so sat16 is the clamp to 32767;
//   x = 0 needs no mask: e = 0 makes h = -59, every shift count >= 32, so
//   t0 = u = 0 and E = c3 is shifted out to 0, and (0 + 1) >> 1 = 0.
// The ranges above were checked on every input, not only argued.
[[gnu::always_inline]] inline V magnitudes(V x) noexcept {
    const V top = _mm256_andnot_si256(_mm256_srli_epi32(x, 1), x);
    const V e = _mm256_srli_epi32(_mm256_castps_si256(_mm256_cvtepi32_ps(top)), 23);
    const V h = _mm256_srai_epi32(_mm256_sub_epi32(e, splat(117)), 1);
    const V t0 =
        _mm256_srli_epi32(_mm256_sllv_epi32(x, _mm256_sub_epi32(splat(40), _mm256_add_epi32(h, h))), 1);
    const V u = _mm256_min_epi32(_mm256_srli_epi32(_mm256_add_epi32(t0, splat(1 << 15)), 16), splat(32767));
    using poly::kSqrtPoly;
    const V c1 = splat(kSqrtPoly[1]);
    const V tc1 = _mm256_add_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(t0, 15), c1),
                                   _mm256_mulhrs_epi16(_mm256_and_si256(t0, splat(0x7FFF)), c1));
    const V A = _mm256_add_epi32(splat(kSqrtPoly[0]), tc1);
    const V C = _mm256_add_epi32(splat(kSqrtPoly[2]), _mm256_slli_epi32(q29x15_rnd(A, u), 2));
    const V E = _mm256_add_epi32(splat(kSqrtPoly[3]), _mm256_slli_epi32(q29x15_rnd(C, u), 2));
    const V r = _mm256_srli_epi32(
        _mm256_add_epi32(_mm256_srav_epi32(E, _mm256_sub_epi32(splat(33), h)), splat(1)), 1);
    return _mm256_min_epi32(r, splat(INT16_MAX));
}

}  // namespace

void preprocess_avx2(std::int32_t *x, std::int32_t n, const std::int16_t *window) noexcept {
    if (n <= 0) return;
    const std::int32_t full = n & ~7;
    // No partial sum can saturate when n max|x| < 2^31: then the lanes'
    // wrapping sums are exact and equal the sequential saturating sum.
    V lanes = _mm256_setzero_si256();
    V largest = _mm256_setzero_si256();
    for (std::int32_t i = 0; i < full; i += 8) {
        const V v = load(x + i);
        lanes = _mm256_add_epi32(lanes, v);
        largest = _mm256_max_epu32(largest, _mm256_abs_epi32(v));  // |INT32_MIN| is 2^31 unsigned
    }
    std::int64_t sum = lane_sum(lanes);
    std::uint32_t bound = lane_max_u32(largest);
    for (std::int32_t i = full; i < n; ++i) {
        sum += x[i];
        const std::uint32_t magnitude = x[i] < 0 ? 0u - static_cast<std::uint32_t>(x[i]) : x[i];
        if (magnitude > bound) bound = magnitude;
    }
    if (static_cast<std::uint64_t>(n) * bound > INT32_MAX) sum = saturating_sum(x, n);
    const std::int32_t mean = fixedpoint::divide_int32(static_cast<std::int32_t>(sum), n);

    // One pass upwards: mean removal, pre-emphasis against the previous
    // mean-free sample (lane 7 of the last block rotated into lane 0),
    // the window.
    const V means = splat(mean);
    const V rotate = _mm256_setr_epi32(7, 0, 1, 2, 3, 4, 5, 6);
    V previous_block = _mm256_setzero_si256();
    std::int32_t previous = 0;
    for (std::int32_t i = 0; i < full; i += 8) {
        const V current = sub_sat(load(x + i), means);
        const V rotated = _mm256_permutevar8x32_epi32(current, rotate);
        const V before = _mm256_blend_epi32(rotated, previous_block, 0x01);
        V e = sub_sat(current, mul_q13_below_one<kPreEmphasisQ13>(before));
        if (i == 0) e = _mm256_blend_epi32(e, mul_q13_below_one<kFirstSampleQ13>(current), 0x01);
        const V w = load_s16(window + i);
        store(x + i, mul_q13_sat(e, w));
        previous_block = rotated;
        previous = _mm256_extract_epi32(current, 7);
    }
    for (std::int32_t i = full; i < n; ++i) {
        const std::int32_t current = mean_free(x[i], mean);
        x[i] = windowed(i == 0 ? first_sample(current) : pre_emphasised(current, previous), window[i]);
        previous = current;
    }
}

// Eight bins at a time. When every part >> 8 of the block lies within
// +-32767, the parts pack to s16 (re, im) pairs without saturating and one
// vpmaddwd forms re^2 + im^2 <= 2 32767^2 < 2^31 exactly, below the clamp;
// the pack interleaves the two loads' 128-bit halves, which the final
// permute undoes. Otherwise power4's 64-bit squares.
void power_spectrum_avx2(const c64 *spectrum, std::int32_t *power) noexcept {
    const auto *words = reinterpret_cast<const std::int32_t *>(spectrum);
    for (int k = 0; k < kBins; k += 8) {
        const V a = _mm256_srai_epi32(load(words + 2 * k), 8),
                b = _mm256_srai_epi32(load(words + 2 * k + 8), 8);
        const V wide = _mm256_or_si256(_mm256_cmpgt_epi32(_mm256_abs_epi32(a), splat(INT16_MAX)),
                                       _mm256_cmpgt_epi32(_mm256_abs_epi32(b), splat(INT16_MAX)));
        if (_mm256_testz_si256(wide, wide)) {
            const V pairs = _mm256_packs_epi32(a, b);
            store(power + k, _mm256_permute4x64_epi64(_mm256_madd_epi16(pairs, pairs), 0xD8));
            continue;
        }
        const V lo = power4(words + 2 * k);
        const V hi = power4(words + 2 * k + 8);
        // Low words of the eight sums, back in bin order.
        const V packed = _mm256_castps_si256(
            _mm256_shuffle_ps(_mm256_castsi256_ps(lo), _mm256_castsi256_ps(hi), _MM_SHUFFLE(2, 0, 2, 0)));
        store(power + k, _mm256_permute4x64_epi64(packed, 0xD8));
    }
}

// Four blocks a step, so that the roots' independent chains interleave (two
// measured 10 % slower); a step with a negative power takes the scalar
// square root for its 32 bins.
void magnitudes_avx2(const std::int32_t *power, std::int32_t *m) noexcept {
    for (int k = 0; k < kBins; k += 32) {
        const V x0 = load(power + k), x1 = load(power + k + 8), x2 = load(power + k + 16),
                x3 = load(power + k + 24);
        const V any = _mm256_or_si256(_mm256_or_si256(x0, x1), _mm256_or_si256(x2, x3));
        if (_mm256_movemask_ps(_mm256_castsi256_ps(any)) == 0) {
            const V m0 = magnitudes(x0), m1 = magnitudes(x1), m2 = magnitudes(x2), m3 = magnitudes(x3);
            store(m + k, m0);
            store(m + k + 8, m1);
            store(m + k + 16, m2);
            store(m + k + 24, m3);
        } else {
            for (int i = k; i < k + 32; ++i) m[i] = magnitude(power[i]);
        }
    }
}

// With every share non-negative, the sequential saturating sums of the
// scalar path are the exact sums clamped to INT32_MAX (once a running sum
// saturates it stays there): the shares are summed exactly in 64 bits over
// each run of bins with the same filter pair and clamped at the end.
// Negative shares (only from negative powers) take the scalar sums.
void filter_bank_avx2(const std::int32_t *power, std::int32_t *bands) noexcept {
    std::int32_t m[kBins], lower[kBins], upper[kBins];
    magnitudes_avx2(power, m);
    m[0] = 0;  // bin 0 is skipped
    V signs = _mm256_setzero_si256();
    for (int k = 0; k < kBins; k += 8) {
        const V mk = load(m + k);
        const V w = load_s16(aMelWeightL16Q15 + k);
        const V a = _mm256_srai_epi32(_mm256_mullo_epi32(w, mk), 3);
        const V b = _mm256_sub_epi32(_mm256_slli_epi32(mk, 12), a);
        store(lower + k, a);
        store(upper + k, b);
        signs = _mm256_or_si256(signs, _mm256_or_si256(a, b));
    }
    if (_mm256_movemask_ps(_mm256_castsi256_ps(signs)) != 0) return accumulate_bands(m, bands);

    // sums[j + 1] is band j; sums[0] and sums[kBands + 1] take the shares
    // of the filters below the first and above the last.
    std::int64_t sums[kBands + 2] = {};
    int j = aMelIndex[1];
    std::int64_t a = 0, b = 0;
    for (int k = 1; k < kBins; ++k) {
        if (aMelIndex[k] != j) {
            sums[j + 1] += a;
            sums[j + 2] += b;
            a = b = 0;
            j = aMelIndex[k];
        }
        a += lower[k];
        b += upper[k];
    }
    sums[j + 1] += a;
    sums[j + 2] += b;
    for (int i = 0; i < kBands; ++i)
        bands[i] = static_cast<std::int32_t>(std::min<std::int64_t>(sums[i + 1], INT32_MAX));
}

}  // namespace tamo::features

TAMO_AVX2_END

#endif
