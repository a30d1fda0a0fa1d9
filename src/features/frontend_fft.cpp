// SPDX-License-Identifier: Apache-2.0
// The front-end real FFT and its butterflies.
#include "tamo/fft.h"

#include "fft/fast32x16.hpp"
#include "fft/simd.hpp"

namespace tamo::fft::on {

// The split forms S = Z[k] + conj Z[M-k] and D = Z[k] - conj Z[M-k] at full
// scale with saturation, multiplies D by the split word, and halves the two
// bins only then (ties to even).
void ostilLib_rfft_32x16(Path path, const int32_t *input, int32_t N, const c32 *twiddles, const c32 *split,
                         c64 *output) noexcept {
    if (path == Path::avx2 && fast::ostil_rfft(input, N, twiddles, split, output)) return;
    const int32_t m = N / 2;
    transform_on<SaturatingQ31x16>(path, ConstPairsOf32{input}, m, twiddles, Elements<c64>{output}, Plan::B);
    split_forward_on<Saturating<Lanes32>, Averaging<Lanes32>>(path, Elements<c64>{output}, m, split, 1,
                                                              Twiddle<RoundedQ31x15Product, Dir::forward>{});
}

}  // namespace tamo::fft::on

using namespace tamo::fft;

void ostilLib_rfft_32x16(const int32_t *input, int32_t N, const c32 *twiddles, const c32 *split,
                         c64 *output) {
    on::ostilLib_rfft_32x16(fastest_path(), input, N, twiddles, split, output);
}

void ostilLib_realft(const int32_t *input, c64 *output) {
    ostilLib_rfft_32x16(input, 512, AudWtwiddles, OstilLib_Wt2, output);
}

// A butterfly uses no twiddle product, so these compute what the 32x16
// family's butterflies compute and share their instantiations.
using Saturating32 = Butterfly<SaturatingCmult32x16>;
using Averaging32 = Butterfly<AveragingCmult32x16>;

void butterfly_radix2_32x16(c64 *p) { Saturating32::radix2(p); }
void butterfly_radix2_scaled_32x16(c64 *p) { Averaging32::radix2(p); }
void butterfly_radix4_32x16(c64 *p) { Saturating32::qv3(p); }
void butterfly_radix4_scaled_32x16(c64 *p) { Averaging32::qv3(p); }
