// SPDX-License-Identifier: Apache-2.0
// The feature front end as the library calls it: every function of
// tamo/features.h in tamo::features under a plain name (preprocess for
// ostilLib_preprocess, extract_feature for FeatureExtraction_extract_feature,
// ...), the stages with vector bodies and the streams taking the Path to
// run, and the stream's own steps, open to the tests. The exported
// functions (exports.cpp) pass fastest_path(); a stream chooses it once per
// call, so once per frame.
#pragma once

#include <cstdint>

#include "features/formats.hpp"
#include "platform/cpu.hpp"
#include "tamo/features.h"

namespace tamo::features {

using platform::fastest_path;
using platform::Path;

// The exported tables as the library reads them: hidden aliases
// (tables.cpp), so that a host program's symbol cannot replace them.
extern const int16_t aHammingTableL16Q13[480];
extern const int16_t aMelIndex[256];
extern const int16_t aMelWeightL16Q15[256];
extern const int16_t aDctTableL16Q15[264];
extern const int16_t aCepsWindowL16Q11[12];

// ------------------------------------------------------------ frame stages

// The stages with vector bodies: a path that includes Path::avx512 runs
// the AVX-512 body, one that includes Path::avx2 the AVX2 one, any other
// path the scalar one.
void preprocess(Path path, int32_t *x, int32_t n, const int16_t *window);
void power_spectrum(Path path, const c64 *spectrum, int32_t *power);
void filter_bank(Path path, const int32_t *power, int32_t *bands);
void log_filter_bank(int32_t *bands);
void dct(const int32_t *log_bands, int16_t *cepstrum);
void weight_cepstrum(int16_t *cepstrum);
int16_t c0(const int32_t *log_bands);

// The scalar bodies, for the tests.
void preprocess_scalar(std::int32_t *x, std::int32_t n, const std::int16_t *window) noexcept;
void power_spectrum_scalar(const c64 *spectrum, std::int32_t *power) noexcept;
void magnitudes_scalar(const std::int32_t *power, std::int32_t *magnitudes) noexcept;  // 256 bins
void filter_bank_scalar(const std::int32_t *power, std::int32_t *bands) noexcept;
// Spreads the magnitudes of bins 1..255 over the bands (cleared first).
void accumulate_bands(const std::int32_t *magnitudes, std::int32_t *bands) noexcept;

// The vector forms: frame_avx2.hpp.
#if TAMO_X86
#define TAMO_FEATURES_AVX2 1
#endif

// ------------------------------------------------------- context and stream

uint32_t buffer_size(const FeatureExtractionConfig *config, uint32_t kind, uint32_t *size);
uint32_t total_buffer_size(const FeatureExtractionConfig *config, uint32_t *size);
void *buffer_ptr(const FeatureExtractionConfig *config, void *base, int32_t kind);
uint32_t init(FeatureExtractionContext *context, const FeatureExtractionConfig *config, void *base);
uint32_t reinit(FeatureExtractionContext *context);
uint32_t stop(FeatureExtractionContext *context);
uint32_t first_cepstrum_ready(const FeatureExtractionContext *context);
uint32_t extract_feature(Path path, FeatureExtractionContext *context, const int16_t *samples,
                         int16_t **vector);
uint32_t extract_feature_mfcc_only(Path path, FeatureExtractionContext *context, const int16_t *samples,
                                   int16_t **vector);
uint32_t extract_feature_with_delta_delta(Path path, FeatureExtractionContext *context,
                                          const int16_t *samples, int16_t **vector);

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
// The onset gate's level of a block of COUNT samples: the RMS of
// x[i] * w[3i + 1], Q13, as the stream compares it with energyThreshold.
std::int32_t onset_level(const std::int16_t *x, std::int16_t count, const std::int16_t *w);

// Runs the frame stages on the frame buffer into ring slot ringIndex.
void compute_frame(Path path, FeatureExtractionContext &context);

// extract_feature on `blocks` consecutive blocks, each vector copied out
// (FeatureExtraction_extract_feature_blocks).
uint32_t extract_feature_blocks(Path path, FeatureExtractionContext *context, const int16_t *samples,
                                uint32_t blocks, int16_t *vectors, uint32_t *count);

// extract_feature_blocks, adding to *report what the arithmetic did
// (FeatureExtraction_extract_feature_blocks_report).
uint32_t extract_feature_blocks_report(Path path, FeatureExtractionContext *context, const int16_t *samples,
                                       uint32_t blocks, int16_t *vectors, uint32_t *count, FeatureReport *report);

// Adds slot r's 13 values at column `from` to the difference sums at column
// `to` of its neighbours and completes the difference of slot r - 2.
void accumulate_differences(FeatureExtractionContext &context, int r, int from, int to);

// The delta-delta stream with the frame computation as a parameter, so the
// difference and slot logic can be driven with chosen cepstra.
using FrameFn = void (*)(Path, FeatureExtractionContext &);
std::uint32_t delta_delta_stream(Path path, FeatureExtractionContext &context, const std::int16_t *samples,
                                 std::int16_t **vector, FrameFn frame);

}  // namespace tamo::features
