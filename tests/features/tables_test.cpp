// SPDX-License-Identifier: Apache-2.0
// Every entry of the front-end tables recomputed from its formula in double
// precision, the six raised mel weights included.
#include <cmath>
#include <cstdint>
#include <numbers>
#include <set>

#include <gtest/gtest.h>

#include "tamo/features.h"

namespace {

constexpr double kPi = std::numbers::pi;

// Natural-log mel scale, so mel(8000) is about 2840.04.
double mel(double f) { return 1127.0 * std::log(1.0 + f / 700.0); }
// The range up to mel(8000) is cut into 23 equal steps of about 123.48 mel. Index -1 gives 0 and
// index 22 gives mel(8000), so j = -1 and j = 21 are both usable lower neighbours.
double centre(int j) { return (j + 1) * mel(8000.0) / 23.0; }

TEST(FeatureTables, HammingWindow) {
    for (int n = 0; n < 480; ++n)
        EXPECT_EQ(aHammingTableL16Q13[n],
                  std::trunc(8192.0 * (0.54 - 0.46 * std::cos(2.0 * kPi * n / 479.0))))
            << "n = " << n;
    // 8192 * 0.08 = 655.36, cut to 655 because the table truncates instead of rounding.
    EXPECT_EQ(aHammingTableL16Q13[0], 655);
    EXPECT_EQ(aHammingTableL16Q13[5], 663);
    // The peak of the cosine falls at 239.5, between two samples, so neither neighbour reaches
    // 8192.
    EXPECT_EQ(aHammingTableL16Q13[239], 8191);
    EXPECT_EQ(aHammingTableL16Q13[240], 8191);
    for (int n = 0; n < 240; ++n) EXPECT_EQ(aHammingTableL16Q13[n], aHammingTableL16Q13[479 - n]);
}

TEST(FeatureTables, MelIndexAndWeights) {
    // Bins whose stored weight is one above the truncated formula. They are pinned again with
    // literal values in the last six rows below.
    const std::set<int> raised = {103, 161, 197, 203, 209, 249};
    // Bin 0 has mel 0, which equals centre(-1). The interval is open below and closed above, so it
    // belongs to index -2.
    EXPECT_EQ(aMelIndex[0], -2);
    EXPECT_EQ(aMelWeightL16Q15[0], 0);
    for (int k = 1; k < 256; ++k) {
        const double m = mel(31.25 * k);
        const int j = aMelIndex[k];
        ASSERT_GE(j, -1);
        ASSERT_LE(j, 21);
        EXPECT_LT(centre(j), m) << "k = " << k;
        EXPECT_LE(m, centre(j + 1)) << "k = " << k;
        // The weight falls linearly from the lower centre to zero at the upper one. For k = 1,
        // about 49.2 of 123.48 mel are used up, which leaves 19705.
        const double w = std::trunc(32768.0 * (centre(j + 1) - m) / (centre(j + 1) - centre(j)));
        EXPECT_EQ(aMelWeightL16Q15[k], w + (raised.count(k) != 0 ? 1 : 0)) << "k = " << k;
    }
    struct Row {
        int k, index, weight;
    };
    for (const Row r : {Row{1, -1, 19705},
                        {2, -1, 7190},
                        {3, 0, 27946},
                        {6, 1, 27325},
                        {100, 14, 16391},
                        {227, 20, 130},
                        {228, 21, 31701},
                        {255, 21, 1076},
                        {103, 14, 9150},
                        {161, 18, 26526},
                        {197, 19, 5692},
                        {203, 20, 30391},
                        {209, 20, 22534},
                        {249, 21, 7616}}) {
        EXPECT_EQ(aMelIndex[r.k], r.index) << "k = " << r.k;
        EXPECT_EQ(aMelWeightL16Q15[r.k], r.weight) << "k = " << r.k;
    }
}

TEST(FeatureTables, DctRows) {
    // Rows are stored from n = 1 on, 22 values apart.
    for (int n = 1; n <= 12; ++n)
        for (int i = 0; i < 22; ++i)
            EXPECT_EQ(aDctTableL16Q15[(n - 1) * 22 + i],
                      std::trunc(32768.0 * std::sqrt(2.0 / 22.0) * std::cos(kPi * n * (i + 0.5) / 22.0)))
                << "n = " << n << ", i = " << i;
    const int16_t row1[] = {9854, 9654, 9256, 8671};
    const int16_t row2[] = {9779, 8987, 7466, 5341, 2783, 0};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(aDctTableL16Q15[i], row1[i]);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(aDctTableL16Q15[22 + i], row2[i]);
    // Odd rows are antisymmetric about the middle, which row 1 shows.
    for (int i = 0; i < 11; ++i) EXPECT_EQ(aDctTableL16Q15[i], -aDctTableL16Q15[21 - i]);
}

TEST(FeatureTables, Lifter) {
    const int16_t expected[12] = {5254,  8394,  11406, 14227, 16800, 19073,
                                  20999, 22540, 23663, 24346, 24576, 24346};
    for (int n = 1; n <= 12; ++n) {
        // At n = 11 the sine is 1 and the value peaks at 2048 * 12 = 24576. That makes n = 12
        // equal n = 10.
        EXPECT_EQ(aCepsWindowL16Q11[n - 1], std::trunc(2048.0 * (1.0 + 11.0 * std::sin(kPi * n / 22.0))));
        EXPECT_EQ(aCepsWindowL16Q11[n - 1], expected[n - 1]);
    }
}

}  // namespace
