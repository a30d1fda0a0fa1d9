// SPDX-License-Identifier: Apache-2.0
// The real-input splits and merge bit for bit against the reference model,
// on saturating inputs and arbitrary split words; and the 32-bit
// butterflies.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "fft/reference.hpp"
#include "fixedpoint/complex_ops.hpp"
#include "support/edges.hpp"
#include "tamo/fft.h"

namespace ref = tamo::test::ref;
using tamo::cx::pack32;

namespace {

using Vec = std::vector<c64>;

c64 pk(int32_t re, int32_t im) { return pack32(re, im); }

// The N/2-point kernel transform of N real samples.
std::vector<ref::Z> half_size_fft(const std::vector<int32_t> &x) {
    // An N/2-point transform reads three twiddles per four points, so 3(N/2)/4 = 3N/8 words: 12
    // for N = 32.
    return ref::transform(ref::pairs(x), ref::parts(AudWtwiddles, 3 * x.size() / 8),
                          ref::kSaturatingRoundEach, ref::Plan::B);
}

// Full-scale values concentrated on the edges, with extra extremes so that
// the saturating corners (-2^31 against -32768) are reached.
int32_t edgy(tamo::test::EdgeRandom &rng) {
    // Picks 0 and 1 force the two s32 extremes; the other picks fall through to EdgeRandom's own
    // mix.
    const auto pick = rng.range(0, 7);
    return pick == 0 ? INT32_MIN : pick == 1 ? INT32_MAX : rng.next<int32_t>();
}
// Only the negative extreme is forced here, since -32768 is the one Q15 word whose product with
// -2^31 reaches +2^31 and has to saturate.
int16_t edgy16(tamo::test::EdgeRandom &rng) { return rng.range(0, 7) == 0 ? INT16_MIN : rng.next<int16_t>(); }

std::vector<c32> random_words(tamo::test::EdgeRandom &rng, int n) {
    std::vector<c32> w(n);
    // C++ leaves the evaluation order of arguments open, so which draw becomes the real part may
    // differ between compilers. The tests do not depend on it: library and model read the same
    // words.
    for (c32 &v : w) v = c32_complex_s16_s16(edgy16(rng), edgy16(rng));
    return w;
}

TEST(Split, ForwardSplitsMatchModels) {
    tamo::test::EdgeRandom rng(11);
    for (int n = 32; n <= 4096; n *= 2) {
        for (int scale : {31, 20}) {  // saturating and in-range inputs
            std::vector<int32_t> x(n);
            // The shift by 31 - 20 = 11 leaves samples in [-2^20, 2^20), so rounding gets tested
            // on values that saturation would otherwise hide.
            for (int32_t &v : x)
                v = scale == 31 ? edgy(rng) : static_cast<int32_t>(rng.engine()()) >> (31 - scale);
            // Both entry points below are compared with splits of this one transform, so a
            // mismatch in just one of them points at its split rather than at the kernel.
            const auto z = half_size_fft(x);
            const std::vector<c32> w = random_words(rng, n / 4);
            const auto wz = ref::parts(w);
            // Real input has a conjugate-symmetric spectrum, so bins 0 to N/2 inclusive describe
            // it in full.
            Vec got(n / 2 + 1);
            // The front end halves after the product, rfft before it.
            ostilLib_rfft_32x16(x.data(), n, AudWtwiddles, w.data(), got.data());
            EXPECT_EQ(got, ref::words<c64>(
                               ref::split_forward(z, wz, 1, ref::kSaturatingRoundEach, ref::Halve::last)))
                << n;
            rfft(x.data(), n, AudWtwiddles, w.data(), got.data());
            EXPECT_EQ(got, ref::words<c64>(ref::split_forward(z, wz, 1, ref::kSaturatingRoundEach))) << n;
        }
    }
}

TEST(Split, InverseMergeMatchesModel) {
    tamo::test::EdgeRandom rng(12);
    for (int n = 32; n <= 4096; n *= 2) {
        Vec spectrum(n / 2 + 1);
        for (c64 &v : spectrum) v = pk(edgy(rng), edgy(rng));
        const std::vector<c32> w = random_words(rng, n / 4);
        // The merged spectrum is kept in a variable of its own because it is checked twice: as the
        // input of the model's transform and as what rifft leaves in its input buffer.
        const auto merged =
            ref::merge_inverse(ref::parts(spectrum), ref::parts(w), 1, ref::kAveragingInverseRoundEach);
        const Vec want = ref::words<c64>(ref::transform(merged, ref::parts(AudWtwiddles, 3 * n / 8),
                                                        ref::kAveragingInverseRoundEach, ref::Plan::B));

        std::vector<int32_t> got(n);
        // rifft overwrites the spectrum it is given, so it works on a copy and the original stays
        // available for the last check.
        Vec work = spectrum;
        rifft(work.data(), n, AudWtwiddles, w.data(), got.data());
        // Element i of the half-size result carries two consecutive real samples, 2i in its real
        // part and 2i + 1 in its imaginary part.
        for (int i = 0; i < n / 2; ++i) ASSERT_EQ(pk(got[2 * i], got[2 * i + 1]), want[i]) << n << " " << i;
        // The merge produces N/2 elements while the spectrum has N/2 + 1, so the last one is left
        // out here and must come back unchanged.
        EXPECT_EQ(Vec(work.begin(), work.end() - 1), ref::words<c64>(merged)) << n;
        EXPECT_EQ(work.back(), spectrum.back());
    }
}

TEST(Split, FrontEndEntryAndAnyAlignment) {
    std::mt19937 rng(13);
    std::vector<int32_t> buf(512 + 1);
    for (int32_t &v : buf) v = static_cast<int32_t>(rng()) >> 8;
    Vec a(257), b(257), c(257);
    ostilLib_realft(buf.data(), a.data());
    // ostilLib_realft takes neither size nor tables; this call spells out the 512 points and the
    // two library tables it has to be equivalent to.
    ostilLib_rfft_32x16(buf.data(), 512, AudWtwiddles, OstilLib_Wt2, b.data());
    EXPECT_EQ(a, b);
    // The same samples one s32 further on: 4- but not 8-byte aligned.
    std::vector<int32_t> shifted(513);
    // Leaving out the last word of the 513-word buffer puts the same 512 samples at indices 1 to
    // 512.
    std::copy(buf.begin(), buf.end() - 1, shifted.begin() + 1);
    ostilLib_realft(shifted.data() + 1, c.data());
    EXPECT_EQ(a, c);
}

// ------------------------------------------------------------ butterflies

TEST(Split, Butterflies) {
    // Halving rounds ties to even: the sums 7 and 1 give 3.5 -> 4 and 0.5 -> 0, the differences 3
    // and 1 give 1.5 -> 2 and 0.5 -> 0.
    c64 p2[2] = {pk(5, 1), pk(2, 0)};
    butterfly_radix2_scaled_32x16(p2);
    EXPECT_EQ(p2[0], pk(4, 0));
    EXPECT_EQ(p2[1], pk(2, 0));
    // Without halving the sum 2^31 saturates to INT32_MAX, while the difference fits and stays
    // exact.
    c64 q2[2] = {pk(INT32_MAX, 0), pk(1, 0)};
    butterfly_radix2_32x16(q2);
    EXPECT_EQ(q2[0], pk(INT32_MAX, 0));
    EXPECT_EQ(q2[1], pk(INT32_MAX - 1, 0));

    tamo::test::EdgeRandom rng(14);
    for (int i = 0; i < 20000; ++i) {
        const bool halve = i % 2;
        const ref::Arith &a = halve ? ref::kAveragingRoundSum : ref::kSaturatingRoundSum;
        Vec p(4);
        for (c64 &v : p) v = pk(edgy(rng), edgy(rng));
        std::vector<ref::Z> want = ref::parts(p);
        // The butterflies work in place, so radix 2 runs on a copy of the first two elements and p
        // is still intact for the radix-4 check.
        Vec r(p.begin(), p.begin() + 2);
        (halve ? butterfly_radix2_scaled_32x16 : butterfly_radix2_32x16)(r.data());
        a.radix2(want.data());
        ASSERT_EQ(r, ref::words<c64>({want[0], want[1]}));

        // The radix-2 model has overwritten the first two entries, so the expected values are
        // reloaded from p, and before the radix-4 call changes p.
        want = ref::parts(p);
        (halve ? butterfly_radix4_scaled_32x16 : butterfly_radix4_32x16)(p.data());
        a.qv3(want.data());
        ASSERT_EQ(p, ref::words<c64>(want));
    }
}

}  // namespace
