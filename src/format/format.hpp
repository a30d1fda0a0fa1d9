// SPDX-License-Identifier: Apache-2.0
// The converters and interleavers as the library calls them: every
// function of tamo/format.h under the same name in tamo::format, those with
// vector bodies taking the Path to run (Path::scalar: the paired-word loops
// alone). The exported functions (exports.cpp) pass fastest_path().
// samples.hpp holds the conversion driver the tests drive directly.
#pragma once

#include "platform/cpu.hpp"
#include "tamo/format.h"

namespace tamo::format {

using platform::fastest_path;
using platform::Path;

// Returns 0, or 2 when a pointer is null, even for a sample_count of 0. sample_count counts
// frames, so out receives twice as many values: 3 samples from each channel fill out[0] to out[5].
int32_t Interleave_8(const int8_t *ch0, const int8_t *ch1, int8_t *out, uint32_t sample_count);
// The same bits come out whatever path is passed. path matters only when the buffers pass the
// alignment test of the implementation; otherwise the plain loop runs and path is ignored.
int32_t Interleave_16(Path path, const int16_t *ch0, const int16_t *ch1, int16_t *out, uint32_t sample_count);
int32_t Interleave_32(const int32_t *ch0, const int32_t *ch1, int32_t *out, uint32_t sample_count);
int32_t DeInterleave_8(const int8_t *in, int8_t *ch0, int8_t *ch1, uint32_t sample_count);
// For path to be used, in must sit at a multiple of 8 bytes and ch0 and ch1 at multiples of 4.
// Other addresses give the same result through the plain loop.
int32_t DeInterleave_16(Path path, const int16_t *in, int16_t *ch0, int16_t *ch1, uint32_t sample_count);
int32_t DeInterleave_32(const int32_t *in, int32_t *ch0, int32_t *ch1, uint32_t sample_count);
// channels is an array of channel_count pointers, and out must hold channel_count * sample_count
// values. A null pointer among them, or a channel_count of 0, returns 2 with out untouched.
int32_t Interleave_Multich_8(const int8_t *const *channels, int8_t *out, uint32_t channel_count,
                             uint32_t sample_count);
// Only the two-channel case uses path, by going through Interleave_16; other counts take the
// generic loop.
int32_t Interleave_Multich_16(Path path, const int16_t *const *channels, int16_t *out, uint32_t channel_count,
                              uint32_t sample_count);
int32_t Interleave_Multich_32(const int32_t *const *channels, int32_t *out, uint32_t channel_count,
                              uint32_t sample_count);
// in must hold channel_count * sample_count values, and each channel receives sample_count of
// them.
int32_t DeInterleave_Multich_8(const int8_t *in, int8_t *const *channels, uint32_t channel_count,
                               uint32_t sample_count);
int32_t DeInterleave_Multich_16(Path path, const int16_t *in, int16_t *const *channels,
                                uint32_t channel_count, uint32_t sample_count);
int32_t DeInterleave_Multich_32(const int32_t *in, int32_t *const *channels, uint32_t channel_count,
                                uint32_t sample_count);
// Returns nothing and tests no pointer: the caller must have ruled out null, as Interleave_16 does
// before it calls this.
void interleaver_16(const int16_t *ch0, const int16_t *ch1, int16_t *out, uint32_t sample_count);
void deinterleaver_16(const int16_t *in, int16_t *ch0, int16_t *ch1, uint32_t sample_count);
// Tests neither alignment nor null. Alignment decides whether Interleave_16 picks this kernel, but
// the loads and stores inside accept any address.
void align_interleaver_16(Path path, const int16_t *ch0, const int16_t *ch1, int16_t *out,
                          uint32_t sample_count);
void align_deinterleaver_16(Path path, const int16_t *in, int16_t *ch0, int16_t *ch1, uint32_t sample_count);
void byte_up_down_convertor_intlv(Path path, const void *in, void *out, uint32_t sample_count,
                                  uint32_t direction);
void byte_up_down_convertor_deintlv(Path path, const void *in, void *out, uint32_t sample_count,
                                    uint32_t channel_count, uint32_t in_stride, uint32_t out_stride,
                                    uint32_t direction, uint32_t in_q, uint32_t out_q);
int32_t byte_convertor_intlv_16_out(Path path, const void *in, int16_t *out, uint32_t sample_count,
                                    uint32_t in_bits, uint32_t in_q);
int32_t byte_convertor_intlv_32_out(Path path, const void *in, int32_t *out, uint32_t sample_count,
                                    uint32_t in_bits, uint32_t in_q);
int32_t byte_convertor_intlv_32_out_Q31(Path path, const void *in, int32_t *out, uint32_t sample_count,
                                        uint32_t in_bits, uint32_t in_q);
int32_t byte_convertor_with_intlv_16_in(Path path, const int16_t *in, void *out, uint32_t sample_count,
                                        uint32_t channel_count, uint32_t out_bits, uint32_t out_q,
                                        uint32_t out_valid_bits, uint32_t in_interleaved, uint32_t in_stride);
int32_t byte_convertor_with_intlv_32_in(Path path, const int32_t *in, void *out, uint32_t sample_count,
                                        uint32_t channel_count, uint32_t out_bits, uint32_t out_q,
                                        uint32_t out_valid_bits, uint32_t in_interleaved, uint32_t in_stride);
int32_t byte_convertor_with_intlv_32_in_Q31(Path path, const int32_t *in, void *out, uint32_t sample_count,
                                            uint32_t channel_count, uint32_t out_bits, uint32_t out_q,
                                            uint32_t out_valid_bits, uint32_t in_interleaved,
                                            uint32_t in_stride);
int32_t endianness_convertor_with_intlv_in(void *buf, uint32_t sample_count, uint32_t bits);

}  // namespace tamo::format
