// SPDX-License-Identifier: Apache-2.0
// Internal operations of the feature stream, shared by the context and
// stream sources and open to the tests.
#pragma once

#include <cstdint>

#include "tamo/features.h"

namespace tamo::features {

constexpr int kRingSlots = 7;
constexpr int kCepstra = 13;  // c1..c12, c0
constexpr int kDeltaColumn = 13;
constexpr int kDeltaDeltaColumn = 26;
constexpr int kVectorLength = 39;
constexpr int kFftLength = 512;

// Ring slot spacing: the dimension rounded up to a multiple of 4 (16-bit).
constexpr std::int16_t feature_stride(std::int16_t dimension) {
    return static_cast<std::int16_t>((dimension + 3) & ~3);
}

// Back to waiting for onset with an empty ring; buffers are kept.
constexpr void restart(FeatureExtractionContext &context) {
    context.ringIndex = 0;
    context.frameCounter = -2;
    context.awaitingOnset = 1;
}

// Appends frameShift samples to the frame buffer (nothing if S > L).
void shift_in_samples(FeatureExtractionContext &context, const std::int16_t *samples);

// Runs the frame stages on the frame buffer into ring slot ringIndex.
void compute_frame(FeatureExtractionContext &context);

// Adds slot r's 13 values at column `from` to the difference sums at column
// `to` of its neighbours and completes the difference of slot r - 2.
void accumulate_differences(FeatureExtractionContext &context, int r, int from, int to);

// The delta-delta stream with the frame computation as a parameter, so the
// difference and slot logic can be driven with chosen cepstra.
using FrameFn = void (*)(FeatureExtractionContext &);
std::uint32_t delta_delta_stream(FeatureExtractionContext &context, const std::int16_t *samples,
                                 std::int16_t **vector, FrameFn frame);

// One block through the gate and the stream the context selects, as the
// exported entry point runs it.
std::uint32_t extract(FeatureExtractionContext &context, const std::int16_t *samples, std::int16_t **vector);

}  // namespace tamo::features
