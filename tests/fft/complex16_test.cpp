// SPDX-License-Identifier: Apache-2.0
// Complex FFT of packed 16-bit data: the stage plans, the transforms and
// butterflies bit for bit against the wide reference model, accuracy
// against a double-precision DFT, and the documented cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "fft/reference.hpp"
#include "support/dft.hpp"
#include "support/edges.hpp"
#include "tamo/fft.h"

namespace ref = tamo::test::ref;
using tamo::cx::pack16;
using tamo::test::cplx;

namespace {

using Vec = std::vector<c32>;
using Transform = void (*)(const c32 *, int32_t, const c32 *, c32 *);
using Bfly = void (*)(c32 *);

// Ties a transform to the arithmetic and the stage plan with which the reference model must
// reproduce it. Both have to fit, because rounding and saturation depend on the order of the
// stages.
struct Family {
    const char *name;
    Transform f;
    ref::Arith arith;
    ref::Plan plan;
};
// Functions that share an arithmetic can still differ in plan: sfft16x16 and cmplxfft both
// average, yet end differently at powers of four from 16 up.
const Family kFamilies[] = {
    {"sfft16x16", sfft16x16, ref::kAveraging16, ref::Plan::A},
    {"fft16x16", fft16x16, ref::kSaturating16, ref::Plan::A},
    {"cmplxfft", cmplxfft, ref::kAveraging16, ref::Plan::B},
    {"cmplxifft", cmplxifft, ref::kSaturatingInverse16, ref::Plan::B},
};

// The output is prefilled with a fixed pattern, so an element the transform fails to write shows
// up as a mismatch instead of a plausible zero. Input and output are separate buffers.
Vec run(Transform f, const Vec &x, const c32 *tw = AudWtwiddles) {
    Vec y(x.size(), 0x5A5A5A5A);
    f(x.data(), static_cast<int32_t>(x.size()), tw, y.data());
    return y;
}

std::vector<cplx> to_cplx(const Vec &v) {
    std::vector<cplx> out;
    for (c32 w : v) out.emplace_back(tamo::cx::re16(w), tamo::cx::im16(w));
    return out;
}

Vec edge_vector(tamo::test::EdgeRandom &rng, std::size_t n) {
    Vec v(n);
    for (c32 &w : v) w = pack16(rng.next<int16_t>(), rng.next<int16_t>());
    return v;
}

// In a label "R4 a/b" the product 4ab is the transform size, as in 4 * 4 * 2 = 32. Sizes that are
// an odd power of two end in a radix-2 stage under both plans. From 16 on, powers of four end in a
// plain radix-4 stage under plan A and in an ordinary "R4 n/4 / 1" stage under plan B.
TEST(Complex16, StagePlansBySize) {
    const struct {
        int n;
        const char *a, *b;
    } rows[] = {
        {4, "R4 1/1", "R4 1/1"},
        {8, "R4 1/2, R2 4", "R4 1/2, R2 4"},
        {16, "R4 1/4, plain R4 4", "R4 1/4, R4 4/1"},
        {32, "R4 1/8, R4 4/2, R2 16", "R4 1/8, R4 4/2, R2 16"},
        {64, "R4 1/16, R4 4/4, plain R4 16", "R4 1/16, R4 4/4, R4 16/1"},
        {512, "R4 1/128, R4 4/32, R4 16/8, R4 64/2, R2 256", "R4 1/128, R4 4/32, R4 16/8, R4 64/2, R2 256"},
        {1024, "R4 1/256, R4 4/64, R4 16/16, R4 64/4, plain R4 256",
         "R4 1/256, R4 4/64, R4 16/16, R4 64/4, R4 256/1"},
    };
    for (const auto &r : rows) {
        EXPECT_EQ(ref::describe(ref::stages(r.n, ref::Plan::A)), r.a) << r.n;
        EXPECT_EQ(ref::describe(ref::stages(r.n, ref::Plan::B)), r.b) << r.n;
    }
}

// Edge-heavy data (saturating sums, -32768 rotations) with AudWtwiddles and
// with arbitrary twiddle words (a conjugated -32768 acts as 32767).
TEST(Complex16, TransformsMatchModel) {
    tamo::test::EdgeRandom rng(21);
    for (int n = 4; n <= 4096; n *= 2) {
        // A transform of n points is given n/4 twiddle triples, hence 3n/4 words. The same
        // AudWtwiddles table serves all the sizes here, with the model reading a prefix of it.
        const Vec x = edge_vector(rng, n), random_tw = edge_vector(rng, 3 * n / 4);
        for (const Family &fam : kFamilies) {
            for (const c32 *tw : {AudWtwiddles, random_tw.data()}) {
                const std::vector<ref::Z> twz = ref::parts(tw, 3 * n / 4);
                const Vec want = ref::words<c32>(ref::transform(ref::parts(x), twz, fam.arith, fam.plan));
                // Comparison is exact, and the assertion ends the test at the first difference,
                // since later sizes would probably repeat the same error.
                ASSERT_EQ(run(fam.f, x, tw), want) << fam.name << " " << n;
            }
        }
    }
}

TEST(Complex16, ButterfliesMatchModel) {
    // Selects which model routine to call. The two radix-4 forms are kept apart because the model
    // has a separate routine for each.
    enum Form { radix2, qv3, plain };
    const struct {
        Bfly f;
        ref::Arith a;
        Form form;
    } cases[] = {
        {sButterflyRadix2_c32, ref::kAveraging16, radix2},
        {ifftButterflyRadix2_c32, ref::kAveraging16, radix2},
        {ButterflyRadix2Scaled, ref::kAveraging16, radix2},
        {ButterflyRadix2_c32, ref::kSaturating16, radix2},
        {ifftButterflyRadix2, ref::kSaturating16, radix2},
        {sButterflyRadix4qv3_c32, ref::kAveraging16, qv3},
        {ButterflyRadix4Scaled, ref::kAveraging16, qv3},
        {sButterflyRadix4_c32, ref::kAveraging16, plain},
        {ButterflyRadix4qv3_c32, ref::kSaturating16, qv3},
        {ButterflyRadix4_c32, ref::kSaturating16, plain},
        {ifftButterflyRadix4qv3_c32, ref::kAveragingInverse16, qv3},
        {ifftButterflyRadix4_c32, ref::kAveragingInverse16, plain},
        {ifftButterflyRadix4, ref::kSaturatingInverse16, qv3},
    };
    tamo::test::EdgeRandom rng(22);
    for (int trial = 0; trial < 4000; ++trial) {
        // One input is shared by all the butterflies of a trial. It has four elements, enough for
        // the radix-4 forms.
        const Vec x = edge_vector(rng, 4);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const auto &c = cases[i];
            std::vector<ref::Z> z = ref::parts(x);
            if (c.form == radix2)
                c.a.radix2(z.data());
            else if (c.form == qv3)
                c.a.qv3(z.data());
            else
                c.a.plain(z.data());
            // Butterflies work in place, so the function and the model each start from their own
            // copy of x.
            Vec got = x;
            c.f(got.data());
            // A radix-2 butterfly yields two values, so the two spare elements are dropped from
            // both sides before comparing.
            if (c.form == radix2) z.resize(2), got.resize(2);
            ASSERT_EQ(got, ref::words<c32>(z)) << "butterfly " << i;
        }
    }
}

TEST(Complex16, Accuracy) {
    tamo::test::EdgeRandom rng(23);
    for (int n = 4; n <= 4096; n *= 2) {
        Vec x(n);
        for (c32 &w : x) w = pack16(rng.range(-30000, 30000), rng.range(-30000, 30000));
        // Averaging: DFT / N rounded at each of the log2 N levels (plus the
        // 32767/32768 of the unit twiddles and the Q15 twiddle rounding).
        const auto scaled = tamo::test::dft(to_cplx(x), -1, 1.0 / n);
        // The bound stays at 2.5 for all sizes: dividing at every level also shrinks the errors
        // made at earlier levels.
        for (Transform f : {sfft16x16, cmplxfft})
            EXPECT_LE(tamo::test::max_abs_diff(to_cplx(run(f, x)), scaled), 2.5) << n;
        // Saturating: inputs with log2 N bits of headroom.
        Vec small(n);
        // With this amplitude, n values of one component add up to at most 32767. For n = 4096 the
        // integer division gives 7, and 7 * 4096 = 28672.
        for (c32 &w : small) w = pack16(rng.range(-32767 / n, 32767 / n), rng.range(-32767 / n, 32767 / n));
        const auto forward = tamo::test::dft(to_cplx(small)), inverse = tamo::test::dft(to_cplx(small), +1);
        // Gives 3 at n = 4 and 65 at n = 4096.
        const double tol = 1 + std::sqrt(n);  // rounding of each product, growing as sqrt N
        EXPECT_LE(tamo::test::max_abs_diff(to_cplx(run(fft16x16, small)), forward), tol) << n;
        EXPECT_LE(tamo::test::max_abs_diff(to_cplx(run(cmplxifft, small)), inverse), tol) << n;
    }
}

::testing::AssertionResult bins(const Vec &y, c32 first, c32 rest) {
    // Bin 0 has its own expected value and the other bins share one, which suits impulses and
    // constants. The first wrong bin is reported with both of its parts.
    for (std::size_t k = 0; k < y.size(); ++k)
        if (y[k] != (k == 0 ? first : rest))
            return ::testing::AssertionFailure()
                   << "bin " << k << " = (" << tamo::cx::re16(y[k]) << ", " << tamo::cx::im16(y[k]) << ")";
    return ::testing::AssertionSuccess();
}

TEST(Complex16, DocumentedTransforms) {
    for (Transform f : {sfft16x16, cmplxfft}) {
        for (int n : {8, 16}) {
            Vec x(n, 0);
            // An impulse spreads evenly over the bins, and the averaging transforms divide by n:
            // 2048 in each bin for n = 8 and 1024 for n = 16.
            x[0] = pack16(16384, 0);
            EXPECT_TRUE(bins(run(f, x), pack16(16384 / n, 0), pack16(16384 / n, 0))) << n;
        }
        // The average of 16 equal values is that value, so a constant comes back unchanged in bin
        // 0.
        EXPECT_TRUE(bins(run(f, Vec(16, pack16(8192, 0))), pack16(8192, 0), 0));
    }
    // Without scaling the sum is 16 * 8192 = 131072, which clips to 32767.
    for (Transform f : {fft16x16, cmplxifft})
        EXPECT_TRUE(bins(run(f, Vec(16, pack16(8192, 0))), pack16(32767, 0), 0));
    const Vec four = run(sfft16x16, Vec(4, pack16(1000, 0)));
    EXPECT_TRUE(bins(four, pack16(1000, 0), 0));

    // 16384 exp(+j 2 pi n/16): bin 1 alone, and back to within one unit.
    Vec rotated(16);
    for (int n = 0; n < 16; ++n) {
        const cplx v = std::polar(16384.0, 2 * M_PI * n / 16);
        rotated[n] =
            pack16(static_cast<int16_t>(std::lround(v.real())), static_cast<int16_t>(std::lround(v.imag())));
    }
    for (Transform f : {sfft16x16, cmplxfft}) {
        Vec y = run(f, rotated);
        EXPECT_EQ(y[1], pack16(16384, 0));
        // Clearing the checked bin lets the helper test the rest, as it allows an exception in bin
        // 0 only.
        y[1] = 0;
        EXPECT_TRUE(bins(y, 0, 0));
    }
    // The forward transform divides by n and the inverse does not, so the pair returns the input
    // at its original level.
    const Vec back = run(cmplxifft, run(cmplxfft, rotated));
    for (int n = 0; n < 16; ++n) {
        EXPECT_LE(std::abs(tamo::cx::re16(back[n]) - tamo::cx::re16(rotated[n])), 1) << n;
        EXPECT_LE(std::abs(tamo::cx::im16(back[n]) - tamo::cx::im16(rotated[n])), 1) << n;
    }
}

TEST(Complex16, DocumentedButterflies) {
    // Ties go to the even value.
    const struct {
        // With a second input of zero, both outputs are half the first one: 0.5 goes to 0, 1.5 to
        // 2 and -0.5 to 0.
        int16_t in;
        int16_t out0, out1;
    } ties[] = {{1, 0, 0}, {3, 2, 2}, {-1, 0, 0}};
    for (Bfly f : {sButterflyRadix2_c32, ifftButterflyRadix2_c32, ButterflyRadix2Scaled}) {
        for (const auto &t : ties) {
            c32 p[2] = {pack16(t.in, 0), 0};
            f(p);
            EXPECT_EQ(p[0], pack16(t.out0, 0)) << t.in;
            EXPECT_EQ(p[1], pack16(t.out1, 0)) << t.in;
        }
    }
    // A rotated -32768 saturates.
    c32 p[4] = {pack16(5, -32768), 0, 0, 0};
    // With the other inputs zero, outputs 0 and 2 are the input itself and outputs 1 and 3 are it
    // times +j, that is (-im, re). Negating -32768 gives 32768, which clips to 32767.
    ButterflyRadix4qv3_c32(p);
    EXPECT_EQ(Vec(p, p + 4), (Vec{pack16(5, -32768), pack16(32767, 5), pack16(5, -32768), pack16(32767, 5)}));
    c32 q[4] = {pack16(5, -32768), 0, 0, 0};
    sButterflyRadix4qv3_c32(q);
    // The scaled form divides by four, so 5 becomes 1 and the rotated part fits as 8192.
    EXPECT_EQ(Vec(q, q + 4), (Vec{pack16(1, -8192), pack16(8192, 1), pack16(1, -8192), pack16(8192, 1)}));
}

TEST(Complex16, BitReversal) {
    // Only the lowest bits of the value take part: 2 in one bit gives 0. Counts of zero or less
    // give 0. Above 32 the value acts as if extended with zeros, and bit i moves to bits - 1 - i.
    // For 33 bits, bit 1 lands on bit 31 while bit 0 lands on bit 32 and is lost. For 40 bits, the
    // low eight result bits come from the zero extension.
    const struct {
        int32_t value, bits, want;
    } rows[] = {
        {1, 3, 4},
        {6, 3, 3},
        {5, 0, 0},
        {1, 10, 512},
        {7, -1, 0},
        {1, 1, 1},
        {2, 1, 0},
        {1, 32, INT32_MIN},
        {INT32_MIN, 32, 1},
        {-1, 16, 0xFFFF},
        {0x12345678, 32, 0x1E6A2C48},
        {1, 33, 0},
        {2, 33, INT32_MIN},
        {-1, 40, static_cast<int32_t>(0xFFFFFF00)},
        {-1, 64, 0},
        {-1, 200, 0},
    };
    for (const auto &r : rows) EXPECT_EQ(bitrev_s32(r.value, r.bits), r.want) << r.value << " " << r.bits;
    tamo::test::EdgeRandom rng(24);
    for (int i = 0; i < 2000; ++i) {
        const int32_t v = rng.next<int32_t>();
        // The random comparison stays within 1 to 32 bits; the rows above cover the other counts.
        const int bits = static_cast<int>(rng.range(1, 32));
        ASSERT_EQ(static_cast<uint32_t>(bitrev_s32(v, bits)),
                  ref::bit_reverse(static_cast<uint32_t>(v), bits));
    }
}

}  // namespace
