// SPDX-License-Identifier: Apache-2.0
// The exported functions of tamo/format.h: one-line leaves over the internal
// layer (format/format.hpp), each converter choosing the path once. Nothing
// in the library calls these names.
#include "format/format.hpp"

extern "C" {

// The namespace qualifier is needed: the plain name would find this function itself and recurse
// without end. The same holds for the other wrappers here.
int32_t Interleave_8(const int8_t *ch0, const int8_t *ch1, int8_t *out, uint32_t sample_count) {
    return tamo::format::Interleave_8(ch0, ch1, out, sample_count);
}
// The 16-bit form takes a path, while the 8-bit and 32-bit forms have no such parameter. The path
// is asked for on each call and nothing is cached here.
int32_t Interleave_16(const int16_t *ch0, const int16_t *ch1, int16_t *out, uint32_t sample_count) {
    return tamo::format::Interleave_16(tamo::fastest_path(), ch0, ch1, out, sample_count);
}
int32_t Interleave_32(const int32_t *ch0, const int32_t *ch1, int32_t *out, uint32_t sample_count) {
    return tamo::format::Interleave_32(ch0, ch1, out, sample_count);
}
int32_t DeInterleave_8(const int8_t *in, int8_t *ch0, int8_t *ch1, uint32_t sample_count) {
    return tamo::format::DeInterleave_8(in, ch0, ch1, sample_count);
}
int32_t DeInterleave_16(const int16_t *in, int16_t *ch0, int16_t *ch1, uint32_t sample_count) {
    return tamo::format::DeInterleave_16(tamo::fastest_path(), in, ch0, ch1, sample_count);
}
int32_t DeInterleave_32(const int32_t *in, int32_t *ch0, int32_t *ch1, uint32_t sample_count) {
    return tamo::format::DeInterleave_32(in, ch0, ch1, sample_count);
}
// Neither the pointer table nor the input samples can be changed through this parameter. The two
// counts have the same type, so swapping them compiles without complaint: channels come first,
// then samples per channel.
int32_t Interleave_Multich_8(const int8_t *const *channels, int8_t *out, uint32_t channel_count,
                             uint32_t sample_count) {
    return tamo::format::Interleave_Multich_8(channels, out, channel_count, sample_count);
}
int32_t Interleave_Multich_16(const int16_t *const *channels, int16_t *out, uint32_t channel_count,
                              uint32_t sample_count) {
    return tamo::format::Interleave_Multich_16(tamo::fastest_path(), channels, out, channel_count,
                                               sample_count);
}
int32_t Interleave_Multich_32(const int32_t *const *channels, int32_t *out, uint32_t channel_count,
                              uint32_t sample_count) {
    return tamo::format::Interleave_Multich_32(channels, out, channel_count, sample_count);
}
// The table of pointers is read-only, but the samples it points to are the output.
int32_t DeInterleave_Multich_8(const int8_t *in, int8_t *const *channels, uint32_t channel_count,
                               uint32_t sample_count) {
    return tamo::format::DeInterleave_Multich_8(in, channels, channel_count, sample_count);
}
int32_t DeInterleave_Multich_16(const int16_t *in, int16_t *const *channels, uint32_t channel_count,
                                uint32_t sample_count) {
    return tamo::format::DeInterleave_Multich_16(tamo::fastest_path(), in, channels, channel_count,
                                                 sample_count);
}
int32_t DeInterleave_Multich_32(const int32_t *in, int32_t *const *channels, uint32_t channel_count,
                                uint32_t sample_count) {
    return tamo::format::DeInterleave_Multich_32(in, channels, channel_count, sample_count);
}
// No status is returned and no path is chosen, in contrast to Interleave_16.
void interleaver_16(const int16_t *ch0, const int16_t *ch1, int16_t *out, uint32_t sample_count) {
    tamo::format::interleaver_16(ch0, ch1, out, sample_count);
}
void deinterleaver_16(const int16_t *in, int16_t *ch0, int16_t *ch1, uint32_t sample_count) {
    tamo::format::deinterleaver_16(in, ch0, ch1, sample_count);
}
// Unlike interleaver_16, this variant is handed a path; it too returns no status.
void align_interleaver_16(const int16_t *ch0, const int16_t *ch1, int16_t *out, uint32_t sample_count) {
    tamo::format::align_interleaver_16(tamo::fastest_path(), ch0, ch1, out, sample_count);
}
void align_deinterleaver_16(const int16_t *in, int16_t *ch0, int16_t *ch1, uint32_t sample_count) {
    tamo::format::align_deinterleaver_16(tamo::fastest_path(), in, ch0, ch1, sample_count);
}
// A direction of 1 goes from 32-bit Q27 down to 16-bit Q15 with a clamp; any other value goes back
// up by a left shift of 12.
void byte_up_down_convertor_intlv(const void *in, void *out, uint32_t sample_count, uint32_t direction) {
    tamo::format::byte_up_down_convertor_intlv(tamo::fastest_path(), in, out, sample_count, direction);
}
// Strides are counted in samples, not bytes. Only one Q is looked at per call: in_q when direction
// is 1, out_q otherwise. An in_q other than 27 or 31 then writes nothing, and the caller cannot
// tell from the call.
void byte_up_down_convertor_deintlv(const void *in, void *out, uint32_t sample_count, uint32_t channel_count,
                                    uint32_t in_stride, uint32_t out_stride, uint32_t direction,
                                    uint32_t in_q, uint32_t out_q) {
    tamo::format::byte_up_down_convertor_deintlv(tamo::fastest_path(), in, out, sample_count, channel_count,
                                                 in_stride, out_stride, direction, in_q, out_q);
}
// Returns 0, or 3 when in_bits and in_q are not one of 16/15, 24/23 and 32/31. Equal pointers are
// not refused, since no input sample is narrower than the output.
int32_t byte_convertor_intlv_16_out(const void *in, int16_t *out, uint32_t sample_count, uint32_t in_bits,
                                    uint32_t in_q) {
    return tamo::format::byte_convertor_intlv_16_out(tamo::fastest_path(), in, out, sample_count, in_bits,
                                                     in_q);
}
// The output is Q27, which keeps headroom: a 16-bit 16384, or 0.5, becomes 1 << 26. Returns 3 for
// an unsupported format and 2 when a 16-bit or 24-bit input is also the output.
int32_t byte_convertor_intlv_32_out(const void *in, int32_t *out, uint32_t sample_count, uint32_t in_bits,
                                    uint32_t in_q) {
    return tamo::format::byte_convertor_intlv_32_out(tamo::fastest_path(), in, out, sample_count, in_bits,
                                                     in_q);
}
// The output is full-scale Q31, so the same 16384 becomes 1 << 30. The status codes match the Q27
// version.
int32_t byte_convertor_intlv_32_out_Q31(const void *in, int32_t *out, uint32_t sample_count, uint32_t in_bits,
                                        uint32_t in_q) {
    return tamo::format::byte_convertor_intlv_32_out_Q31(tamo::fastest_path(), in, out, sample_count, in_bits,
                                                         in_q);
}
// The output is always interleaved; in_interleaved describes the input only. in_stride is the
// distance in samples between planar channels and is ignored for interleaved input, and
// out_valid_bits affects 32-bit output alone. Returns 3 for a bad output format and 2 when input
// and output are the same buffer.
int32_t byte_convertor_with_intlv_16_in(const int16_t *in, void *out, uint32_t sample_count,
                                        uint32_t channel_count, uint32_t out_bits, uint32_t out_q,
                                        uint32_t out_valid_bits, uint32_t in_interleaved,
                                        uint32_t in_stride) {
    return tamo::format::byte_convertor_with_intlv_16_in(tamo::fastest_path(), in, out, sample_count,
                                                         channel_count, out_bits, out_q, out_valid_bits,
                                                         in_interleaved, in_stride);
}
// The input must be Q27, as no argument states its format. A 32-bit output may be Q23, Q27 or Q31,
// while 16 and 24 bits allow only Q15 and Q23.
int32_t byte_convertor_with_intlv_32_in(const int32_t *in, void *out, uint32_t sample_count,
                                        uint32_t channel_count, uint32_t out_bits, uint32_t out_q,
                                        uint32_t out_valid_bits, uint32_t in_interleaved,
                                        uint32_t in_stride) {
    return tamo::format::byte_convertor_with_intlv_32_in(tamo::fastest_path(), in, out, sample_count,
                                                         channel_count, out_bits, out_q, out_valid_bits,
                                                         in_interleaved, in_stride);
}
// Takes the same arguments as the Q27 version, so a mix-up shows only in the level: 1 << 27 is
// full scale there, but here it becomes 1 << 11 in a 16-bit output, 16 times too small.
int32_t byte_convertor_with_intlv_32_in_Q31(const int32_t *in, void *out, uint32_t sample_count,
                                            uint32_t channel_count, uint32_t out_bits, uint32_t out_q,
                                            uint32_t out_valid_bits, uint32_t in_interleaved,
                                            uint32_t in_stride) {
    return tamo::format::byte_convertor_with_intlv_32_in_Q31(tamo::fastest_path(), in, out, sample_count,
                                                             channel_count, out_bits, out_q, out_valid_bits,
                                                             in_interleaved, in_stride);
}
// Swaps bytes inside the caller's buffer and needs no path. There is no channel argument, so
// sample_count must cover all channels: 480 stereo frames are 960 samples. Widths other than 16,
// 24 and 32 return 3 and leave the buffer as it was.
int32_t endianness_convertor_with_intlv_in(void *buf, uint32_t sample_count, uint32_t bits) {
    return tamo::format::endianness_convertor_with_intlv_in(buf, sample_count, bits);
}

}  // extern "C"
