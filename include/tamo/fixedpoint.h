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



/* ======================================================================
 * Square root, logarithm and exponential
 * ====================================================================== */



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
