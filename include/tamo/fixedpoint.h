// SPDX-License-Identifier: Apache-2.0
/* TAMOCmnModule fixed-point arithmetic.
 *
 * Number formats: s16, s32 and s64 are two's-complement integers
 * (int16_t, int32_t, int64_t). A Qn value x stands for x / 2^n. Rounding adds
 * half of the last kept bit before an arithmetic right shift (ties towards
 * plus infinity) unless a function says otherwise; saturation clamps
 * silently to the signed range of the result width.
 *
 * Packed complex values: a c32 is one 32-bit word with the real part in
 * bits 0..15 and the imaginary part in bits 16..31; a c64 is one 64-bit word
 * with the real part in the low and the imaginary part in the high 32 bits.
 * In memory both are (real, imaginary) pairs, real first. */
#ifndef TAMO_FIXEDPOINT_H
#define TAMO_FIXEDPOINT_H

#include <stdint.h>

#include "tamo/export.h"

typedef int32_t c32; /* packed Q15 complex: real in bits 0..15, imaginary in 16..31 */
typedef int64_t c64; /* packed Q31 complex: real in the low word, imaginary in the high */

TAMO_BEGIN_DECLS

/* ======================================================================
 * Scalar primitives and the overflow flag
 * ====================================================================== */

/* The overflow flag (0 clear, non-zero set) and its one-deep save slot, both
 * zero at load. Only the four flag functions below touch them: no arithmetic
 * sets the flag. Process-wide and unguarded: concurrent callers share it. */
TAMO_API extern int32_t giOverflow;
TAMO_API extern int32_t giOldOverflow;

/* Save the flag in the slot, then set it. Returns the flag before the call. */
TAMO_API int32_t setOverflow(void);
/* Save the flag in the slot, then clear it. Returns the flag before the call. */
TAMO_API int32_t clearOverflow(void);
/* Restore the flag from the slot (the slot keeps its value, so a second pop
 * restores the same value). Returns the flag before the call. */
TAMO_API int32_t popOverflow(void);
/* The current flag. */
TAMO_API int32_t isOverflow(void);

/* Number of leading one bits of x, 0..64 (64 for -1). */
TAMO_API int32_t s32_cl1_s64(int64_t x);
/* Number of leading zero bits of x, 0..64 (64 for 0). */
TAMO_API int32_t s32_cl0_s64(int64_t x);

/* x shifted left by n (n >= 0, saturated, never rounded) or right by -n,
 * rounded half up; a right shift by 32 or more gives 0. n in -64..63. */
TAMO_API int32_t L_shift_r(int32_t x, int16_t n);

/* acc + a*b in Q31 (the product rounded half up to Q31), one saturation at
 * the end; -2^31 * -2^31 saturates. */
TAMO_API int32_t s32_mac_s32_s32_s1_rnd_sat(int32_t acc, int32_t a, int32_t b);

/* x shifted left by n (n >= 0, saturated to s16) or right by -n, rounded half
 * up; a right shift by 16 or more gives 0. n at most 63. */
TAMO_API int16_t s16_shl_s16_sat_rnd(int16_t x, int16_t n);

/* ((low 16 bits of a, unsigned) * b >> 15) + (high 16 bits of a, signed) * b,
 * saturated. The two partial products carry different scales: this is not a
 * Q15 product (which would double the second term). */
TAMO_API int32_t s32_mls_s32_s16_sat(int32_t a, int16_t b);

/* 1 if a differs from b, else 0. */
TAMO_API int32_t changed(int32_t a, int32_t b);
/* candidate, unless it is -1 (0xFFFFFFFF, "no value"); then current. */
TAMO_API int32_t change_if_valid(int32_t current, int32_t candidate);

/* Clamp *p to lo..hi in place, testing lo first (so with lo > hi a value
 * below lo becomes lo, any other above hi becomes hi). A value equal to a
 * bound is kept. Returns 1 if *p was changed, else 0. */
TAMO_API int32_t clip_16(int16_t *p, int16_t lo, int16_t hi);
TAMO_API int32_t clip_32(int32_t *p, int32_t lo, int32_t hi);

/* ======================================================================
 * Packed complex operations
 * ====================================================================== */

/* Parts: re/im of a c32 are s16 (Q15), of a c64 s32 (Q31). "Ties to even"
 * halves the exact sum: (s + ((s >> 1) & 1)) >> 1. Shift counts n are
 * signed: n >= 0 shifts left with saturation, n < 0 shifts right without
 * rounding; meaningful counts lie in -64..63 (larger ones saturate or
 * clear like any shift of 32 or more). */

/* c32 with the given parts (each kept to its low 16 bits). */
TAMO_API c32 c32_complex_s16_s16(int16_t re, int16_t im);
/* a + b, each part saturated to 16 bits. */
TAMO_API c32 c32_add_c32_c32_sat(c32 a, c32 b);
/* a - b, each part saturated to 16 bits. */
TAMO_API c32 c32_sub_c32_c32_sat(c32 a, c32 b);
/* (a + b) / 2 per part, ties to even; never saturates. */
TAMO_API c32 c32_avrg_c32_c32_rnd(c32 a, c32 b);
/* (a - b) / 2 per part, ties to even, saturated (32767, -32768 gives 32767). */
TAMO_API c32 c32_avrg_c32_c32neg_rnd(c32 a, c32 b);
/* a * b, Q15 x Q15 -> Q15: exact 32-bit sums of products, doubled with
 * saturation, rounded (+2^15) and saturated to 16 bits. */
TAMO_API c32 c32_mult_c32_c32(c32 a, c32 b);
/* a * conj(b), as c32_mult_c32_c32; an imaginary part -32768 of b acts as 32767. */
TAMO_API c32 c32_mult_c32_c32conj(c32 a, c32 b);
/* a * b, Q15 x Q15 -> Q31, each part saturated. */
TAMO_API c64 c64_mult_c32_c32(c32 a, c32 b);
/* a * s, Q15 x Q15 -> Q31 per part; only -32768 x -32768 saturates. */
TAMO_API c64 c64_mult_c32_s16_sat(c32 a, int16_t s);
/* a * s in Q31 per part, shifted by n with saturation, rounded to Q15. */
TAMO_API c32 c32_mult_c32_s16_shift_sat(c32 a, int16_t s, int32_t n);
/* v * a per part as a rounded Q31 x Q15 product, shifted by n with
 * saturation, then rounded again to Q15. */
TAMO_API c32 c32_mult_c32_s32_shift_sat(c32 a, int32_t v, int32_t n);
/* x * s per word as a rounded Q31 x Q15 product, shifted by n with saturation. */
TAMO_API c64 c64_mult_c64_s16_shift_sat(c64 x, int16_t s, int32_t n);
/* x * w, Q31 x Q15 -> Q31: each of the four products rounded and saturated
 * on its own, the two of each part added and saturated. */
TAMO_API c64 c64_mult_c64_c32_rnd_sat(c64 x, c32 w);
/* x * w as c64_mult_c64_c32_rnd_sat, but the imaginary input is negated
 * (saturating) before its product, and -2^31 x -32768 in the imaginary part
 * counts as the exact 2^31 before the final saturation. The real part may
 * differ by one unit from c64_mult_c64_c32_rnd_sat on a rounding tie. The
 * suffix names the device's vector kernels: this is the twiddle product of
 * fft32x16 and its family. */
TAMO_API c64 c64_mult_c64_c32_rnd_sat_dvk(c64 x, c32 w);
/* The same result as c64_mult_c64_c32_rnd_sat_dvk. */
TAMO_API c64 s64_complex_mult_rnd_sat_s64_s32(c64 x, c32 w);

/* ======================================================================
 * Dividers
 * ====================================================================== */

/* Quotients are formed one bit per step from shifts and subtractions, or
 * by a Newton-Raphson reciprocal; none reports an error: out-of-domain
 * arguments give the fixed answers listed with each function. */

/* a / b in Q15, floor(a * 2^15 / b), for 0 <= a <= b: a = b gives 32767, a = 0
 * or b = 0 gives 0. Other operands are outside the domain. */
TAMO_API int16_t div_s(int16_t a, int16_t b);

/* floor(a * 2^15 / b) in Q15 for 0 < a < b; 0 for a = 0 (even with b = 0);
 * 32767 for a = b, a > b, b <= 0 or a < 0. */
TAMO_API int16_t s16_div_s16_s16_sat(int16_t a, int16_t b);

/* a / b truncated towards zero. |b| > |a| gives 0. A zero divisor is not
 * detected: 0 for 0 < |a| < 2^30, +-1 (the sign of a) for |a| >= 2^30, and 1
 * for 0 / 0. INT32_MIN as an operand is outside the supported range. */
TAMO_API int32_t divide_int32(int32_t a, int32_t b);

/* +-floor(|a| * 2^q / |b|) in Qq, the magnitude saturated to 0x7FFFFFFF.
 * a = 0 gives 0; b = 0 gives -1. */
TAMO_API int32_t divide_int32_qx(int32_t a, int32_t b, int32_t q);

/* As divide_int32_qx, with |a| = |b| giving +-2^q directly (+-0x7FFFFFFF for
 * q >= 31); b = 0 gives -1 for a > 0 and +1 for a < 0. INT32_MIN as an
 * operand is outside the supported range. */
TAMO_API int32_t divide_qx(int32_t a, int32_t b, int32_t q);

/* a / b in Q16, rounded to nearest with ties away from zero (the magnitude is
 * rounded, then negated). |a| = |b| gives +-65536; a = 0 or b = 0 gives 0.
 * A quotient of 2^15 or more saturates to +-0x7FFFFFFF. */
TAMO_API int32_t Q16_divide(int32_t a, int32_t b);

/* Normalised quotient: returns a Q15 mantissa m, magnitude 8192..32767, and
 * writes an exponent *e with a/b ~ (m / 2^15) * 2^e. The 16-bit division of
 * the operands' top 14 and 15 bits truncates: relative error below 2^-12.
 * a = 0 gives m = 0, *e = 0. b = 0 gives *e = 15 and m = 65535
 * with the quotient's sign in 16 bits: -1 (0xFFFF), or 1 for a < 0. e must
 * point to writable memory. */
TAMO_API int16_t div_compute(int32_t a, int32_t b, int16_t *e);
/* Same result as div_compute. */
TAMO_API int16_t s32_div_s32_s32_normalized(int32_t a, int32_t b, int16_t *e);

/* a / b with q integer bits, i.e. Q(31-q), from the normalised quotient
 * (relative error below 2^-12, plus the truncating final shift), saturated. a = 0 gives 0; b = 0 gives 0x7FFF0000 for
 * q <= 0, 2^(31-q) (1.0) for 1 <= q <= 15 and 0 for q >= 16. */
TAMO_API int32_t div_int32(int32_t a, int32_t b, int32_t q);
/* Same result as div_int32. */
TAMO_API int32_t s32_div_s32_s32_sat(int32_t a, int32_t b, int32_t q);

/* a / b with q integer bits, i.e. Q(31-q), saturated, through a Q31
 * reciprocal (five Newton-Raphson steps from 2/3; within about 8 units of
 * the exact quotient). b = 0 gives 0x7FFFFFFF for a >= 0 and INT32_MIN for
 * a < 0. A total right shift of 64 or more gives 0 or -1. */
TAMO_API int32_t audio_divide_sp(int32_t a, int32_t b, int32_t q);

/* a / b in Q(29+q), saturated to 32 bits and returned sign-extended, for
 * 64-bit operands normalised into 32 bits (so about 30 significant bits of
 * each). b = 0 gives 0. Note q counts fraction bits here, unlike
 * audio_divide_sp. */
TAMO_API int64_t audio_divide_dp(int64_t a, int64_t b, int32_t q);

/* ======================================================================
 * Square root, logarithm and exponential
 * ====================================================================== */

/* Formats are counts of integer bits: a word x with i integer bits stands
 * for x * 2^(i-31), i.e. Q(31-i); counts may lie outside 0..31. Results that
 * do not fit the output format saturate. */

/* sqrt(x) with b integer bits, x >= 0 with a integer bits: the word
 * sqrt(x * 2^(31+a-2b)), relative error within about 0.2 % (plus the
 * rounding of the last bit). x = 0 gives 0; negative x is outside the domain.
 * sqrt_compute(x, 41, 36) is the square root of a plain integer as an
 * integer. */
TAMO_API int32_t sqrt_compute(int32_t x, int32_t a, int32_t b);

/* (k / 2^14) * log2(x * 2^(a-31)) with b integer bits; k is Q14, so
 * k = 11356 (ln 2) gives natural logarithms. x <= 0 gives INT32_MIN. */
TAMO_API int32_t log_compute(int32_t x, int32_t a, int32_t b, int16_t k);

/* As sqrt_compute with a fourth-order polynomial: relative error within
 * about 0.06 %. x <= 0 gives 0. */
TAMO_API int32_t sqrt_compute_Nth(int32_t x, int32_t a, int32_t b);

/* 2^z, z = x * 2^(a-31) * k / 2^13, with b integer bits; k is Q13, so
 * k = 11819 (log2 e) gives e^x and k = 27213 (log2 10) gives 10^x. Relative
 * error within about 0.03 % for |x| >= 2^19 and |k| >= 8; the normalisation
 * is capped at 11 bits, so smaller |x| (or |k|) keeps fewer bits of the
 * exponent. x = 0 gives exactly 1.0; results beyond the output format
 * saturate (far beyond, 0x7FFFFFFF or 0). A negative z with a < n - 2,
 * n = min(norm(x), 11), loses its fraction (the result can be off by a
 * factor of up to 2): pass at least 9 integer bits for negative arguments. */
TAMO_API int32_t exp_compute(int32_t x, int32_t a, int32_t b, int16_t k);

/* ======================================================================
 * IIR and DC-blocking filters
 * ====================================================================== */

/* Biquad in transposed direct form II:
 *   y[n] = b0 x[n] + s1;  s1 := b1 x[n] - a1 y[n] + s2;  s2 := b2 x[n] - a2 y[n],
 * H(z) = (b0 + b1 z^-1 + b2 z^-2) / (1 + a1 z^-1 + a2 z^-2). b = {b0, b1, b2}
 * is Q(32 - qb) and a = {a1, a2} is Q(32 - qa), where qb and qa count the
 * integer bits including the sign (qb = 2 is Q30, range -2..2); supported
 * formats are 0..31 integer bits. Input and output share one Q format; out
 * may equal in. The state is carried between calls (zero it for a fresh
 * filter, never read it); n <= 0 writes nothing and leaves the state. */

/* 16-bit samples, 64-bit state: y is held with 13 extra fraction bits and
 * rounded (ties up) and saturated to s16 on output. */
TAMO_API void iirTDF2_16(const int16_t *in, int16_t *out, int32_t n, const int32_t *b, const int32_t *a,
                         int64_t *state, int16_t qb, int16_t qa);
/* 32-bit samples, 64-bit state: y is rounded (ties up) and saturated to s32 in
 * the sample format. */
TAMO_API void iirTDF2_32(const int32_t *in, int32_t *out, int32_t n, const int32_t *b, const int32_t *a,
                         int64_t *state, int16_t qb, int16_t qa);
/* 16-bit samples, 32-bit wrapping state of lower precision (truncating
 * products); the output is y with 13 fraction bits fewer, rounded (ties up)
 * and saturated to s16. Returns 0. */
TAMO_API int32_t iirTDF2(const int16_t *in, int16_t *out, int32_t n, const int32_t *b, const int32_t *a,
                         int32_t *state, int16_t qb, int16_t qa);

/* The two state arrays of a DC-blocker cascade, one entry per section. */
typedef struct dc_block_handle {
    int32_t *prev_in;  /* previous input of each section */
    int32_t *prev_out; /* previous output of each section */
} dc_block_handle;

/* Writes the Q15 pole for the sample rate fs in Hz to *c (0.900 up to
 * 8000 Hz, each bound belonging to the lower band, then 0.960, 0.990, 0.994,
 * 0.996, 0.997 up to 64000 Hz and 0.998 above), stores prev_in and prev_out in
 * *handle and clears the first two entries of each (a two-section cascade). */
TAMO_API void dc_block_init(int16_t *c, dc_block_handle *handle, int32_t fs, int32_t *prev_in,
                            int32_t *prev_out);
/* Cascade of `sections` first-order DC blockers y[n] = x[n] - x[n-1] + c y[n-1]
 * on s32 samples, c Q15; every sum saturates to s32, c y[n-1] is rounded.
 * With sections <= 0 the input is copied; out may equal in. */
TAMO_API void dc_block(const int32_t *in, int32_t *out, int16_t c, int32_t *prev_in, int32_t *prev_out,
                       int32_t sections, int32_t n);

/* ======================================================================
 * Reciprocal and quotient estimates
 * ====================================================================== */

/* Each estimate returns a (mantissa, exponent) pair packed in 64 bits:
 * mantissa = (int32_t)result, exponent = (int32_t)(result >> 32). An
 * argument outside the domain gives -1 (both halves -1). */

/* 2^30 / x ~= m * 2^e, so 1/x ~= m * 2^(e - 30), for x > 0: a nine-point
 * reciprocal table interpolated linearly. */
TAMO_API int64_t dsplib_approx_invert(int32_t x);
/* As dsplib_approx_invert from a packed value-and-slope table; m is larger by
 * the table step T[j] - T[j+1] of its segment. */
TAMO_API int64_t dsplib_approx_invert_simple(int32_t x);
/* a / b ~= m * 2^e for any a and b > 0: a normalised times a rounded Q15
 * reciprocal of b's mantissa (Q31 x Q15 product, rounded, saturated).
 * a = 0 gives m = 0. */
TAMO_API int64_t dsplib_approx_divide(int32_t a, int32_t b);
/* 1/x ~= y * 2^(e - 45) for x > 0, y a Q15 mantissa after five Newton steps
 * from 2/3. */
TAMO_API int64_t dsplib_newtons_invert(int32_t x);
/* 1/x ~= r * 2^-e for the low 16 bits of x taken as s16 > 0, by fifteen steps
 * of bit-by-bit division (the last bits are approximate). */
TAMO_API int64_t dsplib_invert(int32_t x);

/* ======================================================================
 * Table-driven square root, logarithm and exponential
 * ====================================================================== */

/* 2^17 / sqrt(i) for i = 16..64 (capped at 32767), 0 for i < 16. */
TAMO_API extern const uint16_t inv_sqrt_table_65[65];
/* Shift counts of inv_sqrt_65 by normalisation count n = 0..30: exp_l brings
 * the argument to [2^29, 2^31) with an even total shift, exp_r = 16 - ceil(n/2). */
TAMO_API extern const int16_t exp_l[31];
TAMO_API extern const int16_t exp_r[31];

/* acc + floor(sqrt(x) * 2^16), interpolated, modulo 2^32. x = 0 gives 0 and
 * x < 0 gives 0xFFFFFFFF, without acc. */
TAMO_API uint32_t dsplib_sqrt_lut(int32_t x, uint32_t acc);
/* acc + floor(2^30 / sqrt(x)), interpolated, modulo 2^32; x <= 0 gives
 * 0xFFFFFFFF without acc. */
TAMO_API uint32_t dsplib_inv_sqrt_lut(int32_t x, uint32_t acc);
/* 2^30 / sqrt(x), interpolated in a 65-entry table; x <= 0 gives 0x3FFFFFFF. */
TAMO_API int32_t inv_sqrt_65(int32_t x);
/* 10 log10(x) in Q23 (decibels), interpolated; x <= 0 gives -1. */
TAMO_API int32_t dsplib_log10(int32_t x);
/* 10 log10(x) in Q23 from the table node below the mantissa (steps of 1/32
 * in the mantissa, reading low by up to 0.134 dB); x <= 0 gives -1, as
 * dsplib_log10. */
TAMO_API int32_t log10_fixed(int32_t x);
/* log2(x) in Q26, interpolated, saturated (x >= 2^32 gives 0x7FFFFFFF);
 * x <= 0 gives INT32_MIN. */
TAMO_API int32_t log2_lut(int64_t x);
/* 10^(x / 2^26) in Q15 for x in Q26, by a quadratic in the fraction (about
 * 0.4 % accurate; 0 gives 32890). Not saturated: above about x = 14.4 * 2^26
 * the value needs more than 63 bits and the bits shifted past bit 63 are lost. */
TAMO_API int64_t dsplib_exp10(int32_t x);
/* As dsplib_exp10, saturated to s32. */
TAMO_API int32_t exp10_fixed(int32_t x);

TAMO_END_DECLS

#endif /* TAMO_FIXEDPOINT_H */
