// SPDX-License-Identifier: Apache-2.0
// The front-end real FFT of the feature stream and its butterflies.
#include "fft/fast32x16.hpp"
#include "fft/fft.hpp"
#include "fft/planes.hpp"
#include "fft/simd.hpp"

namespace tamo::fft {

// The split forms S = Z[k] + conj Z[M-k] and D = Z[k] - conj Z[M-k] at full
// scale with saturation, multiplies D by the split word, and halves the two
// bins only then (ties to even).
void frontend_rfft(Path path, const int32_t *input, int32_t N, const c32 *twiddles, const c32 *split,
                   c64 *output) noexcept {
    if (N == 512) {
        if (includes(path, Path::avx512) && planes::realft512(input, twiddles, split, output)) return;
        if (includes(path, Path::avx2) && planes::realft512_avx2(input, twiddles, split, output)) return;
#if TAMO_ARM_DSP
        if (frontend_rfft_bounded(input, twiddles, split, output)) return;
#endif
    }
    if (includes(path, Path::avx2) && fast::ostil_rfft(input, N, twiddles, split, output)) return;
    real_forward_32x16<Saturating<Lanes32>, Averaging<Lanes32>>(path, input, N, twiddles, split, output);
}

// 512 samples in, 257 bins out.
void realft(Path path, const int32_t *input, c64 *output) noexcept {
#if TAMO_X86
    const c32 *twiddles = AudWtwiddles;
#else
    const c32 *twiddles = front_end_twiddles;
#endif
    frontend_rfft(path, input, 512, twiddles, OstilLib_Wt2, output);
}

// A butterfly uses no twiddle product, so these compute what the 32x16
// family's butterflies compute and share their instantiations.
using Saturating32 = Butterfly<SaturatingRoundSum>;
using Averaging32 = Butterfly<AveragingRoundSum>;

void butterfly_radix2_32x16(c64 *p) noexcept { Saturating32::radix2(p); }
void butterfly_radix2_scaled_32x16(c64 *p) noexcept { Averaging32::radix2(p); }
void butterfly_radix4_32x16(c64 *p) noexcept { Saturating32::qv3(p); }
void butterfly_radix4_scaled_32x16(c64 *p) noexcept { Averaging32::qv3(p); }

}  // namespace tamo::fft
