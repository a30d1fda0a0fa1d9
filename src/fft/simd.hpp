// SPDX-License-Identifier: Apache-2.0
// Choice between the scalar transform kernels and the AVX2 ones.
//
// The scalar kernels (engine.hpp) define every result; the AVX2 kernels
// (avx2.cpp) compute the same words four elements at a time and are
// used on the paths that include Path::avx2, which the exported functions pass where
// the CPU has AVX2. Both run under the same stage sequence of transform<>() and the
// same split_forward/merge_inverse, only the stage kernels differ.
//
// Vectorised: every transform of the engine, with its real-input splits
// and merges: on c64 data with Q15 twiddles, both Q31 x Q15 products
// (round_each of the 32x16 vector kernels, round_sum of the 32x16 complex
// family), on c64 data with Q31 twiddles (the 32x32 family),
// and on c32 data (Q15 products).
#pragma once

#include <cstdint>
#include <type_traits>

#include "fft/engine.hpp"
#include "fft/fast32x16.hpp"
#include "fft/fft.hpp"
#include "platform/dispatch.hpp"

namespace tamo::fft {

#if TAMO_X86
#define TAMO_FFT_AVX2 1

namespace avx2 {

// The elements of a view as a run of s32 words: two per c64 element (real
// part first, the layout of interleaved samples too), one per c32.
inline const std::int32_t *words(ConstElements<c64> v) noexcept {
    return reinterpret_cast<const std::int32_t *>(v.p);
}
inline std::int32_t *words(Elements<c64> v) noexcept { return reinterpret_cast<std::int32_t *>(v.p); }
inline const std::int32_t *words(ConstPairsOf32 v) noexcept { return v.p; }
inline std::int32_t *words(PairsOf32 v) noexcept { return v.p; }
inline const std::int32_t *words(ConstElements<c32> v) noexcept { return v.p; }
inline std::int32_t *words(Elements<c32> v) noexcept { return v.p; }

// The four stage kernels of a registered policy P on words, n >= 16.
template <class P>
struct Kernels {
    using Tw = typename P::Tw;
    static void gather(const std::int32_t *in, std::int32_t n, const Tw *tw, std::int32_t *y) noexcept;
    static void middle(std::int32_t *y, std::int32_t n, std::int32_t span, const Tw *tw) noexcept;
    static void radix2(std::int32_t *y, std::int32_t n) noexcept;
    static void plain(std::int32_t *y, std::int32_t n) noexcept;
};

// The split or merge pairs of registered (Pre, Post, Mul) from k = 1 on, four at a
// time while a whole group lies below the middle bin; returns the first k
// left to the scalar pairs.
template <class Pre, class Post, class Mul>
struct PairKernel {
    using Tw = typename Mul::Tw;
    static std::int32_t run(std::int32_t *x, std::int32_t m, const Tw *split, std::int32_t stride) noexcept;
};

// transform<P, Stages<P>> runs the AVX2 kernels on any view.
template <class P>
struct Stages {
    using Tw = typename P::Tw;
    template <class In, class Out>
    static void gather(In in, std::int32_t n, const Tw *tw, Out y) noexcept {
        Kernels<P>::gather(words(in), n, tw, words(y));
    }
    template <class Y>
    static void middle(Y y, std::int32_t n, std::int32_t span, const Tw *tw) noexcept {
        Kernels<P>::middle(words(y), n, span, tw);
    }
    template <class Y>
    static void radix2(Y y, std::int32_t n) noexcept {
        Kernels<P>::radix2(words(y), n);
    }
    template <class Y>
    static void plain(Y y, std::int32_t n) noexcept {
        Kernels<P>::plain(words(y), n);
    }
};

template <class Pre, class Post>
struct Pairs {
    template <class In, class Mul>
    static void run(In x, std::int32_t m, const typename Mul::Tw *split, std::int32_t stride,
                    Mul mul) noexcept {
        const std::int32_t first = PairKernel<Pre, Post, Mul>::run(words(x), m, split, stride);
        ScalarPairs<Pre, Post>::run(x, m, split, stride, mul, first);
    }
};

}  // namespace avx2
#endif

// The kernels of each path, one specialisation per instruction set:
// Stages<P> and Pairs<Pre, Post> for the general kernels, and
// no_saturation<P>, the kernels that run only under their bound (true when
// they ran). Paths without kernels of their own run the scalar ones.
template <Path>
struct Toolbox {
    static constexpr bool exists = false;
};

#if TAMO_FFT_AVX2
template <>
struct Toolbox<Path::avx2> {
    static constexpr bool exists = true;
    static constexpr bool wide = false;  // the no-saturation stages of span 8 and more on 8 elements
    template <class P>
    using Stages = avx2::Stages<P>;
    template <class Pre, class Post>
    using Pairs = avx2::Pairs<Pre, Post>;
    // Inputs under the bound, with the library's table: the no-saturation
    // kernels (fast32x16.cpp), which decline anything else.
    template <class P, class Self = Toolbox, class In, class Out>
    static bool no_saturation(In in, std::int32_t n, const typename P::Tw *tw, Out y, Plan plan) noexcept {
        if constexpr (fast::covered<P>)
            return plan == Plan::B && fast::transform<P>(avx2::words(in), n, tw, avx2::words(y), Self::wide);
        return false;
    }
};

template <>
struct Toolbox<Path::avx512> : Toolbox<Path::avx2> {
    static constexpr bool wide = true;
    template <class P, class In, class Out>
    static bool no_saturation(In in, std::int32_t n, const typename P::Tw *tw, Out y, Plan plan) noexcept {
        return Toolbox<Path::avx2>::no_saturation<P, Toolbox>(in, n, tw, y, plan);
    }
};
#endif

// transform<P>() through the kernels of `path`; sizes below 16 always run
// the scalar kernels.
template <class P, class In, class Out>
void transform_on(Path path, In in, std::int32_t n, const typename P::Tw *tw, Out y, Plan plan) noexcept {
    static_assert(listed<P, Policies>, "every transform runs a registered policy (fft/policies.hpp)");
    platform::with_widest<Toolbox>(path, [&]<class Box>(Box) {
        if constexpr (Box::exists) {
            if (Box::template no_saturation<P>(in, n, tw, y, plan)) return;
            if (n >= 16) return transform<P, typename Box::template Stages<P>>(in, n, tw, y, plan);
        }
        transform<P>(in, n, tw, y, plan);
    });
}

template <class Pre, class Post, class In, class Mul>
void split_forward_on(Path path, In x, std::int32_t m, const typename Mul::Tw *split, std::int32_t stride,
                      Mul mul) noexcept {
    static_assert(listed<Split<Pre, Post, Mul>, Splits>, "every split is registered (fft/policies.hpp)");
    platform::with_widest<Toolbox>(path, [&]<class Box>(Box) {
        if constexpr (Box::exists)
            split_forward<Pre, Post, typename Box::template Pairs<Pre, Post>>(x, m, split, stride, mul);
        else
            split_forward<Pre, Post>(x, m, split, stride, mul);
    });
}

template <class L, class In, class Mul>
void merge_inverse_on(Path path, In x, std::int32_t m, const typename Mul::Tw *split, std::int32_t stride,
                      Mul mul) noexcept {
    static_assert(listed<Split<Averaging<L>, Saturating<L>, Mul>, Splits>,
                  "every merge is registered (fft/policies.hpp)");
    platform::with_widest<Toolbox>(path, [&]<class Box>(Box) {
        if constexpr (Box::exists)
            merge_inverse<L, typename Box::template Pairs<Averaging<L>, Saturating<L>>>(x, m, split, stride, mul);
        else
            merge_inverse<L>(x, m, split, stride, mul);
    });
}

// A real forward transform of N s32 samples on fft32x16 of N/2 points and
// its split, pairwise operations Pre before and Post after the rounded
// Q31 x Q15 split product: rfft halves before it, the front end after it.
template <class Pre, class Post>
void real_forward_32x16(Path path, const std::int32_t *input, std::int32_t n, const c32 *twiddles,
                        const c32 *split, c64 *output) noexcept {
    const std::int32_t m = n / 2;
    transform_on<SaturatingRoundEach>(path, ConstPairsOf32{input}, m, twiddles, Elements<c64>{output},
                                      Plan::B);
    split_forward_on<Pre, Post>(path, Elements<c64>{output}, m, split, 1,
                                Twiddle<RoundEachProduct, Dir::forward>{});
}

}  // namespace tamo::fft
