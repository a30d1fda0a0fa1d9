// SPDX-License-Identifier: Apache-2.0
// The arithmetic as the library calls it: every function of
// tamo/fixedpoint.h under the same name in tamo::fixedpoint. The exported
// functions (exports.cpp) are leaves over these; the other subsystems call
// these, so a host program's function of the same name (speech codecs
// often define a div_s) cannot change a result. The inline
// primitives live in ops.hpp, complex_ops.hpp and polynomial.hpp.
#pragma once

#include "tamo/fixedpoint.h"

namespace tamo::fixedpoint {

// The exported tables as the library reads them: hidden aliases
// (table_math_tables.cpp), so that a host program's symbol cannot replace
// them. The overflow flag has none: a host program's accesses and the
// library's must reach the same word.
extern const uint16_t inv_sqrt_table_65[65];
extern const int16_t exp_l[31];
extern const int16_t exp_r[31];

int32_t setOverflow();
int32_t clearOverflow();
int32_t popOverflow();
int32_t isOverflow();
int32_t s32_cl1_s64(int64_t x);
int32_t s32_cl0_s64(int64_t x);
int32_t L_shift_r(int32_t x, int16_t n);
int32_t s32_mac_s32_s32_s1_rnd_sat(int32_t acc, int32_t a, int32_t b);
int16_t s16_shl_s16_sat_rnd(int16_t x, int16_t n);
int32_t s32_mls_s32_s16_sat(int32_t a, int16_t b);
int32_t changed(int32_t a, int32_t b);
int32_t change_if_valid(int32_t current, int32_t candidate);
int32_t clip_16(int16_t *p, int16_t lo, int16_t hi);
int32_t clip_32(int32_t *p, int32_t lo, int32_t hi);
c32 c32_complex_s16_s16(int16_t re, int16_t im);
c32 c32_add_c32_c32_sat(c32 a, c32 b);
c32 c32_sub_c32_c32_sat(c32 a, c32 b);
c32 c32_avrg_c32_c32_rnd(c32 a, c32 b);
c32 c32_avrg_c32_c32neg_rnd(c32 a, c32 b);
c32 c32_mult_c32_c32(c32 a, c32 b);
c32 c32_mult_c32_c32conj(c32 a, c32 b);
c64 c64_mult_c32_c32(c32 a, c32 b);
c64 c64_mult_c32_s16_sat(c32 a, int16_t s);
c32 c32_mult_c32_s16_shift_sat(c32 a, int16_t s, int32_t n);
c32 c32_mult_c32_s32_shift_sat(c32 a, int32_t v, int32_t n);
c64 c64_mult_c64_s16_shift_sat(c64 x, int16_t s, int32_t n);
c64 c64_mult_c64_c32_rnd_sat(c64 x, c32 w);
c64 c64_mult_c64_c32_rnd_sat_dvk(c64 x, c32 w);
c64 s64_complex_mult_rnd_sat_s64_s32(c64 x, c32 w);
int16_t div_s(int16_t a, int16_t b);
int16_t s16_div_s16_s16_sat(int16_t a, int16_t b);
int32_t divide_int32(int32_t a, int32_t b);
int32_t divide_int32_qx(int32_t a, int32_t b, int32_t q);
int32_t divide_qx(int32_t a, int32_t b, int32_t q);
int32_t Q16_divide(int32_t a, int32_t b);
int16_t div_compute(int32_t a, int32_t b, int16_t *e);
int16_t s32_div_s32_s32_normalized(int32_t a, int32_t b, int16_t *e);
int32_t div_int32(int32_t a, int32_t b, int32_t q);
int32_t s32_div_s32_s32_sat(int32_t a, int32_t b, int32_t q);
int32_t audio_divide_sp(int32_t a, int32_t b, int32_t q);
int64_t audio_divide_dp(int64_t a, int64_t b, int32_t q);
int32_t sqrt_compute(int32_t x, int32_t a, int32_t b);
int32_t log_compute(int32_t x, int32_t a, int32_t b, int16_t k);
int32_t sqrt_compute_Nth(int32_t x, int32_t a, int32_t b);
int32_t exp_compute(int32_t x, int32_t a, int32_t b, int16_t k);
void iirTDF2_16(const int16_t *in, int16_t *out, int32_t n, const int32_t *b, const int32_t *a,
                int64_t *state, int16_t qb, int16_t qa);
void iirTDF2_32(const int32_t *in, int32_t *out, int32_t n, const int32_t *b, const int32_t *a,
                int64_t *state, int16_t qb, int16_t qa);
int32_t iirTDF2(const int16_t *in, int16_t *out, int32_t n, const int32_t *b, const int32_t *a,
                int32_t *state, int16_t qb, int16_t qa);
void dc_block_init(int16_t *c, dc_block_handle *handle, int32_t fs, int32_t *prev_in, int32_t *prev_out);
void dc_block(const int32_t *in, int32_t *out, int16_t c, int32_t *prev_in, int32_t *prev_out,
              int32_t sections, int32_t n);
int64_t dsplib_approx_invert(int32_t x);
int64_t dsplib_approx_invert_simple(int32_t x);
int64_t dsplib_approx_divide(int32_t a, int32_t b);
int64_t dsplib_newtons_invert(int32_t x);
int64_t dsplib_invert(int32_t x);
uint32_t dsplib_sqrt_lut(int32_t x, uint32_t acc);
uint32_t dsplib_inv_sqrt_lut(int32_t x, uint32_t acc);
int32_t inv_sqrt_65(int32_t x);
int32_t dsplib_log10(int32_t x);
int32_t log10_fixed(int32_t x);
int32_t log2_lut(int64_t x);
int64_t dsplib_exp10(int32_t x);
int32_t exp10_fixed(int32_t x);

}  // namespace tamo::fixedpoint
