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
