// SPDX-License-Identifier: Apache-2.0
// Arbitrary configurations and audio through the feature stream: every
// write stays inside the work block of FeatureExtraction_getTotalBufferSize
// bytes (negative sizes carve buffers outside it: such configurations must
// be refused), and only the documented result codes come back.
//
// Input: frameShift, frameLength, featureDimension (s16 each), the
// delta-delta flag, the entry point, the energy threshold (s32), then
// samples. The caller's own obligations are met: a window of max(L, 3S - 1)
// coefficients and S samples per call.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tamo/features.h"

namespace {

template <typename T>
T take(const std::uint8_t *&data, std::size_t &size) {
    T value{};
    const std::size_t n = size < sizeof(T) ? size : sizeof(T);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    FeatureExtractionConfig config{};
    config.frameShift = take<std::int16_t>(data, size);
    config.frameLength = take<std::int16_t>(data, size);
    config.featureDimension = take<std::int16_t>(data, size);
    config.deltaDeltaEnabled = take<std::uint8_t>(data, size);
    const std::uint8_t entry = take<std::uint8_t>(data, size) % 3;
    config.energyThreshold = take<std::int32_t>(data, size);

    // Keep the work small: frames and shifts of a few thousand samples.
    if (config.frameShift > 2048 || config.frameLength > 2048 || config.featureDimension > 512) return 0;
    const std::size_t shift = config.frameShift > 0 ? static_cast<std::size_t>(config.frameShift) : 0;
    const std::size_t length = config.frameLength > 0 ? static_cast<std::size_t>(config.frameLength) : 0;
    std::vector<std::int16_t> window(3 * shift + length + 1, 8192);
    config.window = window.data();

    std::uint32_t total = 0;
    if (FeatureExtraction_getTotalBufferSize(&config, &total) != 0) std::abort();
    if (total > (1u << 20)) return 0;
    // An exact-size, 8-byte aligned block, so any write past it is reported.
    // A bad configuration can size it at 0 bytes; keep one word so that the
    // base address is never null and the stream is still exercised.
    std::vector<std::uint64_t> storage(total == 0 ? 1 : (total + 7) / 8);
    void *block = storage.data();
    FeatureExtractionContext context;
    if (FeatureExtraction_init(&context, &config, block) != 0) std::abort();

    std::vector<std::int16_t> samples(shift + 1);
    for (int call = 0; call < 12 && size > 0; ++call) {
        for (std::int16_t &s : samples) s = take<std::int16_t>(data, size);
        std::int16_t *vector = nullptr;
        std::uint32_t rc;
        if (entry == 0)
            rc = FeatureExtraction_extract_feature(&context, samples.data(), &vector);
        else if (entry == 1)
            rc = FeatureExtraction_extract_feature_mfcc_only(&context, samples.data(), &vector);
        else
            rc = FeatureExtraction_extract_feature_with_delta_delta(&context, samples.data(), &vector);
        if (rc != 0 && rc != 2 && rc != 5) std::abort();
        if (rc == 0 && vector == nullptr) std::abort();
    }
    return 0;
}
