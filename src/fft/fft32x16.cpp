// SPDX-License-Identifier: Apache-2.0
// The 32x16 vector kernels: fft32x16 and ifft32x16, and the real-input
// rfft and real-output rifft built on them.
#include "fft/fft.hpp"
#include "fft/simd.hpp"

namespace tamo::fft {

void fft32x16(Path path, const c64 *input, int32_t N, const c32 *twiddles, c64 *output) noexcept {
    transform_on<SaturatingRoundEach>(path, ConstElements<c64>{input}, N, twiddles, Elements<c64>{output},
                                      Plan::B);
}

void ifft32x16(Path path, const c64 *input, int32_t N, const c32 *twiddles, c64 *output) noexcept {
    transform_on<AveragingInverseRoundEach>(path, ConstElements<c64>{input}, N, twiddles,
                                            Elements<c64>{output}, Plan::B);
}

// The split halves before its product: E and F are the half-sum and
// half-difference of Z[k] and conj Z[M-k], and the bins E -/+ F W saturate.
void rfft(Path path, const int32_t *input, int32_t N, const c32 *twiddles, const c32 *split,
          c64 *output) noexcept {
    real_forward_32x16<Averaging<Lanes32>, Saturating<Lanes32>>(path, input, N, twiddles, split, output);
}

// The merge rebuilds the N/2-point spectrum of x[2n] + j x[2n+1] in place
// (halving, so the inverse transform's 1/(N/2) makes the total 1/N), then
// the inverse transform writes it out as interleaved real samples.
void rifft(Path path, c64 *input, int32_t N, const c32 *twiddles, const c32 *split,
           int32_t *output) noexcept {
    const int32_t m = N / 2;
    merge_inverse_on<Lanes32>(path, Elements<c64>{input}, m, split, 1,
                              Twiddle<RoundEachProduct, Dir::inverse>{});
    transform_on<AveragingInverseRoundEach>(path, ConstElements<c64>{input}, m, twiddles, PairsOf32{output},
                                            Plan::B);
}

}  // namespace tamo::fft
