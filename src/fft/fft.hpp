// SPDX-License-Identifier: Apache-2.0
// The transforms as the library calls them: every operation of tamo/fft.h
// under the same name in tamo::fft (the front-end ones as frontend_rfft
// and realft), those with vector kernels taking the Path to run. The
// exported functions (exports.cpp) pass fastest_path(); the feature stream,
// the tests and the benchmarks call these directly.
#pragma once

#include <cstdint>

#include "fixedpoint/ops.hpp"
#include "platform/cpu.hpp"
#include "tamo/fft.h"

namespace tamo::fft {

using platform::fastest_path;
using platform::Path;

// The exported tables as the library reads them: hidden aliases (the table
// sources), so that a host program's symbol cannot replace them.
extern const c32 AudWtwiddles[3072];
extern const c32 OstilLib_Wt2[128];
extern const c32 AudWt2_1024[256];
extern const c32 AudWt2_512[128];
extern const c32 AudWt2_256[64];
extern const c32 AudWt2_64[16];
extern const c32 AudWt2_32[8];
// The 64 triples of the front end's 256-point complex transform: the first
// words of AudWtwiddles in a table of their own, so that a program which
// runs only the feature stream does not carry the 4096-point table.
extern const c32 front_end_twiddles[192];

// The 32x16 vector kernels; the real-input forms halve before the split product.
void fft32x16(Path path, const c64 *input, int32_t N, const c32 *twiddles, c64 *output) noexcept;
void ifft32x16(Path path, const c64 *input, int32_t N, const c32 *twiddles, c64 *output) noexcept;
void rfft(Path path, const int32_t *input, int32_t N, const c32 *twiddles, const c32 *split,
          c64 *output) noexcept;
void rifft(Path path, c64 *input, int32_t N, const c32 *twiddles, const c32 *split, int32_t *output) noexcept;

// The front-end transform: the split halves after its product; realft is
// frontend_rfft(path, input, 512, front_end_twiddles, OstilLib_Wt2, output)
// (AudWtwiddles on x86, whose vector kernels know that table by address).
void frontend_rfft(Path path, const int32_t *input, int32_t N, const c32 *twiddles, const c32 *split,
                   c64 *output) noexcept;
void realft(Path path, const int32_t *input, c64 *output) noexcept;
#if TAMO_ARM_DSP
// frontend_rfft of 512 samples on the DSP cores when every input lies in
// [-2^20, 2^20) (frontend_dsp.cpp); false, with the output overwritten, when
// one does not.
bool frontend_rfft_bounded(const int32_t *input, const c32 *twiddles, const c32 *split, c64 *output) noexcept;
#endif
void butterfly_radix2_32x16(c64 *p) noexcept;
void butterfly_radix2_scaled_32x16(c64 *p) noexcept;
void butterfly_radix4_32x16(c64 *p) noexcept;
void butterfly_radix4_scaled_32x16(c64 *p) noexcept;

// The c32 family (Q15 data and twiddles) and its butterflies.
int32_t bitrev_s32(int32_t value, int32_t bits) noexcept;
void sfft16x16(Path path, const c32 *input, int32_t N, const c32 *twiddles, c32 *output) noexcept;
void fft16x16(Path path, const c32 *input, int32_t N, const c32 *twiddles, c32 *output) noexcept;
void cmplxfft(Path path, const c32 *input, int32_t N, const c32 *twiddles, c32 *output) noexcept;
void cmplxifft(Path path, const c32 *input, int32_t N, const c32 *twiddles, c32 *output) noexcept;
void sButterflyRadix2_c32(c32 *p) noexcept;
void ifftButterflyRadix2_c32(c32 *p) noexcept;
void ButterflyRadix2Scaled(c32 *p) noexcept;
void ButterflyRadix2_c32(c32 *p) noexcept;
void ifftButterflyRadix2(c32 *p) noexcept;
void sButterflyRadix4qv3_c32(c32 *p) noexcept;
void ButterflyRadix4Scaled(c32 *p) noexcept;
void sButterflyRadix4_c32(c32 *p) noexcept;
void ButterflyRadix4qv3_c32(c32 *p) noexcept;
void ButterflyRadix4_c32(c32 *p) noexcept;
void ifftButterflyRadix4qv3_c32(c32 *p) noexcept;
void ifftButterflyRadix4_c32(c32 *p) noexcept;
void ifftButterflyRadix4(c32 *p) noexcept;

// The c64 family with Q15 twiddles, its products and butterflies.
c64 L_cmult32x16(int32_t re, int32_t im, c32 w) noexcept;
c64 L_mac_cmult32x16(int32_t accRe, int32_t accIm, int32_t re, int32_t im, c32 w) noexcept;
void cmplxfft32x16_scaled(Path path, const c64 *input, int32_t N, const c32 *twiddles, c64 *output) noexcept;
void cmplxifft32x16_scaled(Path path, const c64 *input, int32_t N, const c32 *twiddles, c64 *output) noexcept;
void cmplxifft32x16(Path path, const c64 *input, int32_t N, const c32 *twiddles, c64 *output) noexcept;
void ButterflyRadix2_32x16(c64 *p) noexcept;
void ifftButterflyRadix2_32x16(c64 *p) noexcept;
void ButterflyRadix2_c64(c64 *p) noexcept;
void ButterflyRadix2Scaled_32x16(c64 *p) noexcept;
void ifftButterflyRadix2Scaled_32x16(c64 *p) noexcept;
void ifftButterflyRadix2_c64(c64 *p) noexcept;
void ButterflyRadix4_32x16(c64 *p) noexcept;
void ButterflyRadix4_c64(c64 *p) noexcept;
void ButterflyRadix4Scaled_32x16(c64 *p) noexcept;
void ifftButterflyRadix4_32x16(c64 *p) noexcept;
void ifftButterflyRadix4Scaled_32x16(c64 *p) noexcept;
void ifftButterflyRadix4_c64(c64 *p) noexcept;

// The c64 family with Q31 twiddles, its product and table builders.
c64 L_cmult32x32r(int32_t zr, int32_t zi, int32_t wr, int32_t wi) noexcept;
void cmplxfft32x32(Path path, const c64 *input, int32_t N, const c64 *twiddles, c64 *output) noexcept;
void cmplxifft32x32_scaled(Path path, const c64 *input, int32_t N, const c64 *twiddles, c64 *output) noexcept;
int32_t tamo_fft_twiddles_q31(c64 *table, int32_t triples) noexcept;
int32_t tamo_fft_split_q31(c64 *split, int32_t N) noexcept;

// Real-input wrappers over the complex families.
void Qirvo_rfft(Path path, const c32 *input, int32_t N, const c32 *twiddles, const c32 *split, int32_t stride,
                c32 *output) noexcept;
void Qirvo_rifft(Path path, c32 *input, int32_t N, const c32 *twiddles, const c32 *split, int32_t stride,
                 c32 *output) noexcept;
void Qirvo_rfft_32x16_scaled(Path path, const c64 *input, int32_t N, const c32 *twiddles, const c32 *split,
                             int32_t stride, c64 *output) noexcept;
void Qirvo_rfft_32x16(Path path, const c64 *input, int32_t N, const c32 *twiddles, const c32 *split,
                      int32_t stride, c64 *output) noexcept;
void Qirvo_rifft_32x16_scaled(Path path, c64 *input, int32_t N, const c32 *twiddles, const c32 *split,
                              int32_t stride, c64 *output) noexcept;
void Qirvo_rfft_32x32(Path path, const c64 *input, int32_t N, const c64 *twiddles, const c64 *split,
                      int32_t stride, c64 *output) noexcept;
void Qirvo_rifft_32x32_scaled(Path path, c64 *input, int32_t N, const c64 *twiddles, const c64 *split,
                              int32_t stride, c64 *output) noexcept;

}  // namespace tamo::fft
