// SPDX-License-Identifier: Apache-2.0
// The fixed-point front end against the same MFCC computed in double
// precision: Hamming window, mel triangles on FFT magnitudes, natural log
// with the floor at 128, DCT-II rows scaled by sqrt(2/22), the lifter and c0,
// all on the Q8 scale of the output. Then each stage on its own against a
// double-precision model of its definition (its constants and tables, exact
// arithmetic, the clamps), fed the fixed-point stage's own input, over named
// signals: the table of docs/features.md.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "features/features.hpp"
#include "features/harness.hpp"
#include "fft/fft.hpp"
#include "fixedpoint/complex_ops.hpp"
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
double expected_bias(int n) { return n == 12 ? 0.0 : -(11.0 * ::aCepsWindowL16Q11[n] / 2048.0 + 0.5); }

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

// ------------------------------------------------------- stage by stage

// Error statistics of one stage on one signal, in output LSB.
struct Deviation {
    double max = 0, squares = 0;
    long count = 0, saturated = 0;
    void add(double fixed, double exact) {
        const double e = fixed - exact;
        max = std::max(max, std::abs(e));
        squares += e * e;
        ++count;
    }
    double rms() const { return count ? std::sqrt(squares / count) : 0.0; }
};

double clamp_to(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }
constexpr double kMax32 = 2147483647.0, kMin32 = -2147483648.0;

enum Stage { kPreprocess, kFft, kPower, kMagnitude, kFilterBank, kLog, kDct, kLifter, kC0, kStages };
const char *const kStageNames[kStages] = {
    "pre-processing", "real FFT", "power spectrum", "magnitude", "mel bands",
    "logarithm",      "DCT",      "lifter",         "c0"};

// Runs the fixed-point stages over every full frame (480 samples, hop 160)
// and each stage's double model on the fixed-point input of that stage.
std::vector<Deviation> stage_deviations(const std::vector<int16_t> &samples) {
    using namespace tamo::features;
    static const std::vector<double> cosines = [] {
        std::vector<double> c(512);
        for (int i = 0; i < 512; ++i) c[i] = std::cos(2.0 * kPi * i / 512.0);
        return c;
    }();
    std::vector<Deviation> d(kStages);
    for (std::size_t start = 0; start + 480 <= samples.size(); start += 160) {
        std::vector<int32_t> frame(512, 0);
        for (int i = 0; i < 480; ++i) frame[i] = 8 * samples[start + i];

        // Mean, pre-emphasis 7946/8192, first sample 246/8192, Q13 window.
        std::vector<double> exact(480);
        double mean = 0;
        for (int i = 0; i < 480; ++i) mean += frame[i];
        mean /= 480;
        for (int i = 0; i < 480; ++i) exact[i] = frame[i] - mean;
        for (int i = 479; i >= 1; --i) exact[i] -= 7946.0 / 8192.0 * exact[i - 1];
        exact[0] *= 246.0 / 8192.0;
        preprocess_scalar(frame.data(), 480, ::aHammingTableL16Q13);
        for (int i = 0; i < 480; ++i)
            d[kPreprocess].add(frame[i], exact[i] * ::aHammingTableL16Q13[i] / 8192.0);

        // The unscaled DFT, part by part.
        std::vector<c64> spectrum(257);
        tamo::fft::realft(tamo::Path::scalar, frame.data(), spectrum.data());
        for (int k = 0; k <= 256; ++k) {
            double re = 0, im = 0;
            for (int n = 0; n < 480; ++n) {
                re += frame[n] * cosines[(k * n) % 512];
                im -= frame[n] * cosines[(k * n + 384) % 512];  // sin = cos shifted a quarter turn
            }
            d[kFft].add(tamo::cx::re32(spectrum[k]), re);
            d[kFft].add(tamo::cx::im32(spectrum[k]), im);
        }

        // |X|^2 / 2^16, clamped.
        std::vector<int32_t> power(256);
        power_spectrum_scalar(spectrum.data(), power.data());
        for (int k = 0; k < 256; ++k) {
            const double re = tamo::cx::re32(spectrum[k]), im = tamo::cx::im32(spectrum[k]);
            const double exact_power = (re * re + im * im) / 65536.0;
            d[kPower].add(power[k], std::min(exact_power, kMax32));
            d[kPower].saturated += exact_power > kMax32;
        }

        // Magnitudes sqrt(P) clamped to 32767; then shared by the table's
        // weights, Q12.
        std::vector<int32_t> magnitudes(256), bands(22);
        magnitudes_scalar(power.data(), magnitudes.data());
        for (int k = 1; k < 256; ++k) {
            const double root = std::sqrt(static_cast<double>(power[k]));
            d[kMagnitude].add(magnitudes[k], std::min(root, 32767.0));
            d[kMagnitude].saturated += root > 32767.0;
        }
        accumulate_bands(magnitudes.data(), bands.data());
        std::vector<double> exact_bands(22, 0.0);
        for (int k = 1; k < 256; ++k) {
            const double w = ::aMelWeightL16Q15[k] / 32768.0;
            const int j = ::aMelIndex[k];
            if (j >= 0) exact_bands[j] += 4096.0 * w * magnitudes[k];
            if (j <= 20) exact_bands[j + 1] += 4096.0 * (1.0 - w) * magnitudes[k];
        }
        for (int j = 0; j < 22; ++j) {
            d[kFilterBank].add(bands[j], std::min(exact_bands[j], kMax32));
            d[kFilterBank].saturated += exact_bands[j] > kMax32;
        }

        // ln(E / 128) in Q11, 0 up to 127.
        std::vector<int32_t> logs = bands;
        log_filter_bank(logs.data());
        for (int j = 0; j < 22; ++j)
            d[kLog].add(logs[j], bands[j] > 127 ? 2048.0 * std::log(bands[j] / 128.0) : 0.0);

        // The table's rows, Q15 x Q11 -> Q8, then the lifter and c0.
        int16_t cepstrum[13];
        dct(logs.data(), cepstrum);
        for (int n = 0; n < 12; ++n) {
            double sum = 0;
            for (int i = 0; i < 22; ++i) sum += ::aDctTableL16Q15[22 * n + i] / 32768.0 * logs[i] / 8.0;
            d[kDct].add(cepstrum[n], clamp_to(sum, -32768, 32767));
            d[kDct].saturated += sum > 32767 || sum < -32768;
        }
        int16_t liftered[12];
        std::copy(cepstrum, cepstrum + 12, liftered);
        weight_cepstrum(liftered);
        for (int n = 0; n < 12; ++n) {
            const double v = cepstrum[n] * ::aCepsWindowL16Q11[n] / 2048.0;
            d[kLifter].add(liftered[n], clamp_to(v, -32768, 32767));
            d[kLifter].saturated += v > 32767 || v < -32768;
        }
        double log_sum = 0;
        for (int i = 0; i < 22; ++i) log_sum += logs[i];
        d[kC0].add(c0(logs.data()), clamp_to(log_sum / 32.0 * 9880.0 / 8192.0, -32768, 32767));
    }
    return d;
}

// The demo sample: 16-bit mono PCM after a 44-byte header.
std::vector<int16_t> speech_sample() {
    std::ifstream in(std::string(TAMO_SOURCE_DIR) + "/data/speech16k.wav", std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GT(bytes.size(), 44u);
    std::vector<int16_t> x((bytes.size() - 44) / 2);
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[44 + 2 * i]) |
                                    static_cast<uint8_t>(bytes[45 + 2 * i]) << 8);
    return x;
}

TEST(FeatureAccuracy, EveryStageAgainstItsDoubleModel) {
    using namespace tamo::test;
    const std::vector<int16_t> speech = speech_sample();
    std::vector<int16_t> tones = tone(16000, 440.0, 6000.0), quiet(speech.size()), clipped(speech.size());
    const auto high = tone(16000, 3000.0, 4000.0);
    for (std::size_t i = 0; i < tones.size(); ++i) tones[i] = static_cast<int16_t>(tones[i] + high[i]);
    for (std::size_t i = 0; i < speech.size(); ++i) {
        quiet[i] = static_cast<int16_t>(speech[i] / 64);
        clipped[i] = static_cast<int16_t>(std::clamp(8 * speech[i], -32768, 32767));
    }
    const Signal signals[] = {{"speech", speech},
                              {"tones", tones},
                              {"noise", noise(16000, 3000.0, 6)},
                              {"quiet", quiet},
                              {"clipped", clipped}};
    // Bounds in output LSB, a guard against a fault in a stage or its model.
    const double max_bound[kStages] = {1.5, 3000, 2e5, 100, 16, 8, 24, 1, 30};
    std::printf("| stage |");
    for (const Signal &s : signals) std::printf(" %s |", s.name);
    std::printf("\n|---|");
    for (std::size_t i = 0; i < std::size(signals); ++i) std::printf("---|");
    std::printf("\n");
    std::vector<std::vector<Deviation>> all;
    for (const Signal &s : signals) all.push_back(stage_deviations(s.samples));
    for (int st = 0; st < kStages; ++st) {
        std::printf("| %s |", kStageNames[st]);
        for (std::size_t i = 0; i < std::size(signals); ++i) {
            const Deviation &d = all[i][st];
            std::printf(" %.3g / %.3g", d.max, d.rms());
            if (d.saturated) std::printf(" (%ld sat.)", d.saturated);
            std::printf(" |");
            EXPECT_GT(d.count, 0) << kStageNames[st];
            EXPECT_LE(d.max, max_bound[st]) << kStageNames[st] << ", " << signals[i].name;
        }
        std::printf("\n");
    }
}

}  // namespace
