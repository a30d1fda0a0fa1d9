// SPDX-License-Identifier: Apache-2.0
// NEON forms of the frame stages (Path::neon), each equal word for word to
// the scalar stages (frame_neon.cpp argues it).
#pragma once

#include <cstdint>

#include "features/features.hpp"

namespace tamo::features {

#if TAMO_NEON
// The FFT input from a frame of n <= 512 16-bit samples: each times 8,
// mean-free, pre-emphasised and windowed as preprocess gives them, zero up
// to 512.
void frame_input_neon(const std::int16_t *frame, std::int32_t n, const std::int16_t *window,
                      std::int32_t *x) noexcept;

// The 257 powers of the spectrum, as power_spectrum gives them.
void power_spectrum_neon(const c64 *spectrum, std::int32_t *power) noexcept;

// magnitude() of the 256 powers.
void magnitudes_neon(const std::int32_t *power, std::int32_t *magnitudes) noexcept;

// The 22 mel band energies from the 256 powers, as filter_bank gives them.
void bands_neon(const std::int32_t *power, std::int32_t *bands) noexcept;

// In place on the 22 bands: ln(band / 128) in Q11, or 0 for bands below
// 128, as log_filter_bank gives it.
void log_bands_neon(std::int32_t *bands) noexcept;

// c1..c12 liftered and c0 from the 22 Q11 log energies, as dct,
// weight_cepstrum and c0 give them; false, with nothing written, when a log
// energy lies outside +-36000 (never one from the logarithm), where the
// caller runs the scalar stages.
bool cepstrum_neon(const std::int32_t *log_bands, std::int16_t *cepstrum) noexcept;

// The frame stages on the frame buffer into ring slot ringIndex, every
// stage on its NEON body, as compute_frame gives them.
void compute_frame_neon(Path path, FeatureExtractionContext &context) noexcept;
#endif

}  // namespace tamo::features
