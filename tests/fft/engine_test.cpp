// SPDX-License-Identifier: Apache-2.0
// The engine's other instantiations: 16-bit elements, plan A with its
// plain closing stage, and both plans against a double-precision DFT.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "fft/engine.hpp"
#include "support/dft.hpp"
#include "tamo/fft.h"

namespace {

using namespace tamo::fft;
using AveragingQ15 = Policy<Averaging<Lanes16>, Dir::forward, Q15Product>;
using SaturatingQ15 = Policy<Saturating<Lanes16>, Dir::forward, Q15Product>;
using SaturatingInverseQ15 = Policy<Saturating<Lanes16>, Dir::inverse, Q15Product>;

template <class P>
std::vector<c32> run(const std::vector<c32> &x, Plan plan) {
    std::vector<c32> y(x.size(), 0x5A5A5A5A);
    transform<P>(ConstElements<c32>{x.data()}, static_cast<int32_t>(x.size()), AudWtwiddles,
                 Elements<c32>{y.data()}, plan);
    return y;
}

std::vector<c32> impulse(int n, int16_t re) {
    std::vector<c32> x(n, 0);
    x[0] = Lanes16::pack(re, 0);
    return x;
}

TEST(Engine, SixteenBitPlans) {
    for (Plan plan : {Plan::A, Plan::B}) {
        EXPECT_EQ(run<AveragingQ15>(impulse(8, 16384), plan), std::vector<c32>(8, Lanes16::pack(2048, 0)));
        EXPECT_EQ(run<AveragingQ15>(impulse(16, 16384), plan), std::vector<c32>(16, Lanes16::pack(1024, 0)));
        std::vector<c32> only0(16, 0);
        only0[0] = Lanes16::pack(8192, 0);
        EXPECT_EQ(run<AveragingQ15>(std::vector<c32>(16, Lanes16::pack(8192, 0)), plan), only0);
        only0[0] = Lanes16::pack(32767, 0);
        EXPECT_EQ(run<SaturatingQ15>(std::vector<c32>(16, Lanes16::pack(8192, 0)), plan), only0);
    }
    EXPECT_EQ(run<AveragingQ15>(std::vector<c32>(4, Lanes16::pack(1000, 0)), Plan::A),
              (std::vector<c32>{Lanes16::pack(1000, 0), 0, 0, 0}));

    // A rotated -32768 saturates inside the qv3 butterfly.
    c32 p[4] = {Lanes16::pack(5, -32768), 0, 0, 0};
    Butterfly<SaturatingQ15>::qv3(p);
    const c32 a = Lanes16::pack(5, -32768), b = Lanes16::pack(32767, 5);
    EXPECT_EQ(std::vector<c32>(p, p + 4), (std::vector<c32>{a, b, a, b}));
}

TEST(Engine, SixteenBitAccuracy) {
    // Plan A ends with an untwiddled stage, plan B with a twiddled one; both
    // give the DFT within the Q15 rounding at every level, which in 16 bits
    // and unscaled grows to about 1 % of the largest bin at N = 1024.
    std::mt19937 rng(21);
    for (int n = 4; n <= 1024; n *= 2) {
        std::uniform_int_distribution<int> d(-32768 / n, 32767 / n);
        std::vector<c32> x(n);
        std::vector<tamo::test::cplx> z(n);
        for (int i = 0; i < n; ++i) {
            x[i] = Lanes16::pack(static_cast<int16_t>(d(rng)), static_cast<int16_t>(d(rng)));
            z[i] = {double(Lanes16::re(x[i])), double(Lanes16::im(x[i]))};
        }
        const auto want = tamo::test::dft(z), back = tamo::test::dft(z, +1);
        const auto as_cplx = [](const std::vector<c32> &v) {
            std::vector<tamo::test::cplx> out;
            for (c32 w : v) out.emplace_back(Lanes16::re(w), Lanes16::im(w));
            return out;
        };
        const double tol = 2 + 1e-2 * tamo::test::max_abs(want);
        for (Plan plan : {Plan::A, Plan::B}) {
            EXPECT_LE(tamo::test::max_abs_diff(as_cplx(run<SaturatingQ15>(x, plan)), want), tol) << n;
            EXPECT_LE(tamo::test::max_abs_diff(as_cplx(run<SaturatingInverseQ15>(x, plan)), back), tol) << n;
        }
    }
}

}  // namespace
