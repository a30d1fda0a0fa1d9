// The MFCC frame stages: pre-processing, power spectrum, mel filter bank on
// magnitudes, natural logarithm, DCT-II, lifter and c0.
#include <cstdint>

#include "fixedpoint/ops.hpp"
#include "tamo/features.h"

namespace {

using tamo::ops::sat16;
using tamo::ops::sat32;

constexpr int kBins = 256;
constexpr int kBands = 22;
constexpr int kCoefficients = 12;
constexpr std::int32_t kPreEmphasisQ13 = 7946;        // 0.97
constexpr std::int32_t kFirstSampleQ13 = 8192 - 7946;  // x[0] pre-emphasised against itself
constexpr std::int32_t kC0ScaleQ13 = 9880;             // 4 sqrt(2/22): Q11 sum >> 5 back to Q8
constexpr std::int32_t kLogFloor = 128;                // ln(128 / 128) = 0
constexpr std::int16_t kLn2Q14 = 11356;

}  // namespace


extern "C" void ostilLib_get_power_spectrum(const c64 *spectrum, std::int32_t *power) {
    for (int k = 0; k < kBins; ++k) {
        const auto re = static_cast<std::int32_t>(spectrum[k]) >> 8;
        const auto im = static_cast<std::int32_t>(spectrum[k] >> 32) >> 8;
        power[k] = sat32(std::int64_t{re} * re + std::int64_t{im} * im);
    }
}



extern "C" void ostilLib_DCT(const std::int32_t *log_bands, std::int16_t *cepstrum) {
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

extern "C" void ostilLib_weight_cepstrum(std::int16_t *cepstrum) {
    for (int n = 0; n < kCoefficients; ++n)
        cepstrum[n] = sat16((std::int32_t{cepstrum[n]} * aCepsWindowL16Q11[n]) >> 11);
}

extern "C" std::int16_t ostilLib_get_c0(const std::int32_t *log_bands) {
    std::uint16_t sum = 0;  // wraps at 16 bits
    for (int i = 0; i < kBands; ++i) sum = static_cast<std::uint16_t>(sum + static_cast<std::uint16_t>(sat16(log_bands[i] >> 5)));
    return sat16((std::int32_t{static_cast<std::int16_t>(sum)} * kC0ScaleQ13) >> 13);
}
