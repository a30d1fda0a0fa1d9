// SPDX-License-Identifier: Apache-2.0
// Sample access and the two conversion paths shared by the format converters.
//
// Every scalar access goes through memcpy of the exact width, so a buffer
// may be read as one type and written as another (in-place narrowing) and
// may sit at any address. The one-sample path moves one sample at a time and
// is the definition. The wide path moves two samples per step as one paired
// word (a 64-bit word for two s32, a 32-bit word for two s16) and, on x86,
// runs the fixed-shift conversions through the vector bodies of the Path
// first (simd.hpp); every path applies the same conversion to every sample.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "format/simd.hpp"
#include "format/simd_neon.hpp"
#include "platform/cpu.hpp"
#include "platform/dispatch.hpp"

namespace tamo::format {

using byte = unsigned char;
using platform::Path;

template <class T>
inline T load(const byte *p) noexcept {
    T v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

template <class T>
inline void store(byte *p, T v) noexcept {
    std::memcpy(p, &v, sizeof v);
}

inline bool aligned(const void *p, std::size_t a) noexcept {
    return reinterpret_cast<std::uintptr_t>(p) % a == 0;
}

// Lane i (0 or 1, in memory order) of a word holding two half-width values.
template <class Half, class Word>
constexpr Half lane(Word w, int i) noexcept {
    constexpr int bits = 8 * sizeof(Half);
    const bool high = (i == 1) == (std::endian::native == std::endian::little);
    return static_cast<Half>(high ? w >> bits : w);
}

// The word whose lanes 0 and 1 in memory order are a and b.
template <class Word, class Half>
constexpr Word pack(Half a, Half b) noexcept {
    constexpr int bits = 8 * sizeof(Half);
    const Word lo = static_cast<std::make_unsigned_t<Half>>(a);
    const Word hi = static_cast<std::make_unsigned_t<Half>>(b);
    if constexpr (std::endian::native == std::endian::little)
        return lo | hi << bits;
    else
        return hi | lo << bits;
}

// Sample formats. load gives the sign-extended value, store keeps the low
// bits of the width. Word is the paired word of the wide path (void: none).
struct S16 {
    static constexpr std::size_t size = 2;
    using Lane = std::int16_t;
    using Word = std::uint32_t;
    static std::int32_t load(const byte *p) noexcept { return format::load<Lane>(p); }
    static void store(byte *p, std::int32_t v) noexcept { format::store(p, static_cast<std::int16_t>(v)); }
};

struct S24 {
    static constexpr std::size_t size = 3;
    using Word = void;
    static std::int32_t load(const byte *p) noexcept {
        const std::uint32_t u = p[0] | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16;
        return static_cast<std::int32_t>(u << 8) >> 8;
    }
    static void store(byte *p, std::int32_t v) noexcept {
        const auto u = static_cast<std::uint32_t>(v);
        p[0] = static_cast<byte>(u);
        p[1] = static_cast<byte>(u >> 8);
        p[2] = static_cast<byte>(u >> 16);
    }
};

struct S32 {
    static constexpr std::size_t size = 4;
    using Lane = std::int32_t;
    using Word = std::uint64_t;
    static std::int32_t load(const byte *p) noexcept { return format::load<Lane>(p); }
    static void store(byte *p, std::int32_t v) noexcept { format::store(p, v); }
};

template <class F>
constexpr bool has_wide = !std::is_void_v<typename F::Word>;

// The wide path is taken when both buffers are aligned to their paired word
// and at least one pair is converted.
template <class In, class Out>
inline bool wide_ok(const void *in, const void *out, std::size_t n) noexcept {
    if constexpr (has_wide<In> && has_wide<Out>)
        return n >= 2 && aligned(in, sizeof(typename In::Word)) && aligned(out, sizeof(typename Out::Word));
    else
        return false;
}

// A conversion by a fixed shift D (left when positive, the bits shifted out
// are lost; arithmetic right when negative), after the Q27 headroom clamp
// when ClampQ27. The call is the one-sample definition; the constants tell
// the vector bodies what to do.
// Shift by d bits: left when positive (the bits shifted out are lost, no
// saturation), arithmetic right when negative.
constexpr std::int32_t shift(std::int32_t x, int d) noexcept {
    if (d >= 0) return static_cast<std::int32_t>(static_cast<std::uint32_t>(x) << d);
    return x >> -d;
}

template <int D, bool ClampQ27 = false>
struct Shift {
    static constexpr int shift = D;
    static constexpr bool clamp_q27 = ClampQ27;
    constexpr std::int32_t operator()(std::int32_t x) const noexcept {
        if constexpr (ClampQ27) x = std::clamp(x, -(std::int32_t{1} << 27), (std::int32_t{1} << 27) - 1);
        return format::shift(x, D);
    }
};

#if TAMO_X86 || TAMO_NEON
namespace detail {

template <class In, class Out>
constexpr bool narrows = In::size == 4 && Out::size == 2;
template <class In, class Out>
constexpr bool widens = In::size == 2 && Out::size == 4;

// The fixed-shift conversions a vector body reproduces exactly. Narrowing
// saturates: exact for a shift of 16 or more, and the Q27 clamp itself for
// the clamped shift by 12. Widening puts the sample in the upper half of a
// lane first, so it shifts left by at most 16.
template <class In, class Out, class Conv>
consteval bool vectorised() {
    if constexpr (requires {
                      Conv::shift;
                      Conv::clamp_q27;
                  }) {
        constexpr int d = Conv::shift;
        if constexpr (narrows<In, Out>)
            return Conv::clamp_q27 ? d == -12 : d <= -16;
        else if constexpr (widens<In, Out>)
            return !Conv::clamp_q27 && d >= 0 && d <= 16;
        else if constexpr (In::size == 4 && Out::size == 4)
            return !Conv::clamp_q27;
    }
    return false;
}

// Converts the leading samples that fill whole vectors of the path (AVX2,
// the rest after it by SSE2; NEON) and returns their count.
template <class In, class Out, class Conv>
std::size_t vector_part(const byte *in, byte *out, std::size_t n, Path path) noexcept {
    std::size_t k = 0;
    platform::for_each_included<simd::Bodies>(path, [&](auto bodies) {
        k += bodies.template convert<In, Out, Conv>(in + k * In::size, out + k * Out::size, n - k);
    });
    return k;
}

}  // namespace detail
#endif

// Converts n samples: input sample k at in + k * In::size goes through conv
// to out + k * out_step * Out::size. The wide path (wide, out_step 1 only)
// runs the vector body of `path` where there is one, then pairs, and leaves
// an odd last sample to the one-sample path; Path::scalar runs the pairs
// alone. Reads of a pair precede its store, so narrowing in place is safe
// on every path.
template <class In, class Out, class Conv>
inline void convert(const void *in_, void *out_, std::size_t n, Conv conv, Path path, bool wide,
                    std::size_t out_step = 1) noexcept {
    const byte *in = static_cast<const byte *>(in_);
    byte *out = static_cast<byte *>(out_);
    std::size_t k = 0;
    if constexpr (has_wide<In> && has_wide<Out>) {
        using IL = typename In::Lane;
        using OL = typename Out::Lane;
        if (wide && out_step == 1) {
#if TAMO_X86 || TAMO_NEON
            if constexpr (detail::vectorised<In, Out, Conv>())
                k = detail::vector_part<In, Out, Conv>(in, out, n, path);
#else
            (void)path;
#endif
            for (; k + 2 <= n; k += 2) {
                const auto w = load<typename In::Word>(in + k * In::size);
                const auto a = static_cast<OL>(conv(lane<IL>(w, 0)));
                const auto b = static_cast<OL>(conv(lane<IL>(w, 1)));
                store(out + k * Out::size, pack<typename Out::Word>(a, b));
            }
        }
    }
    for (; k < n; ++k) Out::store(out + k * out_step * Out::size, conv(In::load(in + k * In::size)));
}

// The two-frame 16-bit interleaving kernels on a chosen path, after the
// vector bodies of the path (interleave.cpp).
void interleave16(Path path, const std::int16_t *ch0, const std::int16_t *ch1, std::int16_t *out,
                  std::size_t n) noexcept;
void deinterleave16(Path path, const std::int16_t *in, std::int16_t *ch0, std::int16_t *ch1,
                    std::size_t n) noexcept;

}  // namespace tamo::format
