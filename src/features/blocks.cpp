// SPDX-License-Identifier: Apache-2.0
// Many stream blocks in one call: the stream block by block, each vector
// copied out before the next block may overwrite its ring slot.
#include <cstddef>
#include <cstdint>

#include "features/stream.hpp"
#include "platform/copy.hpp"
#include "tamo/features.h"

extern "C" std::uint32_t FeatureExtraction_extract_feature_blocks(FeatureExtractionContext *context,
                                                                  const std::int16_t *samples,
                                                                  std::uint32_t blocks, std::int16_t *vectors,
                                                                  std::uint32_t *count) {
    if (context == nullptr || count == nullptr) return FEATURE_NULL_POINTER;
    if (blocks > 0 && (samples == nullptr || vectors == nullptr)) return FEATURE_NULL_POINTER;
    *count = 0;
    const auto shift = static_cast<std::size_t>(context->frameShift > 0 ? context->frameShift : 0);
    for (std::uint32_t b = 0; b < blocks; ++b) {
        std::int16_t *vector = nullptr;
        const std::uint32_t result = tamo::features::extract(*context, samples + shift * b, &vector);
        if (result == FEATURE_UNSUPPORTED_CONFIG) return result;
        if (result != FEATURE_OK) continue;
        // A vector means featureDimension >= 13: the stream checked it.
        const auto bytes = static_cast<std::size_t>(context->featureDimension) * sizeof(std::int16_t);
        tamo::platform::memscpy(vectors + static_cast<std::size_t>(context->featureDimension) * *count, bytes,
                                vector, bytes);
        ++*count;
    }
    return FEATURE_OK;
}
