// SPDX-License-Identifier: Apache-2.0
// The stream of many blocks with a report of what its arithmetic did. The
// blocks run through extract_feature exactly as in extract_feature_blocks;
// the counts come from the stage outputs each frame leaves in the context
// (spectrum, power, log bands, the ring), read after the frame, so no word
// the stream computes changes. Cheap bounds skip the exact recounts on the
// frames where nothing can have saturated.
#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "features/features.hpp"
#include "features/formats.hpp"
#include "features/pipeline.hpp"
#include "fixedpoint/fixedpoint.hpp"
#include "platform/avx2.hpp"
#include "platform/copy.hpp"

namespace tamo::features {
namespace {

constexpr std::int32_t kInt32Max = std::numeric_limits<std::int32_t>::max();
constexpr int kBlock = 160;  // samples per block of the delta-delta stream
// sqrt_compute(power, 41, 36) exceeds 32767, so the magnitude is clamped,
// exactly for the powers from this one on (every int32 checked).
constexpr std::int32_t kClampedPower = 1073397760;
// The log of a band at INT32_MAX is 34068 (Q11); a band within 4 % of it
// has a log of at least 33900, which sends the frame to the exact recount.
constexpr std::int32_t kNearFullBandLog = 33900;
// The largest sum of |row| over the 22 entries of a DCT row (aDctTableL16Q15):
// with log bands up to L, every c_n stays within 153692 L / 2^18 (plus 22
// units of truncation), below 20000 for the largest log band.
constexpr std::int64_t kDctRowAbsSum = 153692;

bool fits16(std::int64_t v) { return v >= -32768 && v <= 32767; }

// The two scans every block and frame needs, compiled twice from
// report_scans.inc: for the baseline target and, under TAMO_AVX2_BEGIN, for
// AVX2 (the compiler vectorizes both loops; the results are the same).
namespace scalar {
#include "features/report_scans.inc"
}  // namespace scalar
#if TAMO_FEATURES_AVX2
TAMO_AVX2_BEGIN
namespace avx2 {
#include "features/report_scans.inc"
}  // namespace avx2
TAMO_AVX2_END
#endif

// A scan on the AVX2 build where the path allows it, else the baseline one.
#if TAMO_FEATURES_AVX2
#define TAMO_REPORT_SCAN(path, scan, ...) (includes(path, Path::avx2) ? avx2::scan(__VA_ARGS__) : scalar::scan(__VA_ARGS__))
#else
#define TAMO_REPORT_SCAN(path, scan, ...) ((void)(path), scalar::scan(__VA_ARGS__))
#endif

// The stage counts of the frame just computed into ring slot `slot`.
void count_frame(Path path, FeatureExtractionContext &context, int slot, FeatureReport &report) {
    ++report.frames;
    const std::int32_t *power = context.powerSpectrum;
    const std::uint32_t clamped = TAMO_REPORT_SCAN(path, clamped_bins, power);
    report.magnitudes_clamped += clamped - (power[0] >= kClampedPower);  // bin 0 feeds no band
    if (clamped > 0) {  // a saturated power (INT32_MAX) is also a clamped one
        for (int k = 0; k < kBins; ++k) {
            if (power[k] != kInt32Max) continue;
            const auto re = static_cast<std::int32_t>(context.spectrum[k]) >> kPowerShift;
            const auto im = static_cast<std::int32_t>(context.spectrum[k] >> 32) >> kPowerShift;
            report.power_saturated += std::int64_t{re} * re + std::int64_t{im} * im > kInt32Max;
        }
    }
    const std::int32_t *logs = context.filterBank;
    const std::int32_t top = TAMO_REPORT_SCAN(path, highest_log, logs);
    if (top >= kNearFullBandLog) {  // a band may have reached INT32_MAX: the bands again, exactly
        std::int32_t bands[kBands];
        filter_bank_scalar(power, bands);
        for (int j = 0; j < kBands; ++j) report.bands_saturated += bands[j] == kInt32Max;
    }
    const std::int16_t *cepstrum = context.featureRing + slot * context.featureStride;
    const bool dct_may_saturate = (std::int64_t{top} * kDctRowAbsSum >> kDctShift) + kBands >= 32767;
    bool at_limit = false;
    for (int n = 0; n < kCoefficients; ++n) at_limit |= cepstrum[n] == 32767 || cepstrum[n] == -32768;
    if (dct_may_saturate || at_limit) {
        for (int n = 0; n < kCoefficients; ++n) {
            const std::int16_t *row = aDctTableL16Q15 + n * kBands;
            bool saturated = false;
            std::int32_t acc = 0;
            for (int i = 0; i < kBands; ++i) {
                const std::int64_t term = (std::int64_t{row[i]} * logs[i]) >> kDctShift;
                saturated |= !fits16(term) || !fits16(acc + std::clamp<std::int64_t>(term, -32768, 32767));
                acc = ops::sat16(acc + ops::sat16(ops::sat32(term)));
            }
            report.dct_saturated += saturated;
            report.lifter_saturated += !fits16((std::int64_t{acc} * aCepsWindowL16Q11[n]) >> kLifterShift);
        }
    }
    // c0: 22 terms of at most top >> 5 in a 16-bit sum, scaled by 1.21.
    const std::int64_t c0_bound = std::int64_t{kBands} * (top >> kC0Shift);
    if (c0_bound > 32767 || (c0_bound * kC0ScaleQ13 >> kQ13) > 32767) {
        std::int64_t sum = 0;
        for (int j = 0; j < kBands; ++j) sum += ops::sat16(logs[j] >> kC0Shift);
        report.c0_saturated += !fits16(sum) || !fits16(ops::wrap16(static_cast<std::int32_t>(sum)) *
                                                       std::int64_t{kC0ScaleQ13} >> kQ13);
    }
}

// The difference sums of the vector just returned (frame f, ring slot
// `slot`), in 32 bits: c and first differences of frames f - 2 .. f + 2,
// the two before the stream taken equal to its first frame.
void count_differences(const FeatureExtractionContext &context, int slot, const std::int16_t *vector,
                       FeatureReport &report) {
    const auto at = [&](int frames_ahead) {
        return context.featureRing + ((slot + frames_ahead) % kRingSlots) * context.featureStride;
    };
    const std::int16_t *ahead1 = at(1), *ahead2 = at(2);
    const std::int16_t *back1 = report.vectors >= 1 ? report.history[0] : vector;
    const std::int16_t *back2 = report.vectors >= 2 ? report.history[1] : back1;
    // One bit per coefficient; the record is touched only for a wrap.
    std::uint32_t wrapped = 0, wrapped_twice = 0;
    for (int k = 0; k < kCepstra; ++k) {
        const int d = kDeltaColumn + k;
        const std::int32_t delta = ahead1[k] - back1[k] + 2 * (ahead2[k] - back2[k]);
        const std::int32_t delta_delta = ahead1[d] - back1[d] + 2 * (ahead2[d] - back2[d]);
        wrapped |= static_cast<std::uint32_t>(!fits16(delta)) << k;
        wrapped_twice |= static_cast<std::uint32_t>(!fits16(delta_delta)) << k;
    }
    for (int k = 0; (wrapped | wrapped_twice) >> k != 0; ++k) {
        report.deltas_wrapped[k] += wrapped >> k & 1;
        report.delta_deltas_wrapped[k] += wrapped_twice >> k & 1;
    }
    platform::memscpy(report.history[1], sizeof report.history[1], report.history[0], sizeof report.history[0]);
    platform::memscpy(report.history[0], sizeof report.history[0], vector, sizeof report.history[0]);
}

}  // namespace

uint32_t extract_feature_blocks_report(Path path, FeatureExtractionContext *context, const int16_t *samples,
                                       uint32_t blocks, int16_t *vectors, uint32_t *count, FeatureReport *report) {
    if (context == nullptr || count == nullptr || report == nullptr) return FEATURE_NULL_POINTER;
    if (blocks > 0 && (samples == nullptr || vectors == nullptr)) return FEATURE_NULL_POINTER;
    *count = 0;
    const std::int32_t shift = context->frameShift > 0 ? context->frameShift : 0;
    for (uint32_t b = 0; b < blocks; ++b) {
        const int16_t *block = samples + static_cast<std::size_t>(shift) * b;
        const std::uint32_t peak = shift == kBlock ? TAMO_REPORT_SCAN(path, block_peak, block) : scalar::peak(block, shift);
        report->peak = std::max(report->peak, peak);
        ++report->peak_histogram[std::bit_width(peak)];
        ++report->blocks;
        const bool closed = context->awaitingOnset != 0;
        const std::int32_t counter = context->frameCounter;
        int16_t *vector = nullptr;
        const uint32_t result = extract_feature(path, context, block, &vector);
        if (result == FEATURE_UNSUPPORTED_CONFIG) return result;
        if (closed && context->awaitingOnset != 0) {
            ++report->gated_blocks;
            continue;
        }
        const bool deltas = context->deltaDeltaEnabled != 0;
        // The frame just computed: the delta-delta stream advanced the ring past it.
        const int slot = deltas ? (context->ringIndex + kRingSlots - 1) % kRingSlots : context->ringIndex;
        if (!deltas || counter >= 0) count_frame(path, *context, slot, *report);
        if (result != FEATURE_OK) continue;
        if (deltas) count_differences(*context, (slot + kRingSlots - 4) % kRingSlots, vector, *report);
        ++report->vectors;
        const auto width = static_cast<std::size_t>(context->featureDimension);
        platform::memscpy(vectors + width * *count, width * sizeof(int16_t), vector, width * sizeof(int16_t));
        ++*count;
    }
    return FEATURE_OK;
}

}  // namespace tamo::features
