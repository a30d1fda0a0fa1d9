// SPDX-License-Identifier: Apache-2.0
// The real FFT wrappers and their split tables: every table entry from its
// formula, the wrappers bit for bit against the reference model, accuracy
// against a double-precision DFT, round trips, and the documented cases.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "fft/reference.hpp"
#include "support/dft.hpp"
#include "support/edges.hpp"
#include "tamo/fft.h"

namespace ref = tamo::test::ref;
using tamo::cx::pack16;
using tamo::cx::pack32;
using tamo::test::cplx;

namespace {

// Arguments are the packed input, N counted in real samples (twice the number of input words),
// twiddles, split table, split stride and output. W packs one complex pair and T one table word.
template <class W, class T>
using Forward = void (*)(const W *, int32_t, const T *, const T *, int32_t, W *);
// The spectrum is not const: the wrapper merges it in place before transforming, so a caller that
// still needs it must keep a copy.
template <class W, class T>
using Inverse = void (*)(W *, int32_t, const T *, const T *, int32_t, W *);

// (min(32767, round(32768 sin(2 pi k/N))), the same with cos), k = 1..N/4.
std::vector<c32> q15_split(int n) {
    std::vector<c32> w;
    // Only the upper end needs a clamp. In the first quadrant neither part is negative, while cos
    // near 1 rounds to 32768, one more than int16_t holds.
    const auto q = [](double v) { return static_cast<int16_t>(std::min(32767.0, std::round(32768 * v))); };
    // Entry i holds k = i + 1. There is no entry for k = 0, since bins 0 and N/2 come from a plain
    // sum and difference, so readers index with k * stride - 1.
    for (int k = 1; k <= n / 4; ++k)
        w.push_back(pack16(q(std::sin(2 * M_PI * k / n)), q(std::cos(2 * M_PI * k / n))));
    return w;
}

std::vector<c64> q31_split(int n) {
    std::vector<c64> w(n / 4);
    tamo_fft_split_q31(w.data(), n);
    return w;
}

// Built on the first call and kept for the whole run, so callers may hold data() pointers. There
// is room for 1024 triples; the model uses one triple per block, at most 512 for the 2048-point
// transform behind N = 4096.
const std::vector<c64> &q31_twiddles() {
    static const std::vector<c64> t = [] {
        std::vector<c64> v(3 * 1024);
        tamo_fft_twiddles_q31(v.data(), 1024);
        return v;
    }();
    return t;
}

// No scaling is applied, so the tolerances below are in units of the last place of a 16- or 32-bit
// part.
template <class W>
std::vector<cplx> to_cplx(const std::vector<W> &v) {
    std::vector<cplx> out;
    for (const ref::Z &z : ref::parts(v))
        out.emplace_back(static_cast<double>(z.re), static_cast<double>(z.im));
    return out;
}

// N real samples packed as N/2 elements, and back.
template <class W>
std::vector<W> pack_real(const std::vector<int64_t> &x) {
    // Samples 1, 2, 3, 4 become (1, 2), (3, 4). An odd last sample would be dropped, and values
    // must fit the part width because the packing casts without clamping.
    return ref::words<W>(ref::pairs(x));
}
template <class W>
std::vector<int64_t> unpack_real(const std::vector<W> &v) {
    std::vector<int64_t> x;
    for (const ref::Z &z : ref::parts(v))
        x.push_back(static_cast<int64_t>(z.re)), x.push_back(static_cast<int64_t>(z.im));
    return x;
}

template <class W, class T>
std::vector<W> forward(Forward<W, T> f, const std::vector<W> &in, const T *tw, const T *split,
                       int32_t stride = 1) {
    // The N/2 input words give N/2 + 1 bins. The fill pattern makes a bin the wrapper failed to
    // write show up in the comparison; for a 32-bit W the cast keeps its low half.
    std::vector<W> out(in.size() + 1, static_cast<W>(0x5A5A5A5A5A5A5A5A));
    f(in.data(), static_cast<int32_t>(2 * in.size()), tw, split, stride, out.data());
    return out;
}

// Runs an inverse wrapper on a copy of the spectrum, which it returns
// holding what the wrapper left in it.
template <class W, class T>
std::vector<W> inverse(Inverse<W, T> f, std::vector<W> &spectrum, const T *tw, const T *split,
                       int32_t stride = 1) {
    // The spectrum has one bin more than the packed output, so N is derived from out.size(), not
    // from the spectrum size.
    std::vector<W> out(spectrum.size() - 1, static_cast<W>(0x5A5A5A5A5A5A5A5A));
    f(spectrum.data(), static_cast<int32_t>(2 * out.size()), tw, split, stride, out.data());
    return out;
}

std::vector<int64_t> random_real(tamo::test::EdgeRandom &rng, int n, int64_t amplitude) {
    std::vector<int64_t> x(n);
    for (int64_t &v : x) v = rng.range(-amplitude, amplitude);
    return x;
}

template <class W>
std::vector<W> edge_vector(tamo::test::EdgeRandom &rng, std::size_t n) {
    std::vector<ref::Z> z(n);
    for (ref::Z &v : z) {
        // The word size selects the part width, 16 or 32 bits. Braced initialisers are evaluated
        // left to right, so the real part is drawn first and a seed reproduces the same data.
        if (sizeof(W) == 4)
            v = {rng.next<int16_t>(), rng.next<int16_t>()};
        else
            v = {rng.next<int32_t>(), rng.next<int32_t>()};
    }
    return ref::words<W>(z);
}

// ------------------------------------------------------------- tables

TEST(RealWrappers, SplitTables) {
    const struct {
        const c32 *table;
        int n;
    } tables[] = {
        {AudWt2_1024, 1024}, {AudWt2_512, 512}, {AudWt2_256, 256}, {AudWt2_64, 64}, {AudWt2_32, 32}};
    for (const auto &t : tables) {
        EXPECT_EQ(std::vector<c32>(t.table, t.table + t.n / 4), q15_split(t.n)) << t.n;
        // Angle k/N equals k(1024/N)/1024, so a smaller table is a decimation of the largest one.
        // For N = 256, entry 0 (k = 1) must equal entry 3 (k = 4) of the 1024 table. This is what
        // lets a stride replace the smaller tables.
        for (int i = 0; i < t.n / 4; ++i)
            ASSERT_EQ(t.table[i], AudWt2_1024[(i + 1) * (1024 / t.n) - 1]) << t.n << " " << i;
    }
    EXPECT_EQ(
        std::vector<c32>(AudWt2_1024, AudWt2_1024 + 4),
        (std::vector<c32>{pack16(201, 32767), pack16(402, 32766), pack16(603, 32762), pack16(804, 32758)}));
    // The end of the table, k = 254 to 256. The last entry is sin = 1 clamped to 32767 with cos =
    // 0.
    EXPECT_EQ(std::vector<c32>(AudWt2_1024 + 253, AudWt2_1024 + 256),
              (std::vector<c32>{pack16(32766, 402), pack16(32767, 201), pack16(32767, 0)}));
    // The whole N = 32 table. Entry k mirrors entry 8 - k with its parts swapped, and k = 4 is 45
    // degrees, where both parts are 23170.
    EXPECT_EQ(std::vector<c32>(AudWt2_32, AudWt2_32 + 8),
              (std::vector<c32>{pack16(6393, 32138), pack16(12540, 30274), pack16(18205, 27246),
                                pack16(23170, 23170), pack16(27246, 18205), pack16(30274, 12540),
                                pack16(32138, 6393), pack16(32767, 0)}));
}

// ---------------------------------------------------------- the model

template <class W, class T>
struct Pair {
    const char *name;
    Forward<W, T> fwd;
    // The forward and inverse arithmetic are separate because the two directions may scale
    // differently: the 16-bit pair averages forward and saturates on the way back.
    ref::Arith fft;
    Inverse<W, T> inv;
    ref::Arith ifft;
};

const Pair<c32, c32> k16{"Qirvo_rfft", Qirvo_rfft, ref::kAveraging16, Qirvo_rifft, ref::kSaturatingInverse16};
const Pair<c64, c32> k32x16{"Qirvo_rfft_32x16_scaled", Qirvo_rfft_32x16_scaled, ref::kAveragingRoundSum,
                            Qirvo_rifft_32x16_scaled, ref::kAveragingInverseRoundSum};
// Shares its inverse with k32x16, as both forward wrappers are paired with the same scaled
// inverse; the different seed gives that inverse other data.
const Pair<c64, c32> k32x16u{"Qirvo_rfft_32x16", Qirvo_rfft_32x16, ref::kSaturatingRoundSum,
                             Qirvo_rifft_32x16_scaled, ref::kAveragingInverseRoundSum};
const Pair<c64, c64> k32x32{"Qirvo_rfft_32x32", Qirvo_rfft_32x32, ref::kSaturating32x32,
                            Qirvo_rifft_32x32_scaled, ref::kAveragingInverse32x32};

// Edge-heavy data, arbitrary split words read with stride 1 and 3, and
// arbitrary twiddles; the inverse also leaves the merged spectrum in its
// input and bin N/2 untouched.
template <class W, class T>
void check_against_model(const Pair<W, T> &p, std::uint64_t seed) {
    tamo::test::EdgeRandom rng(seed);
    // The inner transform has 4 to 4096 points, so log2 is both even and odd and the model runs
    // with and without its closing radix-2 stage.
    for (int n = 8; n <= 8192; n *= 2) {
        const int m = n / 2;
        const std::vector<W> x = edge_vector<W>(rng, m);
        // The sizes are exact for the model. The first stage has m/4 blocks of three twiddles, and
        // at stride 3 the last split read, k = n/4, is index 3n/4 - 1.
        const std::vector<T> tw = edge_vector<T>(rng, 3 * m / 4), split = edge_vector<T>(rng, 3 * n / 4);
        const auto twz = ref::parts(tw), splitz = ref::parts(split);
        for (int stride : {1, 3}) {
            // The forward direction transforms first and splits afterwards; the inverse below
            // merges first and then transforms.
            const auto want = ref::split_forward(ref::transform(ref::parts(x), twz, p.fft, ref::Plan::B),
                                                 splitz, stride, p.fft);
            ASSERT_EQ(forward(p.fwd, x, tw.data(), split.data(), stride), ref::words<W>(want))
                << p.name << " " << n;

            const std::vector<W> spectrum = edge_vector<W>(rng, m + 1);
            // The merge halves its pairs whatever p.ifft says, because merge_inverse forces
            // averaging on. The saturating 16-bit inverse therefore saturates only in the
            // transform that follows.
            const auto merged = ref::merge_inverse(ref::parts(spectrum), splitz, stride, p.ifft);
            std::vector<W> work = spectrum;
            const auto got = inverse(p.inv, work, tw.data(), split.data(), stride);
            ASSERT_EQ(got, ref::words<W>(ref::transform(merged, twz, p.ifft, ref::Plan::B)))
                << p.name << " " << n;
            ASSERT_EQ(std::vector<W>(work.begin(), work.end() - 1), ref::words<W>(merged))
                << p.name << " " << n;
            ASSERT_EQ(work.back(), spectrum.back());
        }
    }
}

// ASSERT leaves only check_against_model, so a failing pair does not keep the later ones from
// running.
TEST(RealWrappers, MatchModel) {
    check_against_model(k16, 41);
    check_against_model(k32x16, 42);
    check_against_model(k32x16u, 43);
    check_against_model(k32x32, 44);
}

// ----------------------------------------------------------- accuracy

// The split table for N: an AudWt2_ table read with a stride, or one built
// by the same rule above 1024.
struct Q15Split {
    // Must stay declared before table, which may point into it: members are initialised in
    // declaration order. Do not copy an object with n above 1024, as the copy's table would still
    // point at the source's buffer.
    std::vector<c32> own;
    const c32 *table;
    // For n = 8 the stride is 128, so k = 1 reads entry 127 (angle 1/8) and k = 2 reads entry 255,
    // the last one.
    int32_t stride;
    explicit Q15Split(int n)
        : own(n > 1024 ? q15_split(n) : std::vector<c32>{}),
          table(n > 1024 ? own.data() : AudWt2_1024),
          stride(n > 1024 ? 1 : 1024 / n) {}
};

TEST(RealWrappers, Accuracy) {
    tamo::test::EdgeRandom rng(45);
    for (int n = 8; n <= 8192; n *= 2) {
        const Q15Split w15(n);
        const std::vector<c64> w31 = q31_split(n);
        // Full scale for the averaging wrappers, 2 X / N.
        const std::vector<int64_t> x16 = random_real(rng, n, 30000), x32 = random_real(rng, n, 1 << 30);
        // Averaging halves once per radix-2 level, a factor 1/(N/2) over the inner transform, and
        // the split adds no gain. The exact DFT is therefore multiplied by 2/N before comparing.
        const auto scaled = [&](const std::vector<int64_t> &x) {
            auto X = tamo::test::real_dft(std::vector<double>(x.begin(), x.end()));
            for (cplx &v : X) v *= 2.0 / n;
            return X;
        };
        EXPECT_LE(tamo::test::max_abs_diff(
                      to_cplx(forward(Qirvo_rfft, pack_real<c32>(x16), AudWtwiddles, w15.table, w15.stride)),
                      scaled(x16)),
                  3.0)
            << n;
        EXPECT_LE(tamo::test::max_abs_diff(to_cplx(forward(Qirvo_rfft_32x16_scaled, pack_real<c64>(x32),
                                                           AudWtwiddles, w15.table, w15.stride)),
                                           scaled(x32)),
                  1e-4 * (1 << 30))
            << n;
        // log2 N bits of headroom for the unscaled ones, X.
        const std::vector<int64_t> small = random_real(rng, n, (int64_t{1} << 30) / n);
        const auto X = tamo::test::real_dft(std::vector<double>(small.begin(), small.end()));
        // The bound is relative to the largest bin, as the Q15 table words contribute an error
        // proportional to the signal.
        EXPECT_LE(tamo::test::max_abs_diff(to_cplx(forward(Qirvo_rfft_32x16, pack_real<c64>(small),
                                                           AudWtwiddles, w15.table, w15.stride)),
                                           X),
                  2e-4 * tamo::test::max_abs(X))
            << n;
        if (n <= 4096) {
            // With Q31 tables the bound is absolute and grows with the size: 4.8 units at n = 8,
            // 413.6 at n = 4096.
            EXPECT_LE(tamo::test::max_abs_diff(to_cplx(forward(Qirvo_rfft_32x32, pack_real<c64>(small),
                                                               q31_twiddles().data(), w31.data())),
                                               X),
                      0.1 * n + 4)
                << n;
        }
    }
}

// Largest |back - want| over the samples.
int64_t worst(const std::vector<int64_t> &back, const std::vector<int64_t> &want) {
    // back must hold at least as many samples as want; sizes are not compared here.
    int64_t m = 0;
    for (std::size_t i = 0; i < want.size(); ++i) m = std::max(m, std::abs(back[i] - want[i]));
    return m;
}

TEST(RealWrappers, RoundTrips) {
    tamo::test::EdgeRandom rng(46);
    for (int n = 8; n <= 8192; n *= 2) {
        const Q15Split w15(n);
        const std::vector<c64> w31 = q31_split(n);
        // The 16-bit pair: the forward transform rounds at every level and
        // the inverse multiplies by N/2, so the error grows with N.
        const std::vector<int64_t> x16 = random_real(rng, n, 16000);
        // Kept in a named variable because inverse() takes the spectrum by non-const reference and
        // overwrites it.
        auto s16 = forward(Qirvo_rfft, pack_real<c32>(x16), AudWtwiddles, w15.table, w15.stride);
        EXPECT_LE(worst(unpack_real(inverse(Qirvo_rifft, s16, AudWtwiddles, w15.table, w15.stride)), x16),
                  2 + 3 * std::sqrt(n))
            << n;

        const std::vector<int64_t> x = random_real(rng, n, (int64_t{1} << 30) / n);
        auto s = forward(Qirvo_rfft_32x16, pack_real<c64>(x), AudWtwiddles, w15.table, w15.stride);
        // The unscaled forward gives X and the averaging inverse divides by N/2, which returns x
        // itself. The first term follows the sample amplitude 2^30/n; the constant 64 covers
        // rounding once that term is small, about 26 at n = 8192.
        EXPECT_LE(
            worst(unpack_real(inverse(Qirvo_rifft_32x16_scaled, s, AudWtwiddles, w15.table, w15.stride)), x),
            2e-4 * (1 << 30) / n + 64)
            << n;
        if (n <= 4096) {
            auto s32 = forward(Qirvo_rfft_32x32, pack_real<c64>(x), q31_twiddles().data(), w31.data());
            EXPECT_LE(
                worst(unpack_real(inverse(Qirvo_rifft_32x32_scaled, s32, q31_twiddles().data(), w31.data())),
                      x),
                4)
                << n;
        }
        // The scaled forward and the scaled inverse: 2 x / N, within the
        // 32767/32768 of the unit twiddles at every level (about 1e-4).
        const std::vector<int64_t> big = random_real(rng, n, 1 << 30);
        auto sb = forward(Qirvo_rfft_32x16_scaled, pack_real<c64>(big), AudWtwiddles, w15.table, w15.stride);
        std::vector<int64_t> want(n);
        // Both directions average but only one factor N/2 is cancelled by the transforms. At n =
        // 8192 a sample of 2^30 comes back as 262144.
        for (int i = 0; i < n; ++i) want[i] = static_cast<int64_t>(std::llround(2.0 * big[i] / n));
        EXPECT_LE(
            worst(unpack_real(inverse(Qirvo_rifft_32x16_scaled, sb, AudWtwiddles, w15.table, w15.stride)),
                  want),
            3e-4 * 2 * (1 << 30) / n + 16)
            << n;
    }
}

TEST(RealWrappers, InverseIgnoresImaginaryRealBins) {
    tamo::test::EdgeRandom rng(47);
    const int n = 64;
    std::vector<c32> a = edge_vector<c32>(rng, n / 2 + 1);
    std::vector<c32> b = a;
    b[0] = pack16(tamo::cx::re16(b[0]), 12345);
    b[n / 2] = pack16(tamo::cx::re16(b[n / 2]), -32768);
    // Saved before the call, since b is overwritten by it. The later check shows that bin N/2
    // keeps even its ignored imaginary part.
    const c32 nyquist = b[n / 2];
    EXPECT_EQ(inverse(Qirvo_rifft, a, AudWtwiddles, AudWt2_64, 1),
              inverse(Qirvo_rifft, b, AudWtwiddles, AudWt2_64, 1));
    EXPECT_EQ(b[n / 2], nyquist);
    std::vector<c64> c = edge_vector<c64>(rng, n / 2 + 1);
    std::vector<c64> d = c;
    // INT32_MIN is the value whose negation saturates, so any use of this part in the merge would
    // be likely to show.
    d[0] = pack32(tamo::cx::re32(d[0]), INT32_MIN);
    d[n / 2] = pack32(tamo::cx::re32(d[n / 2]), 7);
    EXPECT_EQ(inverse(Qirvo_rifft_32x16_scaled, c, AudWtwiddles, AudWt2_64, 1),
              inverse(Qirvo_rifft_32x16_scaled, d, AudWtwiddles, AudWt2_64, 1));
}

TEST(RealWrappers, StrideReadsTheLargerTable) {
    tamo::test::EdgeRandom rng(48);
    const int n = 256;
    const std::vector<c32> x16 = edge_vector<c32>(rng, n / 2);
    const std::vector<c64> x64 = pack_real<c64>(random_real(rng, n, 1 << 20));
    // At stride 4 bin k reads entry 4k - 1 of the 1024 table, up to entry 255 at k = 64, the same
    // angles as the 256 table at stride 1.
    EXPECT_EQ(forward(Qirvo_rfft, x16, AudWtwiddles, AudWt2_1024, 4),
              forward(Qirvo_rfft, x16, AudWtwiddles, AudWt2_256, 1));
    for (Forward<c64, c32> f : {Qirvo_rfft_32x16_scaled, Qirvo_rfft_32x16})
        EXPECT_EQ(forward(f, x64, AudWtwiddles, AudWt2_1024, 4),
                  forward(f, x64, AudWtwiddles, AudWt2_256, 1));
    // Two copies are needed: the first inverse call leaves merged data in its spectrum, so reusing
    // s1 would feed the second call a different input.
    std::vector<c32> s1 = edge_vector<c32>(rng, n / 2 + 1), s2 = s1;
    EXPECT_EQ(inverse(Qirvo_rifft, s1, AudWtwiddles, AudWt2_1024, 4),
              inverse(Qirvo_rifft, s2, AudWtwiddles, AudWt2_256, 1));
    std::vector<c64> t1 = edge_vector<c64>(rng, n / 2 + 1), t2 = t1;
    EXPECT_EQ(inverse(Qirvo_rifft_32x16_scaled, t1, AudWtwiddles, AudWt2_1024, 4),
              inverse(Qirvo_rifft_32x16_scaled, t2, AudWtwiddles, AudWt2_256, 1));
}

// ---------------------------------------------------- documented cases

template <class W>
::testing::AssertionResult bins(const std::vector<W> &y, const std::vector<std::pair<int, ref::Z>> &want) {
    // Bins not listed in want must be exactly zero. A listed index beyond the end of y is not
    // detected.
    for (std::size_t k = 0; k < y.size(); ++k) {
        ref::Z z{};
        for (const auto &[bin, v] : want)
            if (bin == static_cast<int>(k)) z = v;
        if (ref::parts(std::vector<W>{y[k]})[0] != z) return ::testing::AssertionFailure() << "bin " << k;
    }
    return ::testing::AssertionSuccess();
}

TEST(RealWrappers, DocumentedCases) {
    const auto rfft16 = [](const std::vector<int64_t> &x) {
        return forward(Qirvo_rfft, pack_real<c32>(x), AudWtwiddles, AudWt2_1024,
                       static_cast<int32_t>(1024 / x.size()));
    };
    std::vector<int64_t> impulse(8, 0);
    impulse[0] = 16384;
    // The DFT of the impulse is 16384 in each bin, and 2/N = 1/4 makes it 4096.
    EXPECT_TRUE(bins(rfft16(impulse),
                     {{0, {4096, 0}}, {1, {4096, 0}}, {2, {4096, 0}}, {3, {4096, 0}}, {4, {4096, 0}}}));
    EXPECT_TRUE(bins(rfft16(std::vector<int64_t>(16, 4096)), {{0, {8192, 0}}}));
    std::vector<int64_t> alternating(16);
    for (int i = 0; i < 16; ++i) alternating[i] = i % 2 ? -4096 : 4096;
    // The samples pack as (4096, -4096), so the inner DC bin has opposite parts: their sum clears
    // bin 0 and their difference puts 8192 in bin 8.
    EXPECT_TRUE(bins(rfft16(alternating), {{8, {8192, 0}}}));

    const auto rfft32 = [](const std::vector<int64_t> &x) {
        return forward(Qirvo_rfft_32x16, pack_real<c64>(x), AudWtwiddles, AudWt2_1024,
                       static_cast<int32_t>(1024 / x.size()));
    };
    // Unscaled, so the DC bin is the plain sum 16 * 2^24 = 268435456.
    EXPECT_TRUE(bins(rfft32(std::vector<int64_t>(16, 1 << 24)), {{0, {268435456, 0}}}));
    // Sign convention: x[1] alone gives exp(-j 2 pi k/16) times 2^24.
    std::vector<int64_t> x1(16, 0);
    x1[1] = 1 << 24;
    const auto y = ref::parts(rfft32(x1));
    EXPECT_EQ(y[0], (ref::Z{16777216, 0}));
    // The split word 30274 gives 30274 * 512 = 15500288; one more factor 32767/32768 leaves
    // 15499815, where the ideal cosine would give about 15500126.
    EXPECT_EQ(y[1], (ref::Z{15499815, -6420284}));
    EXPECT_EQ(y[2], (ref::Z{11862678, -11862678}));
    // At k = N/4 the split word is (32767, 0), so the magnitude is 2^24 * 32767/32768 = 16776704.
    // Bins 0 and 8 use no split word and stay exact.
    EXPECT_EQ(y[4], (ref::Z{0, -16776704}));
    EXPECT_EQ(y[8], (ref::Z{-16777216, 0}));
}

}  // namespace
