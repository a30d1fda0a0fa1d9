// SPDX-License-Identifier: Apache-2.0
// A feature stream over a guard-banded work block, and the test signals.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "tamo/features.h"

namespace tamo::test {

// Builds stream configurations, runs a feature context on a work block whose surrounding bytes can
// be checked, and synthesises 16 kHz input. A test passes a configuration to the stream object,
// feeds 160-sample blocks through its public context, then compares block bytes or checks the
// guards. The signal generators keep no state between calls. The default window table has 480
// coefficients, so longer frames need the window replaced before the stream is built.
inline FeatureExtractionConfig stream_config(std::int16_t length, std::int16_t dimension,
                                             std::uint8_t delta_delta, std::int16_t shift = 160,
                                             std::int32_t threshold = 0) {
    return FeatureExtractionConfig{shift, length, dimension, aHammingTableL16Q13, delta_delta, threshold};
}

// The work block sits between two guard bands; the block itself starts
// zeroed (or filled with `fill`) so that runs are reproducible.
class GuardedStream {
public:
    static constexpr std::size_t kGuard = 4096;
    static constexpr std::uint8_t kPattern = 0xA5;

    explicit GuardedStream(const FeatureExtractionConfig &config, std::uint8_t fill = 0) : config_(config) {
        std::uint32_t size = 0;
        EXPECT_EQ(FeatureExtraction_getTotalBufferSize(&config_, &size), 0u);
        size_ = size;
        // The extra 2048 bytes leave room for the alignment shift. At its largest, 2047 + 8, the
        // rear guard still has 4089 bytes.
        storage_.assign(kGuard + size_ + kGuard + 2048, kPattern);
        // Block on a 2048 boundary + 8, so fftInput is not simply area + 2048.
        const auto raw = reinterpret_cast<std::uintptr_t>(storage_.data() + kGuard);
        // The outer remainder turns a shift of 2048 into 0 when raw is already aligned. With raw %
        // 2048 = 2000 the block starts 48 + 8 bytes past the front guard.
        offset_ = kGuard + ((2048 - raw % 2048) % 2048) + 8;
        std::memset(block(), fill, size_);
        // Storage must not be reallocated after this, since the context was set up on an address
        // inside it.
        EXPECT_EQ(FeatureExtraction_init(&context, &config_, block()), 0u);
    }

    std::uint8_t *block() { return storage_.data() + offset_; }
    std::size_t size() const { return size_; }

    bool guards_intact() const {
        // Starts at byte 0, so the alignment padding is checked along with the front guard.
        for (std::size_t i = 0; i < offset_; ++i)
            if (storage_[i] != kPattern) return false;
        for (std::size_t i = offset_ + size_; i < storage_.size(); ++i)
            if (storage_[i] != kPattern) return false;
        return true;
    }

    FeatureExtractionContext context{};

private:
    FeatureExtractionConfig config_;
    std::vector<std::uint8_t> storage_;
    std::size_t size_ = 0;
    std::size_t offset_ = 0;
};

// Test signals at 16 kHz, deterministic.
inline std::vector<std::int16_t> tone(std::size_t n, double hz, double amplitude) {
    // There is no clamp here, so amplitude must stay within 32767.
    std::vector<std::int16_t> x(n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = static_cast<std::int16_t>(
            std::lround(amplitude * std::sin(2.0 * std::numbers::pi * hz * i / 16000.0)));
    return x;
}

inline std::vector<std::int16_t> chirp(std::size_t n, double from_hz, double to_hz, double amplitude) {
    std::vector<std::int16_t> x(n);
    const double seconds = n / 16000.0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = i / 16000.0;
        // Phase is the integral of a linearly rising frequency: 100 to 300 Hz over one second
        // gives 100 + 100 = 200 cycles.
        const double phase =
            2.0 * std::numbers::pi * (from_hz * t + 0.5 * (to_hz - from_hz) / seconds * t * t);
        x[i] = static_cast<std::int16_t>(std::lround(amplitude * std::sin(phase)));
    }
    return x;
}

inline std::vector<std::int16_t> noise(std::size_t n, double amplitude, std::uint32_t seed) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal(0.0, amplitude);
    std::vector<std::int16_t> x(n);
    // Amplitude is the standard deviation, not a peak, so large values clip often; clamping first
    // keeps the cast in range.
    for (auto &v : x) v = static_cast<std::int16_t>(std::lround(std::clamp(normal(gen), -32768.0, 32767.0)));
    return x;
}

// Speech-like: 0.3 s of near silence, then voiced segments (a 120..220 Hz
// glottal pulse train through two moving formant-like resonances) with
// syllable-rate amplitude modulation, pauses and a little noise.
inline std::vector<std::int16_t> speech_like(std::size_t n, std::uint32_t seed = 7) {
    std::mt19937 gen(seed);
    std::normal_distribution<double> normal(0.0, 1.0);
    std::vector<std::int16_t> x(n);
    double y1 = 0, y2 = 0, z1 = 0, z2 = 0, phase = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const double t = i / 16000.0;
        double v = 20.0 * normal(gen);
        if (t >= 0.3) {
            const double pitch = 170.0 + 50.0 * std::sin(2.0 * std::numbers::pi * 0.7 * t);
            phase += pitch / 16000.0;
            const double pulse = phase >= 1.0 ? 1.0 : 0.0;
            // Subtracting 1 rather than resetting keeps the fraction, so pulse spacing follows the
            // pitch on average, about 94 samples at 170 Hz.
            if (phase >= 1.0) phase -= 1.0;
            const double f1 = 500.0 + 300.0 * std::sin(2.0 * std::numbers::pi * 1.3 * t);
            const double f2 = 1500.0 + 700.0 * std::sin(2.0 * std::numbers::pi * 0.9 * t + 1.0);
            const double r = 0.97;
            const double a1 = 2 * r * std::cos(2 * std::numbers::pi * f1 / 16000.0);
            const double a2 = 2 * r * std::cos(2 * std::numbers::pi * f2 / 16000.0);
            const double e = pulse * 3000.0 + 200.0 * normal(gen);
            // Two-pole resonator with pole radius 0.97, below 1 so that it decays; y2 must take
            // the old y1 before y1 is overwritten.
            const double y = e + a1 * y1 - r * r * y2;
            y2 = y1;
            y1 = y;
            const double z = y + a2 * z1 - r * r * z2;
            z2 = z1;
            z1 = z;
            // The negative half of the 2.5 Hz sine becomes silence: 0.2 s voiced, then 0.2 s
            // pause, while the resonators keep running.
            const double envelope = std::max(0.0, std::sin(2.0 * std::numbers::pi * 2.5 * (t - 0.3)));
            v += 0.6 * z * envelope;
        }
        x[i] = static_cast<std::int16_t>(std::lround(std::clamp(v, -32768.0, 32767.0)));
    }
    return x;
}

}  // namespace tamo::test
