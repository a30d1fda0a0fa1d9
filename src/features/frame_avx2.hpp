// SPDX-License-Identifier: Apache-2.0
// AVX2 forms of the frame stages after the filter bank, each equal word for
// word to the scalar stages (frame_avx2.cpp argues it), and the whole frame
// computed through them.
#pragma once

#include <cstdint>

#include "features/features.hpp"

namespace tamo::features {

#if TAMO_FEATURES_AVX2
// Only on a CPU with AVX2.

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

// The frame stages on the frame buffer into ring slot ringIndex, every
// stage on its vector path (path >= Path::avx2), as compute_frame gives
// them.
void compute_frame_avx2(Path path, FeatureExtractionContext &context) noexcept;
#endif

}  // namespace tamo::features
