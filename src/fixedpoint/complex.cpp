// SPDX-License-Identifier: Apache-2.0
// Exported packed complex operations: wrappers over fixedpoint/complex_ops.hpp.
#include "fixedpoint/fixedpoint.hpp"
#include "tamo/fixedpoint.h"

#include "fixedpoint/complex_ops.hpp"

namespace cx = tamo::cx;

namespace tamo::fixedpoint {

c32 c32_complex_s16_s16(int16_t re, int16_t im) { return cx::pack16(re, im); }
c32 c32_add_c32_c32_sat(c32 a, c32 b) { return cx::add_sat16(a, b); }
c32 c32_sub_c32_c32_sat(c32 a, c32 b) { return cx::sub_sat16(a, b); }
c32 c32_avrg_c32_c32_rnd(c32 a, c32 b) { return cx::half_add16(a, b); }
c32 c32_avrg_c32_c32neg_rnd(c32 a, c32 b) { return cx::half_sub16(a, b); }
// For real inputs 16384 and 16384 the product 2^28 doubles to 2^29 in Q31, then rounds to 8192,
// which is 0.25.
c32 c32_mult_c32_c32(c32 a, c32 b) { return cx::c32_mult_c32_c32(a, b); }
c32 c32_mult_c32_c32conj(c32 a, c32 b) { return cx::c32_mult_c32_c32conj(a, b); }
c64 c64_mult_c32_c32(c32 a, c32 b) { return cx::c64_mult_c32_c32(a, b); }
c64 c64_mult_c32_s16_sat(c32 a, int16_t s) { return cx::c64_mult_c32_s16_sat(a, s); }
// The shift precedes the rounding to 16 bits, so a positive n keeps product bits that rounding
// first would drop.
c32 c32_mult_c32_s16_shift_sat(c32 a, int16_t s, int32_t n) {
    return cx::c32_mult_c32_s16_shift_sat(a, s, n);
}
c32 c32_mult_c32_s32_shift_sat(c32 a, int32_t v, int32_t n) {
    return cx::c32_mult_c32_s32_shift_sat(a, v, n);
}
// Each product is rounded before the shift, so a positive n cannot bring back lower bits.
c64 c64_mult_c64_s16_shift_sat(c64 x, int16_t s, int32_t n) {
    return cx::c64_mult_c64_s16_shift_sat(x, s, n);
}
c64 c64_mult_c64_c32_rnd_sat(c64 x, c32 w) { return cx::c64_mult_c64_c32_rnd_sat(x, w); }
// With real input -2^31, imaginary twiddle -32768 and the other product -1, the imaginary part is
// 2^31-1 here but 2^31-2 in the clamped form above.
c64 c64_mult_c64_c32_rnd_sat_dvk(c64 x, c32 w) { return cx::mul_round_each(x, w); }
c64 s64_complex_mult_rnd_sat_s64_s32(c64 x, c32 w) { return cx::mul_round_each(x, w); }

}  // namespace tamo::fixedpoint
