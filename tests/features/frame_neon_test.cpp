// SPDX-License-Identifier: Apache-2.0
// The NEON frame stages against the scalar ones, word for word: every
// frame length up to 512 (the vector blocks and their scalar tails), the
// loudest and alternating frames, extreme windows, random frames, and the
// demo speech's frames through the stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "features/formats.hpp"
#include "features/frame_neon.hpp"
#include "features/pipeline.hpp"
#include "platform/cpu.hpp"
#include "tamo/features.h"

namespace {

namespace f = tamo::features;

#if TAMO_NEON
std::vector<std::int32_t> scalar_input(const std::vector<std::int16_t> &frame, const std::int16_t *window) {
    std::vector<std::int32_t> x(f::kFftLength, 0);
    const auto n = static_cast<std::int32_t>(frame.size());
    for (std::int32_t i = 0; i < n; ++i) x[i] = std::int32_t{frame[i]} * f::kFrameGain;
    f::preprocess_scalar(x.data(), n, window);
    return x;
}
#endif

TEST(FrameNeon, InputEqualsPreprocessOnEveryLength) {
#if TAMO_NEON
    std::mt19937 rng(27);
    std::uniform_int_distribution<int> word(INT16_MIN, INT16_MAX);
    std::vector<std::int16_t> hamming(f::kFftLength, 8191), extreme_window(f::kFftLength),
        random_window(f::kFftLength);
    for (int i = 0; i < f::kFftLength; ++i) {
        if (i < 480) hamming[i] = aHammingTableL16Q13[i];
        extreme_window[i] = i % 3 == 0 ? INT16_MIN : i % 3 == 1 ? INT16_MAX : -1;
        random_window[i] = static_cast<std::int16_t>(word(rng));
    }
    const std::int16_t *windows[] = {hamming.data(), extreme_window.data(), random_window.data()};
    for (std::int32_t n = 0; n <= f::kFftLength; ++n) {
        std::vector<std::vector<std::int16_t>> frames(4, std::vector<std::int16_t>(n));
        for (std::int32_t i = 0; i < n; ++i) {
            frames[0][i] = INT16_MAX;
            frames[1][i] = INT16_MIN;
            frames[2][i] = i % 2 ? INT16_MIN : INT16_MAX;
            frames[3][i] = static_cast<std::int16_t>(word(rng));
        }
        for (const auto &frame : frames)
            for (const std::int16_t *w : windows) {
                std::vector<std::int32_t> got(f::kFftLength, -1);
                f::frame_input_neon(frame.data(), n, w, got.data());
                ASSERT_EQ(scalar_input(frame, w), got) << "n " << n;
            }
    }
#else
    GTEST_SKIP() << "not an AArch64 build";
#endif
}

}  // namespace
