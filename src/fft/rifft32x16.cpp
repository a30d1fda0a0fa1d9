// SPDX-License-Identifier: Apache-2.0
// Inverse 32x16 vector kernels: ifft32x16 and the real-output rifft.
#include "tamo/fft.h"

#include "fft/simd.hpp"

namespace tamo::fft::on {

void ifft32x16(Path path, const c64 *input, int32_t N, const c32 *twiddles, c64 *output) noexcept {
    transform_on<AveragingInverseQ31x16>(path, ConstElements<c64>{input}, N, twiddles, Elements<c64>{output},
                                         Plan::B);
}

// The merge rebuilds the N/2-point spectrum of x[2n] + j x[2n+1] in place
// (halving, so the inverse transform's 1/(N/2) makes the total 1/N), then
// the inverse transform writes it out as interleaved real samples.
void rifft(Path path, c64 *input, int32_t N, const c32 *twiddles, const c32 *split,
           int32_t *output) noexcept {
    const int32_t m = N / 2;
    merge_inverse_on<Lanes32>(path, Elements<c64>{input}, m, split, 1,
                              Twiddle<RoundedQ31x15Product, Dir::inverse>{});
    transform_on<AveragingInverseQ31x16>(path, ConstElements<c64>{input}, m, twiddles, PairsOf32{output},
                                         Plan::B);
}

}  // namespace tamo::fft::on

using namespace tamo::fft;

void ifft32x16(const c64 *input, int32_t N, const c32 *twiddles, c64 *output) {
    on::ifft32x16(fastest_path(), input, N, twiddles, output);
}

void rifft(c64 *input, int32_t N, const c32 *twiddles, const c32 *split, int32_t *output) {
    on::rifft(fastest_path(), input, N, twiddles, split, output);
}
