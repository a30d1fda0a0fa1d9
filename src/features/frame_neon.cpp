// SPDX-License-Identifier: Apache-2.0
// NEON forms of the frame stages, four s32 lanes a vector.
//
// The FFT input in one pass from the 16-bit frame. Its values are s16 x 8,
// so with n <= 512 their sum stays below 2^27 and the mean below 2^18 in
// magnitude, the mean-free values below 2^19, the pre-emphasised ones below
// 2^20 and the windowed ones (Q13 coefficients of s16) below 2^22: no step
// of preprocess_scalar reaches a clamp, and the plain formulas give its
// words. The pre-emphasis (p 7946) >> 13 would need 33 bits; as
// 7946 = 8192 - 246 it is exactly p + ((p (-246)) >> 13) (the floor of
// p - p 246 / 2^13), whose product stays below 2^28. The window's product
// needs 36 bits: 64-bit products narrowed by the shift (a floor, as >> is).
//
// The magnitudes and bands take the steps of the AVX2 forms
// (features/frame.inc argues their ranges) with two NEON
// forms: the top bit of a power from its leading-zero count, and each
// rounded product rnd(a c) = (a c + 2^14) >> 15 as the rounding doubling
// high half of a and c 2^16, exact for every s32 a and s16 c but the pair
// (INT32_MIN, -32768), which no step meets.
//
// The power of a bin: both squares of the parts >> 8 exact in 64 bits, and
// their sum's saturating narrowing is sat32.
//
// The logarithm takes log_bands_avx2's steps (features/frame.inc) with the
// same two NEON forms; the integer part by the band's top bit is read from
// the table of the scalar formula by byte lookups.
//
// The cepstrum under cepstrum_avx2's bound (features/frame.inc argues it):
// with |log| <= 36000 no DCT term nor partial sum saturates at 16 bits, so
// each row's terms (row log) >> 18 add in any order; c0's Q6 sum does not
// wrap. The lifter and c0's scaling are the scalar formulas on the sums.
#include "features/frame_neon.hpp"

#include "features/frame_avx2.hpp"

#include "features/formats.hpp"
#include "features/pipeline.hpp"
#include "fft/fft.hpp"
#include "fixedpoint/fixedpoint.hpp"
#include "fixedpoint/ops.hpp"
#include "fixedpoint/polynomial.hpp"
#include "platform/neon.hpp"

#if TAMO_NEON

#include <array>

#include "platform/copy.hpp"

namespace tamo::features {

static_assert(kFrameGain == 8 && kQ13 == 13 && kPreEmphasisQ13 + kFirstSampleQ13 == 8192,
              "the shifts below are those of a gain of 8 and Q13 coefficients summing to one");

void frame_input_neon(const std::int16_t *frame, std::int32_t n, const std::int16_t *window,
                      std::int32_t *x) noexcept {
    std::int32_t sum = 0;
    std::int32_t i = 0;
    int32x4_t sums = vdupq_n_s32(0);
    for (; i + 8 <= n; i += 8) sums = vpadalq_s16(sums, vld1q_s16(frame + i));
    sum = vaddvq_s32(sums);
    for (; i < n; ++i) sum += frame[i];
    const std::int32_t mean = n > 0 ? fixedpoint::divide_int32(sum * kFrameGain, n) : 0;

    frame_input_tail(frame, 0, n < 1 ? n : 1, mean, window, x);
    const int32x4_t means = vdupq_n_s32(mean);
    for (i = 1; i + 4 <= n; i += 4) {
        const int32x4_t current = vsubq_s32(vshll_n_s16(vld1_s16(frame + i), 3), means);
        const int32x4_t previous = vsubq_s32(vshll_n_s16(vld1_s16(frame + i - 1), 3), means);
        const int32x4_t emphasis = vsraq_n_s32(previous, vmulq_n_s32(previous, -kFirstSampleQ13), kQ13);
        const int32x4_t e = vsubq_s32(current, emphasis);
        const int32x4_t w = vmovl_s16(vld1_s16(window + i));
        const int64x2_t low = vmull_s32(vget_low_s32(e), vget_low_s32(w));
        const int64x2_t high = vmull_high_s32(e, w);
        vst1q_s32(x + i, vshrn_high_n_s64(vshrn_n_s64(low, kQ13), high, kQ13));
    }
    if (i < n) frame_input_tail(frame, i, n, mean, window, x);
    const std::int32_t used = n > 0 ? n : 0;
    platform::memset(x + used, 0, static_cast<std::size_t>(kFftLength - used) * sizeof(std::int32_t));
}

namespace {

using V = int32x4_t;

// magnitude() of four non-negative powers x, poly::sqrt_compute(x, 41, 36):
// with k = 31 - clz(x) the top bit, h = (k + 10) >> 1; t0 = x << (39 - 2h)
// (a right shift by one at k = 30); u = min((t0 + 2^15) >>> 16, 32767);
// A = c0 + rnd(t0 c1), C = c2 + 4 rnd(A u), E = c3 + 4 rnd(C u); the
// result ((E >> (33 - h)) + 1) >> 1 clamped to 32767. For x = 0, h = 4 and
// t0 = u = 0, so E = c3 < 2^29 and the result is (0 + 1) >> 1 = 0.
[[gnu::always_inline]] inline V magnitudes4(V x) noexcept {
    static_assert(kSqrtInputFormat == 41 && kSqrtOutputFormat == 36,
                  "the shifts below are those of (41, 36)");
    using poly::kSqrtPoly;
    const V h = vshrq_n_s32(vsubq_s32(vdupq_n_s32(41), vclzq_s32(x)), 1);
    const V t0 = vreinterpretq_s32_u32(
        vshlq_u32(vreinterpretq_u32_s32(x), vsubq_s32(vdupq_n_s32(39), vaddq_s32(h, h))));
    const V u = vminq_s32(
        vreinterpretq_s32_u32(vshrq_n_u32(vaddq_u32(vreinterpretq_u32_s32(t0), vdupq_n_u32(1u << 15)), 16)),
        vdupq_n_s32(INT16_MAX));
    const V u_hi = vshlq_n_s32(u, 16);
    const V A =
        vaddq_s32(vdupq_n_s32(kSqrtPoly[0]), neon::q31x15_rnd_hi(t0, vdupq_n_s32(kSqrtPoly[1] * 65536)));
    const V C = vaddq_s32(vdupq_n_s32(kSqrtPoly[2]), vshlq_n_s32(neon::q31x15_rnd_hi(A, u_hi), 2));
    const V E = vaddq_s32(vdupq_n_s32(kSqrtPoly[3]), vshlq_n_s32(neon::q31x15_rnd_hi(C, u_hi), 2));
    const V r = vreinterpretq_s32_u32(vshrq_n_u32(
        vreinterpretq_u32_s32(vaddq_s32(vshlq_s32(E, vsubq_s32(h, vdupq_n_s32(33))), vdupq_n_s32(1))), 1));
    return vminq_s32(r, vdupq_n_s32(INT16_MAX));
}

// Running sums of four lanes, wrapping, after carry (the running sum
// before them in every lane).
[[gnu::always_inline]] inline V running4(V v, V carry) noexcept {
    const V zero = vdupq_n_s32(0);
    v = vaddq_s32(v, vextq_s32(zero, v, 3));
    v = vaddq_s32(v, vextq_s32(zero, v, 2));
    return vaddq_s32(v, carry);
}

// a - b modulo 2^32 clamped to INT32_MAX, unsigned.
[[gnu::always_inline]] inline uint32x4_t clamped_difference(V a, V b) noexcept {
    return vminq_u32(vreinterpretq_u32_s32(vsubq_s32(a, b)), vdupq_n_u32(INT32_MAX));
}

}  // namespace

void power_spectrum_neon(const c64 *spectrum, std::int32_t *power) noexcept {
    static_assert(kPowerShift == 8 && kBins % 4 == 0);
    const auto *words = reinterpret_cast<const std::int32_t *>(spectrum);
    for (int k = 0; k < kBins; k += 4) {
        const int32x4x2_t x = vld2q_s32(words + 2 * k);
        const V re = vshrq_n_s32(x.val[0], kPowerShift), im = vshrq_n_s32(x.val[1], kPowerShift);
        const int64x2_t low =
            vmlal_s32(vmull_s32(vget_low_s32(re), vget_low_s32(re)), vget_low_s32(im), vget_low_s32(im));
        const int64x2_t high = vmlal_high_s32(vmull_high_s32(re, re), im, im);
        vst1q_s32(power + k, vqmovn_high_s64(vqmovn_s64(low), high));
    }
}

// A block with a negative power takes the scalar roots.
void magnitudes_neon(const std::int32_t *power, std::int32_t *m) noexcept {
    for (int k = 0; k < kBins; k += 4) {
        const V x = vld1q_s32(power + k);
        if (vminvq_s32(x) >= 0) {
            vst1q_s32(m + k, magnitudes4(x));
        } else {
            for (int i = k; i < k + 4; ++i) m[i] = magnitude(power[i]);
        }
    }
}

// bands_avx2's earlier algorithm (features/frame.inc has the one of both
// x86 widths): the shares w m and (1 - w) m of
// every bin, their running sums from bin 0, each run of bins sharing a
// filter pair summed as the difference of the running sums at its edges
// (exact modulo 2^32, a run's sum being below 2^32), a band the clamp of
// its lower and upper run. A negative power or share takes the scalar
// filter bank.
void bands_neon(const std::int32_t *power, std::int32_t *bands) noexcept {
    static_assert(kRunLast.front() == 0 && kRunLast[kBands + 1] == kBins - 1);
    std::int32_t lower[kBins], upper[kBins];
    V signs = vdupq_n_s32(0), carry_lower = signs, carry_upper = signs;
    for (int k = 0; k < kBins; k += 4) {
        const V p = vld1q_s32(power + k);
        const V m = magnitudes4(p);
        const V a = vshrq_n_s32(vmulq_s32(m, vmovl_s16(vld1_s16(aMelWeightL16Q15 + k))), kShareShift);
        const V b = vsubq_s32(vshlq_n_s32(m, kMagnitudeQ12), a);
        signs = vorrq_s32(signs, vorrq_s32(p, vorrq_s32(a, b)));
        const V l = running4(a, carry_lower), u = running4(b, carry_upper);
        vst1q_s32(lower + k, l);
        vst1q_s32(upper + k, u);
        carry_lower = vdupq_laneq_s32(l, 3);
        carry_upper = vdupq_laneq_s32(u, 3);
    }
    if (vminvq_s32(signs) < 0) return filter_bank_scalar(power, bands);
    std::int32_t l[kRunLast.size()], u[kRunLast.size()];
    for (std::size_t r = 0; r < kRunLast.size(); ++r) l[r] = lower[kRunLast[r]], u[r] = upper[kRunLast[r]];
    // Bands i .. i + 3: run i + 1's lower shares plus run i's upper ones;
    // bands 18..21 last, 18 and 19 twice (the same words).
    for (int i : {0, 4, 8, 12, 16, 18}) {
        const uint32x4_t dl = clamped_difference(vld1q_s32(l + i + 2), vld1q_s32(l + i + 1));
        const uint32x4_t du = clamped_difference(vld1q_s32(u + i + 1), vld1q_s32(u + i));
        vst1q_s32(bands + i, vreinterpretq_s32_u32(vminq_u32(vaddq_u32(dl, du), vdupq_n_u32(INT32_MAX))));
    }
}

namespace {

// The integer part by c = k - 7 (pipeline.hpp), entries 0..23 as bytes.
constexpr std::array<std::int32_t, 32> kIntegerParts = log_integer_parts();

struct PartTable {
    uint8x16x4_t low;   // entries 0..15
    uint8x16x2_t high;  // entries 16..23
};

// log_compute(x, 24, 20, ln 2 in Q14) of four bands, 0 below 128: with k
// = 31 - clz(x) the top bit, t0 = x << (29 - k) (a right shift by one at
// k = 30), u = (t0 + 2^15) >>> 16, A = -627477998 + rnd(t0 6030),
// C = 1728033536 + 4 rnd(A u), E = -1199351058 + 4 rnd(C u) (wrapping, as
// the scalar Horner steps), F = (rnd(E ln2) + 2^16) >> 17, plus the
// integer part of c = k - 7.
[[gnu::always_inline]] inline V log4(V x, const PartTable &parts) noexcept {
    const V clz = vclzq_s32(x);
    const V k = vsubq_s32(vdupq_n_s32(31), clz);
    const V t0 = vreinterpretq_s32_u32(vshlq_u32(vreinterpretq_u32_s32(x), vsubq_s32(clz, vdupq_n_s32(2))));
    const V u_hi = vshlq_n_s32(
        vreinterpretq_s32_u32(vshrq_n_u32(vaddq_u32(vreinterpretq_u32_s32(t0), vdupq_n_u32(1u << 15)), 16)),
        16);
    const V A = vaddq_s32(vdupq_n_s32(-627477998), neon::q31x15_rnd_hi(t0, vdupq_n_s32(6030 << 16)));
    const V C = vaddq_s32(vdupq_n_s32(1728033536), vshlq_n_s32(neon::q31x15_rnd_hi(A, u_hi), 2));
    const V E = vaddq_s32(vdupq_n_s32(-1199351058), vshlq_n_s32(neon::q31x15_rnd_hi(C, u_hi), 2));
    const V F = vshrq_n_s32(
        vaddq_s32(neon::q31x15_rnd_hi(E, vdupq_n_s32(kLn2Q14 * 65536)), vdupq_n_s32(1 << 16)), 17);
    // Bytes 4c .. 4c + 3 of the table; c >= 16 is out of the first lookup's
    // range (zero there) and inside the second's after 64 is taken off.
    const V c = vminq_s32(vmaxq_s32(vsubq_s32(k, vdupq_n_s32(7)), vdupq_n_s32(0)), vdupq_n_s32(23));
    const uint8x16_t bytes = vreinterpretq_u8_s32(vmlaq_n_s32(vdupq_n_s32(0x03020100), c, 0x04040404));
    const uint8x16_t I =
        vqtbx2q_u8(vqtbl4q_u8(parts.low, bytes), parts.high, vsubq_u8(bytes, vdupq_n_u8(64)));
    const uint32x4_t floor = vcltq_s32(x, vdupq_n_s32(kLogFloor));  // x < 128: 0
    return vbicq_s32(vaddq_s32(F, vreinterpretq_s32_u8(I)), vreinterpretq_s32_u32(floor));
}

}  // namespace

// Bands 0..3, .., 16..19 and 18..21, all read before any is written (18
// and 19 twice, the same words).
void log_bands_neon(std::int32_t *bands) noexcept {
    static_assert(kLogInputFormat == 24 && kLogOutputFormat == 20 && kLn2Q14 == 11356);
    const auto *table = reinterpret_cast<const std::uint8_t *>(kIntegerParts.data());
    const PartTable parts{
        {{vld1q_u8(table), vld1q_u8(table + 16), vld1q_u8(table + 32), vld1q_u8(table + 48)}},
        {{vld1q_u8(table + 64), vld1q_u8(table + 80)}}};
    constexpr int at[6] = {0, 4, 8, 12, 16, 18};
    V l[6];
    for (int i = 0; i < 6; ++i) l[i] = log4(vld1q_s32(bands + at[i]), parts);
    for (int i = 0; i < 6; ++i) vst1q_s32(bands + at[i], l[i]);
}

bool cepstrum_neon(const std::int32_t *log_bands, std::int16_t *cepstrum) noexcept {
    static_assert(kBands == 22 && kCoefficients == 12 && kDctShift == 18);
    // Bands 0..3, 4..7, .., 16..19 and 18..21 with 18 and 19 cleared, so
    // that every row is read inside the table.
    const V zero = vdupq_n_s32(0);
    const V l[6] = {
        vld1q_s32(log_bands),      vld1q_s32(log_bands + 4),
        vld1q_s32(log_bands + 8),  vld1q_s32(log_bands + 12),
        vld1q_s32(log_bands + 16), vcombine_s32(vdup_n_s32(0), vget_high_s32(vld1q_s32(log_bands + 18)))};
    uint32x4_t outside = vdupq_n_u32(0);
    for (const V &v : l)
        outside = vorrq_u32(outside, vcgtq_u32(vreinterpretq_u32_s32(vabsq_s32(v)), vdupq_n_u32(36000)));
    if (vmaxvq_u32(outside) != 0) return false;
    V c0_terms = zero;
    for (const V &v : l) c0_terms = vsraq_n_s32(c0_terms, v, kC0Shift);
    for (int n = 0; n < kCoefficients; ++n) {
        const std::int16_t *row = aDctTableL16Q15 + n * kBands;
        V terms = zero;
        for (int j = 0; j < 5; ++j)
            terms = vsraq_n_s32(terms, vmulq_s32(vmovl_s16(vld1_s16(row + 4 * j)), l[j]), kDctShift);
        terms = vsraq_n_s32(terms, vmulq_s32(vmovl_s16(vld1_s16(row + 18)), l[5]), kDctShift);
        const std::int32_t sum = vaddvq_s32(terms);
        cepstrum[n] = ops::sat16((sum * aCepsWindowL16Q11[n]) >> kLifterShift);
    }
    cepstrum[kCoefficients] = ops::sat16((vaddvq_s32(c0_terms) * kC0ScaleQ13) >> kQ13);
    return true;
}

void compute_frame_neon(Path path, FeatureExtractionContext &context) noexcept {
    std::int32_t *input = context.fftInput;
    frame_input_neon(context.frameBuffer, context.frameLength, context.window, input);
    fft::realft(path, input, context.spectrum);
    power_spectrum_neon(context.spectrum, context.powerSpectrum);
    bands_neon(context.powerSpectrum, context.filterBank);
    log_bands_neon(context.filterBank);
    std::int16_t *cepstrum = context.featureRing + context.ringIndex * context.featureStride;
    if (!cepstrum_neon(context.filterBank, cepstrum)) {
        dct(context.filterBank, cepstrum);
        weight_cepstrum(cepstrum);
        cepstrum[12] = c0(context.filterBank);
    }
}

}  // namespace tamo::features

#endif  // TAMO_NEON
