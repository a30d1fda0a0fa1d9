// SPDX-License-Identifier: Apache-2.0
// The 32x16 vector kernels bit for bit against the staged reference model,
// on saturating, edge-heavy data and on twiddle tables with -32768 parts as
// well as AudWtwiddles.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fft/reference.hpp"
#include "support/edges.hpp"
#include "tamo/fft.h"

namespace ref = tamo::test::ref;

namespace {

// Picks 0 and 1 force the two int32 extremes, so sums inside the butterflies reach the saturation
// limits; other picks take whatever the generator gives.
int32_t edgy(tamo::test::EdgeRandom &rng) {
    const auto pick = rng.range(0, 7);
    return pick == 0 ? INT32_MIN : pick == 1 ? INT32_MAX : rng.next<int32_t>();
}

TEST(KernelsExact, ComplexTransformsMatchStagedModel) {
    tamo::test::EdgeRandom rng(41);
    // Sized for the largest transform below: n = 4096 reads 3n/4 = 3072 words, so raising the loop
    // bound means growing this table.
    std::vector<c32> odd_table(3 * 1024);
    for (c32 &w : odd_table) {
        // -32768 has no positive counterpart in 16 bits, an edge that AudWtwiddles never
        // exercises.
        const auto part = [&] { return rng.range(0, 5) == 0 ? INT16_MIN : rng.next<int16_t>(); };
        w = c32_complex_s16_s16(part(), part());
    }
    for (int n = 16; n <= 4096; n *= 2) {
        for (int scale : {31, 24, 12}) {
            std::vector<c64> x(n);
            // Scale 24 shifts by 7, leaving parts in [-2^24, 2^24); scale 12 shifts by 19, leaving
            // them in [-4096, 4096).
            for (c64 &v : x)
                v = scale == 31 ? tamo::cx::pack32(edgy(rng), edgy(rng))
                                : tamo::cx::pack32(rng.next<int32_t>() >> (31 - scale),
                                                   rng.next<int32_t>() >> (31 - scale));
            for (const c32 *t : {AudWtwiddles, static_cast<const c32 *>(odd_table.data())}) {
                const auto tw = ref::parts(t, 3 * n / 4);
                std::vector<c64> got(n);
                fft32x16(x.data(), n, t, got.data());
                EXPECT_EQ(got, ref::words<c64>(ref::transform(ref::parts(x), tw, ref::kSaturatingRoundEach,
                                                              ref::Plan::B)))
                    << "fft32x16 N=" << n << " scale " << scale;
                // Reuses the forward result's buffer, so a bin the inverse failed to write would
                // keep its old value and show as a mismatch.
                ifft32x16(x.data(), n, t, got.data());
                EXPECT_EQ(got, ref::words<c64>(ref::transform(ref::parts(x), tw,
                                                              ref::kAveragingInverseRoundEach, ref::Plan::B)))
                    << "ifft32x16 N=" << n << " scale " << scale;
            }
        }
    }
}

}  // namespace
