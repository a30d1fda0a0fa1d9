// SPDX-License-Identifier: Apache-2.0
// Complex FFT of packed 16-bit data: four transforms, their thirteen
// butterflies and the bit reversal of the gather.
#include "tamo/fft.h"

#include "fft/fft.hpp"
#include "fft/simd.hpp"

namespace tamo::fft {

int32_t bitrev_s32(int32_t value, int32_t bits) noexcept {
    if (bits <= 0) return 0;
    const auto v = static_cast<std::uint32_t>(value);
    if (bits <= 32) return static_cast<int32_t>(reverse_bits(v, bits));
    // Bit i goes to bit bits-1-i; positions from 32 up fall off the word.
    if (bits >= 64) return 0;
    return static_cast<int32_t>(
        static_cast<std::uint32_t>(std::uint64_t{reverse_bits(v, 32)} << (bits - 32)));
}

void sfft16x16(Path path, const c32 *input, int32_t N, const c32 *twiddles, c32 *output) noexcept {
    transform_on<AveragingQ15>(path, ConstElements<c32>{input}, N, twiddles, Elements<c32>{output}, Plan::A);
}

void fft16x16(Path path, const c32 *input, int32_t N, const c32 *twiddles, c32 *output) noexcept {
    transform_on<SaturatingQ15>(path, ConstElements<c32>{input}, N, twiddles, Elements<c32>{output}, Plan::A);
}

void cmplxfft(Path path, const c32 *input, int32_t N, const c32 *twiddles, c32 *output) noexcept {
    transform_on<AveragingQ15>(path, ConstElements<c32>{input}, N, twiddles, Elements<c32>{output}, Plan::B);
}

void cmplxifft(Path path, const c32 *input, int32_t N, const c32 *twiddles, c32 *output) noexcept {
    transform_on<SaturatingInverseQ15>(path, ConstElements<c32>{input}, N, twiddles, Elements<c32>{output},
                                       Plan::B);
}

// Names that compute the same thing call the same instantiation: a radix-2
// butterfly has no direction.
using Averaging16 = Butterfly<AveragingQ15>;
using AveragingInverse16 = Butterfly<AveragingInverseQ15>;
using Saturating16 = Butterfly<SaturatingQ15>;
using SaturatingInverse16 = Butterfly<SaturatingInverseQ15>;

void sButterflyRadix2_c32(c32 *p) noexcept { Averaging16::radix2(p); }
void ifftButterflyRadix2_c32(c32 *p) noexcept { Averaging16::radix2(p); }
void ButterflyRadix2Scaled(c32 *p) noexcept { Averaging16::radix2(p); }
void ButterflyRadix2_c32(c32 *p) noexcept { Saturating16::radix2(p); }
void ifftButterflyRadix2(c32 *p) noexcept { Saturating16::radix2(p); }

void sButterflyRadix4qv3_c32(c32 *p) noexcept { Averaging16::qv3(p); }
void ButterflyRadix4Scaled(c32 *p) noexcept { Averaging16::qv3(p); }
void sButterflyRadix4_c32(c32 *p) noexcept { Averaging16::plain(p); }
void ButterflyRadix4qv3_c32(c32 *p) noexcept { Saturating16::qv3(p); }
void ButterflyRadix4_c32(c32 *p) noexcept { Saturating16::plain(p); }
void ifftButterflyRadix4qv3_c32(c32 *p) noexcept { AveragingInverse16::qv3(p); }
void ifftButterflyRadix4_c32(c32 *p) noexcept { AveragingInverse16::plain(p); }
void ifftButterflyRadix4(c32 *p) noexcept { SaturatingInverse16::qv3(p); }

}  // namespace tamo::fft
