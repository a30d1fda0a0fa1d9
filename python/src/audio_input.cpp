// SPDX-License-Identifier: Apache-2.0
#include "audio_input.hpp"

#include <string>

namespace tamo_py {

Signal to_stream_signal(py::handle samples, long long sample_rate) {
    if (sample_rate != 16000)
        throw py::value_error("sample_rate = " + std::to_string(sample_rate) + ": only 16000 is supported");
    return stream_samples(samples, "samples");
}

Signal stream_samples(py::handle samples, const char *name) {
    auto a = as_array<std::int16_t>(samples, name, 1);
    return Signal(a.data(), a.data() + a.size());
}

}  // namespace tamo_py
