// SPDX-License-Identifier: Apache-2.0
/* TAMOCmnModule fast Fourier transforms.
 *
 * Data: a c64 element is a complex value with a 32-bit real part in its low
 * and a 32-bit imaginary part in its high word (in memory: real, imaginary);
 * twiddle and split words are c32, Q15 real part in the low half, imaginary
 * part in the high half, with 1.0 stored as 32767 (see tamo/fixedpoint.h),
 * except the Q31 c64 tables of the 32x32 family.
 *
 * Forward transforms compute X[k] = sum x[n] exp(-j 2 pi k n / N); inverse
 * ones use exp(+j 2 pi k n / N). Unscaled transforms saturate every sum to
 * the part width (16 bits for c32 data, 32 for c64) and need log2 N bits of
 * headroom in the input; scaled ones halve at every radix-2 level, ties to
 * the even result.
 *
 * Nothing is checked: N must be a power of two in the documented range,
 * tables must be long enough, and input and output must not overlap.
 *
 * Alignment: on the target DSP the first stage gathers its input through
 * bit-reversed addressing, so the input must be aligned to its own size
 * (8N bytes for a complex transform, 4N for a real one). This build gathers
 * by index: it needs only the natural alignment of the element type, and
 * the results are identical for every address. */
#ifndef TAMO_FFT_H
#define TAMO_FFT_H

#include <stdint.h>

#include "tamo/export.h"
#include "tamo/fixedpoint.h"

TAMO_BEGIN_DECLS

/* ======================================================================
 * Vector FFT kernels: 32-bit data, 16-bit twiddles
 * ====================================================================== */

/* Twiddle-triple table, 1024 triples: block b holds (w^2, -j w, -j w^3),
 * w = exp(-j (pi/2) r(b)) with r(b) the bit-reversed fraction of b. Serves
 * every complex transform up to 4096 points (real ones up to 8192). */
TAMO_API extern const c32 AudWtwiddles[3072];

/* Forward complex FFT of N c64 values (N = 16..4096, a power of two),
 * unscaled, 32-bit saturating adds; twiddle products round each Q31 x Q15
 * partial product. Reads N/4 triples of twiddles. */
TAMO_API void fft32x16(const c64 *input, int32_t N, const c32 *twiddles, c64 *output);

/* Inverse complex FFT of N c64 values, scaled by 1/N (halving at each
 * radix-2 level, ties to even), twiddles conjugated. */
TAMO_API void ifft32x16(const c64 *input, int32_t N, const c32 *twiddles, c64 *output);

/* Forward FFT of N real s32 samples (N = 32..8192) through fft32x16 of N/2
 * points and a split that halves before its twiddle product. Writes the
 * N/2 + 1 bins 0..N/2 (bins 0 and N/2 real), unscaled. split holds N/4 words
 * (sin(2 pi k/N), cos(2 pi k/N)), k = 1..N/4, in Q15. */
TAMO_API void rfft(const int32_t *input, int32_t N, const c32 *twiddles, const c32 *split, c64 *output);

/* Inverse of rfft: N/2 + 1 bins in, N real s32 samples out, scaled by 1/N.
 * Bins 0..N/2-1 of input are overwritten (working storage); bin N/2 is only
 * read; the imaginary parts of bins 0 and N/2 are ignored. */
TAMO_API void rifft(c64 *input, int32_t N, const c32 *twiddles, const c32 *split, int32_t *output);

/* ======================================================================
 * Front-end real FFT
 * ====================================================================== */

/* Split table of the 512-point front-end transform: word k-1 =
 * (trunc(32767 sin(2 pi k/512)), trunc(32767 cos(2 pi k/512))), k = 1..128. */
TAMO_API extern const c32 OstilLib_Wt2[128];

/* Forward FFT of N real s32 samples (N = 32..8192, a power of two) through
 * fft32x16 of N/2 points. Unlike rfft, the split forms sums and differences
 * at full scale (saturating), multiplies, then halves (ties to even), so the
 * two differ in the last bits. Output: N/2 + 1 bins, unscaled, bins 0 and
 * N/2 real and unhalved. */
TAMO_API void ostilLib_rfft_32x16(const int32_t *input, int32_t N, const c32 *twiddles, const c32 *split,
                                  c64 *output);

/* ostilLib_rfft_32x16(input, 512, AudWtwiddles, OstilLib_Wt2, output):
 * 512 samples in, 257 bins out. */
TAMO_API void ostilLib_realft(const int32_t *input, c64 *output);

/* Butterflies on consecutive c64 values, in place, 32-bit parts.
 * radix2: (a, b) -> (a + b, a - b), saturated. */
TAMO_API void butterfly_radix2_32x16(c64 *p);
/* radix2, halving: (a + b) / 2 and (a - b) / 2, ties to even, the latter saturated. */
TAMO_API void butterfly_radix2_scaled_32x16(c64 *p);
/* qv3 radix-4 on (a, b, c, d), saturating: with s = a + b, t = a - b,
 * u = c + d, v = c - d, e = j t, gives (s + u, e + v, s - u, e - v). */
TAMO_API void butterfly_radix4_32x16(c64 *p);
/* The same with every sum and difference halved (ties to even): a quarter
 * of butterfly_radix4_32x16's outputs. */
TAMO_API void butterfly_radix4_scaled_32x16(c64 *p);

/* ======================================================================
 * Complex FFT families
 *
 * Every transform takes (input, N, twiddles, output) and returns nothing:
 * N points (a power of two, at least 4), a twiddle-triple table of at least
 * N/4 triples (AudWtwiddles serves N up to 4096 for the Q15 families;
 * tamo_fft_twiddles_q31 builds the Q31 table), input and output arrays that
 * do not overlap. The input is read once, in bit-reversed order; the output
 * ends in natural order. Averaging ("scaled", "s") transforms halve at each
 * radix-2 level with ties to even, so they return the DFT over N; the
 * others saturate each sum and need log2 N bits of headroom. Products with
 * the table's unit entries (32767, 0) and (0, -32767) scale by 32767/32768.
 *
 * Plan A (sfft16x16, fft16x16) closes an even number of radix-2 levels with
 * an untwiddled plain radix-4 stage; plan B (all others) twiddles every
 * radix-4 stage (for an even number of levels the last has one block and
 * multiplies by triple 0). Both close an odd number of levels with an
 * untwiddled radix-2 stage.
 * ====================================================================== */

/* The low `bits` bits of value in reverse order: bit i goes to bit
 * bits-1-i. bits <= 0 gives 0; for bits > 32 value is read as 32 unsigned
 * bits and positions from 32 up are dropped (bits >= 64 gives 0). */
TAMO_API int32_t bitrev_s32(int32_t value, int32_t bits);

/* --- c32 data (Q15 parts), c32 twiddles; products c32_mult_c32_c32, the
 * inverse with the conjugated twiddle (c32_mult_c32_c32conj). */

/* Forward, averaging, plan A: DFT / N. */
TAMO_API void sfft16x16(const c32 *input, int32_t N, const c32 *twiddles, c32 *output);
/* Forward, saturating, plan A: DFT, each sum saturated to 16 bits. */
TAMO_API void fft16x16(const c32 *input, int32_t N, const c32 *twiddles, c32 *output);
/* Forward, averaging, plan B: DFT / N. */
TAMO_API void cmplxfft(const c32 *input, int32_t N, const c32 *twiddles, c32 *output);
/* Inverse, saturating, plan B: sum X[k] exp(+j 2 pi k n/N) without 1/N. */
TAMO_API void cmplxifft(const c32 *input, int32_t N, const c32 *twiddles, c32 *output);

/* Butterflies on a work array of two or four consecutive c32, in place.
 * With (+) and (-) the pairwise operations -- saturating: sat16(a + b),
 * sat16(a - b); averaging: (a + b)/2, sat16((a - b)/2), ties to even --
 * and rotations j(re, im) = (sat16(-im), re), -j(re, im) = (im, sat16(-re)):
 *   radix-2 on (x0, x1): (x0 (+) x1, x0 (-) x1);
 *   a = x0 (+) x1, b = x0 (-) x1, c = x2 (+) x3, d = x2 (-) x3;
 *   qv3 form: e = +-j b, outputs (a (+) c, e (+) d, a (-) c, e (-) d);
 *   plain form: e = +-j d, outputs (a (+) c, b (-) e, a (-) c, b (+) e);
 * +j for the forward and -j for the inverse direction. On (u0, u2, u1, u3)
 * the plain form gives the 4-point DFT (over 4 when averaging); the qv3
 * form gives outputs 1 and 3 rotated by +-j. */
/* Averaging radix-2 (all three compute the same). */
TAMO_API void sButterflyRadix2_c32(c32 *p);
TAMO_API void ifftButterflyRadix2_c32(c32 *p);
TAMO_API void ButterflyRadix2Scaled(c32 *p);
/* Saturating radix-2 (both compute the same). */
TAMO_API void ButterflyRadix2_c32(c32 *p);
TAMO_API void ifftButterflyRadix2(c32 *p);
/* Averaging qv3, forward (both compute the same). */
TAMO_API void sButterflyRadix4qv3_c32(c32 *p);
TAMO_API void ButterflyRadix4Scaled(c32 *p);
/* Averaging plain, forward. */
TAMO_API void sButterflyRadix4_c32(c32 *p);
/* Saturating qv3 and plain, forward. */
TAMO_API void ButterflyRadix4qv3_c32(c32 *p);
TAMO_API void ButterflyRadix4_c32(c32 *p);
/* Averaging qv3 and plain, inverse (they average despite the name). */
TAMO_API void ifftButterflyRadix4qv3_c32(c32 *p);
TAMO_API void ifftButterflyRadix4_c32(c32 *p);
/* Saturating qv3, inverse. */
TAMO_API void ifftButterflyRadix4(c32 *p);

/* --- c64 data (Q31 parts), c32 twiddles (Q15); products L_cmult32x16,
 * the inverse with the twiddle conjugated (its -32768 acts as 32767). */

/* z * w for z = (re, im) in Q31 and a Q15 w: per part the exact sum
 * (re wr - im wi, re wi + im wr) + 2^14, shifted right by 15 (ties up),
 * saturated. */
TAMO_API c64 L_cmult32x16(int32_t re, int32_t im, c32 w);
/* (accRe, accIm) + z * w, each partial product rounded on its own
 * (s32_mult_s32_s16_rnd_sat) and each addition saturated in turn: the real
 * part adds re wr, then sat32(-im) wi; the imaginary part adds im wr, then
 * re wi unclamped (so -2^31 x -32768 contributes 2^31 to the final clamp). */
TAMO_API c64 L_mac_cmult32x16(int32_t accRe, int32_t accIm, int32_t re, int32_t im, c32 w);

/* Forward, averaging: DFT / N. */
TAMO_API void cmplxfft32x16_scaled(const c64 *input, int32_t N, const c32 *twiddles, c64 *output);
/* Inverse, averaging: the inverse DFT with 1/N. */
TAMO_API void cmplxifft32x16_scaled(const c64 *input, int32_t N, const c32 *twiddles, c64 *output);
/* Inverse, saturating: without 1/N, each sum saturated to 32 bits. */
TAMO_API void cmplxifft32x16(const c64 *input, int32_t N, const c32 *twiddles, c64 *output);

/* Butterflies on two or four consecutive c64, in place: the forms above
 * with 32-bit parts (sat32, halving with ties to even, sat32 negations).
 * Every radix-4 butterfly here has the qv3 form. */
/* Saturating radix-2 (all three compute the same). */
TAMO_API void ButterflyRadix2_32x16(c64 *p);
TAMO_API void ifftButterflyRadix2_32x16(c64 *p);
TAMO_API void ButterflyRadix2_c64(c64 *p);
/* Averaging radix-2 (all three compute the same). */
TAMO_API void ButterflyRadix2Scaled_32x16(c64 *p);
TAMO_API void ifftButterflyRadix2Scaled_32x16(c64 *p);
TAMO_API void ifftButterflyRadix2_c64(c64 *p);
/* Saturating qv3, forward (both compute the same). */
TAMO_API void ButterflyRadix4_32x16(c64 *p);
TAMO_API void ButterflyRadix4_c64(c64 *p);
/* Averaging qv3, forward. */
TAMO_API void ButterflyRadix4Scaled_32x16(c64 *p);
/* Saturating qv3, inverse. */
TAMO_API void ifftButterflyRadix4_32x16(c64 *p);
/* Averaging qv3, inverse (both compute the same). */
TAMO_API void ifftButterflyRadix4Scaled_32x16(c64 *p);
TAMO_API void ifftButterflyRadix4_c64(c64 *p);

/* --- c64 data, c64 twiddles (Q31). */

/* z * w in Q31: per part the two exact 64-bit products, each shifted right
 * by 1, added, shifted right by 30 (all shifts floor), saturated; zi is
 * negated with saturation first. No rounding: a tiny negative result is -1. */
TAMO_API c64 L_cmult32x32r(int32_t zr, int32_t zi, int32_t wr, int32_t wi);

/* Forward, saturating: the DFT, each sum saturated to 32 bits. */
TAMO_API void cmplxfft32x32(const c64 *input, int32_t N, const c64 *twiddles, c64 *output);
/* Inverse, averaging: the inverse DFT with 1/N; twiddles conjugated. */
TAMO_API void cmplxifft32x32_scaled(const c64 *input, int32_t N, const c64 *twiddles, c64 *output);

/* Q31 tables, which the library does not hold. Parts are 2^31 times the
 * exact value, rounded to nearest (from double-precision sine and cosine
 * of angles reduced to one eighth of a turn, whatever the caller's
 * floating-point rounding mode) and clamped to +-2147483647.
 *
 * tamo_fft_twiddles_q31 writes `triples` twiddle triples (3 * triples c64),
 * the layout of AudWtwiddles: enough for transforms of up to 4 * triples
 * points. Returns 3 * triples, or 0 (nothing written) for a null table or
 * triples outside 1..2^29.
 *
 * tamo_fft_split_q31 writes the N/4 split entries of an N-point real
 * transform: entry k-1 = (sin(2 pi k/N), cos(2 pi k/N)), k = 1..N/4, the
 * last being (2147483647, 0). Returns N/4, or 0 (nothing written) for a null
 * table or N not a power of two in 4..2^30. */
TAMO_API int32_t tamo_fft_twiddles_q31(c64 *table, int32_t triples);
TAMO_API int32_t tamo_fft_split_q31(c64 *split, int32_t N);

/* ======================================================================
 * Real FFT wrappers
 *
 * Arguments: (input, N, twiddles, split, stride, output). N real samples (a
 * power of two, at least 8) travel as N/2 complex elements, sample 2n in
 * the real and 2n+1 in the imaginary part. A spectrum is N/2 + 1 elements,
 * bins 0..N/2; bins 0 and N/2 are real (the forward wrappers write 0 in
 * their imaginary parts, the inverse ones ignore them).
 *
 * Split table: bin k (1..N/4) reads entry k * stride - 1, which holds
 * (sin(2 pi k/N), cos(2 pi k/N)); a table for N0 serves every N <= N0 with
 * stride N0/N (stride >= 1). Q15 c32 for the 16-bit and 32x16 wrappers
 * (the AudWt2_ tables), Q31 c64 for the 32x32 ones (tamo_fft_split_q31).
 * The twiddle table needs N/8 triples.
 *
 * Forward: the N/2-point transform into output[0..N/2-1], then bins 0 and
 * N/2 from the sum and difference of Z[0]'s parts (saturated), and for each
 * pair k, N/2-k: A = (Z[k] + conj Z[N/2-k])/2, B = (Z[k] - conj Z[N/2-k])/2
 * (ties to even, B saturated), bin k = A - W B, bin N/2-k = conj(A + W B),
 * both saturated. Inverse: the same pairs in place with conj W, bin 0 from
 * the real parts of bins 0 and N/2; bin N/2 is only read, elements
 * 0..N/2-1 of the input are left holding the N/2-point spectrum; then the
 * inverse transform writes the N/2 output elements.
 * ====================================================================== */

/* Forward over cmplxfft: 2 X[k] / N, c32 in and out, Q15 split. */
TAMO_API void Qirvo_rfft(const c32 *input, int32_t N, const c32 *twiddles, const c32 *split, int32_t stride,
                         c32 *output);
/* Inverse over cmplxifft (unscaled): from the spectrum 2 X / N, returns x;
 * saturates where a sum exceeds 16 bits. */
TAMO_API void Qirvo_rifft(c32 *input, int32_t N, const c32 *twiddles, const c32 *split, int32_t stride,
                          c32 *output);
/* Forward over cmplxfft32x16_scaled: 2 X[k] / N, c64, Q15 split. */
TAMO_API void Qirvo_rfft_32x16_scaled(const c64 *input, int32_t N, const c32 *twiddles, const c32 *split,
                                      int32_t stride, c64 *output);
/* Forward over the unscaled, saturating counterpart of
 * cmplxfft32x16_scaled: X[k], c64, Q15 split; needs log2 N bits of headroom. */
TAMO_API void Qirvo_rfft_32x16(const c64 *input, int32_t N, const c32 *twiddles, const c32 *split,
                               int32_t stride, c64 *output);
/* Inverse over cmplxifft32x16_scaled: from the spectrum X, returns x
 * (undoes Qirvo_rfft_32x16; after Qirvo_rfft_32x16_scaled returns 2 x / N). */
TAMO_API void Qirvo_rifft_32x16_scaled(c64 *input, int32_t N, const c32 *twiddles, const c32 *split,
                                       int32_t stride, c64 *output);
/* Forward over cmplxfft32x32: X[k], c64, Q31 twiddles and split. */
TAMO_API void Qirvo_rfft_32x32(const c64 *input, int32_t N, const c64 *twiddles, const c64 *split,
                               int32_t stride, c64 *output);
/* Inverse over cmplxifft32x32_scaled: from the spectrum X, returns x. */
TAMO_API void Qirvo_rifft_32x32_scaled(c64 *input, int32_t N, const c64 *twiddles, const c64 *split,
                                       int32_t stride, c64 *output);

/* Q15 split tables for N = 1024, 512, 256, 64 and 32, stride 1: entry i =
 * (min(32767, round(32768 sin(2 pi (i+1)/N))), min(32767, round(32768 cos(...)))).
 * Each smaller table equals AudWt2_1024 read with stride 1024/N. */
TAMO_API extern const c32 AudWt2_1024[256];
TAMO_API extern const c32 AudWt2_512[128];
TAMO_API extern const c32 AudWt2_256[64];
TAMO_API extern const c32 AudWt2_64[16];
TAMO_API extern const c32 AudWt2_32[8];

TAMO_END_DECLS

#endif /* TAMO_FFT_H */
