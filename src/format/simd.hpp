// SPDX-License-Identifier: Apache-2.0
// x86 vector bodies of the wide paths: one body per operation
// (format/bodies.inc), compiled for SSE2 over 16-byte vectors and for AVX2
// over 32-byte ones. The two width toolboxes below give it its few
// operations, each in the same memory order at both widths.
//
// Each body converts as many leading samples as fill its vectors and returns
// how many it did; the caller finishes the rest on the scalar wide path and
// the one-sample path. Every lane gets exactly the one-sample result:
// arithmetic shifts truncate like >> on s32, the Q27 headroom clamp before
// >> 12 is the saturating s32 -> s16 pack (clamp(x, -2^27, 2^27 - 1) >> 12
// equals sat16(x >> 12)), and s16 lanes are sign-extended before widening.
// Loads and stores are unaligned and never reach past the samples counted.
#pragma once

#include "platform/avx2.hpp"
#include "platform/cpu.hpp"

namespace tamo::format::simd {

// The bodies of each path (one specialisation per instruction set, below).
// A path runs the bodies of every path it includes, widest first, each on
// what the wider ones left.
template <platform::Path>
struct Bodies {
    static constexpr bool exists = false;
};

}  // namespace tamo::format::simd

#if TAMO_X86

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

// Compiled for SSE2 (a no-op on x86-64, where it is the baseline).
TAMO_TARGET_BEGIN("sse2")

namespace tamo::format::simd {

using byte = unsigned char;

// Sixteen bytes a vector: eight s16 lanes, four s32 lanes.
struct W128 {
    using V = __m128i;
    static constexpr std::size_t bytes = 16;

    static V load(const byte *p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
    static void store(byte *p, V v) noexcept { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

    // s32 lanes shifted by D: left when positive (bits shifted out are
    // lost), arithmetic right when negative.
    template <int D>
    static V shift(V v) noexcept {
        if constexpr (D > 0)
            return _mm_slli_epi32(v, D);
        else if constexpr (D < 0)
            return _mm_srai_epi32(v, -D);
        else
            return v;
    }

    // The s32 lanes of lo then hi saturated to s16, in memory order.
    static V narrow_sat16(V lo, V hi) noexcept { return _mm_packs_epi32(lo, hi); }

    // The s16 lanes of the low or high half of v sign-extended and shifted
    // left by D, 0 <= D <= 16: the sample goes to the upper half of the s32
    // lane, which is then shifted back arithmetically by 16 - D.
    template <int D>
    static V widen_lo16(V v) noexcept {
        return shift<D - 16>(_mm_unpacklo_epi16(_mm_setzero_si128(), v));
    }
    template <int D>
    static V widen_hi16(V v) noexcept {
        return shift<D - 16>(_mm_unpackhi_epi16(_mm_setzero_si128(), v));
    }

    // The s16 in the low (even) or high (odd) half of each s32 lane, as s32.
    static V even16(V v) noexcept { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }
    static V odd16(V v) noexcept { return _mm_srai_epi32(v, 16); }

    // The s16 lanes of x and y alternated, in memory order: the first
    // vector's worth, then the second.
    static void zip16(V x, V y, V &first, V &second) noexcept {
        first = _mm_unpacklo_epi16(x, y);
        second = _mm_unpackhi_epi16(x, y);
    }
};

namespace sse2 {
using W = W128;
#include "format/bodies.inc"
}  // namespace sse2

}  // namespace tamo::format::simd

TAMO_TARGET_END

TAMO_AVX2_BEGIN

namespace tamo::format::simd {

// Thirty-two bytes a vector: sixteen s16 lanes, eight s32 lanes. The packs
// and unpacks work within 128-bit halves; the permutes put the quarters
// back in memory order.
struct W256 {
    using V = __m256i;
    static constexpr std::size_t bytes = 32;

    static V load(const byte *p) noexcept { return avx2::load(p); }
    static void store(byte *p, V v) noexcept { avx2::store(p, v); }

    template <int D>
    static V shift(V v) noexcept {
        if constexpr (D > 0)
            return _mm256_slli_epi32(v, D);
        else if constexpr (D < 0)
            return _mm256_srai_epi32(v, -D);
        else
            return v;
    }

    static V narrow_sat16(V lo, V hi) noexcept {
        return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
    }

    template <int D>
    static V widen_lo16(V v) noexcept {
        return shift<D>(_mm256_cvtepi16_epi32(_mm256_castsi256_si128(v)));
    }
    template <int D>
    static V widen_hi16(V v) noexcept {
        return shift<D>(_mm256_cvtepi16_epi32(_mm256_extracti128_si256(v, 1)));
    }

    static V even16(V v) noexcept { return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16); }
    static V odd16(V v) noexcept { return _mm256_srai_epi32(v, 16); }

    // Frames 0-3 and 8-11 in lo, 4-7 and 12-15 in hi.
    static void zip16(V x, V y, V &first, V &second) noexcept {
        const V lo = _mm256_unpacklo_epi16(x, y), hi = _mm256_unpackhi_epi16(x, y);
        first = _mm256_permute2x128_si256(lo, hi, 0x20);
        second = _mm256_permute2x128_si256(lo, hi, 0x31);
    }
};

namespace avx2 {
using W = W256;
#include "format/bodies.inc"
}  // namespace avx2

}  // namespace tamo::format::simd

TAMO_AVX2_END

namespace tamo::format::simd {

template <>
struct Bodies<platform::Path::sse2> : sse2::Kernels {
    static constexpr bool exists = true;
};
template <>
struct Bodies<platform::Path::avx2> : avx2::Kernels {
    static constexpr bool exists = true;
};

}  // namespace tamo::format::simd

#endif
