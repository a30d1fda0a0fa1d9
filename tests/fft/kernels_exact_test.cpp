// The 32x16 vector kernels bit for bit against a model in exact arithmetic
// that runs their stages literally: the gather through the reversal of all
// log2 N index bits, the qv3 butterflies with the block-indexed triples, and
// the closing radix-2 stage; on saturating, edge-heavy data and on twiddle
// tables with -32768 parts as well as AudWtwiddles.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fixedpoint/complex_ops.hpp"
#include "support/edges.hpp"
#include "support/wide.hpp"
#include "tamo/fft.h"

using tamo::test::floor_div_pow2;
using tamo::test::half_even_ref;
using tamo::test::i128;

namespace {

i128 sat(i128 v) { return tamo::test::sat32_ref(v); }

struct Z {
    i128 re, im;
};
Z parts(c64 v) { return {tamo::cx::re32(v), tamo::cx::im32(v)}; }
c64 word(Z z) { return tamo::cx::pack32(static_cast<int32_t>(z.re), static_cast<int32_t>(z.im)); }
i128 wre(c32 w) { return tamo::cx::re16(w); }
i128 wim(c32 w) { return tamo::cx::im16(w); }

// The rounded Q31 x Q15 product, exact; the first product of each part is
// clamped before the sum, the second is not.
i128 rnd(i128 a, i128 b) { return floor_div_pow2(2 * a * b + 32768, 16); }
Z times(Z z, c32 w) {
    return {sat(sat(rnd(z.re, wre(w))) + rnd(sat(-z.im), wim(w))), sat(sat(rnd(z.im, wre(w))) + rnd(z.re, wim(w)))};
}
Z times_conj(Z z, c32 w) {
    return {sat(sat(rnd(z.re, wre(w))) + rnd(z.im, wim(w))), sat(sat(rnd(z.im, wre(w))) + rnd(sat(-z.re), wim(w)))};
}

struct Kernel {
    bool inverse;
    Z add(Z a, Z b) const {
        return inverse ? Z{half_even_ref(a.re + b.re), half_even_ref(a.im + b.im)} : Z{sat(a.re + b.re), sat(a.im + b.im)};
    }
    Z sub(Z a, Z b) const {
        return inverse ? Z{sat(half_even_ref(a.re - b.re)), sat(half_even_ref(a.im - b.im))}
                       : Z{sat(a.re - b.re), sat(a.im - b.im)};
    }
    Z rot(Z a) const { return inverse ? Z{a.im, sat(-a.re)} : Z{sat(-a.im), a.re}; }
    Z tw(Z z, c32 w) const { return inverse ? times_conj(z, w) : times(z, w); }

    // Butterfly on (A, B, C, D), then outputs 1, 2, 3 times triple b's
    // entries 3b+1, 3b, 3b+2.
    void step(Z &A, Z &B, Z &C, Z &D, const c32 *t, i128 b) const {
        const Z a = add(A, B), bb = sub(A, B), c = add(C, D), d = sub(C, D), e = rot(bb);
        A = add(a, c);
        B = tw(add(e, d), t[3 * b + 1]);
        C = tw(sub(a, c), t[3 * b]);
        D = tw(sub(e, d), t[3 * b + 2]);
    }

    std::vector<c64> run(const std::vector<c64> &x, const c32 *t) const {
        const int n = static_cast<int>(x.size());
        int levels = 0;
        while ((2 << levels) <= n) ++levels;
        const auto br = [levels](int i) {
            int r = 0;
            for (int bit = 0; bit < levels; ++bit) r |= ((i >> bit) & 1) << (levels - 1 - bit);
            return r;
        };
        std::vector<Z> y(n);
        for (int k = 0; k < n / 4; ++k) {
            Z v[4];
            for (int m = 0; m < 4; ++m) v[m] = parts(x[br(4 * k + m)]);
            step(v[0], v[1], v[2], v[3], t, k);
            for (int m = 0; m < 4; ++m) y[4 * k + m] = v[m];
        }
        for (int span = 4, blocks = n / 16; blocks >= 1; span *= 4, blocks /= 4)
            for (int b = 0; b < blocks; ++b)
                for (int s = 0; s < span; ++s) {
                    const int p = 4 * b * span + s;
                    step(y[p], y[p + span], y[p + 2 * span], y[p + 3 * span], t, b);
                }
        if (levels % 2 == 1)
            for (int s = 0; s < n / 2; ++s) {
                const Z a = y[s], b = y[s + n / 2];
                y[s] = add(a, b);
                y[s + n / 2] = sub(a, b);
            }
        std::vector<c64> out;
        for (const Z &z : y) out.push_back(word(z));
        return out;
    }
};

int32_t edgy(tamo::test::EdgeRandom &rng) {
    const auto pick = rng.range(0, 7);
    return pick == 0 ? INT32_MIN : pick == 1 ? INT32_MAX : rng.next<int32_t>();
}

TEST(KernelsExact, ComplexTransformsMatchStagedModel) {
    tamo::test::EdgeRandom rng(41);
    std::vector<c32> odd_table(3 * 1024);
    for (c32 &w : odd_table) {
        const auto part = [&] { return rng.range(0, 5) == 0 ? INT16_MIN : rng.next<int16_t>(); };
        w = c32_complex_s16_s16(part(), part());
    }
    for (int n = 16; n <= 4096; n *= 2) {
        for (int scale : {31, 24, 12}) {
            std::vector<c64> x(n);
            for (c64 &v : x)
                v = scale == 31 ? tamo::cx::pack32(edgy(rng), edgy(rng))
                                : tamo::cx::pack32(rng.next<int32_t>() >> (31 - scale), rng.next<int32_t>() >> (31 - scale));
            for (const c32 *t : {AudWtwiddles, static_cast<const c32 *>(odd_table.data())}) {
                std::vector<c64> got(n);
                fft32x16(x.data(), n, t, got.data());
                EXPECT_EQ(got, Kernel{false}.run(x, t)) << "fft32x16 N=" << n << " scale " << scale;
                ifft32x16(x.data(), n, t, got.data());
                EXPECT_EQ(got, Kernel{true}.run(x, t)) << "ifft32x16 N=" << n << " scale " << scale;
            }
        }
    }
}

}  // namespace
