// SPDX-License-Identifier: Apache-2.0
// The frame stages on eight s32 lanes: features/frame.inc over the AVX2
// toolbox, for CPUs with AVX2.
#include "features/frame_avx2.hpp"

#if TAMO_FEATURES_AVX2

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

#include "features/pipeline.hpp"
#include "fft/fft.hpp"
#include "fixedpoint/fixedpoint.hpp"
#include "fixedpoint/polynomial.hpp"
#include "platform/avx2.hpp"

TAMO_AVX2_BEGIN

namespace tamo::features {
namespace {
using L = tamo::avx2::S32x8;
}  // namespace

#define TAMO_FRAME(stage) stage##_avx2
#include "features/frame.inc"
#undef TAMO_FRAME

}  // namespace tamo::features

TAMO_AVX2_END

#endif
