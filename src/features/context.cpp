// SPDX-License-Identifier: Apache-2.0
// Feature-extraction context: buffer sizes, the carving of the caller's
// block, and the start, restart and end of a stream.
#include <cstdint>

#include "features/features.hpp"

namespace {

// Divides one caller-supplied block into six consecutive work buffers and ties them to a context.
// The size queries and the pointer arithmetic both rely on kind_size, so the reported total and
// the offsets agree as long as the same config is used for each. A caller asks for the total,
// provides a block of that size, and calls init, which copies the settings, sets the pointers and
// starts the stream; reinit restarts it later on the same block. Nothing is allocated or freed
// here, so the block must outlive the context's use of it.
constexpr std::int32_t kKinds = 6;

// Byte size of a buffer kind 0..5. Sizes are multiples of 8, so every
// buffer of an 8-byte aligned block is 8-byte aligned too.
std::uint32_t kind_size(const FeatureExtractionConfig &config, std::int32_t kind) {
    // Frame samples take 2 bytes each, and adding 7 before masking rounds up to a multiple of 8: a
    // frameLength of 25 needs 50 bytes and gets 56.
    switch (kind) {
        case FEATURE_BUFFER_FRAME:
            return static_cast<std::uint32_t>((2 * std::int32_t{config.frameLength} + 7) & ~7);
        case FEATURE_BUFFER_FFT_AREA:
            return tamo::features::kFftAreaBytes;
        case FEATURE_BUFFER_SPECTRUM:
            return tamo::features::kSpectrumBytes;
        case FEATURE_BUFFER_POWER_SPECTRUM:
            return tamo::features::kPowerBytes;
        case FEATURE_BUFFER_FILTER_BANK:
            return tamo::features::kBandBytes;
        default:
            // Meant for kind 5, but any value outside 0 to 4 lands here, so callers must bound
            // kind first.
            return static_cast<std::uint32_t>(14 * tamo::features::feature_stride(config.featureDimension));
    }
}

}  // namespace

namespace tamo::features {

// size is written only on success, so after an error it keeps its old value. It must not be null.
std::uint32_t buffer_size(const FeatureExtractionConfig *config, std::uint32_t kind, std::uint32_t *size) {
    if (config == nullptr) return FEATURE_NULL_POINTER;
    // kind is unsigned, so a negative number passed by a caller arrives as a huge value and is
    // refused too.
    if (kind >= kKinds) return FEATURE_UNKNOWN_BUFFER_KIND;
    *size = kind_size(*config, static_cast<std::int32_t>(kind));
    return FEATURE_OK;
}

std::uint32_t total_buffer_size(const FeatureExtractionConfig *config, std::uint32_t *size) {
    if (config == nullptr) return FEATURE_NULL_POINTER;
    std::uint32_t total = 0;
    for (std::int32_t kind = 0; kind < kKinds; ++kind) total += kind_size(*config, kind);
    *size = total;
    return FEATURE_OK;
}

// A kind of 0 or less returns base before config is looked at. A kind of 6 is accepted and gives
// the address just past the last buffer, which is base plus the total size.
void *buffer_ptr(const FeatureExtractionConfig *config, void *base, std::int32_t kind) {
    if (kind <= 0) return base;
    if (config == nullptr || kind > kKinds) return nullptr;
    std::uintptr_t offset = 0;  // unsigned, so odd sizes of a bad config wrap instead of overflowing
    // Sums the sizes of all earlier buffers: kind 2 starts after the frame buffer and the FFT
    // area.
    for (std::int32_t k = 0; k < kind; ++k) offset += kind_size(*config, k);
    return static_cast<std::uint8_t *>(base) + offset;
}

// The block must hold at least total_buffer_size bytes for this same config; its length is not
// passed, so it cannot be checked here.
std::uint32_t init(FeatureExtractionContext *context, const FeatureExtractionConfig *config, void *base) {
    if (context == nullptr || config == nullptr || base == nullptr) return FEATURE_NULL_POINTER;
    context->frameLength = config->frameLength;
    context->frameShift = config->frameShift;
    context->featureDimension = config->featureDimension;
    context->window = config->window;
    context->deltaDeltaEnabled = config->deltaDeltaEnabled;
    context->energyThreshold = config->energyThreshold;
    // Derived from the same featureDimension that sizes the ring in kind_size, so the two must
    // change together.
    context->featureStride = feature_stride(config->featureDimension);
    context->frameBuffer = static_cast<std::int16_t *>(base);
    context->fftArea = buffer_ptr(config, base, FEATURE_BUFFER_FFT_AREA);
    context->spectrum = static_cast<c64 *>(buffer_ptr(config, base, FEATURE_BUFFER_SPECTRUM));
    context->powerSpectrum =
        static_cast<std::int32_t *>(buffer_ptr(config, base, FEATURE_BUFFER_POWER_SPECTRUM));
    context->filterBank = static_cast<std::int32_t *>(buffer_ptr(config, base, FEATURE_BUFFER_FILTER_BANK));
    context->featureRing = static_cast<std::int16_t *>(buffer_ptr(config, base, FEATURE_BUFFER_FEATURE_RING));
    // (fftArea + 2048) rounded down to a multiple of 2048: the FFT reads its
    // input in bit-reversed address order, which needs that alignment.
    auto *area = static_cast<std::uint8_t *>(context->fftArea);
    const std::uintptr_t address = reinterpret_cast<std::uintptr_t>(area);
    // The result lies 1 to 2048 bytes past the start, so the FFT area needs that slack. Address
    // 5000 moves to 6144, and 4096, though already aligned, also moves to 6144.
    const std::uintptr_t aligned = (address + kFftInputAlignment) & ~std::uintptr_t{kFftInputAlignment - 1};
    context->fftInput = reinterpret_cast<std::int32_t *>(area + (aligned - address));
    // Comes last, so that the restart sees a context whose settings and pointers are complete.
    restart(*context);
    return FEATURE_OK;
}

// Takes neither config nor block, so the context must have been through init before.
std::uint32_t reinit(FeatureExtractionContext *context) {
    if (context == nullptr) return FEATURE_NULL_POINTER;
    restart(*context);
    return FEATURE_OK;
}

// Only checks the pointer: there is nothing to release, and the context is left as it was.
std::uint32_t stop(FeatureExtractionContext *context) {
    return context == nullptr ? FEATURE_NULL_POINTER : FEATURE_OK;
}

// Ready only while frameCounter is exactly 1 and no onset is awaited; at 0, and again from 2 on,
// the answer is FEATURE_NOT_READY.
std::uint32_t first_cepstrum_ready(const FeatureExtractionContext *context) {
    if (context == nullptr) return FEATURE_NULL_POINTER;
    if (context->awaitingOnset != 0) return FEATURE_NOT_READY;
    return context->frameCounter == 1 ? FEATURE_OK : FEATURE_NOT_READY;
}

}  // namespace tamo::features
