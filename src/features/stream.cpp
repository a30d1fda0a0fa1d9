// SPDX-License-Identifier: Apache-2.0
// The feature stream: onset gate, frame buffer, the feature ring and the
// first and second differences accumulated in it.
#include <cstdint>

#include "features/features.hpp"
#include "features/frame_avx2.hpp"
#include "features/frame_neon.hpp"
#include "features/pipeline.hpp"
#include "fft/fft.hpp"
#include "fixedpoint/fixedpoint.hpp"
#include "fixedpoint/ops.hpp"
#include "platform/copy.hpp"
#include "platform/dispatch.hpp"

#if TAMO_ARM_MVE
#include <arm_mve.h>
#endif

namespace tamo::features {
namespace {

constexpr std::int16_t kBlock = 160;  // samples per call of the delta-delta stream
constexpr std::size_t kBlockBytes = kBlock * sizeof(std::int16_t);

std::int16_t *slot(FeatureExtractionContext &context, int r) {
    return context.featureRing + r * context.featureStride;
}

// Slot arithmetic modulo 7 for r in -7..13.
constexpr int ring(int r) { return (r + kRingSlots) % kRingSlots; }

// Cepstra-only stream: 13 values stay inside slot 0, the frame fits the
// 512-value FFT input (a negative length would also carve the buffers
// outside the block) and the frame shift moves forward.
bool cepstra_fit(const FeatureExtractionContext &context) {
    return context.featureDimension >= kCepstra && context.frameLength >= 0 &&
           context.frameLength <= kFftLength && context.frameShift >= 0;
}

// Delta-delta stream: slots of 39 values, warm-up of three 160-sample blocks
// into a frame of at least 480 that still fits the FFT input. A dimension of
// 32765 or more wraps the 16-bit stride negative, so the stride is checked
// as well.
bool delta_delta_fits(const FeatureExtractionContext &context) {
    return context.frameShift == kBlock && context.frameLength >= 3 * kBlock &&
           context.frameLength <= kFftLength && context.featureDimension >= kVectorLength &&
           context.featureStride >= kVectorLength;
}

// The vector bodies of the difference step and of the frame stages; the
// scalar ones are below.
using AccumulateBody = void (*)(const std::int16_t *, std::int16_t *, std::int16_t *, std::int16_t *,
                                std::int16_t *, bool) noexcept;
using Accumulate =
    platform::Bodies<AccumulateBody, nullptr TAMO_ON_AVX2(accumulate_avx2) TAMO_ON_AVX512(accumulate_avx512)>;
using ComputeFrame = platform::Bodies<void (*)(Path, FeatureExtractionContext &) noexcept,
                                      nullptr TAMO_ON_AVX2(compute_frame_avx2) TAMO_ON_AVX512(compute_frame_avx512)
                                          TAMO_ON_NEON(compute_frame_neon)>;

// Slot r's values feed the sums of r - 2 (completing it: sum / 10), r - 1,
// r + 1 and r + 2 (starting it). Without `complete`, r - 2 is left alone:
// at the second frame of a stream it holds no sum yet.
void accumulate(Path path, FeatureExtractionContext &context, int r, int from, int to, bool complete) {
    const std::int16_t *source = slot(context, ring(r)) + from;
    std::int16_t *back2 = slot(context, ring(r - 2)) + to;
    std::int16_t *back1 = slot(context, ring(r - 1)) + to;
    std::int16_t *ahead1 = slot(context, ring(r + 1)) + to;
    std::int16_t *ahead2 = slot(context, ring(r + 2)) + to;
    if (Accumulate::call(path, source, back2, back1, ahead1, ahead2, complete)) return;
    for (int k = 0; k < kCepstra; ++k) {
        const std::int32_t s = source[k];
        if (complete) {
            back2[k] = ops::wrap16(back2[k] + 2 * s);
            back2[k] = static_cast<std::int16_t>(back2[k] / 10);
        }
        back1[k] = ops::wrap16(back1[k] + s);
        ahead1[k] = ops::wrap16(ahead1[k] - s);
        ahead2[k] = ops::wrap16(-2 * s);
    }
}

// Starts the sums of the first three frames from frame 0's values u, which
// also stand for the two frames before the stream: -3u, -3u, -2u.
void seed_sums(FeatureExtractionContext &context, int from, int to) {
    const std::int16_t *u = slot(context, 0) + from;
    for (int k = 0; k < kCepstra; ++k) {
        slot(context, 0)[to + k] = ops::wrap16(-3 * std::int32_t{u[k]});
        slot(context, 1)[to + k] = ops::wrap16(-3 * std::int32_t{u[k]});
        slot(context, 2)[to + k] = ops::wrap16(-2 * std::int32_t{u[k]});
    }
}

std::uint32_t cepstra_only_stream(Path path, FeatureExtractionContext &context, const std::int16_t *samples,
                                  std::int16_t **vector) {
    if (!cepstra_fit(context)) return FEATURE_UNSUPPORTED_CONFIG;
    shift_in_samples(context, samples);
    compute_frame(path, context);
    *vector = slot(context, context.ringIndex);
    return FEATURE_OK;
}

}  // namespace

// The 64-bit sum
// wraps in two's complement (a full-scale block under a flat window of 1.0
// can reach that; the Hamming window stays below half the range);
// e saturates at 32 bits.
std::int32_t onset_level(const std::int16_t *x, std::int16_t count, const std::int16_t *w) {
    std::uint64_t sum = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int64_t p = std::int32_t{x[i]} * w[3 * i + 1];
        sum += static_cast<std::uint64_t>(p * p);
    }
    const std::int32_t e = ops::sat32(static_cast<std::int64_t>(sum) >> 13);
    return fixedpoint::sqrt_compute(fixedpoint::divide_int32(e, count), 18, 18);
}

void shift_in_samples(FeatureExtractionContext &context, const std::int16_t *samples) {
    const std::int32_t length = context.frameLength;
    const std::int32_t shift = context.frameShift;
    std::int16_t *frame = context.frameBuffer;
    const auto block_bytes = static_cast<std::size_t>(2 * shift);
    if (length == shift) {
        platform::memscpy(frame, block_bytes, samples, block_bytes);
    } else if (length > shift) {
        const auto kept_bytes = static_cast<std::size_t>(2 * (length - shift));
        platform::memsmove(frame, kept_bytes, frame + shift, kept_bytes);
        platform::memscpy(frame + (length - shift), block_bytes, samples, block_bytes);
    }
}

void compute_frame(Path path, FeatureExtractionContext &context) {
    if (ComputeFrame::call(path, path, context)) return;
    std::int32_t *input = context.fftInput;
#if TAMO_ARM_DSP
    // On the DSP cores in one pass from the 16-bit frame, without clamps:
    // its values are s16 x 8, so their sum stays below 2^27 (512 samples),
    // the mean-free values below 2^19, the pre-emphasised ones below 2^20
    // and the windowed ones (Q13 coefficients below 2^15) below 2^22: no
    // step of preprocess_scalar saturates, and these are its words. The
    // values go eight times larger (below 2^23), so each Q13 product
    // (x c) >> 13 is one SMULWB of 8x; the sum adds two samples a step.
    const std::int32_t n = context.frameLength;
    const std::int16_t *frame = context.frameBuffer;
    const std::int16_t *window = context.window;
    std::int32_t sum = 0, i = 0;
#if TAMO_ARM_MVE
    for (; i + 8 <= n; i += 8) sum = vaddvaq_s16(sum, vldrhq_s16(frame + i));
#endif
    for (; i + 1 < n; i += 2) {
        std::int32_t pair;
        platform::memscpy(&pair, sizeof pair, frame + i, sizeof pair);
        sum = __smlad(pair, 0x00010001, sum);
    }
    if (i < n) sum += frame[i];
    if (n > 0) {
        const std::int32_t mean = fixedpoint::divide_int32(sum * kFrameGain, n);
        const std::int32_t mean8 = mean * 8;
        std::int32_t previous8 = frame[0] * (8 * kFrameGain) - mean8;
        input[0] = windowed(first_sample(previous8 / 8), window[0]);
        i = 1;
#if TAMO_ARM_MVE
        // Helium: four samples a step, each Q13 product one VMULH of 8x by
        // the coefficient in the top half: (8x c 2^16) >> 32 = (x c) >> 13.
        const int32x4_t m8 = vdupq_n_s32(mean8), pre = vdupq_n_s32(kPreEmphasisQ13 << 16);
        for (; i + 4 <= n; i += 4) {
            const int32x4_t c8 = vsubq_s32(vmulq_n_s32(vldrhq_s32(frame + i), 8 * kFrameGain), m8);
            const int32x4_t p8 = vsubq_s32(vmulq_n_s32(vldrhq_s32(frame + i - 1), 8 * kFrameGain), m8);
            const int32x4_t e8 = vsubq_s32(c8, vshlq_n_s32(vmulhq_s32(p8, pre), 3));
            vstrwq_s32(input + i, vmulhq_s32(e8, vshlq_n_s32(vldrhq_s32(window + i), 16)));
        }
        previous8 = frame[i - 1] * (8 * kFrameGain) - mean8;
#endif
        for (; i < n; ++i) {
            const std::int32_t current8 = frame[i] * (8 * kFrameGain) - mean8;
            const std::int32_t e8 = current8 - 8 * ops::s32_mulw_s16(previous8, kPreEmphasisQ13);
            input[i] = ops::s32_mulw_s16(e8, window[i]);
            previous8 = current8;
        }
    }
    platform::memset(input + n, 0, static_cast<std::size_t>(kFftLength - n) * sizeof(std::int32_t));
#else
    platform::memset(input, 0, kFftLength * sizeof(std::int32_t));
    for (std::int32_t i = 0; i < context.frameLength; ++i)
        input[i] = std::int32_t{context.frameBuffer[i]} * kFrameGain;
    preprocess(path, input, context.frameLength, context.window);
#endif
    fft::realft(path, input, context.spectrum);
    power_spectrum(path, context.spectrum, context.powerSpectrum);
    filter_bank(path, context.powerSpectrum, context.filterBank);
    log_filter_bank(context.filterBank);
    std::int16_t *cepstrum = slot(context, context.ringIndex);
    dct(context.filterBank, cepstrum);
    weight_cepstrum(cepstrum);
    cepstrum[12] = c0(context.filterBank);
}

void accumulate_differences(FeatureExtractionContext &context, int r, int from, int to) {
    accumulate(Path::scalar, context, r, from, to, true);
}

std::uint32_t delta_delta_stream(Path path, FeatureExtractionContext &context, const std::int16_t *samples,
                                 std::int16_t **vector, FrameFn frame) {
    if (!delta_delta_fits(context)) return FEATURE_UNSUPPORTED_CONFIG;
    const std::int32_t count = context.frameCounter;
    std::uint32_t result = FEATURE_NO_VECTOR;
    if (count < 0) {
        // The first frame is exactly the first three accepted blocks.
        const int offset = count == -1 ? kBlock : 0;
        platform::memscpy(context.frameBuffer + offset, kBlockBytes, samples, kBlockBytes);
    } else if (count == 0) {
        platform::memscpy(context.frameBuffer + 2 * kBlock, kBlockBytes, samples, kBlockBytes);
        context.ringIndex = 0;
        frame(path, context);
        seed_sums(context, 0, kDeltaColumn);
        *vector = slot(context, 0);
    } else {
        shift_in_samples(context, samples);
        frame(path, context);
        const int r = context.ringIndex;
        if (count == 1) {
            accumulate(path, context, r, 0, kDeltaColumn, false);
        } else if (count == 2) {
            accumulate(path, context, r, 0, kDeltaColumn, true);
            seed_sums(context, kDeltaColumn, kDeltaDeltaColumn);
        } else {
            // Frame r completes the first difference of r - 2, which in turn
            // completes the second difference of r - 4.
            accumulate(path, context, r, 0, kDeltaColumn, true);
            accumulate(path, context, r - 2, kDeltaColumn, kDeltaDeltaColumn, true);
            if (count >= 4) {
                *vector = slot(context, ring(r - 4));
                result = FEATURE_OK;
            }
        }
    }
    if (context.frameCounter < INT32_MAX) ++context.frameCounter;
    context.ringIndex =
        static_cast<std::int16_t>(context.ringIndex >= kRingSlots - 1 ? 0 : context.ringIndex + 1);
    return result;
}

std::uint32_t extract_feature_with_delta_delta(Path path, FeatureExtractionContext *context,
                                               const std::int16_t *samples, std::int16_t **vector) {
    if (context == nullptr) return FEATURE_NULL_POINTER;
    return delta_delta_stream(path, *context, samples, vector, compute_frame);
}

std::uint32_t extract_feature_mfcc_only(Path path, FeatureExtractionContext *context,
                                        const std::int16_t *samples, std::int16_t **vector) {
    if (context == nullptr) return FEATURE_NULL_POINTER;
    return cepstra_only_stream(path, *context, samples, vector);
}

std::uint32_t extract_feature(Path path, FeatureExtractionContext *context, const std::int16_t *samples,
                              std::int16_t **vector) {
    if (context == nullptr) return FEATURE_NULL_POINTER;
    if (context->awaitingOnset != 0) {
        if (context->energyThreshold > onset_level(samples, context->frameShift, context->window))
            return FEATURE_NO_VECTOR;
        context->awaitingOnset = 0;
    }
    const auto length = static_cast<std::uint16_t>(context->frameLength);
    if (length != 480 && length != 320) return FEATURE_UNSUPPORTED_CONFIG;
    if (context->deltaDeltaEnabled != 0)
        return delta_delta_stream(path, *context, samples, vector, compute_frame);
    return cepstra_only_stream(path, *context, samples, vector);
}

}  // namespace tamo::features
