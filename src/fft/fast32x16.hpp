// SPDX-License-Identifier: Apache-2.0
// The no-saturation kernels of the 32x16 transforms: the AVX2 stages with
// plain (wrapping) sums and 16-bit-multiply twiddle products, for inputs
// under a bound that keeps every sum and product of the saturating
// definition away from its clamps, with the library's own Q15 tables.
// There they give the saturating kernels' words exactly (fast32x16.cpp
// argues it); anywhere else a function returns false and the caller runs
// the general kernels. The output array is working storage until then.
// Callers reach these only on a path that includes Path::avx2.
#pragma once

#include <cstdint>

#include <type_traits>

#include "fft/arith.hpp"

namespace tamo::fft::fast {

using cx::c32;
using cx::c64;

// Largest magnitude of an input part the fast kernels take: complex
// transforms of n points (fft32x16), real ones of n samples.
constexpr std::int32_t complex_limit(std::int32_t n) noexcept {
    return static_cast<std::int32_t>((std::int64_t{1} << 31) / (2 * std::int64_t{n}) - 1);
}
constexpr std::int32_t real_limit(std::int32_t n) noexcept {
    return static_cast<std::int32_t>((std::int64_t{1} << 31) / (4 * std::int64_t{n}) - 1);
}

// Largest magnitude of an input part the averaging kernels take, at any
// size.
constexpr std::int32_t averaging_limit = 1 << 29;

// True when the words an n-point transform reads (3n/4) are those of the
// library's twiddle table, and when the n/4 split words of an n-sample real
// transform are those of one of the library's split tables for n.
bool own_twiddles(const c32 *twiddles, std::int32_t n) noexcept;
bool own_split(const c32 *split, std::int32_t n) noexcept;
// The 128 words of the front end's split table, OstilLib_Wt2.
bool own_front_end_split(const c32 *split) noexcept;

// The policies with no-saturation kernels: both Q31 x Q15 products, each
// pairwise form, both directions.
template <class P>
inline constexpr bool covered =
    listed<P, TypeList<SaturatingRoundEach, AveragingInverseRoundEach, SaturatingRoundSum, AveragingRoundSum,
                       SaturatingInverseRoundSum, AveragingInverseRoundSum>>;

// The input bound of P's kernels: saturating ones by size, averaging ones
// at any size.
template <class P>
constexpr std::int32_t limit(std::int32_t n) noexcept {
    return std::is_same_v<typename P::Pairwise, Saturating<Lanes32>> ? complex_limit(n) : averaging_limit;
}

// The plan-B transform of a covered policy P on n = 16..4096 elements
// (words as avx2::words gives them); true when it ran (the library's
// table, every input part within limit<P>(n)). `wide` (Path::avx512 only)
// runs the stages of span 8 and more on eight elements a register.
template <class P>
bool transform(const std::int32_t *in, std::int32_t n, const c32 *twiddles, std::int32_t *y,
               bool wide) noexcept;

// rfft and ostilLib_rfft_32x16 of n = 32..8192 samples (stride-1 split);
// true when they ran (the library's tables' words, every sample within
// real_limit(n)).
bool rfft(const std::int32_t *input, std::int32_t n, const c32 *twiddles, const c32 *split,
          c64 *output) noexcept;
bool ostil_rfft(const std::int32_t *input, std::int32_t n, const c32 *twiddles, const c32 *split,
                c64 *output) noexcept;

}  // namespace tamo::fft::fast
