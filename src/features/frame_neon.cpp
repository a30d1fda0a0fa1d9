// SPDX-License-Identifier: Apache-2.0
// NEON forms of the frame stages, four s32 lanes a vector.
//
// The FFT input in one pass from the 16-bit frame. Its values are s16 x 8,
// so with n <= 512 their sum stays below 2^27 and the mean below 2^18 in
// magnitude, the mean-free values below 2^19, the pre-emphasised ones below
// 2^20 and the windowed ones (Q13 coefficients of s16) below 2^22: no step
// of preprocess_scalar reaches a clamp, and the plain formulas give its
// words. The pre-emphasis (p 7946) >> 13 would need 33 bits; as
// 7946 = 8192 - 246 it is exactly p + ((p (-246)) >> 13) (the floor of
// p - p 246 / 2^13), whose product stays below 2^28. The window's product
// needs 36 bits: 64-bit products narrowed by the shift (a floor, as >> is).
#include "features/frame_neon.hpp"

#include "features/formats.hpp"
#include "features/pipeline.hpp"
#include "fixedpoint/fixedpoint.hpp"
#include "platform/neon.hpp"

#if TAMO_NEON

#include "platform/copy.hpp"

namespace tamo::features {

static_assert(kFrameGain == 8 && kQ13 == 13 && kPreEmphasisQ13 + kFirstSampleQ13 == 8192,
              "the shifts below are those of a gain of 8 and Q13 coefficients summing to one");

void frame_input_neon(const std::int16_t *frame, std::int32_t n, const std::int16_t *window,
                      std::int32_t *x) noexcept {
    std::int32_t sum = 0;
    std::int32_t i = 0;
    int32x4_t sums = vdupq_n_s32(0);
    for (; i + 8 <= n; i += 8) sums = vpadalq_s16(sums, vld1q_s16(frame + i));
    sum = vaddvq_s32(sums);
    for (; i < n; ++i) sum += frame[i];
    const std::int32_t mean = n > 0 ? fixedpoint::divide_int32(sum * kFrameGain, n) : 0;

    frame_input_tail(frame, 0, n < 1 ? n : 1, mean, window, x);
    const int32x4_t means = vdupq_n_s32(mean);
    for (i = 1; i + 4 <= n; i += 4) {
        const int32x4_t current = vsubq_s32(vshll_n_s16(vld1_s16(frame + i), 3), means);
        const int32x4_t previous = vsubq_s32(vshll_n_s16(vld1_s16(frame + i - 1), 3), means);
        const int32x4_t emphasis = vsraq_n_s32(previous, vmulq_n_s32(previous, -kFirstSampleQ13), kQ13);
        const int32x4_t e = vsubq_s32(current, emphasis);
        const int32x4_t w = vmovl_s16(vld1_s16(window + i));
        const int64x2_t low = vmull_s32(vget_low_s32(e), vget_low_s32(w));
        const int64x2_t high = vmull_high_s32(e, w);
        vst1q_s32(x + i, vshrn_high_n_s64(vshrn_n_s64(low, kQ13), high, kQ13));
    }
    if (i < n) frame_input_tail(frame, i, n, mean, window, x);
    const std::int32_t used = n > 0 ? n : 0;
    platform::memset(x + used, 0, static_cast<std::size_t>(kFftLength - used) * sizeof(std::int32_t));
}

}  // namespace tamo::features

#endif  // TAMO_NEON
