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
 * differ by one unit from c64_mult_c64_c32_rnd_sat on a rounding tie. */
TAMO_API c64 c64_mult_c64_c32_rnd_sat_dvk(c64 x, c32 w);
/* The same result as c64_mult_c64_c32_rnd_sat_dvk. */
TAMO_API c64 s64_complex_mult_rnd_sat_s64_s32(c64 x, c32 w);



/* ======================================================================
 * Dividers
 * ====================================================================== */

/* a / b truncated towards zero. |b| > |a| gives 0. A zero divisor is not
 * detected: 0 for 0 < |a| < 2^30, +-1 (the sign of a) for |a| >= 2^30, and 1
 * for 0 / 0. INT32_MIN as an operand is outside the supported range. */
TAMO_API int32_t divide_int32(int32_t a, int32_t b);



/* ======================================================================
 * Square root, logarithm and exponential
 * ====================================================================== */

/* Formats are counts of integer bits: a word x with i integer bits stands
 * for x * 2^(i-31), i.e. Q(31-i); counts may lie outside 0..31. Results that
 * do not fit the output format saturate. */

/* sqrt(x) with b integer bits, x >= 0 with a integer bits: the rounded
 * sqrt(x * 2^(31+a-2b)); relative error within about 0.2 %. x = 0 gives 0;
 * negative x is outside the domain. sqrt_compute(x, 41, 36) is the rounded
 * integer square root of a plain integer. */
TAMO_API int32_t sqrt_compute(int32_t x, int32_t a, int32_t b);

/* (k / 2^14) * log2(x * 2^(a-31)) with b integer bits; k is Q14, so
 * k = 11356 (ln 2) gives natural logarithms. x <= 0 gives INT32_MIN. */
TAMO_API int32_t log_compute(int32_t x, int32_t a, int32_t b, int16_t k);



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
