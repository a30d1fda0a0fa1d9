// SPDX-License-Identifier: Apache-2.0
// Complex FFTs of c64 data with Q15 and Q31 twiddles: the products against
// exact wide arithmetic, transforms and butterflies bit for bit against the
// reference model, accuracy against a double-precision DFT, the documented
// cases, and the Q31 table builders.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfenv>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fft/reference.hpp"
#include "support/dft.hpp"
#include "support/edges.hpp"
#include "support/guarded.hpp"
#include "tamo/fft.h"

namespace ref = tamo::test::ref;
using tamo::cx::im32;
using tamo::cx::pack16;
using tamo::cx::pack32;
using tamo::cx::re32;
using tamo::test::cplx;
using tamo::test::i128;

namespace {

using Vec = std::vector<c64>;
using Transform32x16 = void (*)(const c64 *, int32_t, const c32 *, c64 *);
using Transform32x32 = void (*)(const c64 *, int32_t, const c64 *, c64 *);
using Bfly = void (*)(c64 *);

// The builder writes three words per triple. Its return value is dropped here, because
// Q31BuildersRejectBadArguments checks the count.
std::vector<c64> q31_twiddles(int triples) {
    std::vector<c64> t(3 * triples);
    tamo_fft_twiddles_q31(t.data(), triples);
    return t;
}
// Built on the first call and then shared. One table serves every length tested, since a transform
// of n points reads just the first 3n/4 words: 3072 of these 12288 for n = 4096.
const std::vector<c64> &q31_table() {
    static const std::vector<c64> t = q31_twiddles(4096);
    return t;
}

// Runs a transform out of place with either kind of twiddle, as T is c32 for the Q15 tables and
// c64 for the Q31 ones. The length comes from x, so tw must hold at least 3n/4 words.
template <class F, class T>
Vec run(F f, const Vec &x, const T *tw) {
    // The output starts with a fill pattern instead of zeros, so that a word the transform fails
    // to write does not pass for a correct zero bin.
    Vec y(x.size(), 0x5A5A5A5A5A5A5A5A);
    f(x.data(), static_cast<int32_t>(x.size()), tw, y.data());
    return y;
}

std::vector<cplx> to_cplx(const Vec &v) {
    std::vector<cplx> out;
    for (c64 w : v) out.emplace_back(re32(w), im32(w));
    return out;
}

// C++ leaves the order of the two draws open, so compilers may swap the real and imaginary parts.
// That does no harm as long as the expected values are computed from the same vector, not stored
// as constants.
Vec edge_vector(tamo::test::EdgeRandom &rng, std::size_t n) {
    Vec v(n);
    for (c64 &w : v) w = pack32(rng.next<int32_t>(), rng.next<int32_t>());
    return v;
}

// Both bounds are cast to int32_t, so amplitude must stay below 2^31. The callers pass at most
// 2^30.
Vec uniform_vector(tamo::test::EdgeRandom &rng, std::size_t n, int64_t amplitude) {
    Vec v(n);
    for (c64 &w : v)
        w = pack32(static_cast<int32_t>(rng.range(-amplitude, amplitude)),
                   static_cast<int32_t>(rng.range(-amplitude, amplitude)));
    return v;
}

// ------------------------------------------------------------ products

TEST(Complex32, ProductsMatchWideArithmetic) {
    const auto sat = tamo::test::sat32_ref;
    const auto rnd = ref::rnd_q31x15;
    tamo::test::EdgeRandom rng(31);
    for (int i = 0; i < 200000; ++i) {
        const int32_t ar = rng.next<int32_t>(), ai = rng.next<int32_t>(), zr = rng.next<int32_t>(),
                      zi = rng.next<int32_t>();
        const int32_t vr = rng.next<int32_t>(), vi = rng.next<int32_t>();
        const int16_t wr = rng.next<int16_t>(), wi = rng.next<int16_t>();
        const c32 w = pack16(wr, wi);
        const ref::Z z{zr, zi};
        ASSERT_EQ(L_cmult32x16(zr, zi, w), ref::to64(ref::mul_round_sum(z, {wr, wi})));
        ASSERT_EQ(L_cmult32x32r(zr, zi, vr, vi), ref::to64(ref::mul_32x32(z, {vr, vi})));
        // The minus sign of the real part is applied to zi before the multiplication, and it
        // saturates: INT32_MIN becomes INT32_MAX. The sum is clamped after each addition, so the
        // order of the two additions matters.
        const i128 re = sat((i128)sat((i128)ar + sat(rnd(zr, wr))) + sat(rnd(sat(-(i128)zi), wi)));
        // Unlike the other three products, the rounded zr x wi is not clamped on its own, only
        // after it is added. This shows when it is exactly 2^31, the case that DocumentedProducts
        // pins below.
        const i128 im = sat((i128)sat((i128)ai + sat(rnd(zi, wr))) + rnd(zr, wi));
        ASSERT_EQ(L_mac_cmult32x16(ar, ai, zr, zi, w),
                  pack32(static_cast<int32_t>(re), static_cast<int32_t>(im)));
    }
}

TEST(Complex32, DocumentedProducts) {
    // 2^30 x -32767 / 32768 = -2^30 + 2^15 = -1073709056.
    EXPECT_EQ(L_cmult32x16(1 << 30, 0, pack16(0, -32767)), pack32(0, -1073709056));
    // The exact product is +2^31, one more than fits, so it saturates.
    EXPECT_EQ(L_cmult32x16(INT32_MIN, 0, pack16(-32768, 0)), pack32(INT32_MAX, 0));
    // (1000 + 2000j)(0.5 + 0.5j): the real part is 500 - 1000 and the imaginary part 1000 + 500.
    EXPECT_EQ(L_cmult32x16(1000, 2000, pack16(16384, 16384)), pack32(-500, 1500));

    // Results round down, not towards zero: -1 / 2^31 gives -1, and in the third row 21 - 55 = -34
    // gives -1 while 33 + 35 = 68 gives 0. In the last row the exact -2^31 would fit, but the
    // expected value is one higher, which is what clamping -zi to INT32_MAX before the
    // multiplication yields.
    const struct {
        int32_t zr, zi, wr, wi, re, im;
    } rows[] = {
        {1 << 30, 0, 1 << 30, 0, 1 << 29, 0},
        {-1, 0, 1, 0, -1, 0},
        {3, 5, 7, 11, -1, 0},
        {INT32_MIN, 0, INT32_MIN, 0, INT32_MAX, 0},
        {0, INT32_MIN, 0, INT32_MIN, -INT32_MAX, 0},
    };
    for (const auto &r : rows)
        EXPECT_EQ(L_cmult32x32r(r.zr, r.zi, r.wr, r.wi), pack32(r.re, r.im)) << r.zr << " " << r.zi;

    // -2^31 x -32768 enters the imaginary sum as its exact 2^31.
    EXPECT_EQ(L_mac_cmult32x16(-5, -5, INT32_MIN, 0, pack16(0, -32768)), pack32(-5, INT32_MAX - 4));
    EXPECT_EQ(L_mac_cmult32x16(-5, 5, INT32_MIN, 0, pack16(0, -32768)), pack32(-5, INT32_MAX));
    // -2^31 + 2^31 = 0. A product clamped to 2^31 - 1 before the addition would give -1 here.
    EXPECT_EQ(L_mac_cmult32x16(-5, INT32_MIN, INT32_MIN, 0, pack16(0, -32768)), pack32(-5, 0));
}

// ---------------------------------------------------------- transforms

TEST(Complex32, TransformsMatchModel) {
    // Each row pairs a function with the model's arithmetic for it: whether a stage averages or
    // saturates, and the direction. A wrong pairing fails even when the transform is right.
    const struct {
        const char *name;
        Transform32x16 f;
        ref::Arith a;
    } q15[] = {
        {"cmplxfft32x16_scaled", cmplxfft32x16_scaled, ref::kAveragingRoundSum},
        {"cmplxifft32x16_scaled", cmplxifft32x16_scaled, ref::kAveragingInverseRoundSum},
        {"cmplxifft32x16", cmplxifft32x16, ref::kSaturatingInverseRoundSum},
    };
    const struct {
        const char *name;
        Transform32x32 f;
        ref::Arith a;
    } q31[] = {
        {"cmplxfft32x32", cmplxfft32x32, ref::kSaturating32x32},
        {"cmplxifft32x32_scaled", cmplxifft32x32_scaled, ref::kAveragingInverse32x32},
    };
    tamo::test::EdgeRandom rng(32);
    // Doubling n covers both powers of four and the lengths between them, such as 8 and 32.
    for (int n = 4; n <= 4096; n *= 2) {
        const Vec x = edge_vector(rng, n);
        std::vector<c32> random_q15(3 * n / 4);
        // Random words are no unit-length twiddles. The match with the model has to hold for any
        // table content, including products that saturate.
        for (c32 &w : random_q15) w = rng.next<int32_t>();
        const Vec random_q31 = edge_vector(rng, 3 * n / 4);
        for (const auto &fam : q15) {
            for (const c32 *tw : {AudWtwiddles, static_cast<const c32 *>(random_q15.data())}) {
                const auto want =
                    ref::transform(ref::parts(x), ref::parts(tw, 3 * n / 4), fam.a, ref::Plan::B);
                ASSERT_EQ(run(fam.f, x, tw), ref::words<c64>(want)) << fam.name << " " << n;
            }
        }
        for (const auto &fam : q31) {
            for (const c64 *tw : {q31_table().data(), random_q31.data()}) {
                const auto want =
                    ref::transform(ref::parts(x), ref::parts(tw, 3 * n / 4), fam.a, ref::Plan::B);
                ASSERT_EQ(run(fam.f, x, tw), ref::words<c64>(want)) << fam.name << " " << n;
            }
        }
    }
}

// The arithmetic must be taken from the row, not guessed from the name: ifftButterflyRadix2_c64
// and ifftButterflyRadix4_c64 average although "Scaled" is not in their names, while
// ButterflyRadix2_c64 and ButterflyRadix4_c64 saturate. The radix-2 rows use the same arithmetic
// for both directions, since a sum and a difference involve no turn by j.
TEST(Complex32, ButterfliesMatchModel) {
    const struct {
        Bfly f;
        ref::Arith a;
        bool radix2;
    } cases[] = {
        {ButterflyRadix2_32x16, ref::kSaturatingRoundSum, true},
        {ifftButterflyRadix2_32x16, ref::kSaturatingRoundSum, true},
        {ButterflyRadix2_c64, ref::kSaturatingRoundSum, true},
        {ButterflyRadix2Scaled_32x16, ref::kAveragingRoundSum, true},
        {ifftButterflyRadix2Scaled_32x16, ref::kAveragingRoundSum, true},
        {ifftButterflyRadix2_c64, ref::kAveragingRoundSum, true},
        {ButterflyRadix4_32x16, ref::kSaturatingRoundSum, false},
        {ButterflyRadix4_c64, ref::kSaturatingRoundSum, false},
        {ButterflyRadix4Scaled_32x16, ref::kAveragingRoundSum, false},
        {ifftButterflyRadix4_32x16, ref::kSaturatingInverseRoundSum, false},
        {ifftButterflyRadix4Scaled_32x16, ref::kAveragingInverseRoundSum, false},
        {ifftButterflyRadix4_c64, ref::kAveragingInverseRoundSum, false},
    };
    tamo::test::EdgeRandom rng(33);
    for (int trial = 0; trial < 4000; ++trial) {
        const Vec x = edge_vector(rng, 4);
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            std::vector<ref::Z> z = ref::parts(x);
            // The butterflies work in place, so each case gets a fresh copy of x and the model its
            // own z.
            Vec got = x;
            cases[i].f(got.data());
            if (cases[i].radix2) {
                cases[i].a.radix2(z.data());
                // A radix-2 butterfly is compared on its two words only; the other two inputs are
                // dropped from both sides.
                z.resize(2), got.resize(2);
            } else {
                cases[i].a.qv3(z.data());
            }
            ASSERT_EQ(got, ref::words<c64>(z)) << "butterfly " << i;
        }
    }
}

TEST(Complex32, Accuracy) {
    tamo::test::EdgeRandom rng(34);
    for (int n = 4; n <= 4096; n *= 2) {
        const double full = 1 << 30;
        // Parts up to 2^30 give magnitudes up to about 1.52e9, below 2^31. The scaled transforms
        // compute a mean, so the results stay in range and the comparison with the DFT measures
        // rounding, not saturation.
        const Vec big = uniform_vector(rng, n, 1 << 30);
        const auto scaled = tamo::test::dft(to_cplx(big), -1, 1.0 / n),
                   back = tamo::test::dft(to_cplx(big), +1, 1.0 / n);
        // Q15 twiddles: their rounding, about 2^-15 of full scale at most.
        EXPECT_LE(tamo::test::max_abs_diff(to_cplx(run(cmplxfft32x16_scaled, big, AudWtwiddles)), scaled),
                  5e-5 * full)
            << n;
        EXPECT_LE(tamo::test::max_abs_diff(to_cplx(run(cmplxifft32x16_scaled, big, AudWtwiddles)), back),
                  5e-5 * full)
            << n;
        // Q31 twiddles: a few units per level.
        EXPECT_LE(
            tamo::test::max_abs_diff(to_cplx(run(cmplxifft32x32_scaled, big, q31_table().data())), back),
            4.0 * std::log2(n))
            << n;

        // The unscaled transforms add up n values, so the amplitude shrinks with n: 2^30 / 4096 =
        // 2^18 for the longest. A bin then stays below sqrt(2) x 2^30, which fits 32 bits.
        const Vec small = uniform_vector(rng, n, (int64_t{1} << 30) / n);
        const auto forward = tamo::test::dft(to_cplx(small)), inverse = tamo::test::dft(to_cplx(small), +1);
        EXPECT_LE(tamo::test::max_abs_diff(to_cplx(run(cmplxifft32x16, small, AudWtwiddles)), inverse),
                  5e-5 * full)
            << n;
        // Every Q31 product truncates: a bias of half a unit per product.
        EXPECT_LE(tamo::test::max_abs_diff(to_cplx(run(cmplxfft32x32, small, q31_table().data())), forward),
                  0.25 * n + 4)
            << n;
    }
}

::testing::AssertionResult bins(const Vec &y, c64 first, c64 rest) {
    // Compares exact words, not within a tolerance, and stops at the first bin that differs so
    // that the message names it.
    for (std::size_t k = 0; k < y.size(); ++k)
        if (y[k] != (k == 0 ? first : rest))
            return ::testing::AssertionFailure()
                   << "bin " << k << " = (" << re32(y[k]) << ", " << im32(y[k]) << ")";
    return ::testing::AssertionSuccess();
}

TEST(Complex32, DocumentedTransforms) {
    // An impulse of 2^30: bin k passes through one 32767/32768 product in the
    // first stage unless k % 4 = 0, and one in the second unless k < 4.
    Vec impulse(16, 0);
    impulse[0] = pack32(1 << 30, 0);
    const Vec y = run(cmplxfft32x16_scaled, impulse, AudWtwiddles);
    // Indexed by the number of products on the bin's path. 2^30 / 16 = 67108864; one factor of
    // 32767/32768 takes off 2048, and a second about 2048 more. Bin 0 has none, bin 4 one and bin
    // 5 two.
    const int32_t by_products[] = {67108864, 67106816, 67104768};
    for (int k = 0; k < 16; ++k) EXPECT_EQ(y[k], pack32(by_products[(k % 4 != 0) + (k / 4 != 0)], 0)) << k;

    EXPECT_TRUE(
        bins(run(cmplxfft32x16_scaled, Vec(16, pack32(1 << 28, 0)), AudWtwiddles), pack32(1 << 28, 0), 0));
    // Without scaling, bin 0 is 16 x 2^28 = 2^32 and saturates. The other bins are differences of
    // equal values and stay exactly zero.
    EXPECT_TRUE(
        bins(run(cmplxifft32x16, Vec(16, pack32(1 << 28, 0)), AudWtwiddles), pack32(INT32_MAX, 0), 0));

    Vec rotated(16);
    for (int n = 0; n < 16; ++n) {
        // A rotation by +2 pi n / 16 is cancelled by the forward kernel of bin 1, so the whole
        // signal lands there.
        const cplx v = std::polar(double(1 << 30), 2 * M_PI * n / 16);
        rotated[n] =
            pack32(static_cast<int32_t>(std::lround(v.real())), static_cast<int32_t>(std::lround(v.imag())));
    }
    const Vec r = run(cmplxfft32x16_scaled, rotated, AudWtwiddles);
    // The ideal value is 2^30 = 1073741824. The result falls 28889 short, a relative loss of about
    // 2.7e-5 that comes with Q15 twiddles.
    EXPECT_EQ(r[1], pack32(1073712935, 0));
    for (int k = 0; k < 16; ++k) {
        if (k == 1) continue;
        EXPECT_LE(std::abs(re32(r[k])), 10064) << k;
        EXPECT_LE(std::abs(im32(r[k])), 10064) << k;
    }

    // Q31 twiddles: constants, whatever the table.
    tamo::test::EdgeRandom rng(35);
    // The random table has 12 words, the 3n/4 that n = 16 needs. With constant input the twiddles
    // meet only zero differences, so their values cannot matter.
    for (const Vec &tw : {q31_table(), edge_vector(rng, 12)}) {
        EXPECT_TRUE(bins(run(cmplxfft32x32, Vec(16, pack32(1 << 26, 0)), tw.data()), pack32(1 << 30, 0), 0));
        EXPECT_TRUE(
            bins(run(cmplxfft32x32, Vec(16, pack32(1 << 28, 0)), tw.data()), pack32(INT32_MAX, 0), 0));
        // Averaging equal values must return them unchanged at both ends of the range and for odd
        // and negative values, with no drift from rounding at any stage.
        for (int32_t v : {1, -7, 123456789, INT32_MIN, INT32_MAX})
            EXPECT_TRUE(bins(run(cmplxifft32x32_scaled, Vec(16, pack32(v, 0)), tw.data()), pack32(v, 0), 0))
                << v;
    }
}

TEST(Complex32, DocumentedButterflies) {
    // In these rows a half goes to the even neighbour: 3/2 gives 2, while 1/2 and (INT32_MAX +
    // INT32_MIN)/2 = -1/2 give 0. The last difference, 2^31 - 1/2, ends clamped at INT32_MAX.
    const struct {
        int32_t a, b;
        c64 out0, out1;
    } rows[] = {
        {3, 0, pack32(2, 0), pack32(2, 0)},
        {1, 0, 0, 0},
        {INT32_MAX, INT32_MIN, 0, pack32(INT32_MAX, 0)},
    };
    for (Bfly f : {ButterflyRadix2Scaled_32x16, ifftButterflyRadix2Scaled_32x16, ifftButterflyRadix2_c64}) {
        for (const auto &r : rows) {
            c64 p[2] = {pack32(r.a, 0), pack32(r.b, 0)};
            f(p);
            EXPECT_EQ(p[0], r.out0) << r.a;
            EXPECT_EQ(p[1], r.out1) << r.a;
        }
    }
    for (Bfly f : {ButterflyRadix4_32x16, ButterflyRadix4_c64}) {
        c64 p[4] = {pack32(5, INT32_MIN), 0, 0, 0};
        f(p);
        // With only the first word set, outputs 0 and 2 repeat it, while outputs 1 and 3 are j
        // times it: j(5 - 2^31 j) = 2^31 + 5j, whose real part clamps to INT32_MAX. This butterfly
        // is therefore not a plain four-point DFT.
        EXPECT_EQ(Vec(p, p + 4), (Vec{pack32(5, INT32_MIN), pack32(INT32_MAX, 5), pack32(5, INT32_MIN),
                                      pack32(INT32_MAX, 5)}));
    }
}

// --------------------------------------------------------- Q31 tables

int32_t q31_ref(long double v) {
    // nearbyint follows the current rounding mode, so this reference is valid only while the mode
    // is round to nearest.
    const long double x = std::nearbyint(v * 2147483648.0L);
    // The clamp is symmetric: +1 becomes INT32_MAX, and -1 becomes -INT32_MAX rather than
    // INT32_MIN.
    return static_cast<int32_t>(std::clamp(x, -2147483647.0L, 2147483647.0L));
}

TEST(Complex32, Q31TwiddleBuilder) {
    const int triples = 1 << 14;
    const std::vector<c64> t = q31_twiddles(triples);
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int b = 0; b < triples; ++b) {
        // The reversed index as a fraction in [0, 1) does not depend on how many bits are
        // reversed, so a short table is a prefix of a longer one. For b = 1, r = 1/2 and the
        // angles are -pi/2, -3pi/4 and -5pi/4.
        const long double r = ref::bit_reverse(b, 14) / 16384.0L;
        const long double angles[3] = {-pi * r, -pi / 2 - pi / 2 * r, -pi / 2 - 3 * pi / 2 * r};
        for (int e = 0; e < 3; ++e) {
            ASSERT_EQ(t[3 * b + e], pack32(q31_ref(std::cos(angles[e])), q31_ref(std::sin(angles[e]))))
                << b << " " << e;
            // Within one unit of AudWtwiddles, which truncates negative parts
            // (its six listed exceptions are one unit further off).
            if (b < 1024) {
                // Dividing by 65536 turns Q31 into Q15 units but keeps the fraction, hence a bound
                // of 1.5 rather than a whole number.
                EXPECT_LE(std::abs(re32(t[3 * b + e]) / 65536.0 - tamo::cx::re16(AudWtwiddles[3 * b + e])),
                          1.5);
                EXPECT_LE(std::abs(im32(t[3 * b + e]) / 65536.0 - tamo::cx::im16(AudWtwiddles[3 * b + e])),
                          1.5);
            }
        }
    }
    EXPECT_EQ(t[0], pack32(INT32_MAX, 0));
    EXPECT_EQ(t[1], pack32(0, -INT32_MAX));
    EXPECT_EQ(t[4], pack32(-1518500250, -1518500250));  // -j w for w = exp(-j pi/4)
}

TEST(Complex32, Q31SplitBuilder) {
    const long double pi = 3.141592653589793238462643383279502884L;
    for (int n = 4; n <= 1 << 16; n *= 2) {
        std::vector<c64> s(n / 4);
        ASSERT_EQ(tamo_fft_split_q31(s.data(), n), n / 4);
        // Entry k is stored at k - 1, with the sine in the real part and the cosine in the
        // imaginary part. k = 0 is left out and k = n/4 is the last, where the sine is 1 and the
        // cosine 0.
        for (int k = 1; k <= n / 4; ++k)
            ASSERT_EQ(s[k - 1], pack32(q31_ref(std::sin(2 * pi * k / n)), q31_ref(std::cos(2 * pi * k / n))))
                << n << " " << k;
        EXPECT_EQ(s.back(), pack32(INT32_MAX, 0));
    }
}

// The tables round to nearest whatever floating-point rounding mode the
// caller has set, and leave that mode in place.
TEST(Complex32, Q31BuildersIgnoreTheRoundingMode) {
#ifdef __EMSCRIPTEN__
    GTEST_SKIP() << "WebAssembly rounds to nearest only";
#endif
    // The reference tables have to be built before the loop changes the rounding mode.
    const std::vector<c64> twiddles = q31_twiddles(1024);
    std::vector<c64> split(1024);
    tamo_fft_split_q31(split.data(), 4096);
    for (int mode : {FE_UPWARD, FE_DOWNWARD, FE_TOWARDZERO}) {
        ASSERT_EQ(std::fesetround(mode), 0);
        const std::vector<c64> t = q31_twiddles(1024);
        std::vector<c64> s(1024);
        tamo_fft_split_q31(s.data(), 4096);
        // The mode is read before it is restored, and with EXPECT rather than ASSERT: a failure
        // must not leave the test early and hand a changed mode to later tests.
        EXPECT_EQ(std::fegetround(), mode);
        std::fesetround(FE_TONEAREST);
        EXPECT_EQ(t, twiddles) << mode;
        EXPECT_EQ(s, split) << mode;
    }
}

TEST(Complex32, Q31BuildersRejectBadArguments) {
    tamo::test::Guarded buf(64 * sizeof(c64));
    for (int32_t triples : {0, -1, INT32_MIN, (1 << 29) + 1})
        EXPECT_EQ(tamo_fft_twiddles_q31(buf.as<c64>(), triples), 0) << triples;
    // 12 and 100 are multiples of four but not powers of two, and 2 is a power of two that would
    // give no whole quarter.
    for (int32_t n : {0, 2, 3, 12, 100, -4, INT32_MIN, INT32_MAX})
        EXPECT_EQ(tamo_fft_split_q31(buf.as<c64>(), n), 0) << n;
    EXPECT_EQ(tamo_fft_twiddles_q31(nullptr, 4), 0);
    EXPECT_EQ(tamo_fft_split_q31(nullptr, 16), 0);
    // This has to come before the two valid calls below, which write to the buffer.
    EXPECT_TRUE(buf.untouched());
    // The triple count need not be a power of two: 21 triples make 63 words, the most that fit in
    // 64.
    EXPECT_EQ(tamo_fft_twiddles_q31(buf.as<c64>(), 21), 63);
    // 256 / 4 = 64 words fill the buffer exactly, so a single word too many would hit the guard.
    EXPECT_EQ(tamo_fft_split_q31(buf.as<c64>(), 256), 64);
    EXPECT_TRUE(buf.guards_intact());
}

}  // namespace
