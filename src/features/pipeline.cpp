// SPDX-License-Identifier: Apache-2.0
// The MFCC frame stages: pre-processing, power spectrum, mel filter bank on
// magnitudes, natural logarithm, DCT-II, lifter and c0.
#include <cstdint>

#include "features/features.hpp"
#include "features/frame_avx2.hpp"
#include "features/formats.hpp"
#include "features/frame_neon.hpp"
#include "features/pipeline.hpp"
#include "fixedpoint/fixedpoint.hpp"
#include "fixedpoint/ops.hpp"
#include "platform/dispatch.hpp"

namespace {

using tamo::ops::sat16;
using tamo::ops::sat32;
using namespace tamo::features;

}  // namespace

namespace tamo::features {

// Frame values (s16 samples x 8) in, the same scale out: |x| < 2^20.
void preprocess_scalar(std::int32_t *x, std::int32_t n, const std::int16_t *window) noexcept {
    if (n <= 0) return;
    const std::int32_t mean = fixedpoint::divide_int32(saturating_sum(x, n), n);
    for (std::int32_t i = 0; i < n; ++i) x[i] = mean_free(x[i], mean);
    // Downwards, so x[i - 1] is still the mean-free sample.
    for (std::int32_t i = n - 1; i >= 1; --i) x[i] = pre_emphasised(x[i], x[i - 1]);
    x[0] = first_sample(x[0]);
    for (std::int32_t i = 0; i < n; ++i) x[i] = windowed(x[i], window[i]);
}

// Unscaled bins in, |X|^2 / 2^16 out (sat32).
void power_spectrum_scalar(const c64 *spectrum, std::int32_t *power) noexcept {
    for (int k = 0; k < kBins; ++k) power[k] = features::power(spectrum[k]);
}

namespace {

// Bin k's magnitude m (s16) is split between the two filters whose triangles
// overlap there: weight w (Q15) to filter aMelIndex[k], 1 - w to the next;
// the band sums are Q12, sat32.
inline void add_bin(std::int32_t *bands, int k, std::int32_t m) noexcept {
    const int j = aMelIndex[k];
    const std::int32_t a = (std::int32_t{aMelWeightL16Q15[k]} * m) >> kShareShift;  // Q12
    if (j >= 0) bands[j] = tamo::ops::s32_add_s32_sat(bands[j], a);
    if (j <= kBands - 2)
        bands[j + 1] = sat32(std::int64_t{bands[j + 1]} + (tamo::ops::s32_shl_s32_sat(m, kMagnitudeQ12) - a));
}

}  // namespace

// Bins 1..256 of the magnitudes into the bands.
void accumulate_bands(const std::int32_t *magnitudes, std::int32_t *bands) noexcept {
    for (int j = 0; j < kBands; ++j) bands[j] = 0;
    for (int k = 1; k < kBins; ++k) add_bin(bands, k, magnitudes[k]);
}

void magnitudes_scalar(const std::int32_t *power, std::int32_t *magnitudes) noexcept {
    for (int k = 0; k < kBins; ++k) magnitudes[k] = magnitude(power[k]);
}

// Each magnitude goes into the bands as it is formed, so the bank needs no
// array of them on the stack.
void filter_bank_scalar(const std::int32_t *power, std::int32_t *bands) noexcept {
    for (int j = 0; j < kBands; ++j) bands[j] = 0;
    for (int k = 1; k < kBins; ++k) add_bin(bands, k, magnitude(power[k]));
}

// The stages' bodies per path.
using Preprocess = platform::Bodies<decltype(&preprocess_scalar), preprocess_scalar TAMO_ON_AVX2(preprocess_avx2)
                                        TAMO_ON_AVX512(preprocess_avx512)>;
using PowerSpectrum =
    platform::Bodies<decltype(&power_spectrum_scalar), power_spectrum_scalar TAMO_ON_AVX2(power_spectrum_avx2)
                                                           TAMO_ON_AVX512(power_spectrum_avx512)
                                                               TAMO_ON_NEON(power_spectrum_neon)>;
using FilterBank =
    platform::Bodies<decltype(&filter_bank_scalar),
                     filter_bank_scalar TAMO_ON_AVX2(bands_avx2) TAMO_ON_AVX512(bands_avx512) TAMO_ON_NEON(bands_neon)>;

void preprocess(Path path, std::int32_t *x, std::int32_t n, const std::int16_t *window) {
    Preprocess::call(path, x, n, window);
}

void power_spectrum(Path path, const c64 *spectrum, std::int32_t *power) { PowerSpectrum::call(path, spectrum, power); }

void filter_bank(Path path, const std::int32_t *power, std::int32_t *bands) { FilterBank::call(path, power, bands); }

// Q12 bands in, ln(band / 128) in Q11 out; bands up to 127 give 0.
void log_filter_bank(std::int32_t *bands) {
    for (int j = 0; j < kBands; ++j)
        bands[j] = bands[j] >= kLogFloor
                       ? fixedpoint::log_compute(bands[j], kLogInputFormat, kLogOutputFormat, kLn2Q14)
                       : 0;
}

// Q11 log bands in, c1..c12 in Q8 out; every term and sum sat16.
void dct(const std::int32_t *log_bands, std::int16_t *cepstrum) {
    for (int n = 0; n < kCoefficients; ++n) {
        const std::int16_t *row = aDctTableL16Q15 + n * kBands;
        std::int16_t acc = 0;
        for (int i = 0; i < kBands; ++i) {
            const std::int16_t term = sat16(sat32((std::int64_t{row[i]} * log_bands[i]) >> kDctShift));
            acc = sat16(std::int32_t{acc} + term);
        }
        cepstrum[n] = acc;
    }
}

// Q8 in, Q8 out (Q11 lifter), sat16.
void weight_cepstrum(std::int16_t *cepstrum) {
    for (int n = 0; n < kCoefficients; ++n)
        cepstrum[n] = sat16((std::int32_t{cepstrum[n]} * aCepsWindowL16Q11[n]) >> kLifterShift);
}

// Q11 log bands in, c0 in Q8 out: the Q6 sum wraps at 16 bits, the scaled
// result saturates.
std::int16_t c0(const std::int32_t *log_bands) {
    std::int16_t sum = 0;
    for (int i = 0; i < kBands; ++i)
        sum = tamo::ops::wrap16(std::int32_t{sum} + sat16(log_bands[i] >> kC0Shift));
    return sat16((std::int32_t{sum} * kC0ScaleQ13) >> kQ13);
}

}  // namespace tamo::features
