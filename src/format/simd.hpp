// SPDX-License-Identifier: Apache-2.0
// x86 vector helpers of the wide paths (SSE2, with AVX2 where it pays).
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

#if TAMO_X86

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

// Compiled for SSE2 (a no-op on x86-64, where it is the baseline).
TAMO_TARGET_BEGIN("sse2")

namespace tamo::format::simd {

using byte = unsigned char;

// ---------------------------------------------------------------- SSE2

inline __m128i load(const byte *p) noexcept { return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p)); }
inline void store(byte *p, __m128i v) noexcept { _mm_storeu_si128(reinterpret_cast<__m128i *>(p), v); }

// s32 lanes shifted by D: left when positive (bits shifted out are lost),
// arithmetic right when negative.
template <int D>
inline __m128i shift(__m128i v) noexcept {
    if constexpr (D > 0)
        return _mm_slli_epi32(v, D);
    else if constexpr (D < 0)
        return _mm_srai_epi32(v, -D);
    else
        return v;
}

// Eight s32 lanes (lo first) saturated to s16.
inline __m128i narrow_sat16(__m128i lo, __m128i hi) noexcept { return _mm_packs_epi32(lo, hi); }

// s16 lanes 0-3 (lo) or 4-7 (hi) sign-extended and shifted left by D,
// 0 <= D <= 16: the sample goes to the upper half of the s32 lane, which
// is then shifted back arithmetically by 16 - D.
template <int D>
inline __m128i widen_lo16(__m128i v) noexcept {
    return shift<D - 16>(_mm_unpacklo_epi16(_mm_setzero_si128(), v));
}
template <int D>
inline __m128i widen_hi16(__m128i v) noexcept {
    return shift<D - 16>(_mm_unpackhi_epi16(_mm_setzero_si128(), v));
}

// The s16 in the low (even) or high (odd) half of each s32 lane, as s32.
inline __m128i even16(__m128i v) noexcept { return _mm_srai_epi32(_mm_slli_epi32(v, 16), 16); }
inline __m128i odd16(__m128i v) noexcept { return _mm_srai_epi32(v, 16); }

// The toolbox of the wide path's one vector body (format/body.inc).
struct Sse2 {
    static constexpr std::size_t lanes = 4;
    static __m128i load(const byte *p) noexcept { return simd::load(p); }
    static void store(byte *p, __m128i v) noexcept { simd::store(p, v); }
    template <int D>
    static __m128i shift(__m128i v) noexcept {
        return simd::shift<D>(v);
    }
    static __m128i narrow_sat16(__m128i lo, __m128i hi) noexcept { return simd::narrow_sat16(lo, hi); }
    template <int D>
    static __m128i widen_lo16(__m128i v) noexcept {
        return simd::widen_lo16<D>(v);
    }
    template <int D>
    static __m128i widen_hi16(__m128i v) noexcept {
        return simd::widen_hi16<D>(v);
    }
};

}  // namespace tamo::format::simd

TAMO_TARGET_END

// ---------------------------------------------------------------- AVX2

TAMO_AVX2_BEGIN

namespace tamo::format::simd {

inline __m256i load256(const byte *p) noexcept { return avx2::load(p); }
inline void store256(byte *p, __m256i v) noexcept { avx2::store(p, v); }

template <int D>
inline __m256i shift(__m256i v) noexcept {
    if constexpr (D > 0)
        return _mm256_slli_epi32(v, D);
    else if constexpr (D < 0)
        return _mm256_srai_epi32(v, -D);
    else
        return v;
}

// Sixteen s32 lanes (lo first) saturated to s16, in memory order: the pack
// works within 128-bit halves, the permute puts the quarters back in order.
inline __m256i narrow_sat16(__m256i lo, __m256i hi) noexcept {
    return _mm256_permute4x64_epi64(_mm256_packs_epi32(lo, hi), 0xD8);
}

// Eight s16 sign-extended and shifted left by D.
template <int D>
inline __m256i widen16(__m128i v) noexcept {
    return shift<D>(_mm256_cvtepi16_epi32(v));
}

inline __m256i even16(__m256i v) noexcept { return _mm256_srai_epi32(_mm256_slli_epi32(v, 16), 16); }
inline __m256i odd16(__m256i v) noexcept { return _mm256_srai_epi32(v, 16); }

struct Avx2 {
    static constexpr std::size_t lanes = 8;
    static __m256i load(const byte *p) noexcept { return load256(p); }
    static void store(byte *p, __m256i v) noexcept { store256(p, v); }
    template <int D>
    static __m256i shift(__m256i v) noexcept {
        return simd::shift<D>(v);
    }
    static __m256i narrow_sat16(__m256i lo, __m256i hi) noexcept { return simd::narrow_sat16(lo, hi); }
    template <int D>
    static __m256i widen_lo16(__m256i v) noexcept {
        return widen16<D>(_mm256_castsi256_si128(v));
    }
    template <int D>
    static __m256i widen_hi16(__m256i v) noexcept {
        return widen16<D>(_mm256_extracti128_si256(v, 1));
    }
};

}  // namespace tamo::format::simd

TAMO_AVX2_END

#endif
