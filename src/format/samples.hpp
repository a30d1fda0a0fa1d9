// Sample access and the two conversion paths shared by the format converters.
//
// Every access goes through memcpy of the exact width, so a buffer may be
// read as one type and written as another (in-place narrowing) and may sit
// at any address. The wide path moves two samples per step as one paired
// word (a 64-bit word for two s32, a 32-bit word for two s16); the one-sample
// path moves one. Both apply the same conversion to every sample, so they
// agree on every input by construction.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace tamo::format {

using byte = unsigned char;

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
    if constexpr (std::endian::native == std::endian::little) return lo | hi << bits;
    else return hi | lo << bits;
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

// Converts n samples: input sample k at in + k * In::size goes through conv
// to out + k * out_step * Out::size. The wide path (out_step 1 only) takes
// pairs and leaves an odd last sample to the one-sample path. Reads of a
// pair precede its store, so narrowing in place is safe on both paths.
template <class In, class Out, class Conv>
inline void convert(const void *in_, void *out_, std::size_t n, Conv conv, bool wide,
                    std::size_t out_step = 1) noexcept {
    const byte *in = static_cast<const byte *>(in_);
    byte *out = static_cast<byte *>(out_);
    std::size_t k = 0;
    if constexpr (has_wide<In> && has_wide<Out>) {
        using IL = typename In::Lane;
        using OL = typename Out::Lane;
        if (wide && out_step == 1) {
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

}  // namespace tamo::format
