// SPDX-License-Identifier: Apache-2.0
// Interleaving and deinterleaving of 8-, 16- and 32-bit channels. Samples
// are bit patterns: nothing is converted.
#include "tamo/format.h"

#include <cstddef>
#include <cstdint>

#include "format/format.hpp"
#include "format/samples.hpp"

namespace {

using namespace tamo::format;

// Zips separate channel buffers into frames and splits frames back, for three sample widths. The
// stereo 8- and 32-bit calls check their pointers and run the plain loops. The stereo 16-bit calls
// choose between those loops and a kernel working on paired words, by alignment and length. The
// multichannel calls run a nested loop, except that two 16-bit channels take the stereo route.
// Functions with a status return 2 for a null pointer or a zero channel count, before the first
// store, and 0 otherwise.
template <class T>
void interleave_plain(const T *ch0, const T *ch1, T *out, std::size_t n) noexcept {
    for (std::size_t s = 0; s < n; ++s) {
        out[2 * s] = ch0[s];
        out[2 * s + 1] = ch1[s];
    }
}

// n counts frames, so in holds 2 * n elements: with n = 2, a0 b0 a1 b1 gives ch0 = a0 a1 and ch1 =
// b0 b1.
template <class T>
void deinterleave_plain(const T *in, T *ch0, T *ch1, std::size_t n) noexcept {
    for (std::size_t s = 0; s < n; ++s) {
        ch0[s] = in[2 * s];
        ch1[s] = in[2 * s + 1];
    }
}

// The pointers are tested even when n is 0, so a null buffer yields 2 although no sample would be
// touched.
template <class T>
std::int32_t interleave2(const T *ch0, const T *ch1, T *out, std::uint32_t n) noexcept {
    if (!ch0 || !ch1 || !out) return 2;
    interleave_plain(ch0, ch1, out, n);
    return 0;
}

template <class T>
std::int32_t deinterleave2(const T *in, T *ch0, T *ch1, std::uint32_t n) noexcept {
    if (!in || !ch0 || !ch1) return 2;
    deinterleave_plain(in, ch0, ch1, n);
    return 0;
}

// Every pointer is checked before the first store.
template <class T>
bool channels_usable(const T *const *channels, std::uint32_t count) noexcept {
    // A count of zero is refused rather than treated as an empty success. The array itself must be
    // tested before its entries are read.
    if (!channels || count == 0) return false;
    for (std::uint32_t c = 0; c < count; ++c)
        if (!channels[c]) return false;
    return true;
}

// Sample s of channel c goes to s * count + c: with three channels, sample 2 of channel 1 lands at
// element 7.
template <class T>
std::int32_t interleave_multi(const T *const *channels, T *out, std::uint32_t count,
                              std::uint32_t n) noexcept {
    if (!out || !channels_usable(channels, count)) return 2;
    // The size_t counters make s * count a size_t product, so where size_t has 64 bits it does not
    // wrap as a product of two 32-bit values could.
    for (std::size_t s = 0; s < n; ++s)
        for (std::size_t c = 0; c < count; ++c) out[s * count + c] = channels[c][s];
    return 0;
}

template <class T>
std::int32_t deinterleave_multi(const T *in, T *const *channels, std::uint32_t count,
                                std::uint32_t n) noexcept {
    if (!in || !channels_usable(channels, count)) return 2;
    for (std::size_t s = 0; s < n; ++s)
        for (std::size_t c = 0; c < count; ++c) channels[c][s] = in[s * count + c];
    return 0;
}

// The aligned kernels are chosen for planar buffers at multiples of 4 bytes,
// an interleaved buffer at a multiple of 8 and at least two frames.
bool frames_aligned(const void *planar0, const void *planar1, const void *interleaved,
                    std::uint32_t n) noexcept {
    // The divisors match the kernel's 32-bit channel words and 64-bit frame pairs. A single frame
    // forms no pair, so it takes the plain loop.
    return n >= 2 && aligned(planar0, 4) && aligned(planar1, 4) && aligned(interleaved, 8);
}

}  // namespace

namespace tamo::format {


// Two frames per step: one 32-bit load from each channel, one 64-bit store
// of ch0[s], ch1[s], ch0[s+1], ch1[s+1]; an odd last frame goes alone. The
// vector bodies go first where the path allows.
void interleave16(Path path, const std::int16_t *ch0, const std::int16_t *ch1, std::int16_t *out,
                  std::size_t n) noexcept {
    // The kernel works on byte pointers, so offsets are scaled by hand: s frames are 2 * s bytes
    // in a channel and 4 * s bytes in the interleaved buffer.
    const auto *a = reinterpret_cast<const byte *>(ch0);
    const auto *b = reinterpret_cast<const byte *>(ch1);
    auto *o = reinterpret_cast<byte *>(out);
    std::size_t s = 0;
    // Each body starts at frame s and adds the count it finished, so the next one and the loops
    // below carry on from there.
    platform::for_each_included<simd::Bodies>(
        path, [&](auto bodies) { s += bodies.interleave(a + 2 * s, b + 2 * s, o + 4 * s, n - s); });
    // Written as s + 2 <= n because n is unsigned: n - 2 would wrap for n of 0 or 1.
    for (; s + 2 <= n; s += 2) {
        const auto x = load<std::uint32_t>(a + 2 * s);
        const auto y = load<std::uint32_t>(b + 2 * s);
        // lane and pack count in memory order, so the result is the same on either byte order.
        // Channels 1 2 and 3 4 give f0 = (1, 3) and f1 = (2, 4), stored as 1 3 2 4.
        const auto f0 = pack<std::uint32_t>(lane<std::int16_t>(x, 0), lane<std::int16_t>(y, 0));
        const auto f1 = pack<std::uint32_t>(lane<std::int16_t>(x, 1), lane<std::int16_t>(y, 1));
        store(o + 4 * s, pack<std::uint64_t>(f0, f1));
    }
    // These pointers step in samples, not bytes, so out + 2 * s is the same place as o + 4 * s. At
    // most one frame is left.
    interleave_plain(ch0 + s, ch1 + s, out + 2 * s, n - s);
}

// Mirror of interleave16: one 64-bit load of two frames, one 32-bit store
// into each channel.
void deinterleave16(Path path, const std::int16_t *in, std::int16_t *ch0, std::int16_t *ch1,
                    std::size_t n) noexcept {
    const auto *i = reinterpret_cast<const byte *>(in);
    auto *a = reinterpret_cast<byte *>(ch0);
    auto *b = reinterpret_cast<byte *>(ch1);
    std::size_t s = 0;
    platform::for_each_included<simd::Bodies>(
        path, [&](auto bodies) { s += bodies.deinterleave(i + 4 * s, a + 2 * s, b + 2 * s, n - s); });
    for (; s + 2 <= n; s += 2) {
        const auto w = load<std::uint64_t>(i + 4 * s);
        const auto f0 = lane<std::uint32_t>(w, 0);
        const auto f1 = lane<std::uint32_t>(w, 1);
        // Lane 0 of both frames makes up channel 0 and lane 1 channel 1: 1 3 2 4 splits into 1 2
        // and 3 4.
        store(a + 2 * s, pack<std::uint32_t>(lane<std::int16_t>(f0, 0), lane<std::int16_t>(f1, 0)));
        store(b + 2 * s, pack<std::uint32_t>(lane<std::int16_t>(f0, 1), lane<std::int16_t>(f1, 1)));
    }
    deinterleave_plain(in + 2 * s, ch0 + s, ch1 + s, n - s);
}

// Has no pointer test and no status; the caller must pass usable buffers, as Interleave_16 does
// after its own test.
void interleaver_16(const int16_t *ch0, const int16_t *ch1, int16_t *out, uint32_t sample_count) {
    interleave_plain(ch0, ch1, out, sample_count);
}

void deinterleaver_16(const int16_t *in, int16_t *ch0, int16_t *ch1, uint32_t sample_count) {
    deinterleave_plain(in, ch0, ch1, sample_count);
}

// Runs the paired kernel whatever the alignment; frames_aligned is applied by the caller,
// Interleave_16.
void align_interleaver_16(Path path, const int16_t *ch0, const int16_t *ch1, int16_t *out,
                          uint32_t sample_count) {
    interleave16(path, ch0, ch1, out, sample_count);
}

void align_deinterleaver_16(Path path, const int16_t *in, int16_t *ch0, int16_t *ch1, uint32_t sample_count) {
    deinterleave16(path, in, ch0, ch1, sample_count);
}

int32_t Interleave_8(const int8_t *ch0, const int8_t *ch1, int8_t *out, uint32_t sample_count) {
    return interleave2(ch0, ch1, out, sample_count);
}

int32_t Interleave_16(Path path, const int16_t *ch0, const int16_t *ch1, int16_t *out,
                      uint32_t sample_count) {
    // Tested before the choice of kernel, since neither of the two tests its pointers.
    if (!ch0 || !ch1 || !out) return 2;
    if (frames_aligned(ch0, ch1, out, sample_count))
        align_interleaver_16(path, ch0, ch1, out, sample_count);
    else
        interleaver_16(ch0, ch1, out, sample_count);
    return 0;
}

int32_t Interleave_32(const int32_t *ch0, const int32_t *ch1, int32_t *out, uint32_t sample_count) {
    return interleave2(ch0, ch1, out, sample_count);
}

int32_t DeInterleave_8(const int8_t *in, int8_t *ch0, int8_t *ch1, uint32_t sample_count) {
    return deinterleave2(in, ch0, ch1, sample_count);
}

int32_t DeInterleave_16(Path path, const int16_t *in, int16_t *ch0, int16_t *ch1, uint32_t sample_count) {
    if (!in || !ch0 || !ch1) return 2;
    // The planar buffers come first and the interleaved one third, so in moves behind the channels
    // here.
    if (frames_aligned(ch0, ch1, in, sample_count))
        align_deinterleaver_16(path, in, ch0, ch1, sample_count);
    else
        deinterleaver_16(in, ch0, ch1, sample_count);
    return 0;
}

int32_t DeInterleave_32(const int32_t *in, int32_t *ch0, int32_t *ch1, uint32_t sample_count) {
    return deinterleave2(in, ch0, ch1, sample_count);
}

int32_t Interleave_Multich_8(const int8_t *const *channels, int8_t *out, uint32_t channel_count,
                             uint32_t sample_count) {
    return interleave_multi(channels, out, channel_count, sample_count);
}

int32_t Interleave_Multich_16(Path path, const int16_t *const *channels, int16_t *out, uint32_t channel_count,
                              uint32_t sample_count) {
    // channels is tested before it is indexed; when null, the call falls through to
    // interleave_multi, which returns 2. Null entries are caught by Interleave_16.
    if (channels && channel_count == 2)
        return Interleave_16(path, channels[0], channels[1], out, sample_count);
    // path has no effect on this route.
    return interleave_multi(channels, out, channel_count, sample_count);
}

int32_t Interleave_Multich_32(const int32_t *const *channels, int32_t *out, uint32_t channel_count,
                              uint32_t sample_count) {
    return interleave_multi(channels, out, channel_count, sample_count);
}

int32_t DeInterleave_Multich_8(const int8_t *in, int8_t *const *channels, uint32_t channel_count,
                               uint32_t sample_count) {
    return deinterleave_multi(in, channels, channel_count, sample_count);
}

int32_t DeInterleave_Multich_16(Path path, const int16_t *in, int16_t *const *channels,
                                uint32_t channel_count, uint32_t sample_count) {
    // Same split as in Interleave_Multich_16: a null entry of the pair is refused by
    // DeInterleave_16, a null array by deinterleave_multi.
    if (channels && channel_count == 2)
        return DeInterleave_16(path, in, channels[0], channels[1], sample_count);
    return deinterleave_multi(in, channels, channel_count, sample_count);
}

int32_t DeInterleave_Multich_32(const int32_t *in, int32_t *const *channels, uint32_t channel_count,
                                uint32_t sample_count) {
    return deinterleave_multi(in, channels, channel_count, sample_count);
}

}  // namespace tamo::format
