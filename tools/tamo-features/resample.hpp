// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <span>
#include <vector>

namespace tamo_features {

// Mono float samples at RATE Hz resampled to 16 kHz with libsoxr (high
// quality, linear phase, delay compensated). Throws InputError on failure.
std::vector<float> resample_to_16k(std::span<const float> in, int rate);

}  // namespace tamo_features
