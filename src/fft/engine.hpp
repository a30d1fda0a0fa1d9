// SPDX-License-Identifier: Apache-2.0
// The transform engine: every complex FFT of the library is one
// instantiation of transform<Policy>(), and every real-input split or merge
// one instantiation of the templates at the end.
//
// Structure (decimation in frequency on bit-reversed input):
//   1. Gather: groups of four inputs are read in bit-reversed index order,
//      pass through a qv3 radix-4 butterfly and are written to the separate
//      output array; group k multiplies its outputs 1, 2, 3 by the twiddle
//      entries 3k+1, 3k, 3k+2.
//   2. Middle stages, in place, span S = 4, 16, ...: the four elements
//      4bS + t + mS of block b pass through the qv3 butterfly, and every
//      butterfly of block b uses triple b.
//   3. Closing stage. Plan A: an untwiddled plain radix-4 stage when log2 N
//      is even (N >= 16), a radix-2 stage when it is odd. Plan B: all
//      ⌊log2 N / 2⌋ radix-4 stages are twiddled, then a radix-2 stage when
//      log2 N is odd; for even log2 N the last radix-4 stage is one block,
//      with triple 0 (1, -j, -j).
//
// The twiddle-triple table holds, for block b, (w^2, -j w, -j w^3) with
// w = exp(-j (pi/2) r(b)), r(b) the bit-reversed fraction of b. The -j
// compensates the rotation inside the qv3 butterfly, whose outputs 1 and 3
// come out multiplied by +j (forward) or -j (inverse).
//
// The engine reads and writes elements by index through small views, so the
// input and output may be c32/c64 arrays or arrays of s32 real samples read
// as complex pairs; results do not depend on the address of any array.
//
// transform<P, S>() sequences the stages and S supplies their kernels:
// ScalarStages below define every result; the AVX2 kernels of simd.hpp run
// the same stages four elements at a time. The split and merge pairs take
// their kernel the same way (ScalarPairs).
#pragma once

#include <bit>
#include <cstdint>

#include "fft/arith.hpp"

namespace tamo::fft {

// ------------------------------------------------------------- indexing

// The low `bits` bits of v in reverse order, bits in 1..32.
constexpr std::uint32_t reverse_bits(std::uint32_t v, int bits) noexcept {
    v = (v >> 1 & 0x55555555u) | (v & 0x55555555u) << 1;
    v = (v >> 2 & 0x33333333u) | (v & 0x33333333u) << 2;
    v = (v >> 4 & 0x0F0F0F0Fu) | (v & 0x0F0F0F0Fu) << 4;
    v = (v >> 8 & 0x00FF00FFu) | (v & 0x00FF00FFu) << 8;
    v = v >> 16 | v << 16;
    return v >> (32 - bits);
}

// Index of the highest set bit of n > 0 (log2 N for a power of two).
constexpr int log2_floor(std::int32_t n) noexcept {
    return n > 0 ? std::bit_width(static_cast<std::uint32_t>(n)) - 1 : 0;
}

// --------------------------------------------------------------- views

// An array of packed elements.
template <class W>
struct Elements {
    W *p;
    constexpr W get(std::int32_t i) const noexcept { return p[i]; }
    constexpr void set(std::int32_t i, W v) const noexcept { p[i] = v; }
};

template <class W>
struct ConstElements {
    const W *p;
    constexpr W get(std::int32_t i) const noexcept { return p[i]; }
};

// An array of s32 values read and written as (real, imaginary) pairs.
struct PairsOf32 {
    std::int32_t *p;
    constexpr c64 get(std::int32_t i) const noexcept { return cx::pack32(p[2 * i], p[2 * i + 1]); }
    constexpr void set(std::int32_t i, c64 v) const noexcept {
        p[2 * i] = cx::re32(v);
        p[2 * i + 1] = cx::im32(v);
    }
};

struct ConstPairsOf32 {
    const std::int32_t *p;
    constexpr c64 get(std::int32_t i) const noexcept { return cx::pack32(p[2 * i], p[2 * i + 1]); }
};

// ------------------------------------------------------------ transform

enum class Plan { A, B };

// Number of twiddled middle stages after the gather.
constexpr int middle_stages(int levels, Plan plan) noexcept {
    return plan == Plan::A ? (levels >= 5 ? (levels - 3) / 2 : 0) : (levels >= 4 ? levels / 2 - 1 : 0);
}

// The stage kernels on scalar elements, one element at a time. A vector
// path supplies the same four kernels over several elements at once.
template <class P>
struct ScalarStages {
    using W = typename P::Word;
    using Tw = typename P::Tw;
    using B = Butterfly<P>;

    // 1. Gather: br(4k + m) = br(k) + {0, n/2, n/4, 3n/4}[m].
    template <class In, class Out>
    static constexpr void gather(In in, std::int32_t n, const Tw *tw, Out y) noexcept {
        const int levels = log2_floor(n);
        const std::int32_t quarter = n / 4;
        for (std::int32_t k = 0; k < quarter; ++k) {
            const std::int32_t base = levels > 2 ? static_cast<std::int32_t>(reverse_bits(k, levels - 2)) : 0;
            W x0 = in.get(base), x1 = in.get(base + 2 * quarter), x2 = in.get(base + quarter),
              x3 = in.get(base + 3 * quarter);
            B::qv3(x0, x1, x2, x3);
            const Tw *t = tw + 3 * k;
            y.set(4 * k, x0);
            y.set(4 * k + 1, P::twiddle(x1, t[1]));
            y.set(4 * k + 2, P::twiddle(x2, t[0]));
            y.set(4 * k + 3, P::twiddle(x3, t[2]));
        }
    }

    // 2. One middle stage of span S.
    template <class Y>
    static constexpr void middle(Y y, std::int32_t n, std::int32_t span, const Tw *tw) noexcept {
        const std::int32_t blocks = n / (4 * span);
        for (std::int32_t b = 0; b < blocks; ++b) {
            const Tw *t = tw + 3 * b;
            const Tw w0 = t[0], w1 = t[1], w2 = t[2];
            for (std::int32_t i = 4 * b * span, end = i + span; i < end; ++i) {
                W x0 = y.get(i), x1 = y.get(i + span), x2 = y.get(i + 2 * span), x3 = y.get(i + 3 * span);
                B::qv3(x0, x1, x2, x3);
                y.set(i, x0);
                y.set(i + span, P::twiddle(x1, w1));
                y.set(i + 2 * span, P::twiddle(x2, w0));
                y.set(i + 3 * span, P::twiddle(x3, w2));
            }
        }
    }

    // 3. The untwiddled closing stages.
    template <class Y>
    static constexpr void radix2(Y y, std::int32_t n) noexcept {
        const std::int32_t half = n / 2;
        for (std::int32_t t = 0; t < half; ++t) {
            W x0 = y.get(t), x1 = y.get(t + half);
            B::radix2(x0, x1);
            y.set(t, x0);
            y.set(t + half, x1);
        }
    }

    template <class Y>
    static constexpr void plain(Y y, std::int32_t n) noexcept {
        const std::int32_t quarter = n / 4;
        for (std::int32_t t = 0; t < quarter; ++t) {
            W x0 = y.get(t), x1 = y.get(t + quarter), x2 = y.get(t + 2 * quarter),
              x3 = y.get(t + 3 * quarter);
            B::plain(x0, x1, x2, x3);
            y.set(t, x0);
            y.set(t + quarter, x1);
            y.set(t + 2 * quarter, x2);
            y.set(t + 3 * quarter, x3);
        }
    }
};

// The complex transform of n points (a power of two, at least 4) from `in`
// to `y`, which must not overlap. `tw` holds at least n/4 triples.
template <class P, class S = ScalarStages<P>, class In, class Out>
constexpr void transform(In in, std::int32_t n, const typename P::Tw *tw, Out y, Plan plan) noexcept {
    const int levels = log2_floor(n);
    S::gather(in, n, tw, y);
    std::int32_t span = 4;
    for (int stage = 0, middle = middle_stages(levels, plan); stage < middle; ++stage, span *= 4)
        S::middle(y, n, span, tw);
    if (levels % 2 == 1)
        S::radix2(y, n);
    else if (plan == Plan::A && levels >= 4)
        S::plain(y, n);
}

// ------------------------------------------------- real-input split/merge
//
// A real sequence of N = 2M samples is transformed as the M complex values
// z[n] = x[2n] + j x[2n+1]. With Z = DFT(z), bin k of the real spectrum is
// E[k] + exp(-j2 pi k/N) O[k], where E = (Z[k] + conj Z[M-k]) / 2 and
// j O = (Z[k] - conj Z[M-k]) / 2. The split table holds j exp(-j2 pi k/N),
// so bin k = (A - W B) / h and bin M-k = conj(A + W B) / h for
// A = Z[k] + conj Z[M-k], B = Z[k] - conj Z[M-k]: the halving h happens
// either before the product (Pre averaging, Post saturating) or after it
// (Pre saturating, Post averaging). The inverse merge runs the same pairs
// with the conjugated split factor.

// The pairs k = first .. M/2 of a split or merge, in place on x[0..M]. Both
// elements of a pair are read before either is written; the middle bin
// k = M/2 is its own mirror and written once. Entry k of the split table
// is read at index k * stride - 1.
template <class Pre, class Post>
struct ScalarPairs {
    template <class In, class Mul>
    static constexpr void run(In x, std::int32_t m, const typename Mul::Tw *split, std::int32_t stride,
                              Mul mul, std::int32_t first = 1) noexcept {
        using L = typename Pre::Lanes;
        using W = typename L::Word;
        const std::int32_t quarter = m / 2;
        for (std::int32_t k = first; k <= quarter; ++k) {
            const W z = x.get(k), b = L::conj(x.get(m - k));
            const W s = Pre::add(z, b), d = Pre::sub(z, b);
            const W p = mul(d, split[k * stride - 1]);
            x.set(k, Post::sub(s, p));
            if (k < quarter) x.set(m - k, L::conj(Post::add(s, p)));
        }
    }
};

// Forward: bins 0 and M from Z[0], unhalved and real; then the pairs.
template <class Pre, class Post, class Pairs = ScalarPairs<Pre, Post>, class In, class Mul>
constexpr void split_forward(In x, std::int32_t m, const typename Mul::Tw *split, std::int32_t stride,
                             Mul mul) noexcept {
    using L = typename Pre::Lanes;
    const auto v = x.get(0);
    x.set(0, L::pack(L::sat(std::int64_t{L::re(v)} + L::im(v)), 0));
    x.set(m, L::pack(L::sat(std::int64_t{L::re(v)} - L::im(v)), 0));
    Pairs::run(x, m, split, stride, mul);
}

// Inverse: Z[0] = (X[0] + X[M], X[0] - X[M]) / 2 from the real parts of the
// two real bins (X[M] is only read), then the pairs with the split factor
// conjugated, halving before the product.
template <class L, class Pairs = ScalarPairs<Averaging<L>, Saturating<L>>, class In, class Mul>
constexpr void merge_inverse(In x, std::int32_t m, const typename Mul::Tw *split, std::int32_t stride,
                             Mul mul) noexcept {
    const auto v = x.get(0), u = x.get(m);
    const auto dc = L::pack(L::re(v), 0), ny = L::pack(L::re(u), 0);
    x.set(0, L::pack(L::re(L::half_add(dc, ny)), L::re(L::half_sub(dc, ny))));
    Pairs::run(x, m, split, stride, mul);
}

}  // namespace tamo::fft
