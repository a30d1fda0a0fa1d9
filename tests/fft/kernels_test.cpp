// SPDX-License-Identifier: Apache-2.0
// The 32x16 vector kernels: documented cases, accuracy against a
// double-precision DFT, and the round trip through rfft and rifft.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "fixedpoint/complex_ops.hpp"
#include "support/dft.hpp"
#include "tamo/fft.h"

using tamo::cx::im32;
using tamo::cx::pack32;
using tamo::cx::re32;
using tamo::test::cplx;

namespace {

using Vec = std::vector<c64>;

std::vector<cplx> to_cplx(const Vec &v) {
    std::vector<cplx> out;
    for (c64 x : v) out.emplace_back(re32(x), im32(x));
    return out;
}

Vec run_fft(const Vec &x, bool inverse = false) {
    Vec y(x.size());
    (inverse ? ifft32x16 : fft32x16)(x.data(), static_cast<int32_t>(x.size()), AudWtwiddles, y.data());
    return y;
}

::testing::AssertionResult all_bins(const Vec &y, int32_t re, int32_t im) {
    for (std::size_t k = 0; k < y.size(); ++k)
        if (y[k] != pack32(re, im))
            return ::testing::AssertionFailure()
                   << "bin " << k << " = (" << re32(y[k]) << ", " << im32(y[k]) << ")";
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult only_bin0(const Vec &y, int32_t re) {
    if (y[0] != pack32(re, 0)) return ::testing::AssertionFailure() << "bin 0 = " << re32(y[0]);
    for (std::size_t k = 1; k < y.size(); ++k)
        if (y[k] != 0) return ::testing::AssertionFailure() << "bin " << k << " not zero";
    return ::testing::AssertionSuccess();
}

Vec impulse(int n, int at, int32_t re, int32_t im = 0) {
    Vec x(n, 0);
    x[at] = pack32(re, im);
    return x;
}

TEST(Kernels, ComplexDocumentedCases) {
    EXPECT_TRUE(all_bins(run_fft(impulse(16, 0, 1000)), 1000, 0));
    EXPECT_TRUE(only_bin0(run_fft(Vec(16, pack32(1000, 0))), 16000));
    EXPECT_TRUE(only_bin0(run_fft(Vec(16, pack32(1 << 30, 0))), INT32_MAX));
    EXPECT_TRUE(all_bins(run_fft(impulse(32, 0, 1000, -500)), 1000, -500));  // closing radix-2 stage

    EXPECT_TRUE(only_bin0(run_fft(Vec(16, pack32(1000, 0)), true), 1000));
    EXPECT_TRUE(all_bins(run_fft(impulse(16, 0, 16000), true), 1000, 0));
    EXPECT_TRUE(all_bins(run_fft(impulse(16, 0, 24), true), 2, 0));  // 1.5 goes to 2
    EXPECT_TRUE(all_bins(run_fft(impulse(16, 0, 40), true), 2, 0));  // 2.5 goes to 2

    // x[1] = 1000: bin k is 1000 exp(-j 2 pi k / 16), rounded.
    const Vec y = run_fft(impulse(16, 1, 1000));
    for (int k = 0; k < 16; ++k) {
        const cplx want = std::polar(1000.0, -2 * M_PI * k / 16);
        EXPECT_EQ(re32(y[k]), std::lround(want.real())) << k;
        EXPECT_EQ(im32(y[k]), std::lround(want.imag())) << k;
    }
}

Vec random_complex(std::mt19937 &rng, int n, int32_t amplitude) {
    std::uniform_int_distribution<int32_t> d(-amplitude, amplitude);
    Vec x(n);
    for (c64 &v : x) v = pack32(d(rng), d(rng));
    return x;
}

TEST(Kernels, ComplexAccuracy) {
    std::mt19937 rng(1);
    for (int n = 16; n <= 4096; n *= 2) {
        for (int trial = 0; trial < 3; ++trial) {
            // Forward: parts up to 2^31 / (2N), so no bin reaches the 32-bit limit.
            const Vec x = random_complex(rng, n, static_cast<int32_t>((int64_t{1} << 31) / (2 * n)));
            const auto want = tamo::test::dft(to_cplx(x));
            EXPECT_LE(tamo::test::max_abs_diff(to_cplx(run_fft(x)), want), 2e-4 * tamo::test::max_abs(want))
                << n;
            // Inverse, full scale: within the Q15 twiddle rounding of 2^30.
            const int32_t a = 1 << 30;
            const Vec big = random_complex(rng, n, a);
            const auto back = tamo::test::dft(to_cplx(big), +1, 1.0 / n);
            EXPECT_LE(tamo::test::max_abs_diff(to_cplx(run_fft(big, true)), back), 5e-5 * a) << n;
        }
    }
}

// ------------------------------------------------------------ real input

using Real = std::vector<int32_t>;
using Split = void (*)(const int32_t *, int32_t, const c32 *, const c32 *, c64 *);

// Split table of an N-point real transform, the Q15 rule of AudWt2_.
std::vector<c32> split_table(int n) {
    std::vector<c32> w;
    for (int k = 1; k <= n / 4; ++k) {
        const auto q = [](double v) {
            return static_cast<int16_t>(std::min(32767L, std::lround(32768 * v)));
        };
        w.push_back(c32_complex_s16_s16(q(std::sin(2 * M_PI * k / n)), q(std::cos(2 * M_PI * k / n))));
    }
    return w;
}

Vec run_real(Split f, const Real &x, const std::vector<c32> &w) {
    Vec y(x.size() / 2 + 1, 0x5A5A5A5A5A5A5A5A);
    f(x.data(), static_cast<int32_t>(x.size()), AudWtwiddles, w.data(), y.data());
    return y;
}

Real random_real(std::mt19937 &rng, int n, int32_t amplitude) {
    std::uniform_int_distribution<int32_t> d(-amplitude, amplitude);
    Real x(n);
    for (int32_t &v : x) v = d(rng);
    return x;
}

TEST(Kernels, FrontEndDocumentedCases) {
    Real x(512, 0);
    x[0] = 1000;
    Vec y(257);
    ostilLib_realft(x.data(), y.data());
    EXPECT_TRUE(all_bins(y, 1000, 0));

    ostilLib_realft(Real(512, 8).data(), y.data());
    EXPECT_TRUE(only_bin0(y, 4096));

    for (int n = 0; n < 512; ++n) x[n] = n % 2 ? -1000 : 1000;
    ostilLib_realft(x.data(), y.data());
    EXPECT_EQ(y[256], pack32(512000, 0));
    y[256] = 0;
    EXPECT_TRUE(only_bin0(y, 0));
}

TEST(Kernels, RealAccuracy) {
    std::mt19937 rng(2);
    for (int n = 32; n <= 8192; n *= 2) {
        const auto w = split_table(n);
        const Real x = random_real(rng, n, static_cast<int32_t>((int64_t{1} << 31) / (2 * n)));
        const auto want = tamo::test::real_dft(std::vector<double>(x.begin(), x.end()));
        const double tol = 2e-4 * tamo::test::max_abs(want);
        EXPECT_LE(tamo::test::max_abs_diff(to_cplx(run_real(rfft, x, w)), want), tol) << n;
        EXPECT_LE(tamo::test::max_abs_diff(to_cplx(run_real(ostilLib_rfft_32x16, x, w)), want), tol) << n;
    }
    // The front end's own entry, with its truncated split table.
    const Real x = random_real(rng, 512, 1 << 21);
    Vec y(257);
    ostilLib_realft(x.data(), y.data());
    const auto want = tamo::test::real_dft(std::vector<double>(x.begin(), x.end()));
    EXPECT_LE(tamo::test::max_abs_diff(to_cplx(y), want), 2e-4 * tamo::test::max_abs(want));
}

TEST(Kernels, RealRoundTrip) {
    // rifft(rfft(x)) for samples of a few hundred. The forward transform's
    // rounding reaches about 0.8 unit in the time domain, and each of the
    // log2 N halvings of the inverse may add half a unit before the next
    // one halves it, so a sample can come back two units off; most are
    // within one (about 1 in 3000 samples is off by two).
    std::mt19937 rng(3);
    for (int n = 32; n <= 8192; n *= 2) {
        const auto w = split_table(n);
        int worst = 0, off_by_two = 0;
        for (int trial = 0; trial < 4; ++trial) {
            const Real x = random_real(rng, n, 1000);
            Vec spectrum = run_real(rfft, x, w);
            const Vec before = spectrum;
            Real back(n, 0x5A5A5A5A);
            rifft(spectrum.data(), n, AudWtwiddles, w.data(), back.data());
            for (int i = 0; i < n; ++i) {
                worst = std::max(worst, std::abs(back[i] - x[i]));
                off_by_two += std::abs(back[i] - x[i]) >= 2;
            }
            EXPECT_EQ(spectrum[n / 2], before[n / 2]);  // bin N/2 is only read
            EXPECT_NE(spectrum, before);
        }
        EXPECT_LE(worst, 2) << n;
        EXPECT_LE(off_by_two, 4 * n / 100) << n;
    }
}

TEST(Kernels, RealRoundTripFullScale) {
    // Samples up to 2^31 / N, the headroom of the unscaled forward
    // transform: back within the twiddle rounding, about 3e-4 of the
    // largest sample at N = 8192.
    std::mt19937 rng(4);
    for (int n = 32; n <= 8192; n *= 2) {
        const auto w = split_table(n);
        const Real x = random_real(rng, n, static_cast<int32_t>((int64_t{1} << 31) / n));
        Vec spectrum = run_real(rfft, x, w);
        Real back(n);
        rifft(spectrum.data(), n, AudWtwiddles, w.data(), back.data());
        int64_t worst = 0, largest = 0;
        for (int i = 0; i < n; ++i) {
            worst = std::max(worst, std::abs(int64_t{back[i]} - x[i]));
            largest = std::max(largest, std::abs(int64_t{x[i]}));
        }
        EXPECT_LE(static_cast<double>(worst), 4e-4 * static_cast<double>(largest)) << n;
    }
}

}  // namespace
