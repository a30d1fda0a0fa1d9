// The frame stages, each against exact integer arithmetic written from its
// definition, on edge-heavy random data and on the listed cases.
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "support/wide.hpp"
#include "tamo/features.h"

namespace {

using tamo::test::i128;
using tamo::test::sat16_ref;
using tamo::test::sat32_ref;

std::mt19937 &rng() {
    static std::mt19937 gen(20261223);
    return gen;
}

// Mostly ordinary values, with the extremes and small values mixed in.
int32_t edgy32() {
    std::uniform_int_distribution<int> pick(0, 9);
    switch (pick(rng())) {
    case 0: return INT32_MAX;
    case 1: return INT32_MIN;
    case 2: return std::uniform_int_distribution<int32_t>(-300, 300)(rng());
    default: return static_cast<int32_t>(rng()());
    }
}

c64 pack(int32_t re, int32_t im) {
    return static_cast<c64>((static_cast<uint64_t>(static_cast<uint32_t>(im)) << 32) | static_cast<uint32_t>(re));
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
        std::vector<int32_t> power(257, 0x1234);
        ostilLib_get_power_spectrum(spectrum.data(), power.data());
        for (int k = 0; k < 256; ++k) {
            const i128 a = re[k] >> 8, b = im[k] >> 8;
            ASSERT_EQ(power[k], sat32_ref(a * a + b * b)) << "k = " << k;
        }
        EXPECT_EQ(power[256], 0x1234) << "bin 256 is not used";
    }
}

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
        const int range = trial % 3 == 0 ? 1 << 30 : trial % 3 == 1 ? 1 << 20 : 30000;
        for (int32_t &b : bands) b = trial % 7 == 0 ? edgy32() : std::uniform_int_distribution<int32_t>(0, range)(rng());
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
    for (int i = 0; i < 11; ++i) first_half[i] = INT32_MAX;
    ostilLib_DCT(first_half, c);
    EXPECT_EQ(c[0], 32767);
}

TEST(FeatureStages, LifterAndC0) {
    for (int trial = 0; trial < 200; ++trial) {
        int16_t c[12], expected[12];
        for (int n = 0; n < 12; ++n) {
            c[n] = static_cast<int16_t>(trial == 0 ? -32768 : trial == 1 ? 32767 : static_cast<int16_t>(rng()()));
            expected[n] = sat16_ref((i128{c[n]} * aCepsWindowL16Q11[n]) >> 11);
        }
        ostilLib_weight_cepstrum(c);
        for (int n = 0; n < 12; ++n) ASSERT_EQ(c[n], expected[n]);

        int32_t bands[22];
        int64_t sum = 0;
        for (int32_t &b : bands) {
            b = trial < 100 ? std::uniform_int_distribution<int32_t>(-30000, 30000)(rng()) : edgy32();
            sum += sat16_ref(b >> 5);
        }
        const auto wrapped = static_cast<int16_t>(static_cast<uint16_t>(sum & 0xFFFF));
        EXPECT_EQ(ostilLib_get_c0(bands), sat16_ref((i128{wrapped} * 9880) >> 13));
    }
}

}  // namespace
