// SPDX-License-Identifier: Apache-2.0
// Exact reference model of every FFT of the library, written from the
// definitions rather than from the engine, each part of each operation on
// i128: an explicit bit-reversal permutation, the plan's stage list run
// stage by stage (twiddled qv3 radix-4 stages with block-indexed triples,
// then a plain radix-4 or a radix-2 closing stage), and the real-input split
// and merge. An Arith names what varies between the families: the part
// width, saturating or averaging pairwise operations, the direction and the
// twiddle product.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixedpoint/complex_ops.hpp"
#include "support/wide.hpp"

namespace tamo::test::ref {

struct Z {
    i128 re = 0, im = 0;
    friend bool operator==(const Z &, const Z &) = default;
};

inline i128 sat(i128 v, int bits) { return clamp(v, -((i128)1 << (bits - 1)), ((i128)1 << (bits - 1)) - 1); }
inline Z conj(Z z, int bits) { return {z.re, sat(-z.im, bits)}; }

inline Z from32(std::int32_t w) { return {cx::re16(w), cx::im16(w)}; }
inline Z from64(std::int64_t w) { return {cx::re32(w), cx::im32(w)}; }
inline std::int32_t to32(Z z) {
    return cx::pack16(static_cast<std::int16_t>(z.re), static_cast<std::int16_t>(z.im));
}
inline std::int64_t to64(Z z) {
    return cx::pack32(static_cast<std::int32_t>(z.re), static_cast<std::int32_t>(z.im));
}

inline std::uint32_t bit_reverse(std::uint32_t v, int bits) {
    std::uint32_t r = 0;
    for (int i = 0; i < bits; ++i) r |= ((v >> i) & 1u) << (bits - 1 - i);
    return r;
}

// ------------------------------------------------------------ products
// w is the twiddle word as stored in the table.

// c32_mult_c32_c32: exact 32-bit sums, doubled to Q31 and rounded to Q15.
inline Z mul_q15(Z a, Z b) {
    const auto part = [](i128 p) {
        const i128 q31 = sat32_ref(2 * (i128)sat32_ref(p));
        return floor_div_pow2(sat32_ref(q31 + 32768), 16);
    };
    return {part(a.re * b.re - a.im * b.im), part(a.re * b.im + a.im * b.re)};
}

// round_sum (L_cmult32x16): one rounding of the exact sum per part.
inline Z mul_round_sum(Z z, Z w) {
    return {sat32_ref(floor_div_pow2(z.re * w.re - z.im * w.im + 16384, 15)),
            sat32_ref(floor_div_pow2(z.re * w.im + z.im * w.re + 16384, 15))};
}

// L_cmult32x32r: halved products, truncating shift by 30.
inline Z mul_32x32(Z z, Z w) {
    const auto h = [](i128 p) { return floor_div_pow2(p, 1); };
    return {sat32_ref(floor_div_pow2(h(z.re * w.re) + h(sat32_ref(-z.im) * w.im), 30)),
            sat32_ref(floor_div_pow2(h(z.re * w.im) + h(w.re * z.im), 30))};
}

// The rounded Q31 x Q15 partial product (2 a b + 2^15) >> 16, unclamped.
inline i128 rnd_q31x15(i128 a, i128 b) { return floor_div_pow2(2 * a * b + 32768, 16); }

// round_each: the vector kernels' z * w, or z * conj(w) = (zr wr + zi wi, zi wr - zr wi)
// without conjugating the word: each partial product rounded on its own,
// the negated operand saturated first, the first product of each part
// clamped before the exact sum, the second not (2^31 from -2^31 x -32768
// enters the sum whole).
inline Z mul_round_each(Z z, Z w, bool conjugate) {
    const i128 re_by_wi = conjugate ? z.im : sat32_ref(-z.im), im_by_wi = conjugate ? sat32_ref(-z.re) : z.re;
    return {sat32_ref(sat32_ref(rnd_q31x15(z.re, w.re)) + rnd_q31x15(re_by_wi, w.im)),
            sat32_ref(sat32_ref(rnd_q31x15(z.im, w.re)) + rnd_q31x15(im_by_wi, w.im))};
}

// ---------------------------------------------------------- arithmetic

// The twiddle products: Q15, the two Q31 x Q15 ones (round_sum: the exact
// sum of each part rounded once; round_each: each partial product rounded
// on its own) and Q31. The inverse multiplies by the conjugated twiddle
// word, except with round_each, which has its own conjugate form.
enum class Product { q15, round_sum, round_each, q31 };

struct Arith {
    int bits;        // part width of the data, 16 or 32
    bool averaging;  // pairwise half-sums and half-differences
    bool inverse;    // -j rotation, conjugated twiddles
    Product product;

    Z add(Z a, Z b) const {
        return averaging ? Z{half_even_ref(a.re + b.re), half_even_ref(a.im + b.im)}
                         : Z{sat(a.re + b.re, bits), sat(a.im + b.im, bits)};
    }
    Z sub(Z a, Z b) const {
        return averaging ? Z{sat(half_even_ref(a.re - b.re), bits), sat(half_even_ref(a.im - b.im), bits)}
                         : Z{sat(a.re - b.re, bits), sat(a.im - b.im, bits)};
    }
    Z rot(Z a) const { return inverse ? Z{a.im, sat(-a.re, bits)} : Z{sat(-a.im, bits), a.re}; }
    Z twiddle(Z z, Z w) const {
        if (product == Product::round_each) return mul_round_each(z, w, inverse);
        if (inverse) w = conj(w, product == Product::q31 ? 32 : 16);
        return product == Product::q15         ? mul_q15(z, w)
               : product == Product::round_sum ? mul_round_sum(z, w)
                                               : mul_32x32(z, w);
    }

    // The butterflies on (x0, x1, x2, x3), in place.
    void qv3(Z *x) const {
        const Z a = add(x[0], x[1]), b = sub(x[0], x[1]), c = add(x[2], x[3]), d = sub(x[2], x[3]),
                e = rot(b);
        x[0] = add(a, c), x[1] = add(e, d), x[2] = sub(a, c), x[3] = sub(e, d);
    }
    void plain(Z *x) const {
        const Z a = add(x[0], x[1]), b = sub(x[0], x[1]), c = add(x[2], x[3]), d = sub(x[2], x[3]),
                e = rot(d);
        x[0] = add(a, c), x[1] = sub(b, e), x[2] = sub(a, c), x[3] = add(b, e);
    }
    void radix2(Z *x) const {
        const Z a = add(x[0], x[1]), b = sub(x[0], x[1]);
        x[0] = a, x[1] = b;
    }
};

inline constexpr Arith kAveraging16{16, true, false, Product::q15};
inline constexpr Arith kSaturating16{16, false, false, Product::q15};
inline constexpr Arith kAveragingInverse16{16, true, true, Product::q15};
inline constexpr Arith kSaturatingInverse16{16, false, true, Product::q15};
inline constexpr Arith kAveragingRoundSum{32, true, false, Product::round_sum};
inline constexpr Arith kSaturatingRoundSum{32, false, false, Product::round_sum};
inline constexpr Arith kAveragingInverseRoundSum{32, true, true, Product::round_sum};
inline constexpr Arith kSaturatingInverseRoundSum{32, false, true, Product::round_sum};
inline constexpr Arith kSaturating32x32{32, false, false, Product::q31};
inline constexpr Arith kAveragingInverse32x32{32, true, true, Product::q31};
inline constexpr Arith kSaturatingRoundEach{32, false, false, Product::round_each};      // fft32x16
inline constexpr Arith kAveragingInverseRoundEach{32, true, true, Product::round_each};  // ifft32x16

// -------------------------------------------------------------- stages

enum class Plan { A, B };
struct Stage {
    enum Kind { twiddled, plain, radix2 } kind;
    int span, blocks;
};

inline int log2_size(int n) {
    int levels = 0;
    while ((1 << (levels + 1)) <= n) ++levels;
    return levels;
}

// The stage list: twiddled qv3 stages of span 1, 4, 16, ... with
// N / (4 span) blocks, then the closing stage.
inline std::vector<Stage> stages(int n, Plan plan) {
    const int levels = log2_size(n);
    const int twiddled = plan == Plan::B || levels % 2 == 1 || levels < 4 ? levels / 2 : levels / 2 - 1;
    std::vector<Stage> out;
    for (int s = 0, span = 1; s < twiddled; ++s, span *= 4)
        out.push_back({Stage::twiddled, span, n / (4 * span)});
    if (levels % 2 == 1)
        out.push_back({Stage::radix2, n / 2, 1});
    else if (twiddled < levels / 2)
        out.push_back({Stage::plain, n / 4, 1});
    return out;
}

// "R4 1/4, R4 4/1", "R4 1/2, R2 4", "R4 1/4, plain R4 4".
inline std::string describe(const std::vector<Stage> &plan) {
    std::string s;
    for (const Stage &st : plan) {
        if (!s.empty()) s += ", ";
        if (st.kind == Stage::twiddled)
            s += "R4 " + std::to_string(st.span) + "/" + std::to_string(st.blocks);
        else
            s += (st.kind == Stage::plain ? "plain R4 " : "R2 ") + std::to_string(st.span);
    }
    return s;
}

// Block b of a twiddled stage multiplies outputs 1, 2, 3 by entries 3b+1,
// 3b, 3b+2.
inline std::vector<Z> transform(const std::vector<Z> &x, const std::vector<Z> &tw, const Arith &a,
                                Plan plan) {
    const int n = static_cast<int>(x.size());
    std::vector<Z> y(n);
    for (int i = 0; i < n; ++i) y[i] = x[bit_reverse(i, log2_size(n))];
    for (const Stage &st : stages(n, plan)) {
        const int span = st.span;
        for (int b = 0; b < st.blocks; ++b) {
            for (int t = 0; t < span; ++t) {
                const int p = (st.kind == Stage::twiddled ? 4 * b * span : 0) + t;
                if (st.kind == Stage::radix2) {
                    Z v[2] = {y[p], y[p + span]};
                    a.radix2(v);
                    y[p] = v[0], y[p + span] = v[1];
                    continue;
                }
                Z v[4] = {y[p], y[p + span], y[p + 2 * span], y[p + 3 * span]};
                if (st.kind == Stage::plain) {
                    a.plain(v);
                } else {
                    a.qv3(v);
                    v[1] = a.twiddle(v[1], tw[3 * b + 1]);
                    v[2] = a.twiddle(v[2], tw[3 * b]);
                    v[3] = a.twiddle(v[3], tw[3 * b + 2]);
                }
                for (int m = 0; m < 4; ++m) y[p + m * span] = v[m];
            }
        }
    }
    return y;
}

// ---------------------------------------------------------- real input
// The pair sums and differences average and the bins saturate (Halve::first),
// or the other way round (Halve::last, the front end's order). The product
// is that of `a`, in its direction.

enum class Halve { first, last };

inline void split_pairs(std::vector<Z> &x, int m, const std::vector<Z> &split, int stride, const Arith &a,
                        Halve halve) {
    Arith pair = a, bin = a;
    pair.averaging = halve == Halve::first, bin.averaging = halve == Halve::last;
    for (int k = 1; k <= m / 2; ++k) {
        const Z p = conj(x[m - k], a.bits);
        const Z s = pair.add(x[k], p), d = pair.sub(x[k], p);
        const Z c = a.twiddle(d, split[k * stride - 1]);
        x[k] = bin.sub(s, c);
        if (k < m / 2) x[m - k] = conj(bin.add(s, c), a.bits);
    }
}

// Bins 0..N/2 from the N/2-point forward transform z of the samples.
inline std::vector<Z> split_forward(std::vector<Z> z, const std::vector<Z> &split, int stride, Arith a,
                                    Halve halve = Halve::first) {
    const int m = static_cast<int>(z.size());
    a.inverse = false;
    z.push_back({});
    const Z v = z[0];
    z[0] = {sat(v.re + v.im, a.bits), 0};
    z[m] = {sat(v.re - v.im, a.bits), 0};
    split_pairs(z, m, split, stride, a, halve);
    return z;
}

// The N/2-point spectrum that the inverse transform receives.
inline std::vector<Z> merge_inverse(std::vector<Z> x, const std::vector<Z> &split, int stride, Arith a) {
    const int m = static_cast<int>(x.size()) - 1;
    a.averaging = true, a.inverse = true;
    const Z dc{x[0].re, 0}, ny{x[m].re, 0};
    x[0] = {a.add(dc, ny).re, a.sub(dc, ny).re};
    split_pairs(x, m, split, stride, a, Halve::first);
    x.pop_back();
    return x;
}

// ------------------------------------------------------------- vectors

template <class W>
std::vector<Z> parts(const std::vector<W> &v) {
    std::vector<Z> out;
    for (W w : v) out.push_back(sizeof(W) == 4 ? from32(static_cast<std::int32_t>(w)) : from64(w));
    return out;
}

template <class W>
std::vector<Z> parts(const W *v, std::size_t n) {
    return parts(std::vector<W>(v, v + n));
}

template <class W>
std::vector<W> words(const std::vector<Z> &v) {
    std::vector<W> out;
    for (const Z &z : v) out.push_back(sizeof(W) == 4 ? static_cast<W>(to32(z)) : static_cast<W>(to64(z)));
    return out;
}

// N real samples as N/2 complex values, even samples in the real parts.
template <class S>
std::vector<Z> pairs(const std::vector<S> &x) {
    std::vector<Z> z;
    for (std::size_t i = 0; i + 1 < x.size(); i += 2) z.push_back({x[i], x[i + 1]});
    return z;
}

}  // namespace tamo::test::ref
