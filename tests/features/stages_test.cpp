// SPDX-License-Identifier: Apache-2.0
// The frame stages, each against exact integer arithmetic written from its
// definition, on edge-heavy random data and on the listed cases.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/wide.hpp"
#include "tamo/features.h"
#include "tamo/fixedpoint.h"

namespace {

using tamo::test::i128;
using tamo::test::sat16_ref;
using tamo::test::sat32_ref;

// The generator is one shared object with a fixed seed, so a full run repeats the same data. Each
// draw moves it on for the tests that follow, so running one test alone, or adding a draw to an
// earlier one, changes the values later tests see.
std::mt19937 &rng() {
    static std::mt19937 gen(20261223);
    return gen;
}

// Mostly ordinary values, with the extremes and small values mixed in.
int32_t edgy32() {
    std::uniform_int_distribution<int> pick(0, 9);
    // One draw in ten gives each extreme and one in ten a value within 300 of zero. The other
    // seven take all 32 bits, so both signs and any magnitude occur.
    switch (pick(rng())) {
        case 0:
            return INT32_MAX;
        case 1:
            return INT32_MIN;
        case 2:
            return std::uniform_int_distribution<int32_t>(-300, 300)(rng());
        default:
            return static_cast<int32_t>(rng()());
    }
}

// The real part takes the low 32 bits and the imaginary part the high 32. Both go through uint32_t
// first, because a negative real part would otherwise sign-extend over the imaginary half: (-1, 2)
// packs to 0x00000002FFFFFFFF.
c64 pack(int32_t re, int32_t im) {
    return static_cast<c64>((static_cast<uint64_t>(static_cast<uint32_t>(im)) << 32) |
                            static_cast<uint32_t>(re));
}

TEST(FeatureStages, PowerSpectrum) {
    for (int trial = 0; trial < 50; ++trial) {
        std::vector<c64> spectrum(257);
        std::vector<int32_t> re(257), im(257);
        for (int k = 0; k < 257; ++k) {
            re[k] = edgy32();
            im[k] = edgy32();
            spectrum[k] = pack(re[k], im[k]);
        }
        // One entry more than the stage fills, preset to a marker so that a write to entry 256
        // shows.
        std::vector<int32_t> power(257, 0x1234);
        ostilLib_get_power_spectrum(spectrum.data(), power.data());
        for (int k = 0; k < 256; ++k) {
            // The parts are shifted before they are squared, so each lies in -2^23 to 2^23 - 1.
            // With both at INT32_MIN the sum is 2^47, which saturates; (25600, 0) gives 100 * 100
            // = 10000.
            const i128 a = re[k] >> 8, b = im[k] >> 8;
            ASSERT_EQ(power[k], sat32_ref(a * a + b * b)) << "k = " << k;
        }
        EXPECT_EQ(power[256], 0x1234) << "bin 256 is not used";
    }
}

// Clipping happens per term and again per addition, so the order of the terms matters. Terms
// 32767, 32767 and -32768 leave -1, where one clip at the end would leave 32766.
int16_t dct_ref(int n, const int32_t *bands) {
    i128 acc = 0;
    for (int i = 0; i < 22; ++i) {
        const i128 product = i128{aDctTableL16Q15[n * 22 + i]} * bands[i];
        acc = sat16_ref(acc + sat16_ref(sat32_ref(product >> 18)));
    }
    return static_cast<int16_t>(acc);
}

TEST(FeatureStages, DctSaturatesEveryAddition) {
    for (int trial = 0; trial < 200; ++trial) {
        int32_t bands[22];
        // Three magnitudes, so that the trials cover both sums that clip and sums that stay in
        // range. Every seventh trial ignores the range and takes edge values of either sign.
        const int range = trial % 3 == 0 ? 1 << 30 : trial % 3 == 1 ? 1 << 20 : 30000;
        for (int32_t &b : bands)
            b = trial % 7 == 0 ? edgy32() : std::uniform_int_distribution<int32_t>(0, range)(rng());
        int16_t c[12];
        ostilLib_DCT(bands, c);
        for (int n = 0; n < 12; ++n) ASSERT_EQ(c[n], dct_ref(n, bands)) << "trial " << trial << " n " << n;
    }
    // Row 1 is positive over its first eleven entries: large log values
    // saturate each term and then the running sum, which stays at 32767.
    int32_t big[22];
    for (int32_t &b : big) b = INT32_MAX;
    int16_t c[12];
    ostilLib_DCT(big, c);
    EXPECT_EQ(c[0], dct_ref(0, big));
    int32_t first_half[22] = {};
    // The other eleven bands stay zero, so no later term can pull the sum back from 32767.
    for (int i = 0; i < 11; ++i) first_half[i] = INT32_MAX;
    ostilLib_DCT(first_half, c);
    EXPECT_EQ(c[0], 32767);
}

TEST(FeatureStages, LifterAndC0) {
    for (int trial = 0; trial < 200; ++trial) {
        int16_t c[12], expected[12];
        for (int n = 0; n < 12; ++n) {
            c[n] = static_cast<int16_t>(trial == 0   ? -32768
                                        : trial == 1 ? 32767
                                                     : static_cast<int16_t>(rng()()));
            // Computed before the call because the stage overwrites c. The shift rounds down, not
            // toward zero: a product of -1 gives -1.
            expected[n] = sat16_ref((i128{c[n]} * aCepsWindowL16Q11[n]) >> 11);
        }
        ostilLib_weight_cepstrum(c);
        for (int n = 0; n < 12; ++n) ASSERT_EQ(c[n], expected[n]);

        int32_t bands[22];
        int64_t sum = 0;
        for (int32_t &b : bands) {
            // Within 30000 each term is at most 938 in size and 22 of them at most 20636, so the
            // first hundred trials cannot wrap. The edge values afterwards can.
            b = trial < 100 ? std::uniform_int_distribution<int32_t>(-30000, 30000)(rng()) : edgy32();
            sum += sat16_ref(b >> 5);
        }
        // Each term saturates but their sum wraps to 16 bits, unlike the running sum of the DCT. A
        // sum of 40000 becomes -25536, and -25536 * 9880 >> 13 is -30798.
        const auto wrapped = static_cast<int16_t>(static_cast<uint16_t>(sum & 0xFFFF));
        EXPECT_EQ(ostilLib_get_c0(bands), sat16_ref((i128{wrapped} * 9880) >> 13));
    }
}

// Works in wide integers and saturates wherever the stage must: at each addition of the sum, after
// mean removal, after pre-emphasis and after the window. The mean comes from the library's own
// divide_int32, so this model does not check that division. n must be at least 1, and entries from
// n on are left alone.
void preprocess_ref(std::vector<int32_t> &x, int n, const int16_t *w) {
    i128 sum = 0;
    for (int i = 0; i < n; ++i) sum = sat32_ref(sum + x[i]);
    const int32_t mean = divide_int32(static_cast<int32_t>(sum), n);
    std::vector<i128> y(x.begin(), x.end());
    for (int i = 0; i < n; ++i) y[i] = sat32_ref(y[i] - mean);
    // Pre-emphasis needs the unmodified previous sample, so it reads y and writes z. Done in place
    // going forward, it would subtract a share of an already emphasised value.
    std::vector<i128> z = y;
    for (int i = 1; i < n; ++i) z[i] = sat32_ref(y[i] - sat32_ref((y[i - 1] * 7946) >> 13));
    // The first sample has no predecessor and is treated as if it followed an equal one: 8192 -
    // 7946 = 246.
    z[0] = sat32_ref((y[0] * 246) >> 13);
    for (int i = 0; i < n; ++i) x[i] = sat32_ref((z[i] * w[i]) >> 13);
}

TEST(FeatureStages, PreprocessAgainstWideModel) {
    for (int trial = 0; trial < 300; ++trial) {
        // The first twenty trials walk through lengths 1 to 20, so the short frames are certain to
        // be covered.
        const int n = trial < 20 ? trial + 1 : std::uniform_int_distribution<int>(1, 512)(rng());
        std::vector<int16_t> w(n);
        // Every fourth trial uses any 16-bit coefficient, negative ones included; the others stay
        // between 0 and 8192, which is 1.0.
        for (auto &v : w) v = static_cast<int16_t>(trial % 4 == 0 ? rng()() : rng()() % 8193);
        std::vector<int32_t> x(512, 0);
        for (int i = 0; i < n; ++i)
            x[i] = trial % 3 == 0 ? edgy32() : std::uniform_int_distribution<int32_t>(-262144, 262136)(rng());
        std::vector<int32_t> expected = x;
        preprocess_ref(expected, n, w.data());
        ostilLib_preprocess(x.data(), n, w.data());
        // All 512 entries are compared, so a change past n fails too.
        ASSERT_EQ(x, expected) << "trial " << trial << " n " << n;
    }
}

TEST(FeatureStages, PreprocessExamples) {
    // Mean 0, so (1000, 1000, 0) leave mean removal unchanged; window 1.0.
    const int16_t unit[4] = {8192, 8192, 8192, 8192};
    // 1000 * 246 >> 13 is 30. 1000 * 7946 >> 13 is 969, which gives 1000 - 969 = 31 and 0 - 969 =
    // -969. The last sample follows a zero and stays -2000.
    int32_t x[4] = {1000, 1000, 0, -2000};
    ostilLib_preprocess(x, 4, unit);
    EXPECT_EQ(x[0], 30);
    EXPECT_EQ(x[1], 31);
    EXPECT_EQ(x[2], -969);
    EXPECT_EQ(x[3], -2000);
    // A constant frame is removed entirely; samples past n stay as they are.
    std::vector<int32_t> frame(512, 0);
    for (int i = 0; i < 480; ++i) frame[i] = -8 * 12345;
    frame[500] = 77;
    ostilLib_preprocess(frame.data(), 480, aHammingTableL16Q13);
    for (int i = 0; i < 480; ++i) ASSERT_EQ(frame[i], 0);
    EXPECT_EQ(frame[500], 77);
    // No samples, nothing to do.
    int32_t one = 5;
    ostilLib_preprocess(&one, 0, unit);
    ostilLib_preprocess(&one, -3, unit);
    EXPECT_EQ(one, 5);
}

// Band j collects, in bin order, share w of the bins indexed j and share
// 1 - w of the bins indexed j - 1, saturating after each addition.
TEST(FeatureStages, FilterBankAgainstTriangles) {
    for (int trial = 0; trial < 60; ++trial) {
        std::vector<int32_t> power(256);
        for (auto &p : power) {
            // Moderate powers, powers over the whole positive range, and a sparse mix of zeros and
            // maxima that drives the sums toward saturation.
            const int pick = trial % 3;
            p = pick == 0   ? std::uniform_int_distribution<int32_t>(0, 100000)(rng())
                : pick == 1 ? std::uniform_int_distribution<int32_t>(0, INT32_MAX)(rng())
                            : (rng()() % 4 == 0 ? INT32_MAX : 0);
        }
        int32_t bands[22];
        ostilLib_get_filter_bank(power.data(), bands);
        for (int j = 0; j < 22; ++j) {
            i128 band = 0;
            for (int k = 1; k < 256; ++k) {
                const i128 m = std::min<int32_t>(sqrt_compute(power[k], 41, 36), 32767);
                // The share has 12 fractional bits, and the other filter gets (m << 12) minus it.
                // The two therefore add up to the whole magnitude, whatever the shift dropped.
                const i128 share = (aMelWeightL16Q15[k] * m) >> 3;
                if (aMelIndex[k] == j) band = sat32_ref(band + share);
                if (aMelIndex[k] == j - 1) band = sat32_ref(band + (m << 12) - share);
            }
            ASSERT_EQ(bands[j], band) << "trial " << trial << " band " << j;
        }
    }
    // Bins below the first centre feed only filter 0, bins above the last
    // only filter 21.
    for (const int k : {1, 2, 228, 255}) {
        std::vector<int32_t> power(256, 0);
        power[k] = 10000 * 10000;
        int32_t bands[22];
        ostilLib_get_filter_bank(power.data(), bands);
        const int32_t m = sqrt_compute(power[k], 41, 36);
        EXPECT_NEAR(m, 10000, 25);
        const int32_t share = (aMelWeightL16Q15[k] * m) >> 3;
        for (int j = 0; j < 22; ++j) {
            // Bins 1 and 2 give filter 0 the remainder, since there is no filter below it to take
            // the share. Bins 228 and 255 give filter 21 the share, and their remainder has no
            // filter to go to.
            const int32_t expected = k < 3 ? (j == 0 ? (m << 12) - share : 0) : (j == 21 ? share : 0);
            EXPECT_EQ(bands[j], expected) << "bin " << k << " band " << j;
        }
    }
}

TEST(FeatureStages, LogFloor) {
    struct Case {
        int32_t energy, log;
    };
    // Energies up to 128 give 0, negative ones included. Above that the result follows 2048 *
    // ln(energy / 128): 129 gives 15.9, stored as 16, and 256 gives 1419.6, stored as 1419.
    const Case cases[] = {{INT32_MIN, 0}, {-1, 0}, {0, 0}, {127, 0}, {128, 0}, {129, 16}, {256, 1419}};
    int32_t bands[22];
    for (const Case &c : cases) {
        for (int32_t &b : bands) b = c.energy;
        ostilLib_log_filter_bank(bands);
        for (const int32_t b : bands) EXPECT_EQ(b, c.log) << "energy " << c.energy;
    }
    for (int trial = 0; trial < 100; ++trial) {
        // At the top of this range the log is about 34070, more than 16 bits hold, so the bands
        // have to stay 32-bit after this stage.
        const int32_t e = std::uniform_int_distribution<int32_t>(128, INT32_MAX)(rng());
        for (int32_t &b : bands) b = e;
        ostilLib_log_filter_bank(bands);
        EXPECT_EQ(bands[7], log_compute(e, 24, 20, 11356));
        EXPECT_NEAR(bands[7], 2048.0 * std::log(e / 128.0), 8.0) << "energy " << e;
    }
}

}  // namespace
