// SPDX-License-Identifier: Apache-2.0
// The element formulas of the frame stages, shared by the scalar path (which
// defines every result) and the AVX2 path (features.hpp declares both).
#pragma once

#include <array>
#include <cstdint>

#include "features/features.hpp"
#include "features/formats.hpp"
#include "fixedpoint/ops.hpp"
#include "fixedpoint/polynomial.hpp"

namespace tamo::features {

// The formats of each stage's data: formats.hpp.

// Sum in index order, saturating after every addition.
inline std::int32_t saturating_sum(const std::int32_t *x, std::int32_t n) noexcept {
    std::int32_t sum = 0;
    for (std::int32_t i = 0; i < n; ++i) sum = ops::s32_add_s32_sat(sum, x[i]);
    return sum;
}

inline std::int32_t mean_free(std::int32_t x, std::int32_t mean) noexcept {
    return ops::s32_sub_s32_sat(x, mean);
}

// x against the mean-free sample before it, Q13 coefficient 0.97.
inline std::int32_t pre_emphasised(std::int32_t x, std::int32_t previous) noexcept {
    return ops::s32_sub_s32_sat(x, ops::sat32((std::int64_t{previous} * kPreEmphasisQ13) >> kQ13));
}

inline std::int32_t first_sample(std::int32_t x) noexcept {
    return ops::sat32((std::int64_t{x} * kFirstSampleQ13) >> kQ13);
}

// Q13 window coefficient; the frame keeps its scale.
inline std::int32_t windowed(std::int32_t x, std::int16_t w) noexcept {
    return ops::sat32((std::int64_t{x} * w) >> kQ13);
}

// |X|^2 / 2^16 of a bin, sat32: each part drops 8 bits (floor), the squares
// are exact.
inline std::int32_t power(c64 bin) noexcept {
    const auto re = static_cast<std::int32_t>(bin) >> kPowerShift;
    const auto im = static_cast<std::int32_t>(bin >> 32) >> kPowerShift;
    return ops::sat32(std::int64_t{re} * re + std::int64_t{im} * im);
}

// The bin magnitude |X| / 2^8: square root at unit scale, sat16.
inline std::int32_t magnitude(std::int32_t power) noexcept {
#if TAMO_ARM_DSP
    return poly::sqrt_sat16<kSqrtInputFormat, kSqrtOutputFormat>(power);
#else
    return ops::sat16(poly::sqrt_compute(power, kSqrtInputFormat, kSqrtOutputFormat));
#endif
}

// The FFT input's samples from..n - 1 of a frame of n 16-bit samples with
// the given mean, scalar: the tail of the vector forms.
inline void frame_input_tail(const std::int16_t *frame, std::int32_t from, std::int32_t n, std::int32_t mean,
                             const std::int16_t *window, std::int32_t *x) noexcept {
    for (std::int32_t i = from; i < n; ++i) {
        const std::int32_t current = mean_free(std::int32_t{frame[i]} * kFrameGain, mean);
        x[i] = windowed(
            i == 0 ? first_sample(current)
                   : pre_emphasised(current, mean_free(std::int32_t{frame[i - 1]} * kFrameGain, mean)),
            window[i]);
    }
}

// The integer part of the logarithm of a band with its top bit at
// c + 7 = 7..30: the scalar formula sat(rnd(c << m, ln 2) << (12 - m)),
// m = norm(c); zero past c = 23, so two 16-lane registers hold it.
constexpr std::array<std::int32_t, 32> log_integer_parts() {
    std::array<std::int32_t, 32> t{};
    for (std::int32_t c = 0; c < 24; ++c) {
        const std::int32_t m = ops::s32_norm_s32(c);
        t[c] =
            ops::s32_shl_s32_sat(ops::s32_mult_s32_s16_rnd_sat(ops::s32_shl_s32_sat(c, m), kLn2Q14), 12 - m);
    }
    return t;
}

}  // namespace tamo::features
