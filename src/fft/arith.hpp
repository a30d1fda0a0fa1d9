// SPDX-License-Identifier: Apache-2.0
// Arithmetic policies of the transform engine.
//
// A transform is fixed by three choices, each a small policy here:
//   - the element width and its lane operations (Lanes16: c32 with Q15
//     halves; Lanes32: c64 with Q31 words);
//   - the pairwise operations of the butterflies, saturating (a + b, a - b
//     clamped) or averaging (half-sum and half-difference, ties to even);
//   - the direction, which picks the rotation (+j forward, -j inverse) and
//     whether twiddles are conjugated, and the twiddle product itself.
#pragma once

#include <cstdint>
#include <type_traits>

#include "fft/policies.hpp"
#include "fixedpoint/complex_ops.hpp"

namespace tamo::fft {

using cx::c32;
using cx::c64;

// Lane operations of a c32 element (two Q15 halves).
struct Lanes16 {
    using Word = c32;
    using Part = std::int16_t;
    static constexpr Part re(Word a) noexcept { return cx::re16(a); }
    static constexpr Part im(Word a) noexcept { return cx::im16(a); }
    static constexpr Word pack(Part re, Part im) noexcept { return cx::pack16(re, im); }
    static constexpr Part sat(std::int64_t v) noexcept { return ops::sat16(v); }
    static constexpr Word add_sat(Word a, Word b) noexcept { return cx::add_sat16(a, b); }
    static constexpr Word sub_sat(Word a, Word b) noexcept { return cx::sub_sat16(a, b); }
    static constexpr Word half_add(Word a, Word b) noexcept { return cx::half_add16(a, b); }
    static constexpr Word half_sub(Word a, Word b) noexcept { return cx::half_sub16(a, b); }
    static constexpr Word conj(Word a) noexcept { return cx::conj16(a); }
    static constexpr Word rot_pos(Word a) noexcept { return cx::rot_pos16(a); }
    static constexpr Word rot_neg(Word a) noexcept { return cx::rot_neg16(a); }
};

// Lane operations of a c64 element (two Q31 words).
struct Lanes32 {
    using Word = c64;
    using Part = std::int32_t;
    static constexpr Part re(Word x) noexcept { return cx::re32(x); }
    static constexpr Part im(Word x) noexcept { return cx::im32(x); }
    static constexpr Word pack(Part re, Part im) noexcept { return cx::pack32(re, im); }
    static constexpr Part sat(std::int64_t v) noexcept { return ops::sat32(v); }
    static constexpr Word add_sat(Word a, Word b) noexcept { return cx::add_sat32(a, b); }
    static constexpr Word sub_sat(Word a, Word b) noexcept { return cx::sub_sat32(a, b); }
    static constexpr Word half_add(Word a, Word b) noexcept { return cx::half_add32(a, b); }
    static constexpr Word half_sub(Word a, Word b) noexcept { return cx::half_sub32(a, b); }
    static constexpr Word conj(Word x) noexcept { return cx::conj32(x); }
    static constexpr Word rot_pos(Word x) noexcept { return cx::rot_pos32(x); }
    static constexpr Word rot_neg(Word x) noexcept { return cx::rot_neg32(x); }
};

enum class Dir { forward, inverse };

// Twiddle products: mul(z, w) = z * w, mul_conj(z, w) = z * conj(w).

// c32 data, Q15 twiddles: rounded Q15 product, saturated.
struct Q15Product {
    using Word = c32;
    using Tw = c32;
    static constexpr Word mul(Word z, Tw w) noexcept { return cx::c32_mult_c32_c32(z, w); }
    static constexpr Word mul_conj(Word z, Tw w) noexcept { return cx::c32_mult_c32_c32conj(z, w); }
};

// c64 data, Q15 twiddles, round_each: each partial product rounded on its
// own, the negated operand saturated first (the 32x16 vector kernels).
struct RoundEachProduct {
    using Word = c64;
    using Tw = c32;
    static constexpr Word mul(Word z, Tw w) noexcept { return cx::mul_round_each(z, w); }
    static constexpr Word mul_conj(Word z, Tw w) noexcept { return cx::mul_conj_round_each(z, w); }
};

// c64 data, Q15 twiddles, round_sum: one rounding of the exact complex sum
// per part (the 32x16 complex family); the conjugate's -32768 acts as 32767.
struct RoundSumProduct {
    using Word = c64;
    using Tw = c32;
    static constexpr Word mul(Word z, Tw w) noexcept { return cx::mul_round_sum(z, w); }
    static constexpr Word mul_conj(Word z, Tw w) noexcept { return cx::mul_round_sum(z, cx::conj16(w)); }
};

// c64 data, Q31 twiddles: halved products, truncating shift.
struct Q31Product {
    using Word = c64;
    using Tw = c64;
    static constexpr Word mul(Word z, Tw w) noexcept { return cx::mul_q31(z, w); }
    static constexpr Word mul_conj(Word z, Tw w) noexcept { return cx::mul_q31(z, cx::conj32(w)); }
};

// Saturating, Averaging, Twiddle, Policy and Butterfly.
#include "fft/generic.inc"

// The registered policies (fft/policies.hpp): one alias each, and the
// lists transform_on and the tests go by.
#define TAMO_FFT_ALIAS(name, K, D, M) using name = Policy<K, D, M>;
TAMO_FFT_POLICIES(TAMO_FFT_ALIAS)
#undef TAMO_FFT_ALIAS

template <class... T>
struct TypeList {};

// T is one of the list's types.
template <class T, class List>
inline constexpr bool listed = false;
template <class T, class... U>
inline constexpr bool listed<T, TypeList<U...>> = (std::is_same_v<T, U> || ...);

// The list without its leading void (which lets a macro list start every
// entry with a comma).
template <class List>
struct Tail;
template <class... T>
struct Tail<TypeList<void, T...>> {
    using type = TypeList<T...>;
};

#define TAMO_FFT_NAME(name, K, D, M) , name
using Policies = Tail<TypeList<void TAMO_FFT_POLICIES(TAMO_FFT_NAME)>>::type;
#undef TAMO_FFT_NAME

// A split or merge kernel: pairwise operations before and after the
// product Mul (a Twiddle<Product, Dir>).
template <class Pre, class Post, class Mul>
struct Split {};

#define TAMO_FFT_SPLIT(Pre, Post, M, D) , Split<Pre, Post, Twiddle<M, D>>
using Splits = Tail<TypeList<void TAMO_FFT_SPLITS(TAMO_FFT_SPLIT)>>::type;
#undef TAMO_FFT_SPLIT

}  // namespace tamo::fft
