/* SPDX-License-Identifier: Apache-2.0 */
/* A deliberately wrong c32_mult_c32_c32 for the conformance tests: it
 * truncates where the library rounds (+2^15 before the shift). Linked with
 * TAMOCmnModule.so.1 as a dependency, so a dlopen of this file finds this one
 * name here and every other in the real library. */
#include <stdint.h>

#include "tamo/fixedpoint.h"

static int32_t sat32(int64_t v) { return v > INT32_MAX ? INT32_MAX : v < INT32_MIN ? INT32_MIN : (int32_t)v; }
static int16_t sat16(int32_t v) { return (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }

c32 c32_mult_c32_c32(c32 a, c32 b) {
    const int64_t ar = (int16_t)(a & 0xFFFF), ai = (int16_t)((uint32_t)a >> 16);
    const int64_t br = (int16_t)(b & 0xFFFF), bi = (int16_t)((uint32_t)b >> 16);
    const int16_t re = sat16(sat32(2 * (ar * br - ai * bi)) >> 16);
    const int16_t im = sat16(sat32(2 * (ar * bi + ai * br)) >> 16);
    return (c32)(((uint32_t)(uint16_t)im << 16) | (uint16_t)re);
}
