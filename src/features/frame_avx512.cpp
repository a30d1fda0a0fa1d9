// SPDX-License-Identifier: Apache-2.0
// AVX-512 forms of the frame stages, sixteen s32 lanes per register, each
// lane exactly the scalar result; they run only on Path::avx512.
//
// FFT input (frame_input_avx512), from 16-bit samples s, n <= 512:
//   the sum of the 8 s pairs by vpmaddwd (|8 (a + b)| <= 2^19, total
//   <= 2^27: no lane and no sum wraps); the mean sum / n truncates as
//   divide_int32 does (|sum| < 2^31, n > 0: the restoring division gives
//   floor(|sum| / n), signed as the quotient);
//   x = 8 s - mean and the sample before it lie in [-2^19, 2^19], the
//   pre-emphasised e in (-2^20, 2^20), the windowed value below 2^22: no
//   scalar sat32 takes effect, so plain subtractions are exact; the
//   pre-emphasis product by 0.97 is p less a plain product by 246
//   (emphasised below);
//   every Q13 product floor(v c / 2^13) with |v| < 2^22 and an s16 c splits
//   at bit 13 (E1c, platform/exactness.hpp); both partial products come
//   from vpmaddwd: c sits zero-extended in its lane, |vh| < 2^9 and vl fit
//   the low s16 half, so the lane is the one product (E3), below 2^28.
//
// Power spectrum: (re >> 8)^2 + (im >> 8)^2 in 64-bit lanes (each square
// below 2^47, exact), clamped to INT32_MAX as sat32 of a non-negative sum,
// then narrowed (vpmovqd, exact below 2^31).
//
// Magnitudes: the AVX2 root (pipeline_avx2.cpp argues each step) on
// sixteen lanes; the same instructions, so the same words.
//
// Bands: magnitudes in [0, 32767] have a zero high half, so vpmaddwd by the
// sign-extended weight is the exact 32-bit product w m (E3, < 2^30); shares and
// running sums as bands_avx2 (frame_avx2.cpp argues the run sums), the
// running sum of sixteen lanes in four shifted adds.
//
// Logarithm: log8 of frame_avx2.cpp on sixteen lanes, the integer part read
// by a two-register permute of the same table instead of a gather.
#include "features/frame_avx2.hpp"

#if TAMO_FEATURES_AVX2

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "features/pipeline.hpp"
#include "fixedpoint/ops.hpp"
#include "fixedpoint/polynomial.hpp"
#include "platform/avx2.hpp"

// GCC 12 takes the AVX-512 intrinsics' undefined pass-through operands for
// uninitialised values.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

TAMO_AVX512_BEGIN

namespace tamo::features {
namespace {

using Z = __m512i;

[[gnu::always_inline]] inline Z splat(std::int32_t v) noexcept { return _mm512_set1_epi32(v); }
[[gnu::always_inline]] inline Z load(const void *p) noexcept { return _mm512_loadu_si512(p); }
[[gnu::always_inline]] inline void store(void *p, Z v) noexcept { _mm512_storeu_si512(p, v); }
[[gnu::always_inline]] inline __m256i load256(const void *p) noexcept {
    return _mm256_loadu_si256(static_cast<const __m256i *>(p));
}
// Sixteen s16 sign-extended, or zero-extended, to s32.
[[gnu::always_inline]] inline Z load_s16(const std::int16_t *p) noexcept {
    return _mm512_cvtepi16_epi32(load256(p));
}
[[gnu::always_inline]] inline Z load_u16(const std::int16_t *p) noexcept {
    return _mm512_cvtepu16_epi32(load256(p));
}

// floor(v c / 2^13) for |v| < 2^22 and c an s16 in the low half of its lane
// with the high half zero.
[[gnu::always_inline]] inline Z q13(Z v, Z c) noexcept {
    const Z high = _mm512_madd_epi16(_mm512_srai_epi32(v, 13), c);
    const Z low = _mm512_madd_epi16(_mm512_and_si512(v, splat(0x1FFF)), c);
    return _mm512_add_epi32(high, _mm512_srai_epi32(low, 13));
}

// x - floor(p 0.97) in Q13 for |p| < 2^19: floor(p 7946 / 2^13) =
// p + floor(-246 p / 2^13) (E1d), and -246 p < 2^27 is one plain 32-bit
// product.
[[gnu::always_inline]] inline Z emphasised(Z x, Z p) noexcept {
    return _mm512_sub_epi32(
        _mm512_sub_epi32(x, p),
        _mm512_srai_epi32(_mm512_mullo_epi32(p, splat(kPreEmphasisQ13 - (1 << kQ13))), kQ13));
}

[[gnu::always_inline]] inline Z times8(const std::int16_t *p) noexcept {
    return _mm512_slli_epi32(load_s16(p), 3);
}

}  // namespace

void frame_input_avx512(const std::int16_t *frame, std::int32_t n, const std::int16_t *window,
                        std::int32_t *x) noexcept {
    std::int32_t i = 0;
    if (n > 0) {
        Z lanes = _mm512_setzero_si512();
        for (; i + 32 <= n; i += 32)
            lanes = _mm512_add_epi32(lanes, _mm512_madd_epi16(load(frame + i), splat(0x00080008)));
        std::int32_t sum = _mm512_reduce_add_epi32(lanes);
        for (; i < n; ++i) sum += std::int32_t{frame[i]} * kFrameGain;
        const std::int32_t mean = sum / n;
        const std::int32_t full = n & ~15;
        const Z means = splat(mean);
        i = 0;
        if (full > 0) {
            // The first block: sample 0 against itself, the others against the
            // sample before them, rotated in.
            const Z current = _mm512_sub_epi32(times8(frame), means);
            const Z before = _mm512_permutexvar_epi32(
                _mm512_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14), current);
            Z e = emphasised(current, before);
            e = _mm512_mask_mov_epi32(
                e, 1, _mm512_srai_epi32(_mm512_mullo_epi32(current, splat(kFirstSampleQ13)), kQ13));
            store(x, q13(e, load_u16(window)));
            // Each later block against its samples shifted up by one lane,
            // the last of the block before in lane 0.
            Z last = current;
            for (i = 16; i < full; i += 16) {
                const Z now = _mm512_sub_epi32(times8(frame + i), means);
                const Z previous = _mm512_alignr_epi32(now, last, 15);
                store(x + i, q13(emphasised(now, previous), load_u16(window + i)));
                last = now;
            }
        }
        frame_input_tail(frame, i, n, mean, window, x);
        i = n;
    }
    for (; i < kFftLength; ++i) x[i] = 0;
}

namespace {

// The powers of eight bins in the 64-bit lanes, clamped to INT32_MAX.
[[gnu::always_inline]] inline Z power8(const std::int32_t *bins) noexcept {
    const Z v = _mm512_srai_epi32(load(bins), kPowerShift);
    const Z odd = _mm512_srli_epi64(v, 32);
    const Z s = _mm512_add_epi64(_mm512_mul_epi32(v, v), _mm512_mul_epi32(odd, odd));
    return _mm512_min_epi64(s, _mm512_set1_epi64(INT32_MAX));
}

}  // namespace

void power_spectrum_avx512(const c64 *spectrum, std::int32_t *power) noexcept {
    const auto *words = reinterpret_cast<const std::int32_t *>(spectrum);
    for (int k = 0; k < kBins; k += 16) {
        const __m256i lo = _mm512_cvtepi64_epi32(power8(words + 2 * k));
        const __m256i hi = _mm512_cvtepi64_epi32(power8(words + 2 * k + 16));
        store(power + k, _mm512_inserti64x4(_mm512_castsi256_si512(lo), hi, 1));
    }
}

namespace {

// (a u + 2^14) >> 15 for |a| < 2^29 and 0 <= u < 2^15: q29x15_rnd of
// pipeline_avx2.cpp.
[[gnu::always_inline]] inline Z q29x15_rnd(Z a, Z u) noexcept {
    return _mm512_add_epi32(_mm512_madd_epi16(_mm512_srai_epi32(a, 15), u),
                            _mm512_mulhrs_epi16(_mm512_and_si512(a, splat(0x7FFF)), u));
}

// magnitude() of sixteen non-negative powers, step for step the AVX2 root.
[[gnu::always_inline]] inline Z magnitudes16(Z x) noexcept {
    using poly::kSqrtPoly;
    const Z top = _mm512_andnot_si512(_mm512_srli_epi32(x, 1), x);
    const Z e = _mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(top)), 23);
    const Z h = _mm512_srai_epi32(_mm512_sub_epi32(e, splat(117)), 1);
    const Z t0 =
        _mm512_srli_epi32(_mm512_sllv_epi32(x, _mm512_sub_epi32(splat(40), _mm512_add_epi32(h, h))), 1);
    const Z u = _mm512_min_epi32(_mm512_srli_epi32(_mm512_add_epi32(t0, splat(1 << 15)), 16), splat(32767));
    const Z c1 = splat(kSqrtPoly[1]);
    const Z tc1 = _mm512_add_epi32(_mm512_mullo_epi32(_mm512_srli_epi32(t0, 15), c1),
                                   _mm512_mulhrs_epi16(_mm512_and_si512(t0, splat(0x7FFF)), c1));
    const Z A = _mm512_add_epi32(splat(kSqrtPoly[0]), tc1);
    const Z C = _mm512_add_epi32(splat(kSqrtPoly[2]), _mm512_slli_epi32(q29x15_rnd(A, u), 2));
    const Z E = _mm512_add_epi32(splat(kSqrtPoly[3]), _mm512_slli_epi32(q29x15_rnd(C, u), 2));
    const Z r = _mm512_srli_epi32(
        _mm512_add_epi32(_mm512_srav_epi32(E, _mm512_sub_epi32(splat(33), h)), splat(1)), 1);
    return _mm512_min_epi32(r, splat(INT16_MAX));
}

// Running sums of sixteen lanes, wrapping, plus the carry of the lanes before.
[[gnu::always_inline]] inline Z running(Z v, Z carry) noexcept {
    const Z zero = _mm512_setzero_si512();
    v = _mm512_add_epi32(v, _mm512_alignr_epi32(v, zero, 15));
    v = _mm512_add_epi32(v, _mm512_alignr_epi32(v, zero, 14));
    v = _mm512_add_epi32(v, _mm512_alignr_epi32(v, zero, 12));
    v = _mm512_add_epi32(v, _mm512_alignr_epi32(v, zero, 8));
    return _mm512_add_epi32(v, carry);
}

[[gnu::always_inline]] inline Z last_lane(Z v) noexcept { return _mm512_permutexvar_epi32(splat(15), v); }

}  // namespace

namespace {

// The bands from the running sums of the shares, without a branch per run:
// the bins where the filter pair changes are compressed into a list of run
// edges first, then each run is summed from the running sums at its edges.
// False where a run is longer than 32 bins (never with the library's table).
bool runs16(const std::int32_t *lower, const std::int32_t *upper, std::int32_t *bands) noexcept {
    alignas(64) std::int32_t edge[kBins + 18];
    edge[0] = 1;  // the first run starts at bin 1
    int count = 1;
    const Z iota = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    for (int k = 0; k < kBins; k += 16) {
        const Z index = load_s16(aMelIndex + k);
        // Bin 0 is compared with itself; its change at bin 1 closes the
        // empty run [1, 1), which adds nothing.
        const Z before =
            k == 0 ? _mm512_permutexvar_epi32(
                         _mm512_setr_epi32(0, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14), index)
                   : load_s16(aMelIndex + k - 1);
        const __mmask16 changes = _mm512_cmpneq_epi32_mask(index, before);
        store(edge + count, _mm512_maskz_compress_epi32(changes, _mm512_add_epi32(iota, splat(k))));
        count += __builtin_popcount(changes);
    }
    edge[count] = kBins;
    std::int64_t below[kBands + 2] = {}, above[kBands + 2] = {};
    int longest = 0;
    for (int r = 0; r < count; ++r) {
        const int start = edge[r], end = edge[r + 1];
        const int j = aMelIndex[start];
        below[j + 1] +=
            static_cast<std::uint32_t>(lower[end - 1]) - static_cast<std::uint32_t>(lower[start - 1]);
        above[j + 2] +=
            static_cast<std::uint32_t>(upper[end - 1]) - static_cast<std::uint32_t>(upper[start - 1]);
        longest = std::max(longest, end - start);
    }
    if (longest > 32) return false;
    for (int i = 0; i < kBands; ++i)
        bands[i] = static_cast<std::int32_t>(std::min<std::int64_t>(below[i + 1] + above[i + 1], INT32_MAX));
    return true;
}

}  // namespace

// Blocks with a negative power take the scalar square root.
void magnitudes_avx512(const std::int32_t *power, std::int32_t *m) noexcept {
    // Two blocks a step: their independent chains interleave.
    for (int k = 0; k < kBins; k += 32) {
        const Z x0 = load(power + k), x1 = load(power + k + 16);
        if ((_mm512_movepi32_mask(x0) | _mm512_movepi32_mask(x1)) == 0) {
            const Z m0 = magnitudes16(x0), m1 = magnitudes16(x1);
            store(m + k, m0);
            store(m + k + 16, m1);
        } else {
            for (int i = k; i < k + 32; ++i) m[i] = magnitude(power[i]);
        }
    }
}

// Magnitudes, shares and their running sums in one pass; any negative power
// or share takes filter_bank_avx2 (never from the power stage).
void bands_avx512(const std::int32_t *power, std::int32_t *bands) noexcept {
    alignas(64) std::int32_t lower[kBins], upper[kBins];
    Z carry_lower = _mm512_setzero_si512(), carry_upper = _mm512_setzero_si512();
    Z signs = _mm512_setzero_si512();
    const auto shares = [&](int k, Z x, Z m) {
        const Z a = _mm512_srai_epi32(_mm512_madd_epi16(m, load_s16(aMelWeightL16Q15 + k)), kShareShift);
        const Z b = _mm512_sub_epi32(_mm512_slli_epi32(m, kMagnitudeQ12), a);
        signs = _mm512_or_si512(signs, _mm512_or_si512(x, _mm512_or_si512(a, b)));
        carry_lower = running(a, carry_lower);
        carry_upper = running(b, carry_upper);
        store(lower + k, carry_lower);
        store(upper + k, carry_upper);
        carry_lower = last_lane(carry_lower);
        carry_upper = last_lane(carry_upper);
    };
    // Two blocks a step, as magnitudes_avx512. Bin 0 is not cleared: every
    // run sum is the difference of two running sums from bin 0 on, so its
    // shares cancel.
    for (int k = 0; k < kBins; k += 32) {
        const Z x0 = load(power + k), x1 = load(power + k + 16);
        const Z m0 = magnitudes16(x0), m1 = magnitudes16(x1);
        shares(k, x0, m0);
        shares(k + 16, x1, m1);
    }
    if (_mm512_movepi32_mask(signs) != 0 || !runs16(lower, upper, bands)) filter_bank_avx2(power, bands);
}

namespace {

alignas(64) constexpr std::array<std::int32_t, 32> kIntegerParts = log_integer_parts();

// rnd(a b) for 0 < b < 2^15 and any a whose high part times b fits s32.
[[gnu::always_inline]] inline Z mul_rnd_pos(Z a, Z b) noexcept {
    const Z high = _mm512_mullo_epi32(_mm512_srai_epi32(a, 15), b);
    const Z low = _mm512_mullo_epi32(_mm512_and_si512(a, splat(0x7FFF)), b);
    return _mm512_add_epi32(high, _mm512_srai_epi32(_mm512_add_epi32(low, splat(1 << 14)), 15));
}

[[gnu::always_inline]] inline Z log16(Z x, Z table_low, Z table_high) noexcept {
    const Z top = _mm512_andnot_si512(_mm512_srli_epi32(x, 1), x);
    const Z k =
        _mm512_sub_epi32(_mm512_srli_epi32(_mm512_castps_si512(_mm512_cvtepi32_ps(top)), 23), splat(127));
    const Z n = _mm512_sub_epi32(splat(30), k);
    const Z t0 = _mm512_srli_epi32(_mm512_sllv_epi32(x, n), 1);
    const Z u = _mm512_srli_epi32(_mm512_add_epi32(t0, splat(1 << 15)), 16);
    const Z A = _mm512_add_epi32(splat(-627477998), mul_rnd_pos(t0, splat(6030)));
    const Z C = _mm512_add_epi32(splat(1728033536), _mm512_slli_epi32(mul_rnd_pos(A, u), 2));
    const Z E = _mm512_add_epi32(splat(-1199351058), _mm512_slli_epi32(mul_rnd_pos(C, u), 2));
    const Z F = _mm512_srai_epi32(_mm512_add_epi32(mul_rnd_pos(E, splat(kLn2Q14)), splat(1 << 16)), 17);
    const Z c =
        _mm512_min_epi32(_mm512_max_epi32(_mm512_sub_epi32(k, splat(7)), _mm512_setzero_si512()), splat(23));
    const Z I = _mm512_permutex2var_epi32(table_low, c, table_high);
    const __mmask16 counted = _mm512_cmpge_epi32_mask(x, splat(kLogFloor));  // x < 128: 0
    return _mm512_maskz_add_epi32(counted, F, I);
}

}  // namespace

void log_bands_avx512(std::int32_t *bands) noexcept {
    const Z low = load(kIntegerParts.data()), high = load(kIntegerParts.data() + 16);
    constexpr __mmask16 kRest = (1u << (kBands - 16)) - 1;
    const Z b0 = load(bands), b1 = _mm512_maskz_loadu_epi32(kRest, bands + 16);
    store(bands, log16(b0, low, high));
    _mm512_mask_storeu_epi32(bands + 16, kRest, log16(b1, low, high));
}

// 16-bit lanes wrap as wrap16 does. The quotient by 10 truncates towards
// zero: with 26215 = ceil(2^18 / 10), x 26215 / 2^18 = x / 10 + x e with
// 0 < e < 2^-18, |x e| < 0.1: for x >= 0 its floor is x / 10 truncated;
// for x < 0 it lies just below x / 10, so its floor is one below the
// truncated quotient, and adding 1 where x < 0 gives it (checked on all
// 65536 values).
void accumulate_avx512(const std::int16_t *s, std::int16_t *back2, std::int16_t *back1, std::int16_t *ahead1,
                       std::int16_t *ahead2, bool complete) noexcept {
    constexpr __mmask16 kRow = (1u << kCepstra) - 1;
    const __m256i v = _mm256_maskz_loadu_epi16(kRow, s);
    if (complete) {
        const __m256i b = _mm256_maskz_loadu_epi16(kRow, back2);
        const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(b, v), v);
        const __m256i q =
            _mm256_sub_epi16(_mm256_srai_epi16(_mm256_mulhi_epi16(sum, _mm256_set1_epi16(26215)), 2),
                             _mm256_srai_epi16(sum, 15));
        _mm256_mask_storeu_epi16(back2, kRow, q);
    }
    _mm256_mask_storeu_epi16(back1, kRow, _mm256_add_epi16(_mm256_maskz_loadu_epi16(kRow, back1), v));
    _mm256_mask_storeu_epi16(ahead1, kRow, _mm256_sub_epi16(_mm256_maskz_loadu_epi16(kRow, ahead1), v));
    _mm256_mask_storeu_epi16(ahead2, kRow, _mm256_sub_epi16(_mm256_sub_epi16(_mm256_setzero_si256(), v), v));
}

}  // namespace tamo::features

TAMO_AVX512_END

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

#endif
