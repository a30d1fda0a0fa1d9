// SPDX-License-Identifier: Apache-2.0
// Forward 32x16 vector kernels: fft32x16 and the real-input rfft.
#include "tamo/fft.h"

#include "fft/fast32x16.hpp"
#include "fft/simd.hpp"

namespace tamo::fft::on {

void fft32x16(Path path, const c64 *input, int32_t N, const c32 *twiddles, c64 *output) noexcept {
    if (path == Path::avx2 && fast::fft32x16(input, N, twiddles, output)) return;
    transform_on<SaturatingQ31x16>(path, ConstElements<c64>{input}, N, twiddles, Elements<c64>{output},
                                   Plan::B);
}

// The split halves before its product: E and F are the half-sum and
// half-difference of Z[k] and conj Z[M-k], and the bins E -/+ F W saturate.
void rfft(Path path, const int32_t *input, int32_t N, const c32 *twiddles, const c32 *split,
          c64 *output) noexcept {
    if (path == Path::avx2 && fast::rfft(input, N, twiddles, split, output)) return;
    const int32_t m = N / 2;
    transform_on<SaturatingQ31x16>(path, ConstPairsOf32{input}, m, twiddles, Elements<c64>{output}, Plan::B);
    split_forward_on<Averaging<Lanes32>, Saturating<Lanes32>>(path, Elements<c64>{output}, m, split, 1,
                                                              Twiddle<RoundedQ31x15Product, Dir::forward>{});
}

}  // namespace tamo::fft::on

using namespace tamo::fft;

void fft32x16(const c64 *input, int32_t N, const c32 *twiddles, c64 *output) {
    on::fft32x16(fastest_path(), input, N, twiddles, output);
}

void rfft(const int32_t *input, int32_t N, const c32 *twiddles, const c32 *split, c64 *output) {
    on::rfft(fastest_path(), input, N, twiddles, split, output);
}
