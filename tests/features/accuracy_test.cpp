// SPDX-License-Identifier: Apache-2.0
// The fixed-point front end against the same MFCC computed in double
// precision: Hamming window, mel triangles on FFT magnitudes, natural log
// with the floor at 128, DCT-II rows scaled by sqrt(2/22), the lifter and c0,
// all on the Q8 scale of the output.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "features/harness.hpp"
#include "tamo/features.h"

namespace {

constexpr double kPi = std::numbers::pi;

double mel(double f) { return 1127.0 * std::log(1.0 + f / 700.0); }

// Weight of FFT bin k in mel filter j: the triangle from centre j-1 over j
// to j+1 on the mel scale.
double triangle(int j, int k) {
    const double step = mel(8000.0) / 23.0;
    const double lo = j * step, mid = (j + 1) * step, hi = (j + 2) * step, m = mel(31.25 * k);
    if (m <= lo || m >= hi) return 0.0;
    return m <= mid ? (m - lo) / (mid - lo) : (hi - m) / (hi - mid);
}

// 13 values (c1..c12, c0) in Q8 of one frame of L int16 samples.
std::vector<double> mfcc_double(const int16_t *samples, int length) {
    std::vector<double> x(512, 0.0);
    double mean = 0.0;
    for (int i = 0; i < length; ++i) mean += 8.0 * samples[i];
    mean /= length;
    for (int i = 0; i < length; ++i) x[i] = 8.0 * samples[i] - mean;
    const double a = 7946.0 / 8192.0;
    for (int i = length - 1; i >= 1; --i) x[i] -= a * x[i - 1];
    x[0] *= 1.0 - a;
    for (int i = 0; i < length; ++i) x[i] *= 0.54 - 0.46 * std::cos(2.0 * kPi * i / (length - 1));

    static const std::vector<std::complex<double>> roots = [] {
        std::vector<std::complex<double>> r(512);
        for (int i = 0; i < 512; ++i) r[i] = std::polar(1.0, -2.0 * kPi * i / 512.0);
        return r;
    }();
    std::vector<double> magnitude(256);
    for (int k = 0; k < 256; ++k) {
        std::complex<double> sum = 0.0;
        for (int n = 0; n < length; ++n) sum += x[n] * roots[(k * n) % 512];
        magnitude[k] = std::min(std::abs(sum) / 256.0, 32767.0);  // bins drop 8 bits; magnitudes are 16-bit
    }
    std::vector<double> logs(22);
    for (int j = 0; j < 22; ++j) {
        double energy = 0.0;  // Q12
        for (int k = 1; k < 256; ++k) energy += 4096.0 * triangle(j, k) * magnitude[k];
        logs[j] = 2048.0 * std::log(std::max(energy, 128.0) / 128.0);  // Q11
    }
    std::vector<double> c(13, 0.0);
    const double norm = std::sqrt(2.0 / 22.0);
    for (int n = 1; n <= 12; ++n) {
        double sum = 0.0;
        for (int i = 0; i < 22; ++i) sum += norm * std::cos(kPi * n * (i + 0.5) / 22.0) * logs[i];
        c[n - 1] = sum / 8.0 * (1.0 + 11.0 * std::sin(kPi * n / 22.0));  // Q11 -> Q8, liftered
    }
    for (int i = 0; i < 22; ++i) c[12] += norm * logs[i] / 8.0;
    return c;
}

struct Signal {
    const char *name;
    std::vector<int16_t> samples;
};

// Error (fixed - double) of every coefficient of every full frame.
std::vector<std::vector<double>> frame_errors(const Signal &s) {
    using namespace tamo::test;
    GuardedStream stream(stream_config(480, 13, 0));
    std::vector<std::vector<double>> errors;
    for (std::size_t call = 0; 160 * (call + 1) <= s.samples.size(); ++call) {
        int16_t *vector = nullptr;
        EXPECT_EQ(FeatureExtraction_extract_feature_mfcc_only(&stream.context, s.samples.data() + 160 * call,
                                                              &vector),
                  0u);
        if (call < 2) continue;  // the frame is not yet filled with signal
        const auto reference = mfcc_double(s.samples.data() + 160 * (call - 2), 480);
        std::vector<double> e(13);
        for (int n = 0; n < 13; ++n) e[n] = vector[n] - reference[n];
        errors.push_back(e);
    }
    return errors;
}

// Every DCT term is rounded down to Q8 (half a unit on average, 22 terms)
// and the lifter rounds down again: c_n comes out about 11 lifter_n + 0.5
// units low. c0 has no such bias beyond a few units.
double expected_bias(int n) { return n == 12 ? 0.0 : -(11.0 * aCepsWindowL16Q11[n] / 2048.0 + 0.5); }

TEST(FeatureAccuracy, FixedPointAgainstDoubleMfcc) {
    using namespace tamo::test;
    // Each with a noise floor, as recorded audio has: in empty bands the
    // fixed-point bins bottom out at one unit (each part drops 8 bits
    // rounding down), far above an ideal double-precision spectrum.
    const auto floor = [](std::vector<int16_t> x, double level, uint32_t seed) {
        const auto n = noise(x.size(), level, seed);
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = static_cast<int16_t>(std::clamp(x[i] + n[i], -32768, 32767));
        return x;
    };
    const Signal signals[] = {
        {"tone 440 Hz", floor(tone(16000, 440.0, 3000.0), 300.0, 2)},
        {"tone 3 kHz", floor(tone(16000, 3000.0, 12000.0), 300.0, 3)},
        {"chirp 100..7900 Hz", floor(chirp(32000, 100.0, 7900.0, 8000.0), 300.0, 4)},
        {"noise", noise(16000, 2000.0, 1)},
        {"speech-like", floor(speech_like(32000), 300.0, 5)},
    };
    std::vector<std::vector<std::vector<double>>> errors;
    for (const Signal &s : signals) errors.push_back(frame_errors(s));

    double bias[13] = {};
    long frames = 0;
    for (const auto &signal : errors)
        for (const auto &e : signal) {
            ++frames;
            for (int n = 0; n < 13; ++n) bias[n] += e[n];
        }
    for (int n = 0; n < 13; ++n) {
        bias[n] /= frames;
        std::printf("  c%-2d bias %7.1f (rounding predicts %6.1f)\n", n == 12 ? 0 : n + 1, bias[n],
                    expected_bias(n));
        EXPECT_NEAR(bias[n], expected_bias(n), n == 12 ? 25.0 : 16.0) << "coefficient " << n;
    }
    // Raw error, and the residual once each coefficient's bias is removed.
    for (std::size_t i = 0; i < errors.size(); ++i) {
        double raw_sum = 0, raw_max = 0, res_sum = 0, res_max = 0;
        long count = 0;
        for (const auto &e : errors[i])
            for (int n = 0; n < 13; ++n, ++count) {
                raw_sum += std::abs(e[n]);
                raw_max = std::max(raw_max, std::abs(e[n]));
                res_sum += std::abs(e[n] - bias[n]);
                res_max = std::max(res_max, std::abs(e[n] - bias[n]));
            }
        std::printf("  %-20s |error| mean %6.2f max %6.2f; without bias mean %5.2f max %6.2f (Q8)\n",
                    signals[i].name, raw_sum / count, raw_max, res_sum / count, res_max);
        EXPECT_LT(raw_sum / count, 100.0) << signals[i].name;
        EXPECT_LT(raw_max, 320.0) << signals[i].name;
        EXPECT_LT(res_sum / count, 35.0) << signals[i].name;
        EXPECT_LT(res_max, 200.0) << signals[i].name;
    }
}

}  // namespace
