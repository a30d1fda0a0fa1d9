// SPDX-License-Identifier: Apache-2.0
// Real-input transforms over the complex families: N real samples as N/2
// complex values, the N/2-point transform, then the split into bins 0..N/2;
// the inverse merges in place and runs the inverse transform.
#include "tamo/fft.h"

#include "fft/fft.hpp"
#include "fft/simd.hpp"

namespace tamo::fft {

namespace {

// Both directions halve before the split product (A and B are the
// half-sum and half-difference of Z[k] and conj Z[M-k]) and saturate the
// bins A -/+ W B, so each wrapper keeps the scale of its complex transform.
template <class Fft, class Product, class W>
void forward(Path path, const W *input, int32_t n, const typename Fft::Tw *twiddles,
             const typename Product::Tw *split, int32_t stride, W *output) noexcept {
    using L = typename Fft::Lanes;
    const int32_t m = n / 2;
    transform_on<Fft>(path, ConstElements<W>{input}, m, twiddles, Elements<W>{output}, Plan::B);
    split_forward_on<Averaging<L>, Saturating<L>>(path, Elements<W>{output}, m, split, stride,
                                                  Twiddle<Product, Dir::forward>{});
}

template <class Ifft, class Product, class W>
void inverse(Path path, W *input, int32_t n, const typename Ifft::Tw *twiddles,
             const typename Product::Tw *split, int32_t stride, W *output) noexcept {
    const int32_t m = n / 2;
    merge_inverse_on<typename Ifft::Lanes>(path, Elements<W>{input}, m, split, stride,
                                           Twiddle<Product, Dir::inverse>{});
    transform_on<Ifft>(path, ConstElements<W>{input}, m, twiddles, Elements<W>{output}, Plan::B);
}

}  // namespace

void Qirvo_rfft_32x16_scaled(Path path, const c64 *input, int32_t N, const c32 *twiddles, const c32 *split,
                             int32_t stride, c64 *output) noexcept {
    forward<AveragingRoundSum, RoundSumProduct>(path, input, N, twiddles, split, stride, output);
}

void Qirvo_rfft_32x16(Path path, const c64 *input, int32_t N, const c32 *twiddles, const c32 *split,
                      int32_t stride, c64 *output) noexcept {
    forward<SaturatingRoundSum, RoundSumProduct>(path, input, N, twiddles, split, stride, output);
}

void Qirvo_rifft_32x16_scaled(Path path, c64 *input, int32_t N, const c32 *twiddles, const c32 *split,
                              int32_t stride, c64 *output) noexcept {
    inverse<AveragingInverseRoundSum, RoundSumProduct>(path, input, N, twiddles, split, stride, output);
}

void Qirvo_rfft_32x32(Path path, const c64 *input, int32_t N, const c64 *twiddles, const c64 *split,
                      int32_t stride, c64 *output) noexcept {
    forward<SaturatingQ31, Q31Product>(path, input, N, twiddles, split, stride, output);
}

void Qirvo_rifft_32x32_scaled(Path path, c64 *input, int32_t N, const c64 *twiddles, const c64 *split,
                              int32_t stride, c64 *output) noexcept {
    inverse<AveragingInverseQ31, Q31Product>(path, input, N, twiddles, split, stride, output);
}

void Qirvo_rfft(Path path, const c32 *input, int32_t N, const c32 *twiddles, const c32 *split, int32_t stride,
                c32 *output) noexcept {
    forward<AveragingQ15, Q15Product>(path, input, N, twiddles, split, stride, output);
}

void Qirvo_rifft(Path path, c32 *input, int32_t N, const c32 *twiddles, const c32 *split, int32_t stride,
                 c32 *output) noexcept {
    inverse<SaturatingInverseQ15, Q15Product>(path, input, N, twiddles, split, stride, output);
}

}  // namespace tamo::fft
