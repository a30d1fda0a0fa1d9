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
 * writes an exponent *e with a/b ~ (m / 2^15) * 2^e; 15 bits of precision
 * (truncated). a = 0 gives m = 0, *e = 0. b = 0 gives *e = 15 and m = 65535
 * with the quotient's sign in 16 bits: -1 (0xFFFF), or 1 for a < 0. e must
 * point to writable memory. */
TAMO_API int16_t div_compute(int32_t a, int32_t b, int16_t *e);
/* Same result as div_compute. */
TAMO_API int16_t s32_div_s32_s32_normalized(int32_t a, int32_t b, int16_t *e);

/* a / b with q integer bits, i.e. Q(31-q), from the normalised quotient (15
 * bits of precision), saturated. a = 0 gives 0; b = 0 gives 0x7FFF0000 for
 * q <= 0, 2^(31-q) (1.0) for 1 <= q <= 15 and 0 for q >= 16. */
TAMO_API int32_t div_int32(int32_t a, int32_t b, int32_t q);
/* Same result as div_int32. */
TAMO_API int32_t s32_div_s32_s32_sat(int32_t a, int32_t b, int32_t q);

/* a / b with q integer bits, i.e. Q(31-q), saturated, through a Q31
 * reciprocal (five Newton-Raphson steps from 2/3; within about 4 units of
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
 * error within about 0.03 % for fully normalised x; the normalisation is
 * capped at 11 bits, so for small |x| the exponent keeps fewer bits. x = 0
 * gives exactly 1.0; results beyond the output format saturate (far beyond,
 * 0x7FFFFFFF or 0). A negative z with a < n - 2, n = min(norm(x), 11), loses
 * its fraction (the result can be off by a factor of up to 2): pass at least
 * 9 integer bits for negative arguments. */
TAMO_API int32_t exp_compute(int32_t x, int32_t a, int32_t b, int16_t k);



/* ======================================================================
 * IIR and DC-blocking filters
 * ====================================================================== */



/* ======================================================================
 * Reciprocal and quotient estimates
 * ====================================================================== */



/* ======================================================================
 * Table-driven square root, logarithm and exponential
 * ====================================================================== */



TAMO_END_DECLS

#endif /* TAMO_FIXEDPOINT_H */
