// SPDX-License-Identifier: Apache-2.0
// The vector frame stages, written once (features/frame.inc) and compiled
// per lane width: the AVX2 forms (suffix _avx2, on any CPU with AVX2) and
// the AVX-512 forms (_avx512, only where fastest_path() is Path::avx512).
// Each is equal word for word to the scalar stage named beside it.
#pragma once

#include <array>
#include <cstdint>

#include "features/features.hpp"

namespace tamo::features {

// The run edges of the library's aMelIndex: entry 0 is bin 0, and run r
// (r = 0..22) covers bins kRunLast[r] + 1 .. kRunLast[r + 1], all of filter
// r - 1, whose shares w m go to band r - 1 and (1 - w) m to band r; no run
// is longer than 32 bins.
inline constexpr std::array<std::int32_t, 24> kRunLast = {
    0, 2, 5, 8, 12, 16, 20, 25, 31, 37, 44, 52, 61, 70, 81, 93, 106, 121, 138, 157, 178, 201, 227, 255};

#if TAMO_FEATURES_AVX2

// The stages of one width W:
//  frame_input_W     the FFT input from a frame of n <= 512 16-bit samples:
//                    each times 8, mean-free, pre-emphasised and windowed
//                    as preprocess gives them, zero up to 512
//  preprocess_W      preprocess_scalar on 32-bit frame values, in place
//  power_spectrum_W  power_spectrum_scalar
//  magnitudes_W      magnitudes_scalar of the 256 powers
//  bands_W           the 22 mel band energies as filter_bank_scalar gives
//                    them: the filter bank of the stream and of
//                    ostilLib_get_filter_bank
//  log_bands_W       in place on the 22 bands: ln(band / 128) in Q11, or 0
//                    for bands <= 128, as ostilLib_log_filter_bank
//  cepstrum_W        c1..c12 liftered and c0 from the 22 Q11 log energies,
//                    as dct, weight_cepstrum and c0; false, with nothing
//                    written, when a log energy lies outside +-36000
//                    (never one from the logarithm)
//  accumulate_W      the difference sums' step for one frame's 13 values s
//                    (stream.cpp's accumulate): back2 = (back2 + 2 s) / 10
//                    where `complete`, back1 += s, ahead1 -= s,
//                    ahead2 = -2 s, each wrapped to 16 bits; the five rows
//                    of 13 values are distinct
//  compute_frame_W   every stage above and the transform on the frame
//                    buffer into ring slot ringIndex, as compute_frame
#define TAMO_FRAME_STAGES(W)                                                                                  \
    void frame_input_##W(const std::int16_t *frame, std::int32_t n, const std::int16_t *window,            \
                         std::int32_t *x) noexcept;                                                           \
    void preprocess_##W(std::int32_t *x, std::int32_t n, const std::int16_t *window) noexcept;               \
    void power_spectrum_##W(const c64 *spectrum, std::int32_t *power) noexcept;                              \
    void magnitudes_##W(const std::int32_t *power, std::int32_t *magnitudes) noexcept;                       \
    void bands_##W(const std::int32_t *power, std::int32_t *bands) noexcept;                                 \
    void log_bands_##W(std::int32_t *bands) noexcept;                                                         \
    bool cepstrum_##W(const std::int32_t *log_bands, std::int16_t *cepstrum) noexcept;                       \
    void accumulate_##W(const std::int16_t *s, std::int16_t *back2, std::int16_t *back1, std::int16_t *ahead1, \
                        std::int16_t *ahead2, bool complete) noexcept;                                        \
    void compute_frame_##W(Path path, FeatureExtractionContext &context) noexcept;

TAMO_FRAME_STAGES(avx2)
TAMO_FRAME_STAGES(avx512)

#undef TAMO_FRAME_STAGES

#endif

}  // namespace tamo::features
