/* TAMOCmnModule fast Fourier transforms.
 *
 * Data: a c64 element is a complex value with a 32-bit real part in its low
 * and a 32-bit imaginary part in its high word (in memory: real, imaginary);
 * twiddle and split words are c32, Q15 real part in the low half, imaginary
 * part in the high half, with 1.0 stored as 32767 (see tamo/fixedpoint.h).
 *
 * Forward transforms compute X[k] = sum x[n] exp(-j 2 pi k n / N); inverse
 * ones use exp(+j 2 pi k n / N). Unscaled transforms add with 32-bit
 * saturation and need log2 N bits of headroom in the input; scaled ones
 * halve at every radix-2 level, ties to the even result.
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

TAMO_END_DECLS

#endif /* TAMO_FFT_H */
