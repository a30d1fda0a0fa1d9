// SPDX-License-Identifier: Apache-2.0
// The front-end real FFT of the feature stream and its butterflies.
#include <cstddef>

#include "fft/fast32x16.hpp"
#include "fft/fft.hpp"
#include "fft/planes.hpp"
#include "fft/simd.hpp"
#include "platform/dispatch.hpp"

namespace tamo::fft {

// The front end's 512-sample kernels per path: the split-plane transform,
// which declines inputs over its bound and other tables, then the
// no-saturation kernels of any size, which decline the same way.
// On the Cortex-M cores with the DSP extension the bounded body of
// frontend_dsp.cpp is the base, which declines the same way.
using Realft512Body = bool (*)(const int32_t *, const c32 *, const c32 *, c64 *) noexcept;
#if TAMO_ARM_DSP
constexpr Realft512Body kRealft512Base = frontend_rfft_bounded;
#else
constexpr std::nullptr_t kRealft512Base = nullptr;  // no base (dispatch.hpp: Bodies)
#endif
using Realft512 =
    platform::Bodies<Realft512Body, kRealft512Base TAMO_ON_AVX2(planes::realft512_avx2)
                                        TAMO_ON_AVX512(planes::realft512) TAMO_ON_NEON(planes::realft512_neon)
                                            TAMO_ON_SIMD128(planes::realft512_simd128)>;
using OstilRfft = platform::Bodies<bool (*)(const int32_t *, int32_t, const c32 *, const c32 *, c64 *) noexcept,
                                   nullptr TAMO_ON_AVX2(fast::ostil_rfft)>;

// The split forms S = Z[k] + conj Z[M-k] and D = Z[k] - conj Z[M-k] at full
// scale with saturation, multiplies D by the split word, and halves the two
// bins only then (ties to even).
void frontend_rfft(Path path, const int32_t *input, int32_t N, const c32 *twiddles, const c32 *split,
                   c64 *output) noexcept {
    if (N == 512) {
        if (Realft512::call(path, input, twiddles, split, output)) return;
    }
    if (OstilRfft::call(path, input, N, twiddles, split, output)) return;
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
