// SPDX-License-Identifier: Apache-2.0
// Many stream blocks in one call: the stream block by block on one path,
// each vector copied out before the next block may overwrite its ring slot.
#include <cstddef>
#include <cstdint>

#include "features/features.hpp"
#include "platform/copy.hpp"

namespace tamo::features {

uint32_t extract_feature_blocks(Path path, FeatureExtractionContext *context, const int16_t *samples,
                                uint32_t blocks, int16_t *vectors, uint32_t *count) {
    if (context == nullptr || count == nullptr) return FEATURE_NULL_POINTER;
    if (blocks > 0 && (samples == nullptr || vectors == nullptr)) return FEATURE_NULL_POINTER;
    *count = 0;
    const auto shift = static_cast<std::size_t>(context->frameShift > 0 ? context->frameShift : 0);
    for (uint32_t b = 0; b < blocks; ++b) {
        int16_t *vector = nullptr;
        const uint32_t result = extract_feature(path, context, samples + shift * b, &vector);
        if (result == FEATURE_UNSUPPORTED_CONFIG) return result;
        if (result != FEATURE_OK) continue;
        // A vector means featureDimension >= 13: the stream checked it.
        const auto width = static_cast<std::size_t>(context->featureDimension);
        platform::memscpy(vectors + width * *count, width * sizeof(int16_t), vector, width * sizeof(int16_t));
        ++*count;
    }
    return FEATURE_OK;
}

}  // namespace tamo::features
