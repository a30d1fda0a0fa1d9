// SPDX-License-Identifier: Apache-2.0
// The front end's 512-sample real transform on split planes (AVX-512, and
// the same body on AVX2 and on WebAssembly SIMD128): real and imaginary
// parts in separate 16-lane vectors through the stages,
// interleaved to c64 only on the final store. It computes the words of
// the saturating definition exactly, under the bound and with the tables
// planes512.cpp argues from; anywhere else it returns false and writes
// nothing, and the caller runs its other kernels. Callers reach
// realft512 only on Path::avx512, realft512_avx2 on a path that includes Path::avx2,
// realft512_simd128 on Path::simd128.
#pragma once

#include <cstdint>

#include "fft/arith.hpp"

namespace tamo::fft::planes {

using cx::c32;
using cx::c64;

// ostilLib_rfft_32x16 of 512 samples into 257 bins; true when it ran
// (twiddle words those of AudWtwiddles, split words those of OstilLib_Wt2,
// every sample within fast::real_limit(512)).
bool realft512(const std::int32_t *input, const c32 *twiddles, const c32 *split, c64 *output) noexcept;
// The same body on AVX2 (a path that includes Path::avx2).
bool realft512_avx2(const std::int32_t *input, const c32 *twiddles, const c32 *split, c64 *output) noexcept;
// The same body on NEON (Path::neon), which also takes front_end_twiddles.
bool realft512_neon(const std::int32_t *input, const c32 *twiddles, const c32 *split, c64 *output) noexcept;
// The same body on SIMD128 (planes_simd128.cpp; false in other builds).
bool realft512_simd128(const std::int32_t *input, const c32 *twiddles, const c32 *split,
                       c64 *output) noexcept;

}  // namespace tamo::fft::planes
