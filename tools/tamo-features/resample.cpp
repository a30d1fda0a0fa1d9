// SPDX-License-Identifier: Apache-2.0
#include "resample.hpp"

#include <soxr.h>

#include <string>

#include "audio.hpp"
#include "matrix.hpp"

namespace tamo_features {

// Converts a whole buffer in one libsoxr call, on one thread, into an output sized beforehand from
// the rate ratio; rate must be positive.
std::vector<float> resample_to_16k(std::span<const float> in, int rate) {
    const double ratio = static_cast<double>(kSampleRate) / rate;
    // The expected length plus a little room for rounding: 44100 samples at 44100 Hz reserve
    // 16016.
    std::vector<float> out(static_cast<std::size_t>(static_cast<double>(in.size()) * ratio) + 16);
    const soxr_io_spec_t io = soxr_io_spec(SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_HQ, 0);
    const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);  // the batch runs its own workers
    std::size_t used = 0;
    std::size_t made = 0;
    const soxr_error_t err = soxr_oneshot(rate, kSampleRate, 1, in.data(), in.size(), &used, out.data(),
                                          out.size(), &made, &io, &quality, &runtime);
    if (err) throw InputError(std::string("cannot resample from ") + std::to_string(rate) + " Hz: " + err);
    // Drops the unused tail, so the caller sees just the samples produced.
    out.resize(made);
    return out;
}

}  // namespace tamo_features
