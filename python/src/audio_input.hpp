// SPDX-License-Identifier: Apache-2.0
// Signals handed to the feature stream: NumPy samples brought to 16 kHz
// mono int16 by the audio component tamo-features uses.
#pragma once

#include <cstdint>
#include <vector>

#include "arrays.hpp"

namespace tamo_py {

using Signal = std::vector<std::int16_t>;

// samples at sample_rate, shape (n,) or (n, channels), int16 or float in
// [-1, 1], as the stream's 16 kHz mono int16 signal.
Signal to_stream_signal(py::handle samples, long long sample_rate);

// 16 kHz mono samples for FeatureStream.push: int16, or float in [-1, 1].
Signal stream_samples(py::handle samples, const char *name);

}  // namespace tamo_py
