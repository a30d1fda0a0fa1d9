// SPDX-License-Identifier: Apache-2.0
// The MFCC frame stages: pre-processing, power spectrum, mel filter bank on
// magnitudes, natural logarithm, DCT-II, lifter and c0.
#include <cstdint>

#include "features/features.hpp"
#include "features/pipeline.hpp"
#include "fixedpoint/fixedpoint.hpp"
#include "fixedpoint/ops.hpp"

namespace {

using tamo::ops::sat16;
using tamo::ops::sat32;
using namespace tamo::features;

constexpr int kCoefficients = 12;
constexpr std::int32_t kC0ScaleQ13 = 9880;  // 4 sqrt(2/22): Q11 sum >> 5 back to Q8
constexpr std::int32_t kLogFloor = 128;     // ln(128 / 128) = 0
constexpr std::int16_t kLn2Q14 = 11356;

}  // namespace

namespace tamo::features {

void preprocess_scalar(std::int32_t *x, std::int32_t n, const std::int16_t *window) noexcept {
    if (n <= 0) return;
    const std::int32_t mean = fixedpoint::divide_int32(saturating_sum(x, n), n);
    for (std::int32_t i = 0; i < n; ++i) x[i] = mean_free(x[i], mean);
    // Downwards, so x[i - 1] is still the mean-free sample.
    for (std::int32_t i = n - 1; i >= 1; --i) x[i] = pre_emphasised(x[i], x[i - 1]);
    x[0] = first_sample(x[0]);
    for (std::int32_t i = 0; i < n; ++i) x[i] = windowed(x[i], window[i]);
}

void power_spectrum_scalar(const c64 *spectrum, std::int32_t *power) noexcept {
    for (int k = 0; k < kBins; ++k) power[k] = features::power(spectrum[k]);
}

// Each bin's magnitude is split between the two filters whose triangles
// overlap there: weight w to filter aMelIndex[k], 1 - w to the next, Q12.
void accumulate_bands(const std::int32_t *magnitudes, std::int32_t *bands) noexcept {
    for (int j = 0; j < kBands; ++j) bands[j] = 0;
    for (int k = 1; k < kBins; ++k) {
        const std::int32_t m = magnitudes[k];
        const int j = aMelIndex[k];
        const std::int32_t a = (std::int32_t{aMelWeightL16Q15[k]} * m) >> 3;
        if (j >= 0) bands[j] = sat32(std::int64_t{bands[j]} + a);
        if (j <= kBands - 2)
            bands[j + 1] = sat32(std::int64_t{bands[j + 1]} + (tamo::ops::s32_shl_s32_sat(m, 12) - a));
    }
}

void magnitudes_scalar(const std::int32_t *power, std::int32_t *magnitudes) noexcept {
    for (int k = 0; k < kBins; ++k) magnitudes[k] = magnitude(power[k]);
}

void filter_bank_scalar(const std::int32_t *power, std::int32_t *bands) noexcept {
    std::int32_t m[kBins];
    magnitudes_scalar(power, m);
    accumulate_bands(m, bands);
}

void preprocess([[maybe_unused]] Path path, std::int32_t *x, std::int32_t n, const std::int16_t *window) {
#if TAMO_FEATURES_AVX2
    if (path == Path::avx2) return preprocess_avx2(x, n, window);
#endif
    preprocess_scalar(x, n, window);
}

void power_spectrum([[maybe_unused]] Path path, const c64 *spectrum, std::int32_t *power) {
#if TAMO_FEATURES_AVX2
    if (path == Path::avx2) return power_spectrum_avx2(spectrum, power);
#endif
    power_spectrum_scalar(spectrum, power);
}

void filter_bank([[maybe_unused]] Path path, const std::int32_t *power, std::int32_t *bands) {
#if TAMO_FEATURES_AVX2
    if (path == Path::avx2) return filter_bank_avx2(power, bands);
#endif
    filter_bank_scalar(power, bands);
}

void log_filter_bank(std::int32_t *bands) {
    for (int j = 0; j < kBands; ++j)
        bands[j] = bands[j] >= kLogFloor ? fixedpoint::log_compute(bands[j], 24, 20, kLn2Q14) : 0;
}

void dct(const std::int32_t *log_bands, std::int16_t *cepstrum) {
    for (int n = 0; n < kCoefficients; ++n) {
        const std::int16_t *row = aDctTableL16Q15 + n * kBands;
        std::int16_t acc = 0;
        for (int i = 0; i < kBands; ++i) {
            const std::int16_t term = sat16(sat32((std::int64_t{row[i]} * log_bands[i]) >> 18));
            acc = sat16(std::int32_t{acc} + term);
        }
        cepstrum[n] = acc;
    }
}

void weight_cepstrum(std::int16_t *cepstrum) {
    for (int n = 0; n < kCoefficients; ++n)
        cepstrum[n] = sat16((std::int32_t{cepstrum[n]} * aCepsWindowL16Q11[n]) >> 11);
}

std::int16_t c0(const std::int32_t *log_bands) {
    std::int16_t sum = 0;  // wraps at 16 bits
    for (int i = 0; i < kBands; ++i) sum = tamo::ops::wrap16(std::int32_t{sum} + sat16(log_bands[i] >> 5));
    return sat16((std::int32_t{sum} * kC0ScaleQ13) >> 13);
}

}  // namespace tamo::features
