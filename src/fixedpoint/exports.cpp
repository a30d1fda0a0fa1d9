// SPDX-License-Identifier: Apache-2.0
// The exported functions of tamo/fixedpoint.h: one-line leaves over the
// internal layer (fixedpoint/fixedpoint.hpp). Nothing in the library calls
// these names.
#include "fixedpoint/fixedpoint.hpp"

extern "C" {

// The namespace qualification is essential here and in the wrappers below: inside a global
// function of the same name, an unqualified call would find the wrapper itself and recurse without
// end.
int32_t setOverflow(void) { return tamo::fixedpoint::setOverflow(); }
int32_t clearOverflow(void) { return tamo::fixedpoint::clearOverflow(); }
int32_t popOverflow(void) { return tamo::fixedpoint::popOverflow(); }
int32_t isOverflow(void) { return tamo::fixedpoint::isOverflow(); }
int32_t s32_cl1_s64(int64_t x) { return tamo::fixedpoint::s32_cl1_s64(x); }
int32_t s32_cl0_s64(int64_t x) { return tamo::fixedpoint::s32_cl0_s64(x); }
int32_t L_shift_r(int32_t x, int16_t n) { return tamo::fixedpoint::L_shift_r(x, n); }
int32_t s32_mac_s32_s32_s1_rnd_sat(int32_t acc, int32_t a, int32_t b) {
    return tamo::fixedpoint::s32_mac_s32_s32_s1_rnd_sat(acc, a, b);
}
int16_t s16_shl_s16_sat_rnd(int16_t x, int16_t n) { return tamo::fixedpoint::s16_shl_s16_sat_rnd(x, n); }
int32_t s32_mls_s32_s16_sat(int32_t a, int16_t b) { return tamo::fixedpoint::s32_mls_s32_s16_sat(a, b); }
int32_t changed(int32_t a, int32_t b) { return tamo::fixedpoint::changed(a, b); }
int32_t change_if_valid(int32_t current, int32_t candidate) {
    return tamo::fixedpoint::change_if_valid(current, candidate);
}
int32_t clip_16(int16_t *p, int16_t lo, int16_t hi) { return tamo::fixedpoint::clip_16(p, lo, hi); }
int32_t clip_32(int32_t *p, int32_t lo, int32_t hi) { return tamo::fixedpoint::clip_32(p, lo, hi); }
c32 c32_complex_s16_s16(int16_t re, int16_t im) { return tamo::fixedpoint::c32_complex_s16_s16(re, im); }
c32 c32_add_c32_c32_sat(c32 a, c32 b) { return tamo::fixedpoint::c32_add_c32_c32_sat(a, b); }
c32 c32_sub_c32_c32_sat(c32 a, c32 b) { return tamo::fixedpoint::c32_sub_c32_c32_sat(a, b); }
c32 c32_avrg_c32_c32_rnd(c32 a, c32 b) { return tamo::fixedpoint::c32_avrg_c32_c32_rnd(a, b); }
c32 c32_avrg_c32_c32neg_rnd(c32 a, c32 b) { return tamo::fixedpoint::c32_avrg_c32_c32neg_rnd(a, b); }
c32 c32_mult_c32_c32(c32 a, c32 b) { return tamo::fixedpoint::c32_mult_c32_c32(a, b); }
c32 c32_mult_c32_c32conj(c32 a, c32 b) { return tamo::fixedpoint::c32_mult_c32_c32conj(a, b); }
c64 c64_mult_c32_c32(c32 a, c32 b) { return tamo::fixedpoint::c64_mult_c32_c32(a, b); }
c64 c64_mult_c32_s16_sat(c32 a, int16_t s) { return tamo::fixedpoint::c64_mult_c32_s16_sat(a, s); }
c32 c32_mult_c32_s16_shift_sat(c32 a, int16_t s, int32_t n) {
    return tamo::fixedpoint::c32_mult_c32_s16_shift_sat(a, s, n);
}
c32 c32_mult_c32_s32_shift_sat(c32 a, int32_t v, int32_t n) {
    return tamo::fixedpoint::c32_mult_c32_s32_shift_sat(a, v, n);
}
c64 c64_mult_c64_s16_shift_sat(c64 x, int16_t s, int32_t n) {
    return tamo::fixedpoint::c64_mult_c64_s16_shift_sat(x, s, n);
}
c64 c64_mult_c64_c32_rnd_sat(c64 x, c32 w) { return tamo::fixedpoint::c64_mult_c64_c32_rnd_sat(x, w); }
c64 c64_mult_c64_c32_rnd_sat_dvk(c64 x, c32 w) {
    return tamo::fixedpoint::c64_mult_c64_c32_rnd_sat_dvk(x, w);
}
c64 s64_complex_mult_rnd_sat_s64_s32(c64 x, c32 w) {
    return tamo::fixedpoint::s64_complex_mult_rnd_sat_s64_s32(x, w);
}
int16_t div_s(int16_t a, int16_t b) { return tamo::fixedpoint::div_s(a, b); }
int16_t s16_div_s16_s16_sat(int16_t a, int16_t b) { return tamo::fixedpoint::s16_div_s16_s16_sat(a, b); }
int32_t divide_int32(int32_t a, int32_t b) { return tamo::fixedpoint::divide_int32(a, b); }
int32_t divide_int32_qx(int32_t a, int32_t b, int32_t q) {
    return tamo::fixedpoint::divide_int32_qx(a, b, q);
}
int32_t divide_qx(int32_t a, int32_t b, int32_t q) { return tamo::fixedpoint::divide_qx(a, b, q); }
int32_t Q16_divide(int32_t a, int32_t b) { return tamo::fixedpoint::Q16_divide(a, b); }
int16_t div_compute(int32_t a, int32_t b, int16_t *e) { return tamo::fixedpoint::div_compute(a, b, e); }
int16_t s32_div_s32_s32_normalized(int32_t a, int32_t b, int16_t *e) {
    return tamo::fixedpoint::s32_div_s32_s32_normalized(a, b, e);
}
int32_t div_int32(int32_t a, int32_t b, int32_t q) { return tamo::fixedpoint::div_int32(a, b, q); }
int32_t s32_div_s32_s32_sat(int32_t a, int32_t b, int32_t q) {
    return tamo::fixedpoint::s32_div_s32_s32_sat(a, b, q);
}
int32_t audio_divide_sp(int32_t a, int32_t b, int32_t q) {
    return tamo::fixedpoint::audio_divide_sp(a, b, q);
}
int64_t audio_divide_dp(int64_t a, int64_t b, int32_t q) {
    return tamo::fixedpoint::audio_divide_dp(a, b, q);
}
int32_t sqrt_compute(int32_t x, int32_t a, int32_t b) { return tamo::fixedpoint::sqrt_compute(x, a, b); }
int32_t log_compute(int32_t x, int32_t a, int32_t b, int16_t k) {
    return tamo::fixedpoint::log_compute(x, a, b, k);
}
int32_t sqrt_compute_Nth(int32_t x, int32_t a, int32_t b) {
    return tamo::fixedpoint::sqrt_compute_Nth(x, a, b);
}
int32_t exp_compute(int32_t x, int32_t a, int32_t b, int16_t k) {
    return tamo::fixedpoint::exp_compute(x, a, b, k);
}
// Coefficients carry 32 - qb and 32 - qa fraction bits, so b[0] = 2^30 with qb = 2 is unit gain:
// an input of 1000 becomes y = 1000 * 2^13 and leaves as 1000. b holds three values; a holds two,
// which are subtracted, with the leading 1 implied. The two state words are scaled by the larger
// of qb and qa, so changing that between blocks misreads the saved state. n <= 0 leaves it
// untouched.
void iirTDF2_16(const int16_t *in, int16_t *out, int32_t n, const int32_t *b, const int32_t *a,
                int64_t *state, int16_t qb, int16_t qa) {
    tamo::fixedpoint::iirTDF2_16(in, out, n, b, a, state, qb, qa);
}
// Uses the same coefficient format and 64-bit recursion as iirTDF2_16, but the saturated 32-bit y
// is both the output sample and the feedback value, with no final narrowing.
void iirTDF2_32(const int32_t *in, int32_t *out, int32_t n, const int32_t *b, const int32_t *a,
                int64_t *state, int16_t qb, int16_t qa) {
    tamo::fixedpoint::iirTDF2_32(in, out, n, b, a, state, qb, qa);
}
// Keeps two 32-bit state words that wrap, as does y before it is fed back; only the output sample
// saturates. The return value is 0 in every case, so it carries no overflow report.
int32_t iirTDF2(const int16_t *in, int16_t *out, int32_t n, const int32_t *b, const int32_t *a,
                int32_t *state, int16_t qb, int16_t qa) {
    return tamo::fixedpoint::iirTDF2(in, out, n, b, a, state, qb, qa);
}
// Picks the first band whose upper rate is not below fs: 44100 gets 32638 from the 48000 band, and
// rates above 64000 get 32702. Two words are cleared in both history arrays, and the handle keeps
// their addresses, so they must outlive its use.
void dc_block_init(int16_t *c, dc_block_handle *handle, int32_t fs, int32_t *prev_in, int32_t *prev_out) {
    tamo::fixedpoint::dc_block_init(c, handle, fs, prev_in, prev_out);
}
// Each section computes v - prev_in[k] + c * prev_out[k] with c in Q15 and passes the result to
// the next, so both arrays need `sections` initialised entries. From zero history with c = 32638,
// a steady 1000 gives 1000, then 996 from one section. Zero sections copy the input.
void dc_block(const int32_t *in, int32_t *out, int16_t c, int32_t *prev_in, int32_t *prev_out,
              int32_t sections, int32_t n) {
    tamo::fixedpoint::dc_block(in, out, c, prev_in, prev_out, sections, n);
}
// The exponent is the normalising shift minus 31: x = 3 shifts by 29, giving exponent -2 and
// segment 4 at position 0. A non-positive x returns -1 as the whole word, to be tested before
// unpacking.
int64_t dsplib_approx_invert(int32_t x) { return tamo::fixedpoint::dsplib_approx_invert(x); }
// Reads one packed word per segment, using all of it as the base and its low 16 bits as the slope,
// where dsplib_approx_invert reads two neighbouring table entries.
int64_t dsplib_approx_invert_simple(int32_t x) { return tamo::fixedpoint::dsplib_approx_invert_simple(x); }
// Only b must be positive. A negative a gives a negative mantissa, so the low word has to be read
// as signed.
int64_t dsplib_approx_divide(int32_t a, int32_t b) { return tamo::fixedpoint::dsplib_approx_divide(a, b); }
// Five Newton steps refine a Q15 mantissa from 2/3. The exponent is the bare shift n, so 1/x is
// about m * 2^(n - 45), unlike the scaling of the table versions.
int64_t dsplib_newtons_invert(int32_t x) { return tamo::fixedpoint::dsplib_newtons_invert(x); }
// Only the low 16 bits of x count, and they must form a positive int16_t: 65536 returns -1 and
// 65537 acts as 1. The exponent is negated relative to the others, 1/x being about m * 2^-e: x = 3
// gives 21845 and 16.
int64_t dsplib_invert(int32_t x) { return tamo::fixedpoint::dsplib_invert(x); }
uint32_t dsplib_sqrt_lut(int32_t x, uint32_t acc) { return tamo::fixedpoint::dsplib_sqrt_lut(x, acc); }
uint32_t dsplib_inv_sqrt_lut(int32_t x, uint32_t acc) {
    return tamo::fixedpoint::dsplib_inv_sqrt_lut(x, acc);
}
int32_t inv_sqrt_65(int32_t x) { return tamo::fixedpoint::inv_sqrt_65(x); }
int32_t dsplib_log10(int32_t x) { return tamo::fixedpoint::dsplib_log10(x); }
int32_t log10_fixed(int32_t x) { return tamo::fixedpoint::log10_fixed(x); }
int32_t log2_lut(int64_t x) { return tamo::fixedpoint::log2_lut(x); }
int64_t dsplib_exp10(int32_t x) { return tamo::fixedpoint::dsplib_exp10(x); }
int32_t exp10_fixed(int32_t x) { return tamo::fixedpoint::exp10_fixed(x); }

}  // extern "C"
