// SPDX-License-Identifier: Apache-2.0
// The exported FFT tables, every entry recomputed from its formula.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <map>

#include "fft/fft.hpp"
#include "tamo/fft.h"

namespace {

int re(c32 w) { return static_cast<int16_t>(w & 0xFFFF); }
// The unsigned cast makes the shift logical; narrowing to 16 bits then restores the sign.
int im(c32 w) { return static_cast<int16_t>(static_cast<uint32_t>(w) >> 16); }

// Mirrors the bits of b about the binary point: b = 6 (110) gives 0.25 + 0.125 = 0.375.
double bit_reversed_fraction(int b) {
    double r = 0, unit = 0.5;
    for (; b != 0; b >>= 1, unit /= 2) r += (b & 1) * unit;
    return r;
}

// 32768 v, rounded when positive, truncated when negative, within +-32767.
int q15(double v) {
    // 1.0 scales to 32768 and is clamped to 32767, and -1.0 becomes -32767, so this rule never
    // yields -32768.
    const double x = 32768 * v;
    const double q = x > 0 ? std::floor(x + 0.5) : std::trunc(x);
    return static_cast<int>(std::clamp(q, -32767.0, 32767.0));
}

// Word i of the twiddle-triple table by its rule: block b = i / 3 holds
// (w^2, -j w, -j w^3), w = exp(-j (pi/2) r(b)); six real parts are listed
// exceptions, one away from the rule.
const std::map<int, int> kTwiddleExceptions = {{451, -19680}, {590, -19680}, {903, -19680},
                                               {673, -1406},  {1347, -1406}, {1181, -14643}};

std::complex<double> twiddle_rule(int i) {
    const std::complex<double> mj(0, -1);
    const auto w = std::polar(1.0, -M_PI / 2 * bit_reversed_fraction(i / 3));
    const std::complex<double> want[3] = {w * w, mj * w, mj * w * w * w};
    return want[i % 3];
}

TEST(Tables, Twiddles) {
    for (int i = 0; i < 3072; ++i) {
        const auto want = twiddle_rule(i);
        const auto it = kTwiddleExceptions.find(i);
        EXPECT_EQ(re(AudWtwiddles[i]), it != kTwiddleExceptions.end() ? it->second : q15(want.real())) << i;
        EXPECT_EQ(im(AudWtwiddles[i]), q15(want.imag())) << i;
        if (it != kTwiddleExceptions.end()) {
            EXPECT_EQ(std::abs(q15(want.real()) - it->second), 1) << i;
        }
    }
    // Rows as documented.
    EXPECT_EQ(AudWtwiddles[3 * 3 + 2], c32_complex_s16_s16(12540, 30274));
    EXPECT_EQ(AudWtwiddles[3 * 1023], c32_complex_s16_s16(-32767, -100));
    EXPECT_EQ(AudWtwiddles[3 * 1023 + 2], c32_complex_s16_s16(32767, 151));
}

// The front end's own 64 triples: the rule (no exception falls among them)
// and so the first words of the exported table.
TEST(Tables, FrontEndTwiddles) {
    ASSERT_EQ(std::size(tamo::fft::front_end_twiddles), 192u);
    EXPECT_GE(kTwiddleExceptions.begin()->first, 192);
    for (int i = 0; i < 192; ++i) {
        const auto want = twiddle_rule(i);
        EXPECT_EQ(re(tamo::fft::front_end_twiddles[i]), q15(want.real())) << i;
        EXPECT_EQ(im(tamo::fft::front_end_twiddles[i]), q15(want.imag())) << i;
        EXPECT_EQ(tamo::fft::front_end_twiddles[i], AudWtwiddles[i]) << i;
    }
}

TEST(Tables, FrontEndSplit) {
    // Entry k - 1 belongs to bin k, with the sine as real part. This table scales by 32767 and
    // truncates, unlike the twiddles: 32764.53 at k = 1 becomes 32764.
    for (int k = 1; k <= 128; ++k) {
        EXPECT_EQ(re(OstilLib_Wt2[k - 1]), static_cast<int>(std::trunc(32767 * std::sin(2 * M_PI * k / 512))))
            << k;
        EXPECT_EQ(im(OstilLib_Wt2[k - 1]), static_cast<int>(std::trunc(32767 * std::cos(2 * M_PI * k / 512))))
            << k;
    }
    EXPECT_EQ(OstilLib_Wt2[0], c32_complex_s16_s16(402, 32764));
    EXPECT_EQ(OstilLib_Wt2[63], c32_complex_s16_s16(23169, 23169));
    EXPECT_EQ(OstilLib_Wt2[127], c32_complex_s16_s16(32767, 0));
}

}  // namespace
