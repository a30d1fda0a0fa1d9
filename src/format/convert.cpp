// SPDX-License-Identifier: Apache-2.0
// Byte-width, Q-format and byte-order converters.
//
// Each conversion is one function of the sample value, applied by the shared
// driver of samples.hpp on the wide or the one-sample path. Shifts are
// arithmetic and truncate; the only clamp is the Q27 headroom clamp before
// narrowing a working sample. Every check precedes the first store.
#include "tamo/format.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "format/format.hpp"
#include "format/samples.hpp"
#include "platform/copy.hpp"

namespace {

using namespace tamo::format;

constexpr Shift<0> identity{};
// Q27 leaves headroom above 1.0 that Q15 and Q23 lack, so these two clamp before they shift.
// Without it 1.0, which is 1 << 27, would become 32768 in Q15, one past the largest int16.
constexpr Shift<-12, true> q27_to_q15{};
constexpr Shift<-4, true> q27_to_q23{};

// Plain shift without the clamp: a positive D goes left, a negative one right. D is the output Q
// minus the input Q, for example 27 - 15 = 12.
template <int D>
constexpr Shift<D> by{};

// A 32-bit output keeps its valid_bits most significant bits.
constexpr std::uint32_t valid_mask(std::uint32_t valid_bits) noexcept {
    // Both ends are handled apart because a 32-bit word must not be shifted by 32 or more: 0 valid
    // bits would need exactly that, and a count above 32 would wrap the subtraction. In between,
    // 24 valid bits give 0xFFFFFF00.
    if (valid_bits == 0) return 0;
    if (valid_bits >= 32) return ~std::uint32_t{0};
    return ~std::uint32_t{0} << (32 - valid_bits);
}

// The shift is a run-time value here, since it depends on the requested output Q. The mask is
// computed once, when the converter is built, and applied after the shift, so it clears low bits
// of the output word. With valid_bits = 0 each output sample is 0.
constexpr auto masked(int d, std::uint32_t valid_bits) noexcept {
    return [d, m = valid_mask(valid_bits)](std::int32_t x) noexcept {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(shift(x, d)) & m);
    };
}

// Accepts just the full-scale pairs, where Q is one less than the width. A 32-bit Q27 sample fails
// here; from_s32 has its own, wider list for outputs.
constexpr bool standard_format(std::uint32_t bits, std::uint32_t q) noexcept {
    return (bits == 16 && q == 15) || (bits == 24 && q == 23) || (bits == 32 && q == 31);
}

// Converts one run, on the wide path where the buffers allow it.
template <class In, class Out, class Conv>
void run(Path path, const void *in, void *out, std::size_t n, Conv conv) noexcept {
    convert<In, Out>(in, out, n, conv, path, wide_ok<In, Out>(in, out, n));
}

// One run per channel, channel c at in + c * in_stride and out + c * out_stride;
// each run chooses its own path.
template <class In, class Out, class Conv>
void strided(Path path, const void *in, void *out, std::size_t n, std::size_t channels, std::size_t in_stride,
             std::size_t out_stride, Conv conv) noexcept {
    // Strides count samples, so they are scaled by the sample size of their own side. With a
    // stride of 480, channel 1 starts 1920 bytes into a 32-bit input but 960 bytes into a 16-bit
    // output.
    const auto *i = static_cast<const byte *>(in);
    auto *o = static_cast<byte *>(out);
    for (std::size_t c = 0; c < channels; ++c)
        run<In, Out>(path, i + c * in_stride * In::size, o + c * out_stride * Out::size, n, conv);
}

// Writes the with-intlv output: an interleaved input maps one to one (and
// may take the wide path when wide is set), a planar one is spread so that
// sample s of channel c lands at s * channels + c.
template <class In, class Out, class Conv>
void interleave_out(Path path, const void *in, void *out, std::size_t n, std::size_t channels,
                    bool interleaved, std::size_t in_stride, Conv conv, bool wide = false) noexcept {
    // The channel order is already right, so all channels form one run of n * channels samples and
    // in_stride is not used.
    if (interleaved) {
        const std::size_t total = n * channels;
        convert<In, Out>(in, out, total, conv, path, wide && wide_ok<In, Out>(in, out, total));
        return;
    }
    // Each channel is contiguous in the input but is written with a step of channels samples. With
    // two channels, channel 1 starts one sample in and fills output positions 1, 3, 5 and so on.
    // The wide path is off because the output is not contiguous.
    const auto *i = static_cast<const byte *>(in);
    auto *o = static_cast<byte *>(out);
    for (std::size_t c = 0; c < channels; ++c)
        convert<In, Out>(i + c * in_stride * In::size, o + c * Out::size, n, conv, path, false, channels);
}

// The two converters from s32: q_in is 27 or 31, and the 32-bit output
// shifts by out_q - q_in.
template <class ToQ15, class ToQ23>
std::int32_t from_s32(Path path, const int32_t *in, void *out, std::size_t n, std::size_t channels,
                      std::uint32_t out_bits, std::uint32_t out_q, std::uint32_t valid_bits, bool interleaved,
                      std::size_t in_stride, int q_in, ToQ15 to_q15, ToQ23 to_q23) noexcept {
    // Unlike standard_format, this lets a 32-bit output also be Q23 or Q27.
    const bool ok = (out_bits == 16 && out_q == 15) || (out_bits == 24 && out_q == 23) ||
                    (out_bits == 32 && (out_q == 23 || out_q == 27 || out_q == 31));
    // Status 3 is an unsupported format and 2 is an input that is also the output. The format is
    // tested first, so a call with both problems returns 3. Nothing has been written in either
    // case.
    if (!ok) return 3;
    if (static_cast<const void *>(in) == out) return 2;
    // Only the 16-bit output asks for the wide path, and only interleaved input can then use it.
    // valid_bits matters for 32-bit output alone. There the shift follows from the formats: Q27 to
    // Q31 is 31 - 27 = 4 to the left, Q31 to Q23 is 8 to the right.
    if (out_bits == 16)
        interleave_out<S32, S16>(path, in, out, n, channels, interleaved, in_stride, to_q15, true);
    else if (out_bits == 24)
        interleave_out<S32, S24>(path, in, out, n, channels, interleaved, in_stride, to_q23);
    else
        interleave_out<S32, S32>(path, in, out, n, channels, interleaved, in_stride,
                                 masked(static_cast<int>(out_q) - q_in, valid_bits));
    return 0;
}

// Works in place, so running it twice restores the buffer. A 3-byte sample 01 02 03 becomes 03 02
// 01.
template <std::size_t Width>
void reverse_each(byte *p, std::size_t n) noexcept {
    for (std::size_t k = 0; k < n; ++k, p += Width) std::reverse(p, p + Width);
}

}  // namespace

namespace tamo::format {

void byte_up_down_convertor_intlv(Path path, const void *in, void *out, uint32_t sample_count,
                                  uint32_t direction) {
    // Direction 1 narrows Q27 to Q15; any other value widens Q15 to Q27.
    if (direction == 1)
        run<S32, S16>(path, in, out, sample_count, q27_to_q15);
    else
        run<S16, S32>(path, in, out, sample_count, by<12>);
}

void byte_up_down_convertor_deintlv(Path path, const void *in, void *out, uint32_t sample_count,
                                    uint32_t channel_count, uint32_t in_stride, uint32_t out_stride,
                                    uint32_t direction, uint32_t in_q, uint32_t out_q) {
    if (direction == 1) {
        // Narrowing reads in_q and ignores out_q. A Q other than 27 or 31 leaves the output
        // untouched, and the void return gives the caller no sign of it.
        if (in_q == 27)
            strided<S32, S16>(path, in, out, sample_count, channel_count, in_stride, out_stride, q27_to_q15);
        else if (in_q == 31)
            strided<S32, S16>(path, in, out, sample_count, channel_count, in_stride, out_stride, by<-16>);
        return;
    }
    // Widening reads out_q alone, and each value except 27 is treated as Q31.
    if (out_q == 27)
        strided<S16, S32>(path, in, out, sample_count, channel_count, in_stride, out_stride, by<12>);
    else
        strided<S16, S32>(path, in, out, sample_count, channel_count, in_stride, out_stride, by<16>);
}

int32_t byte_convertor_intlv_16_out(Path path, const void *in, int16_t *out, uint32_t sample_count,
                                    uint32_t in_bits, uint32_t in_q) {
    if (!standard_format(in_bits, in_q)) return 3;
    if (in_bits == 16) {
        // The format is unchanged, so the bytes are moved as they are, and not at all when input
        // and output are the same buffer. The count is widened to size_t before it is doubled.
        const std::size_t bytes = 2 * std::size_t{sample_count};
        if (in != out) tamo::platform::memsmove(out, bytes, in, bytes);
    } else if (in_bits == 24) {
        run<S24, S16>(path, in, out, sample_count, by<-8>);
    } else {
        run<S32, S16>(path, in, out, sample_count, by<-16>);
    }
    return 0;
}

int32_t byte_convertor_intlv_32_out(Path path, const void *in, int32_t *out, uint32_t sample_count,
                                    uint32_t in_bits, uint32_t in_q) {
    if (!standard_format(in_bits, in_q)) return 3;
    // Widening in place would destroy input not yet read: the first 32-bit output covers the first
    // two 16-bit samples. A 32-bit input has the same sample size, so it may be converted in
    // place.
    if (in_bits != 32 && in == out) return 2;
    if (in_bits == 16)
        run<S16, S32>(path, in, out, sample_count, by<12>);
    else if (in_bits == 24)
        run<S24, S32>(path, in, out, sample_count, by<4>);
    else
        run<S32, S32>(path, in, out, sample_count, by<-4>);
    return 0;
}

int32_t byte_convertor_intlv_32_out_Q31(Path path, const void *in, int32_t *out, uint32_t sample_count,
                                        uint32_t in_bits, uint32_t in_q) {
    if (!standard_format(in_bits, in_q)) return 3;
    // Same in-place rule as for the Q27 output; the shifts below are larger by 4 because Q31 keeps
    // no headroom.
    if (in_bits != 32 && in == out) return 2;
    if (in_bits == 16)
        run<S16, S32>(path, in, out, sample_count, by<16>);
    else if (in_bits == 24)
        run<S24, S32>(path, in, out, sample_count, by<8>);
    else
        run<S32, S32>(path, in, out, sample_count, identity);
    return 0;
}

int32_t byte_convertor_with_intlv_16_in(Path path, const int16_t *in, void *out, uint32_t sample_count,
                                        uint32_t channel_count, uint32_t out_bits, uint32_t out_q,
                                        uint32_t out_valid_bits, uint32_t in_interleaved,
                                        uint32_t in_stride) {
    if (!standard_format(out_bits, out_q)) return 3;
    // Refused for each output width, even 16 bits, where the interleaved case is a plain copy.
    if (static_cast<const void *>(in) == out) return 2;
    const bool interleaved = in_interleaved != 0;
    if (out_bits == 16) {
        if (interleaved) {
            const std::size_t bytes = 2 * std::size_t{sample_count} * channel_count;
            tamo::platform::memscpy(out, bytes, in, bytes);
        } else {
            // The samples keep their values, but planar channels still have to be spread into
            // interleaved order.
            interleave_out<S16, S16>(path, in, out, sample_count, channel_count, false, in_stride, identity);
        }
    } else if (out_bits == 24) {
        interleave_out<S16, S24>(path, in, out, sample_count, channel_count, interleaved, in_stride, by<8>);
    } else {
        // The shift by 16 already leaves the low 16 bits zero, so the mask changes a sample only
        // when out_valid_bits is below 16.
        interleave_out<S16, S32>(path, in, out, sample_count, channel_count, interleaved, in_stride,
                                 masked(16, out_valid_bits));
    }
    return 0;
}

int32_t byte_convertor_with_intlv_32_in(Path path, const int32_t *in, void *out, uint32_t sample_count,
                                        uint32_t channel_count, uint32_t out_bits, uint32_t out_q,
                                        uint32_t out_valid_bits, uint32_t in_interleaved,
                                        uint32_t in_stride) {
    // The input is Q27, so the narrow outputs go through the clamping converters.
    return from_s32(path, in, out, sample_count, channel_count, out_bits, out_q, out_valid_bits,
                    in_interleaved != 0, in_stride, 27, q27_to_q15, q27_to_q23);
}

int32_t byte_convertor_with_intlv_32_in_Q31(Path path, const int32_t *in, void *out, uint32_t sample_count,
                                            uint32_t channel_count, uint32_t out_bits, uint32_t out_q,
                                            uint32_t out_valid_bits, uint32_t in_interleaved,
                                            uint32_t in_stride) {
    // Q31 input has no headroom to clamp, so plain shifts are enough; the layout and the status
    // codes are those of the Q27 version.
    return from_s32(path, in, out, sample_count, channel_count, out_bits, out_q, out_valid_bits,
                    in_interleaved != 0, in_stride, 31, by<-16>, by<-8>);
}

int32_t endianness_convertor_with_intlv_in(void *buf, uint32_t sample_count, uint32_t bits) {
    if (bits != 16 && bits != 24 && bits != 32) return 3;
    auto *p = static_cast<byte *>(buf);
    if (bits == 16)
        reverse_each<2>(p, sample_count);
    else if (bits == 24)
        reverse_each<3>(p, sample_count);
    else
        reverse_each<4>(p, sample_count);
    return 0;
}

}  // namespace tamo::format
