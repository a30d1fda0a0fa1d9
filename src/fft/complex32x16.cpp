// SPDX-License-Identifier: Apache-2.0
// Complex FFT of c64 data with Q15 twiddles, its mixed-width products and
// the 32-bit butterflies, including the c64-named twins that the 32-bit
// twiddle family exports.
#include "tamo/fft.h"

#include "fft/fft.hpp"
#include "fft/simd.hpp"

namespace tamo::fft {

c64 L_cmult32x16(int32_t re, int32_t im, c32 w) noexcept {
    return tamo::cx::mul_round_sum(tamo::cx::pack32(re, im), w);
}

c64 L_mac_cmult32x16(int32_t accRe, int32_t accIm, int32_t re, int32_t im, c32 w) noexcept {
    return tamo::cx::mac_round_each(tamo::cx::pack32(accRe, accIm), tamo::cx::pack32(re, im), w);
}

void cmplxfft32x16_scaled(Path path, const c64 *input, int32_t N, const c32 *twiddles, c64 *output) noexcept {
    transform_on<AveragingRoundSum>(path, ConstElements<c64>{input}, N, twiddles, Elements<c64>{output},
                                    Plan::B);
}

void cmplxifft32x16_scaled(Path path, const c64 *input, int32_t N, const c32 *twiddles,
                           c64 *output) noexcept {
    transform_on<AveragingInverseRoundSum>(path, ConstElements<c64>{input}, N, twiddles,
                                           Elements<c64>{output}, Plan::B);
}

void cmplxifft32x16(Path path, const c64 *input, int32_t N, const c32 *twiddles, c64 *output) noexcept {
    transform_on<SaturatingInverseRoundSum>(path, ConstElements<c64>{input}, N, twiddles,
                                            Elements<c64>{output}, Plan::B);
}

// One instantiation per computation; the twiddle product plays no part in
// a butterfly, and a radix-2 butterfly has no direction.
using Saturating32 = Butterfly<SaturatingRoundSum>;
using Averaging32 = Butterfly<AveragingRoundSum>;
using SaturatingInverse32 = Butterfly<SaturatingInverseRoundSum>;
using AveragingInverse32 = Butterfly<AveragingInverseRoundSum>;

void ButterflyRadix2_32x16(c64 *p) noexcept { Saturating32::radix2(p); }
void ifftButterflyRadix2_32x16(c64 *p) noexcept { Saturating32::radix2(p); }
void ButterflyRadix2_c64(c64 *p) noexcept { Saturating32::radix2(p); }
void ButterflyRadix2Scaled_32x16(c64 *p) noexcept { Averaging32::radix2(p); }
void ifftButterflyRadix2Scaled_32x16(c64 *p) noexcept { Averaging32::radix2(p); }
void ifftButterflyRadix2_c64(c64 *p) noexcept { Averaging32::radix2(p); }

void ButterflyRadix4_32x16(c64 *p) noexcept { Saturating32::qv3(p); }
void ButterflyRadix4_c64(c64 *p) noexcept { Saturating32::qv3(p); }
void ButterflyRadix4Scaled_32x16(c64 *p) noexcept { Averaging32::qv3(p); }
void ifftButterflyRadix4_32x16(c64 *p) noexcept { SaturatingInverse32::qv3(p); }
void ifftButterflyRadix4Scaled_32x16(c64 *p) noexcept { AveragingInverse32::qv3(p); }
void ifftButterflyRadix4_c64(c64 *p) noexcept { AveragingInverse32::qv3(p); }

}  // namespace tamo::fft
