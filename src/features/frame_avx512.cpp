// SPDX-License-Identifier: Apache-2.0
// The frame stages on sixteen s32 lanes: features/frame.inc over the
// AVX-512 toolbox, only on Path::avx512.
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
#include "platform/avx512.hpp"

TAMO_AVX512_BEGIN

namespace tamo::features {
namespace {
using L = tamo::avx512::S32x16;
}  // namespace

#define TAMO_FRAME(stage) stage##_avx512
#include "features/frame.inc"
#undef TAMO_FRAME

}  // namespace tamo::features

TAMO_AVX512_END
TAMO_AVX512_TOOLBOX_END

#endif
