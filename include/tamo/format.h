// SPDX-License-Identifier: Apache-2.0
/* TAMOCmnModule sample-format conversion: interleaving and deinterleaving of
 * channels, conversion between 16-, 24- and 32-bit samples and between Q
 * formats, and byte-order reversal.
 *
 * Sample formats: s16 Q15 and s32 Q31 or Q27 in native byte order; 24-bit
 * samples are three bytes, least significant first, two's complement, Q23.
 * Q27 is the working format with 4 bits of headroom (full scale is +-2^27).
 * Right shifts are arithmetic and truncate towards minus infinity; nothing is
 * rounded. Counts are in samples (per channel where a channel count is
 * given), strides in samples of the buffer's own type.
 *
 * Result codes: 0 done; 2 unusable arguments (a null pointer or a channel
 * count of 0 for the interleavers; input and output the same buffer where
 * the conversion cannot run in place for the converters); 3 unsupported
 * sample format. Every check comes before the first write, so a call that
 * returns 2 or 3 leaves every buffer unchanged.
 *
 * Buffers must not overlap unless a function says it may run in place
 * (input and output the very same address). Alignment never changes a
 * result: aligned buffers (8 bytes for s32 and interleaved s16 frames, 4
 * bytes for s16 pairs) only take a faster path. */
#ifndef TAMO_FORMAT_H
#define TAMO_FORMAT_H

#include <stdint.h>

#include "tamo/export.h"

TAMO_BEGIN_DECLS

/* ======================================================================
 * Interleaving and deinterleaving
 *
 * Samples are moved as bit patterns. Interleaved: sample s of channel c is
 * at index s * channel_count + c. Planar: one buffer of sample_count samples
 * per channel. Results: 0 done, 2 a null pointer or channel_count 0 (nothing
 * written). A sample_count of 0 returns 0 once the pointers pass.
 * ====================================================================== */

/* out[2s] = ch0[s], out[2s+1] = ch1[s]. 0, or 2 if a pointer is null. */
TAMO_API int32_t Interleave_8(const int8_t *ch0, const int8_t *ch1, int8_t *out, uint32_t sample_count);
TAMO_API int32_t Interleave_16(const int16_t *ch0, const int16_t *ch1, int16_t *out, uint32_t sample_count);
TAMO_API int32_t Interleave_32(const int32_t *ch0, const int32_t *ch1, int32_t *out, uint32_t sample_count);

/* ch0[s] = in[2s], ch1[s] = in[2s+1]. 0, or 2 if a pointer is null. */
TAMO_API int32_t DeInterleave_8(const int8_t *in, int8_t *ch0, int8_t *ch1, uint32_t sample_count);
TAMO_API int32_t DeInterleave_16(const int16_t *in, int16_t *ch0, int16_t *ch1, uint32_t sample_count);
TAMO_API int32_t DeInterleave_32(const int32_t *in, int32_t *ch0, int32_t *ch1, uint32_t sample_count);

/* out[s * channel_count + c] = channels[c][s]. 0, or 2 if channels, out or
 * any of the channel_count channel pointers is null, or channel_count is 0.
 * In C, declare the pointer array as const int16_t *channels[] (and so on):
 * C does not convert int16_t ** to const int16_t *const * implicitly. */
TAMO_API int32_t Interleave_Multich_8(const int8_t *const *channels, int8_t *out, uint32_t channel_count,
                                      uint32_t sample_count);
TAMO_API int32_t Interleave_Multich_16(const int16_t *const *channels, int16_t *out, uint32_t channel_count,
                                       uint32_t sample_count);
TAMO_API int32_t Interleave_Multich_32(const int32_t *const *channels, int32_t *out, uint32_t channel_count,
                                       uint32_t sample_count);

/* channels[c][s] = in[s * channel_count + c]. 0, or 2 if in, channels or any
 * of the channel_count channel pointers is null, or channel_count is 0. */
TAMO_API int32_t DeInterleave_Multich_8(const int8_t *in, int8_t *const *channels, uint32_t channel_count,
                                        uint32_t sample_count);
TAMO_API int32_t DeInterleave_Multich_16(const int16_t *in, int16_t *const *channels, uint32_t channel_count,
                                         uint32_t sample_count);
TAMO_API int32_t DeInterleave_Multich_32(const int32_t *in, int32_t *const *channels, uint32_t channel_count,
                                         uint32_t sample_count);

/* 16-bit kernels: as Interleave_16 and DeInterleave_16, without pointer
 * checks. The align_ kernels move two frames per step and are meant for
 * ch0, ch1 at multiples of 4 bytes and the interleaved buffer at a multiple
 * of 8; they give the same result as the plain kernels for every address and
 * every count, including 0 and 1. */
TAMO_API void interleaver_16(const int16_t *ch0, const int16_t *ch1, int16_t *out, uint32_t sample_count);
TAMO_API void deinterleaver_16(const int16_t *in, int16_t *ch0, int16_t *ch1, uint32_t sample_count);
TAMO_API void align_interleaver_16(const int16_t *ch0, const int16_t *ch1, int16_t *out,
                                   uint32_t sample_count);
TAMO_API void align_deinterleaver_16(const int16_t *in, int16_t *ch0, int16_t *ch1, uint32_t sample_count);

/* ======================================================================
 * Byte-width, Q-format and endianness converters
 *
 * Accepted (bits, q) pairs: (16, 15), (24, 23), (32, 31); the with-intlv
 * converters reading s32 also write (32, 23) and (32, 27).
 * ====================================================================== */

/* direction 1: s32 Q27 in, clamped to -2^27..2^27-1, shifted right by 12,
 * s16 Q15 out. Any other direction: s16 Q15 in, s32 Q27 out (left by 12).
 * sample_count samples; the down conversion may run in place. */
TAMO_API void byte_up_down_convertor_intlv(const void *in, void *out, uint32_t sample_count,
                                           uint32_t direction);

/* Per channel c < channel_count, converts sample_count samples from
 * in + c * in_stride to out + c * out_stride. direction 1 (s32 to s16):
 * in_q 27 clamps to -2^27..2^27-1 and shifts right by 12, in_q 31 shifts
 * right by 16; any other in_q writes nothing. Other directions (s16 Q15 to
 * s32): out_q 27 shifts left by 12, any other out_q left by 16 (Q31). */
TAMO_API void byte_up_down_convertor_deintlv(const void *in, void *out, uint32_t sample_count,
                                             uint32_t channel_count, uint32_t in_stride, uint32_t out_stride,
                                             uint32_t direction, uint32_t in_q, uint32_t out_q);

/* 16-, 24- or 32-bit input (in_bits, in_q) to s16 Q15: 16 is copied
 * (overlap-safe; nothing happens when in == out), 24 keeps its two upper
 * bytes, 32 shifts right by 16. May run in place. 0, or 3 for another format. */
TAMO_API int32_t byte_convertor_intlv_16_out(const void *in, int16_t *out, uint32_t sample_count,
                                             uint32_t in_bits, uint32_t in_q);

/* To s32 Q27: 16 shifts left by 12, 24 left by 4, 32 (Q31) right by 4.
 * 0; 3 for another format; 2 if in == out with 16- or 24-bit input (32-bit
 * input converts in place). */
TAMO_API int32_t byte_convertor_intlv_32_out(const void *in, int32_t *out, uint32_t sample_count,
                                             uint32_t in_bits, uint32_t in_q);

/* To s32 Q31: 16 shifts left by 16, 24 left by 8, 32 is unchanged.
 * 0; 3 for another format; 2 if in == out with 16- or 24-bit input. */
TAMO_API int32_t byte_convertor_intlv_32_out_Q31(const void *in, int32_t *out, uint32_t sample_count,
                                                 uint32_t in_bits, uint32_t in_q);

/* s16 Q15 to interleaved (out_bits, out_q) in {(16, 15), (24, 23), (32, 31)}:
 * 16 unchanged, 24 left by 8, 32 left by 16. in_interleaved non-zero: the
 * sample_count * channel_count input samples map one to one; 0: channel c
 * starts at in + c * in_stride and sample s goes to position
 * s * channel_count + c. 32-bit output keeps only its out_valid_bits most
 * significant bits (0 clears all, 32 or more keeps all).
 * 0; 3 for another format (any out_bits but 16, 24, 32); 2 if in == out. */
TAMO_API int32_t byte_convertor_with_intlv_16_in(const int16_t *in, void *out, uint32_t sample_count,
                                                 uint32_t channel_count, uint32_t out_bits, uint32_t out_q,
                                                 uint32_t out_valid_bits, uint32_t in_interleaved,
                                                 uint32_t in_stride);

/* As above from s32 Q27: to 16 and 24 bits clamps to -2^27..2^27-1 and
 * shifts right by 12 or 4; to 32 bits with out_q 23, 27 or 31 shifts by
 * out_q - 27 without clamping (Q31 output wraps beyond +-1). */
TAMO_API int32_t byte_convertor_with_intlv_32_in(const int32_t *in, void *out, uint32_t sample_count,
                                                 uint32_t channel_count, uint32_t out_bits, uint32_t out_q,
                                                 uint32_t out_valid_bits, uint32_t in_interleaved,
                                                 uint32_t in_stride);

/* As above from s32 Q31: to 16 bits right by 16, to 24 right by 8, to 32
 * bits with out_q 23, 27 or 31 right by 31 - out_q. */
TAMO_API int32_t byte_convertor_with_intlv_32_in_Q31(const int32_t *in, void *out, uint32_t sample_count,
                                                     uint32_t channel_count, uint32_t out_bits,
                                                     uint32_t out_q, uint32_t out_valid_bits,
                                                     uint32_t in_interleaved, uint32_t in_stride);

/* Reverses in place the bytes of each of sample_count samples of 16, 24 or
 * 32 bits (24 swaps the first and third byte). 0, or 3 for another width. */
TAMO_API int32_t endianness_convertor_with_intlv_in(void *buf, uint32_t sample_count, uint32_t bits);

TAMO_END_DECLS

#endif /* TAMO_FORMAT_H */
