// SPDX-License-Identifier: Apache-2.0
// AVX2 and AVX-512 forms of the frame stages, each equal word for word to
// the scalar stages (frame_avx2.cpp and frame_avx512.cpp argue it), and the
// whole frame computed through them.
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
// Only on a CPU with AVX2.

// The FFT input from a frame of n <= 512 16-bit samples: each times 8,
// mean-free, pre-emphasised and windowed as preprocess gives them, zero up
// to 512.
void frame_input_avx2(const std::int16_t *frame, std::int32_t n, const std::int16_t *window,
                      std::int32_t *x) noexcept;

// The 22 mel band energies from the 256 powers, as filter_bank gives them.
void bands_avx2(const std::int32_t *power, std::int32_t *bands) noexcept;

// In place on the 22 bands: ln(band / 128) in Q11, or 0 for bands <= 128,
// as ostilLib_log_filter_bank gives it.
void log_bands_avx2(std::int32_t *bands) noexcept;

// c1..c12 liftered and c0 from the 22 Q11 log energies, as ostilLib_DCT,
// ostilLib_weight_cepstrum and ostilLib_get_c0 give them; false, with
// nothing written, when a log energy lies outside +-36000 (never one from
// the logarithm), where the caller runs the scalar stages.
bool cepstrum_avx2(const std::int32_t *log_bands, std::int16_t *cepstrum) noexcept;

// AVX-512 forms, only on a CPU where fastest_path() is Path::avx512; the
// same results as the AVX2 forms above and the scalar stages.
void frame_input_avx512(const std::int16_t *frame, std::int32_t n, const std::int16_t *window,
                        std::int32_t *x) noexcept;
void power_spectrum_avx512(const c64 *spectrum, std::int32_t *power) noexcept;
void magnitudes_avx512(const std::int32_t *power, std::int32_t *magnitudes) noexcept;
void bands_avx512(const std::int32_t *power, std::int32_t *bands) noexcept;
void log_bands_avx512(std::int32_t *bands) noexcept;

// The difference sums' step for one frame's 13 values s (stream.cpp's
// accumulate): back2 = (back2 + 2 s) / 10 where `complete`, back1 += s,
// ahead1 -= s, ahead2 = -2 s, each wrapped to 16 bits; the five rows of 13
// values are distinct. The AVX2 form runs on any CPU with AVX2.
void accumulate_avx2(const std::int16_t *s, std::int16_t *back2, std::int16_t *back1, std::int16_t *ahead1,
                     std::int16_t *ahead2, bool complete) noexcept;
void accumulate_avx512(const std::int16_t *s, std::int16_t *back2, std::int16_t *back1, std::int16_t *ahead1,
                       std::int16_t *ahead2, bool complete) noexcept;

// The frame stages on the frame buffer into ring slot ringIndex, every
// stage on its vector path (includes(path, Path::avx2); the AVX-512 forms on
// Path::avx512), as compute_frame gives them.
void compute_frame_avx2(Path path, FeatureExtractionContext &context) noexcept;
#endif

}  // namespace tamo::features
