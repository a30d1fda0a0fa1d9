// SPDX-License-Identifier: Apache-2.0
// The sample-format converters and interleavers through their C interface,
// on fuzzer-chosen counts, channels, strides, widths, Q formats, valid bits
// and directions, with every buffer of exactly its size at any alignment
// (so each call may take the wide, the vector or the one-sample path), in
// place where a converter allows it, with null pointers for the checking
// interleavers. Every byte of every buffer, the guards before them
// included, is compared with what the one-sample definition below gives;
// reads or writes past an end are AddressSanitizer's to catch.
//
// Input: a selector byte, then parameters and samples drawn from the rest
// (cycled).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "input.hpp"
#include "tamo/format.h"

namespace {

using fuzz::Buffer;
using fuzz::same;
using fuzz::Source;
using Bytes = std::vector<std::uint8_t>;

// Buffer writes this byte over its whole allocation. filled() then overwrites the payload, so only
// the guard still holds it, and expect() looks for it there.
constexpr std::uint8_t kFill = 0xA5;

// Little-endian sample access of the definition (x86-64 and AArch64 hosts).
std::int32_t get(const Bytes &b, std::size_t i, int width) {
    const std::uint8_t *p = &b[i * width];
    std::uint32_t u = 0;
    // Starts at the highest byte, so p[0] ends up lowest whatever the alignment of p.
    for (int k = width - 1; k >= 0; --k) u = u << 8 | p[k];
    // Moves the sample's sign bit to bit 31, so that the arithmetic shift back extends it. The
    // 24-bit bytes 00 00 80 give 0x800000, then 0x80000000, then -8388608.
    const int unused = 32 - 8 * width;
    return static_cast<std::int32_t>(u << unused) >> unused;
}
// Stores the low WIDTH bytes and drops the rest without saturating, so callers must clamp or shift
// the value into range first.
void put(Bytes &b, std::size_t i, int width, std::int32_t v) {
    for (int k = 0; k < width; ++k)
        b[i * width + k] = static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> 8 * k);
}

// Shifts as unsigned, so bits pushed out of the top are lost and the result wraps: shl(1 << 27, 4)
// is -2^31, not the largest positive value. D must stay within 0 to 31.
std::int32_t shl(std::int32_t x, int d) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << d);
}
// These bounds are what makes the later narrowing fit: (2^27 - 1) >> 12 is 32767 and -2^27 >> 12
// is -32768; with >> 4 the same bounds give exactly the 24-bit range.
std::int32_t clamp27(std::int32_t x) { return std::clamp(x, -(1 << 27), (1 << 27) - 1); }
std::int32_t keep(std::int32_t x, std::uint32_t valid) {
    // Zero needs its own case because a shift by 32 is undefined; values of 32 and more keep the
    // whole word. With valid = 24 the mask is ~0u << 8, which clears the low 8 bits.
    if (valid == 0) return 0;
    return valid >= 32 ? x : static_cast<std::int32_t>(static_cast<std::uint32_t>(x) & ~0u << (32 - valid));
}

// Parameters biased to the meaningful values, any value now and then.
std::uint32_t bits(Source &s) {
    const std::uint8_t b = s.byte();
    // 240 of the 256 byte values give 16, 24 or 32; the other 16 draw a further word and give 0 to
    // 63, mostly widths that must be refused.
    return b < 240 ? (b % 3 + 2) * 8 : s.next<std::uint32_t>() % 64;
}
std::uint32_t q(Source &s) {
    const std::uint8_t b = s.byte();
    static constexpr std::uint32_t kQ[] = {15, 23, 27, 31};
    return b < 240 ? kQ[b % 4] : s.next<std::uint32_t>() % 64;
}
// Width and Q format are accepted only as a pair, so two individually known values such as 24 and
// 31 still make an unknown format.
bool format_ok(std::uint32_t width, std::uint32_t qf) {
    return (width == 16 && qf == 15) || (width == 24 && qf == 23) || (width == 32 && qf == 31);
}
// Any address that keeps the element type's own alignment (a typed pointer
// may not be less aligned than its type); 1 for the void * buffers.
unsigned skew(Source &s, unsigned align) { return s.byte() % (8 / align) * align; }
// 0 to 1099. Zero is included, and a count of zero is expected to succeed and change nothing.
std::uint32_t count(Source &s) { return s.next<std::uint16_t>() % 1100; }

// Draws the skew byte before the samples. Reordering the draws here or in the callers changes what
// every stored input means.
Buffer filled(Source &s, std::size_t size, unsigned align) {
    Buffer b(size, skew(s, align), kFill);
    b.set(s.take<std::uint8_t>(size));
    return b;
}

// --- Interleavers -----------------------------------------------------

template <class T>
using Two = int32_t (*)(const T *, const T *, T *, uint32_t);
template <class T>
using TwoBack = int32_t (*)(const T *, T *, T *, uint32_t);
// The channel count comes before the sample count here, so interleave() passes c, then n.
template <class T>
using Multi = int32_t (*)(const T *const *, T *, uint32_t, uint32_t);
template <class T>
using MultiBack = int32_t (*)(const T *, T *const *, uint32_t, uint32_t);

// Channels as separate exact buffers, one of them (or the array) maybe null.
template <class T>
void interleave(Source &s, Multi<T> multi, Two<T> two, TwoBack<T> two_back, MultiBack<T> multi_back) {
    const int w = sizeof(T);
    const std::uint32_t n = count(s);
    // Exactly one of the four function pointers is non-null. The two-channel forms have no channel
    // argument, so they fix c at 2.
    const bool pair = two != nullptr || two_back != nullptr;
    const std::uint32_t c = pair ? 2 : s.byte() % 18;
    const std::uint8_t nulls = s.byte();
    const bool null_array = !pair && nulls == 255;
    // Picks at most one null pointer: 0 to c - 1 is a plane, c the interleaved buffer, c + 1 none.
    // With c = 2, nulls = 4 gives 4 % 3 = 1, the second plane; nulls = 5 gives 2, the interleaved
    // buffer; nulls = 32 gives 3, none.
    const std::uint32_t null_at = nulls < 32 ? nulls % (c + 1) : c + 1;  // c: the interleaved side
    std::vector<Buffer> planes;
    for (std::uint32_t i = 0; i < c; ++i) planes.push_back(filled(s, n * w, w));
    Buffer mixed = filled(s, std::size_t{n} * c * w, w);
    std::vector<Bytes> planes_before;
    for (auto &p : planes) planes_before.push_back(p.bytes());
    const Bytes mixed_before = mixed.bytes();

    std::vector<T *> ptr;
    // Only the pointer passed is null; the buffer behind it still exists and is compared
    // afterwards like the others.
    for (std::uint32_t i = 0; i < c; ++i)
        ptr.push_back(i == null_at ? nullptr : reinterpret_cast<T *>(planes[i].data()));
    T *mixed_ptr = null_at == c ? nullptr : reinterpret_cast<T *>(mixed.data());
    // No channels at all counts as a bad argument, while n == 0 does not.
    const bool bad = null_array || null_at <= c || c == 0;

    const bool forward = multi != nullptr || two != nullptr;
    int32_t r;
    if (two)
        r = two(ptr[0], ptr[1], mixed_ptr, n);
    else if (two_back)
        r = two_back(mixed_ptr, ptr[0], ptr[1], n);
    else if (multi)
        r = multi(null_array ? nullptr : reinterpret_cast<const T *const *>(ptr.data()), mixed_ptr, c, n);
    else
        r = multi_back(mixed_ptr, null_array ? nullptr : ptr.data(), c, n);
    same(r == (bad ? 2 : 0));

    // Both expectations start as the bytes before the call, so a refused call must leave
    // everything alone and a good one must leave its input side alone.
    Bytes mixed_want = mixed_before;
    std::vector<Bytes> planes_want = planes_before;
    if (!bad)
        for (std::uint32_t i = 0; i < n; ++i)
            for (std::uint32_t ch = 0; ch < c; ++ch) {
                // Sample i of channel ch sits at index i * c + ch on the interleaved side: with c
                // = 3, i = 2 and ch = 1 that is sample 7, or byte 14 for 16-bit samples.
                std::uint8_t *plane = &planes_want[ch][i * w],
                             *frame = &mixed_want[(std::size_t{i} * c + ch) * w];
                if (forward)
                    std::copy_n(&planes_before[ch][i * w], w, frame);
                else
                    std::copy_n(&mixed_before[(std::size_t{i} * c + ch) * w], w, plane);
            }
    mixed.expect(mixed_want);
    for (std::uint32_t ch = 0; ch < c; ++ch) planes[ch].expect(planes_want[ch]);
}

// The four unchecked 16-bit kernels: the same result at every address and count.
void kernels(Source &s, unsigned which) {
    const std::uint32_t n = count(s);
    Buffer a = filled(s, n * 2, 2), b = filled(s, n * 2, 2), m = filled(s, n * 4, 2);
    const Bytes a0 = a.bytes(), b0 = b.bytes(), m0 = m.bytes();
    auto *pa = reinterpret_cast<int16_t *>(a.data());
    auto *pb = reinterpret_cast<int16_t *>(b.data());
    auto *pm = reinterpret_cast<int16_t *>(m.data());
    Bytes aw = a0, bw = b0, mw = m0;
    for (std::uint32_t i = 0; i < n; ++i)
        for (int k = 0; k < 2; ++k) {
            // Selectors 0 and 1 interleave, 2 and 3 go back; k runs over the two bytes of a
            // sample. Frame 1 fills bytes 4 to 7 of m: bytes 2 and 3 of a, then bytes 2 and 3 of
            // b.
            if (which < 2) {
                mw[4 * i + k] = a0[2 * i + k];
                mw[4 * i + 2 + k] = b0[2 * i + k];
            } else {
                aw[2 * i + k] = m0[4 * i + k];
                bw[2 * i + k] = m0[4 * i + 2 + k];
            }
        }
    switch (which) {
        case 0:
            interleaver_16(pa, pb, pm, n);
            break;
        case 1:
            align_interleaver_16(pa, pb, pm, n);
            break;
        case 2:
            deinterleaver_16(pm, pa, pb, n);
            break;
        default:
            align_deinterleaver_16(pm, pa, pb, n);
            break;
    }
    a.expect(aw);
    b.expect(bw);
    m.expect(mw);
}

// --- Converters -------------------------------------------------------

// byte_up_down_convertor_intlv, maybe in place for the down direction.
void up_down_intlv(Source &s) {
    const std::uint32_t n = count(s);
    const std::uint8_t d = s.byte();
    // Only 1 means down; any other value is expected to widen. The middle range gives 0, 2 or 4,
    // and the top six byte values draw a full word.
    const std::uint32_t direction = d < 128 ? 1 : d < 250 ? d % 3 * 2 : s.next<std::uint32_t>();
    const bool down = direction == 1;
    // In place is tried only when narrowing: each 2-byte result lands at or before the 4-byte
    // sample it came from, whereas widening would overwrite samples not yet read.
    const bool in_place = down && s.byte() % 2;
    const int wi = down ? 4 : 2, wo = down ? 2 : 4;
    Buffer in = filled(s, std::size_t{n} * wi, 1);
    Buffer out_own = filled(s, in_place ? 0 : std::size_t{n} * wo, 1);
    Buffer &out = in_place ? in : out_own;
    const Bytes src = in.bytes();
    // In place this covers all 4 * n bytes, though only the first half is replaced below. For n =
    // 3, bytes 0 to 5 become results and bytes 6 to 11 must keep the input.
    Bytes want = out.bytes();
    // Narrowing saturates first, so 2^27 becomes 32767 instead of wrapping to -32768; widening
    // cannot overflow, and -1 becomes -4096.
    for (std::uint32_t i = 0; i < n; ++i)
        put(want, i, wo, down ? clamp27(get(src, i, 4)) >> 12 : shl(get(src, i, 2), 12));
    byte_up_down_convertor_intlv(in.data(), out.data(), n, direction);
    out.expect(want);
    if (!in_place) in.expect(src);
}

// byte_up_down_convertor_deintlv: channels at strides, gaps untouched.
void up_down_deintlv(Source &s) {
    const std::uint32_t n = count(s) % 600;
    const std::uint32_t c = s.byte() % 9;
    const std::uint8_t d = s.byte();
    const std::uint32_t direction = d < 128 ? 1 : d % 3 * 2;
    const std::uint32_t in_q = q(s), out_q = q(s);
    std::uint32_t in_stride = s.next<std::uint16_t>() % 1400, out_stride = s.next<std::uint16_t>() % 1400;
    if (c > 1 && out_stride < n) out_stride = n + out_stride % 5;  // channels must not overlap in the output
    const bool down = direction == 1;
    const int wi = down ? 4 : 2, wo = down ? 2 : 4;
    // Samples from the first channel's start to the last one's end, with no gap after the last: c
    // = 3, stride 10 and n = 4 give 24. The zero test also keeps c - 1 from wrapping.
    const auto extent = [&](std::uint32_t stride) { return c == 0 || n == 0 ? 0 : (c - 1) * stride + n; };
    Buffer in = filled(s, std::size_t{extent(in_stride)} * wi, 1),
           out = filled(s, std::size_t{extent(out_stride)} * wo, 1);
    const Bytes src = in.bytes();
    Bytes want = out.bytes();
    for (std::uint32_t ch = 0; ch < c; ++ch)
        for (std::uint32_t i = 0; i < n; ++i) {
            // Input strides are not raised to n, so input channels may overlap; that is harmless
            // as they are only read.
            const std::int32_t x = get(src, ch * in_stride + i, wi);
            const std::size_t at = ch * out_stride + i;
            // Widening looks only at out_q, where anything but 27 shifts by 16. Narrowing looks
            // only at in_q, and for values other than 27 and 31 nothing is written, so the output
            // must keep its starting bytes.
            if (!down)
                put(want, at, wo, shl(x, out_q == 27 ? 12 : 16));
            else if (in_q == 27)
                put(want, at, wo, clamp27(x) >> 12);
            else if (in_q == 31)
                put(want, at, wo, x >> 16);
        }
    byte_up_down_convertor_deintlv(in.data(), out.data(), n, c, in_stride, out_stride, direction, in_q,
                                   out_q);
    out.expect(want);
    in.expect(src);
}

// The three converters to a working width, in place or not.
void to_working(Source &s, unsigned which) {
    const std::uint32_t n = count(s);
    const std::uint32_t in_bits = bits(s), in_q = q(s);
    const bool ok = format_ok(in_bits, in_q);
    // An unknown format has no sample size, so an arbitrary one from 1 to 4 bytes sizes the input;
    // the samples are then never decoded.
    const int wi = ok ? static_cast<int>(in_bits / 8) : 1 + s.byte() % 4;
    const int wo = which == 0 ? 2 : 4;
    const bool in_place = s.byte() % 2;
    // A shared buffer must hold the larger of the two sample widths and meet the typed output
    // pointer's alignment. A separate input is a void pointer and may start at any byte.
    Buffer in = filled(s, std::size_t{n} * std::max(wi, in_place ? wo : 0), in_place ? wo : 1);
    Buffer out_own = filled(s, in_place ? 0 : std::size_t{n} * wo, wo);
    Buffer &out = in_place ? in : out_own;
    const Bytes src = in.bytes();
    Bytes want = out.bytes();
    // Widening in place is refused (2); so is every unknown format (3).
    const int32_t code = !ok ? 3 : in_place && which > 0 && wi < 4 ? 2 : 0;
    // The format check outranks the in-place check, and either refusal must leave the output as it
    // was.
    if (code == 0)
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::int32_t x = get(src, i, wi);
            std::int32_t y;
            // The three targets hold the same value at 15, 27 and 31 fraction bits. The 16-bit
            // sample 16384 stays 16384, becomes 2^26 or becomes 2^30. Right shifts round towards
            // minus infinity, so -1 stays -1.
            if (which == 0)
                y = wi == 2 ? x : wi == 3 ? x >> 8 : x >> 16;
            else if (which == 1)
                y = wi == 2 ? shl(x, 12) : wi == 3 ? shl(x, 4) : x >> 4;
            else
                y = wi == 2 ? shl(x, 16) : wi == 3 ? shl(x, 8) : x;
            put(want, i, wo, y);
        }
    int32_t r;
    if (which == 0)
        r = byte_convertor_intlv_16_out(in.data(), reinterpret_cast<int16_t *>(out.data()), n, in_bits, in_q);
    else if (which == 1)
        r = byte_convertor_intlv_32_out(in.data(), reinterpret_cast<int32_t *>(out.data()), n, in_bits, in_q);
    else
        r = byte_convertor_intlv_32_out_Q31(in.data(), reinterpret_cast<int32_t *>(out.data()), n, in_bits,
                                            in_q);
    same(r == code);
    out.expect(want);
    if (!in_place) in.expect(src);
}

// The three converters from a working width that interleave on the way.
void from_working(Source &s, unsigned which) {
    const std::uint32_t n = count(s) % 700;
    const std::uint32_t c = s.byte() % 10;
    const std::uint32_t out_bits = bits(s), out_q = q(s);
    const std::uint32_t valid = s.byte() % 40;
    const std::uint8_t flag = s.byte();
    // Any non-zero value selects interleaved input, not just 1.
    const std::uint32_t interleaved = flag < 100 ? 0 : flag < 200 ? 1 : s.next<std::uint32_t>();
    const std::uint32_t in_stride = s.next<std::uint16_t>() % 1000;
    const bool same_buffer = s.byte() < 16;
    const int wi = which == 0 ? 2 : 4;
    // 32-bit output always allows Q31, but Q23 and Q27 only from the 32-bit inputs; narrower
    // outputs follow format_ok().
    const bool q_ok = out_bits == 32 ? (out_q == 31 || (which > 0 && (out_q == 23 || out_q == 27)))
                                     : format_ok(out_bits, out_q);
    const bool ok = (out_bits == 16 || out_bits == 24 || out_bits == 32) && q_ok;
    const int wo = ok ? static_cast<int>(out_bits / 8) : 2;
    const std::size_t total = std::size_t{n} * c;
    // Interleaved input is dense and ignores the stride; planar input ends with the last channel's
    // last sample.
    const std::size_t in_samples = interleaved        ? total
                                   : c == 0 || n == 0 ? 0
                                                      : (c - 1) * std::size_t{in_stride} + n;
    // When shared, the buffer is sized for whichever side is larger, although the call is expected
    // to be refused even where the widths match.
    Buffer in = filled(s, std::max(in_samples * wi, same_buffer ? total * wo : 0), wi);
    Buffer out_own = filled(s, same_buffer ? 0 : total * wo, 1);
    Buffer &out = same_buffer ? in : out_own;
    const Bytes src = in.bytes();
    Bytes want = out.bytes();
    const int32_t code = !ok ? 3 : same_buffer ? 2 : 0;
    if (code == 0)
        for (std::uint32_t ch = 0; ch < c; ++ch)
            for (std::uint32_t i = 0; i < n; ++i) {
                const std::size_t k = std::size_t{i} * c + ch;
                const std::int32_t x = get(src, interleaved ? k : ch * std::size_t{in_stride} + i, wi);
                std::int32_t y;
                if (which == 0)
                    y = wo == 2 ? x : wo == 3 ? shl(x, 8) : shl(x, 16);
                else if (which == 1)
                    y = wo == 2       ? clamp27(x) >> 12
                        : wo == 3     ? clamp27(x) >> 4
                        : out_q >= 27 ? shl(x, static_cast<int>(out_q) - 27)
                                      : x >> (27 - out_q);
                else
                    y = wo == 2 ? x >> 16 : wo == 3 ? x >> 8 : x >> (31 - out_q);
                // The valid-bit count masks 32-bit output alone; 16- and 24-bit output ignores it,
                // even when it is 0.
                put(want, k, wo, wo == 4 ? keep(y, valid) : y);
            }
    int32_t r;
    if (which == 0)
        r = byte_convertor_with_intlv_16_in(reinterpret_cast<const int16_t *>(in.data()), out.data(), n, c,
                                            out_bits, out_q, valid, interleaved, in_stride);
    else if (which == 1)
        r = byte_convertor_with_intlv_32_in(reinterpret_cast<const int32_t *>(in.data()), out.data(), n, c,
                                            out_bits, out_q, valid, interleaved, in_stride);
    else
        r = byte_convertor_with_intlv_32_in_Q31(reinterpret_cast<const int32_t *>(in.data()), out.data(), n,
                                                c, out_bits, out_q, valid, interleaved, in_stride);
    same(r == code);
    out.expect(want);
    if (!same_buffer) in.expect(src);
}

void endianness(Source &s) {
    const std::uint32_t n = count(s);
    const std::uint32_t b = bits(s);
    const bool ok = b == 16 || b == 24 || b == 32;
    // An unknown width still gets 4 bytes per sample, so the refused call has a real buffer that
    // must come back unchanged.
    const int w = ok ? static_cast<int>(b / 8) : 4;
    Buffer buf = filled(s, std::size_t{n} * w, 1);
    Bytes want = buf.bytes();
    // Reverses the bytes within each sample and leaves the sample order alone: the 24-bit bytes 01
    // 02 03 become 03 02 01.
    if (ok)
        for (std::uint32_t i = 0; i < n; ++i) std::reverse(want.begin() + i * w, want.begin() + (i + 1) * w);
    same(endianness_convertor_with_intlv_in(buf.data(), n, b) == (ok ? 0 : 3));
    buf.expect(want);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    // The selector needs one byte. With exactly one, Source is empty and yields zeros, so the
    // chosen case runs with zero counts.
    if (size < 1) return 0;
    Source s(data + 1, size - 1);
    // Case numbers are part of the input format: renumbering them, or changing the modulus, sends
    // stored inputs to other converters.
    switch (data[0] % 25) {
        case 0:
            interleave<int8_t>(s, nullptr, Interleave_8, nullptr, nullptr);
            break;
        case 1:
            interleave<int16_t>(s, nullptr, Interleave_16, nullptr, nullptr);
            break;
        case 2:
            interleave<int32_t>(s, nullptr, Interleave_32, nullptr, nullptr);
            break;
        case 3:
            interleave<int8_t>(s, nullptr, nullptr, DeInterleave_8, nullptr);
            break;
        case 4:
            interleave<int16_t>(s, nullptr, nullptr, DeInterleave_16, nullptr);
            break;
        case 5:
            interleave<int32_t>(s, nullptr, nullptr, DeInterleave_32, nullptr);
            break;
        case 6:
            interleave<int8_t>(s, Interleave_Multich_8, nullptr, nullptr, nullptr);
            break;
        case 7:
            interleave<int16_t>(s, Interleave_Multich_16, nullptr, nullptr, nullptr);
            break;
        case 8:
            interleave<int32_t>(s, Interleave_Multich_32, nullptr, nullptr, nullptr);
            break;
        case 9:
            interleave<int8_t>(s, nullptr, nullptr, nullptr, DeInterleave_Multich_8);
            break;
        case 10:
            interleave<int16_t>(s, nullptr, nullptr, nullptr, DeInterleave_Multich_16);
            break;
        case 11:
            interleave<int32_t>(s, nullptr, nullptr, nullptr, DeInterleave_Multich_32);
            break;
        // Subtracting the first case number of each group gives the WHICH selector, so the cases
        // of a group must stay consecutive and in the order the callee tests.
        case 12:
        case 13:
        case 14:
        case 15:
            kernels(s, data[0] % 25 - 12);
            break;
        case 16:
            up_down_intlv(s);
            break;
        case 17:
            up_down_deintlv(s);
            break;
        case 18:
        case 19:
        case 20:
            to_working(s, data[0] % 25 - 18);
            break;
        case 21:
        case 22:
        case 23:
            from_working(s, data[0] % 25 - 21);
            break;
        default:
            endianness(s);
            break;
    }
    return 0;
}
