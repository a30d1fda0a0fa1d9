// The real-input splits and merge, bit for bit against out-of-place models
// written from their definitions in exact arithmetic, on saturating inputs
// and arbitrary split words; and the 32-bit butterflies.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fixedpoint/complex_ops.hpp"
#include "support/edges.hpp"
#include "support/wide.hpp"
#include "tamo/fft.h"

using tamo::cx::im16;
using tamo::cx::im32;
using tamo::cx::pack32;
using tamo::cx::re16;
using tamo::cx::re32;
using tamo::test::half_even_ref;
using tamo::test::i128;

namespace {

using Vec = std::vector<c64>;

i128 sat(i128 v) { return tamo::test::sat32_ref(v); }
struct Z { i128 re, im; };
Z parts(c64 v) { return {re32(v), im32(v)}; }
c64 pk(i128 re, i128 im) { return pack32(static_cast<int32_t>(re), static_cast<int32_t>(im)); }
c64 pk(Z z) { return pk(z.re, z.im); }

// Rounded Q31 x Q15 product: clamped, and exact (for the second product of
// a sum, which is added before clamping).
i128 rnd(i128 a, i128 b) { return tamo::test::floor_div_pow2(2 * a * b + 32768, 16); }
i128 R(i128 a, i128 b) { return sat(rnd(a, b)); }
Z times(Z z, c32 w) { return {sat(R(z.re, re16(w)) + rnd(sat(-z.im), im16(w))), sat(R(z.im, re16(w)) + rnd(z.re, im16(w)))}; }
Z times_conj(Z z, c32 w) {
    return {sat(R(z.re, re16(w)) + rnd(z.im, im16(w))), sat(R(z.im, re16(w)) + rnd(sat(-z.re), im16(w)))};
}

// The kernel output Z[0..M-1] of a real input.
Vec half_size_fft(const std::vector<int32_t> &x) {
    const int m = static_cast<int>(x.size() / 2);
    Vec z(m), y(m);
    for (int i = 0; i < m; ++i) z[i] = pk(x[2 * i], x[2 * i + 1]);
    fft32x16(z.data(), m, AudWtwiddles, y.data());
    return y;
}

Vec dc_bins(const Vec &z) {
    Vec x(z.size() + 1, 0);
    const Z v = parts(z[0]);
    x[0] = pk(sat(v.re + v.im), 0);
    x[z.size()] = pk(sat(v.re - v.im), 0);
    return x;
}

// Front end: sums and differences at full scale, halved after the product.
Vec front_end_split(const Vec &z, const std::vector<c32> &w) {
    const int m = static_cast<int>(z.size());
    Vec x = dc_bins(z);
    for (int k = 1; k <= m / 2; ++k) {
        const Z a = parts(z[k]), c = parts(z[m - k]), b{c.re, sat(-c.im)};
        const Z s{sat(a.re + b.re), sat(a.im + b.im)}, d{sat(a.re - b.re), sat(a.im - b.im)};
        const Z p = parts(s64_complex_mult_rnd_sat_s64_s32(pk(d), w[k - 1]));
        x[k] = pk(sat(half_even_ref(s.re - p.re)), sat(half_even_ref(s.im - p.im)));
        if (k < m / 2) x[m - k] = pk(half_even_ref(s.re + p.re), sat(-half_even_ref(s.im + p.im)));
    }
    return x;
}

// rfft: halved before the product, the bins saturated.
Vec kernel_split(const Vec &z, const std::vector<c32> &w) {
    const int m = static_cast<int>(z.size());
    Vec x = dc_bins(z);
    for (int k = 1; k <= m / 2; ++k) {
        const Z a = parts(z[k]), c = parts(z[m - k]), b{c.re, sat(-c.im)};
        const Z e{half_even_ref(a.re + b.re), half_even_ref(a.im + b.im)};
        const Z f{sat(half_even_ref(a.re - b.re)), sat(half_even_ref(a.im - b.im))};
        const Z p = times(f, w[k - 1]);
        x[k] = pk(sat(e.re - p.re), sat(e.im - p.im));
        if (k < m / 2) x[m - k] = pk(sat(e.re + p.re), sat(-sat(e.im + p.im)));
    }
    return x;
}

// rifft's merge: the M-point spectrum handed to ifft32x16.
Vec kernel_merge(const Vec &spectrum, const std::vector<c32> &w) {
    const int m = static_cast<int>(spectrum.size() - 1);
    Vec y(m);
    const i128 dc = re32(spectrum[0]), ny = re32(spectrum[m]);
    y[0] = pk(half_even_ref(dc + ny), sat(half_even_ref(dc - ny)));
    for (int k = 1; k <= m / 2; ++k) {
        const Z a = parts(spectrum[k]), c = parts(spectrum[m - k]), b{c.re, sat(-c.im)};
        const Z e{half_even_ref(a.re + b.re), half_even_ref(a.im + b.im)};
        const Z f{sat(half_even_ref(a.re - b.re)), sat(half_even_ref(a.im - b.im))};
        const Z p = times_conj(f, w[k - 1]);
        y[k] = pk(sat(e.re - p.re), sat(e.im - p.im));
        if (k < m / 2) y[m - k] = pk(sat(e.re + p.re), sat(-sat(e.im + p.im)));
    }
    return y;
}

// Full-scale values concentrated on the edges, with extra extremes so that
// the saturating corners (-2^31 against -32768) are reached.
int32_t edgy(tamo::test::EdgeRandom &rng) {
    const auto pick = rng.range(0, 7);
    return pick == 0 ? INT32_MIN : pick == 1 ? INT32_MAX : rng.next<int32_t>();
}
int16_t edgy16(tamo::test::EdgeRandom &rng) { return rng.range(0, 7) == 0 ? INT16_MIN : rng.next<int16_t>(); }

std::vector<c32> random_words(tamo::test::EdgeRandom &rng, int n) {
    std::vector<c32> w(n);
    for (c32 &v : w) v = c32_complex_s16_s16(edgy16(rng), edgy16(rng));
    return w;
}

TEST(Split, ForwardSplitsMatchModels) {
    tamo::test::EdgeRandom rng(11);
    for (int n = 32; n <= 4096; n *= 2) {
        for (int scale : {31, 20}) {  // saturating and in-range inputs
            std::vector<int32_t> x(n);
            for (int32_t &v : x) v = scale == 31 ? edgy(rng) : static_cast<int32_t>(rng.engine()()) >> (31 - scale);
            const Vec z = half_size_fft(x);
            const std::vector<c32> w = random_words(rng, n / 4);
            Vec got(n / 2 + 1);
            ostilLib_rfft_32x16(x.data(), n, AudWtwiddles, w.data(), got.data());
            EXPECT_EQ(got, front_end_split(z, w)) << n;
            rfft(x.data(), n, AudWtwiddles, w.data(), got.data());
            EXPECT_EQ(got, kernel_split(z, w)) << n;
        }
    }
}

TEST(Split, InverseMergeMatchesModel) {
    tamo::test::EdgeRandom rng(12);
    for (int n = 32; n <= 4096; n *= 2) {
        Vec spectrum(n / 2 + 1);
        for (c64 &v : spectrum) v = pk(edgy(rng), edgy(rng));
        const std::vector<c32> w = random_words(rng, n / 4);
        const Vec merged = kernel_merge(spectrum, w);
        Vec want(n / 2);
        ifft32x16(merged.data(), n / 2, AudWtwiddles, want.data());

        std::vector<int32_t> got(n);
        Vec work = spectrum;
        rifft(work.data(), n, AudWtwiddles, w.data(), got.data());
        for (int i = 0; i < n / 2; ++i) ASSERT_EQ(pk(got[2 * i], got[2 * i + 1]), want[i]) << n << " " << i;
        EXPECT_EQ(Vec(work.begin(), work.end() - 1), merged) << n;
        EXPECT_EQ(work.back(), spectrum.back());
    }
}

TEST(Split, FrontEndEntryAndAnyAlignment) {
    std::mt19937 rng(13);
    std::vector<int32_t> buf(512 + 1);
    for (int32_t &v : buf) v = static_cast<int32_t>(rng()) >> 8;
    Vec a(257), b(257), c(257);
    ostilLib_realft(buf.data(), a.data());
    ostilLib_rfft_32x16(buf.data(), 512, AudWtwiddles, OstilLib_Wt2, b.data());
    EXPECT_EQ(a, b);
    // The same samples one s32 further on: 4- but not 8-byte aligned.
    std::vector<int32_t> shifted(513);
    std::copy(buf.begin(), buf.end() - 1, shifted.begin() + 1);
    ostilLib_realft(shifted.data() + 1, c.data());
    EXPECT_EQ(a, c);
}

// ------------------------------------------------------------ butterflies

Z add(Z a, Z b, bool halve) { return halve ? Z{half_even_ref(a.re + b.re), half_even_ref(a.im + b.im)} : Z{sat(a.re + b.re), sat(a.im + b.im)}; }
Z sub(Z a, Z b, bool halve) {
    return halve ? Z{sat(half_even_ref(a.re - b.re)), sat(half_even_ref(a.im - b.im))} : Z{sat(a.re - b.re), sat(a.im - b.im)};
}

TEST(Split, Butterflies) {
    c64 p2[2] = {pk(5, 1), pk(2, 0)};
    butterfly_radix2_scaled_32x16(p2);
    EXPECT_EQ(p2[0], pk(4, 0));
    EXPECT_EQ(p2[1], pk(2, 0));
    c64 q2[2] = {pk(INT32_MAX, 0), pk(1, 0)};
    butterfly_radix2_32x16(q2);
    EXPECT_EQ(q2[0], pk(INT32_MAX, 0));
    EXPECT_EQ(q2[1], pk(INT32_MAX - 1, 0));

    tamo::test::EdgeRandom rng(14);
    for (int i = 0; i < 20000; ++i) {
        const bool halve = i % 2;
        c64 p[4];
        Z v[4];
        for (int m = 0; m < 4; ++m) v[m] = parts(p[m] = pk(edgy(rng), edgy(rng)));
        c64 r[2] = {p[0], p[1]};
        (halve ? butterfly_radix2_scaled_32x16 : butterfly_radix2_32x16)(r);
        ASSERT_EQ(r[0], pk(add(v[0], v[1], halve)));
        ASSERT_EQ(r[1], pk(sub(v[0], v[1], halve)));

        (halve ? butterfly_radix4_scaled_32x16 : butterfly_radix4_32x16)(p);
        const Z s = add(v[0], v[1], halve), t = sub(v[0], v[1], halve), u = add(v[2], v[3], halve),
                d = sub(v[2], v[3], halve), e{sat(-t.im), t.re};
        ASSERT_EQ(p[0], pk(add(s, u, halve)));
        ASSERT_EQ(p[1], pk(add(e, d, halve)));
        ASSERT_EQ(p[2], pk(sub(s, u, halve)));
        ASSERT_EQ(p[3], pk(sub(e, d, halve)));
    }
}

}  // namespace
