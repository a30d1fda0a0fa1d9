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
#endif

}  // namespace tamo::features
