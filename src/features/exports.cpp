// SPDX-License-Identifier: Apache-2.0
// The exported functions of tamo/features.h: one-line leaves over the
// internal layer (features/features.hpp), each stage or stream choosing the
// path once. Nothing in the library calls these names.
#include "features/features.hpp"

extern "C" {

// Works in place on 32-bit frame values, which are 16-bit samples times 8, so x must be scaled
// before the call. The window holds Q13 coefficients.
void ostilLib_preprocess(int32_t *x, int32_t n, const int16_t *window) {
    tamo::features::preprocess(tamo::fastest_path(), x, n, window);
}
// Reads bins 0..255 of the 257 the FFT writes. Each part loses 8 bits before squaring and the sum
// saturates: re = 2560, im = 512 gives 10 * 10 + 2 * 2 = 104.
void ostilLib_get_power_spectrum(const c64 *spectrum, int32_t *power) {
    tamo::features::power_spectrum(tamo::fastest_path(), spectrum, power);
}
// Takes the root of each of the 256 powers and splits it between two neighbouring bands, in Q12.
// Magnitude 100 with weight 16384 gives 16384 * 100 >> 3 = 204800 to one and 409600 - 204800 =
// 204800 to the other.
void ostilLib_get_filter_bank(const int32_t *power, int32_t *bands) {
    tamo::features::filter_bank(tamo::fastest_path(), power, bands);
}
// Overwrites the 22 energies with ln(band / 128) in Q11, so a band of 256 becomes about 1420. It
// must run before the DCT and c0, which both read logs.
void ostilLib_log_filter_bank(int32_t *bands) { tamo::features::log_filter_bank(bands); }
// Fills entries 0..11 with c1..c12 in Q8; entry 12 is left for c0.
void ostilLib_DCT(const int32_t *log_bands, int16_t *cepstrum) { tamo::features::dct(log_bands, cepstrum); }
// Scales c1..c12 in place, so a second call on the same cepstrum would lifter it twice.
void ostilLib_weight_cepstrum(int16_t *cepstrum) { tamo::features::weight_cepstrum(cepstrum); }
// Sums the logs in Q6 and scales to Q8: 22 logs of 2048 give 22 * 64 = 1408, then 1408 * 9880 >>
// 13 = 1698. The caller stores the result.
int16_t ostilLib_get_c0(const int32_t *log_bands) { return tamo::features::c0(log_bands); }
uint32_t FeatureExtraction_getBufferSize(const FeatureExtractionConfig *config, uint32_t kind,
                                         uint32_t *size) {
    return tamo::features::buffer_size(config, kind, size);
}
uint32_t FeatureExtraction_getTotalBufferSize(const FeatureExtractionConfig *config, uint32_t *size) {
    return tamo::features::total_buffer_size(config, size);
}
void *FeatureExtraction_getBufferPtr(const FeatureExtractionConfig *config, void *base, int32_t kind) {
    return tamo::features::buffer_ptr(config, base, kind);
}
uint32_t FeatureExtraction_init(FeatureExtractionContext *context, const FeatureExtractionConfig *config,
                                void *base) {
    return tamo::features::init(context, config, base);
}
uint32_t FeatureExtraction_reinit(FeatureExtractionContext *context) {
    return tamo::features::reinit(context);
}
uint32_t FeatureExtraction_stop(FeatureExtractionContext *context) { return tamo::features::stop(context); }
uint32_t FeatureExtraction_first_cepstrum_ready(const FeatureExtractionContext *context) {
    return tamo::features::first_cepstrum_ready(context);
}
uint32_t FeatureExtraction_extract_feature(FeatureExtractionContext *context, const int16_t *samples,
                                           int16_t **vector) {
    return tamo::features::extract_feature(tamo::fastest_path(), context, samples, vector);
}
uint32_t FeatureExtraction_extract_feature_mfcc_only(FeatureExtractionContext *context,
                                                     const int16_t *samples, int16_t **vector) {
    return tamo::features::extract_feature_mfcc_only(tamo::fastest_path(), context, samples, vector);
}
// A frame completes the first difference of the slot two before it, so full vectors trail the
// newest input.
uint32_t FeatureExtraction_extract_feature_with_delta_delta(FeatureExtractionContext *context,
                                                            const int16_t *samples, int16_t **vector) {
    return tamo::features::extract_feature_with_delta_delta(tamo::fastest_path(), context, samples, vector);
}
// Copies each vector into the caller's array, where the single-block calls hand back a pointer.
uint32_t FeatureExtraction_extract_feature_blocks(FeatureExtractionContext *context, const int16_t *samples,
                                                  uint32_t blocks, int16_t *vectors, uint32_t *count) {
    return tamo::features::extract_feature_blocks(tamo::fastest_path(), context, samples, blocks, vectors,
                                                  count);
}
// Adds to *report, so the caller must initialise it; counts then accumulate across calls.
uint32_t FeatureExtraction_extract_feature_blocks_report(FeatureExtractionContext *context, const int16_t *samples,
                                                         uint32_t blocks, int16_t *vectors, uint32_t *count,
                                                         FeatureReport *report) {
    return tamo::features::extract_feature_blocks_report(tamo::fastest_path(), context, samples, blocks, vectors,
                                                         count, report);
}

}  // extern "C"
