// SPDX-License-Identifier: Apache-2.0
// Cost of the feature stream: one FeatureExtraction_extract_feature call
// (delta-delta stream, gate open) on speech-like audio, as time per call and
// as real-time factor (10 ms of audio per call), then each frame stage.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "features/features.hpp"
#include "features/frame_avx2.hpp"
#include "tamo/features.h"
#include "tamo/fft.h"

namespace {

// One second of a voiced, amplitude-modulated harmonic series (160 Hz
// fundamental, falling spectral tilt) with a little noise.
std::vector<int16_t> voiced_audio() {
    // 16000 samples are exactly 100 blocks of 160, so a loop that steps by whole blocks wraps to
    // the start with no remainder.
    std::vector<int16_t> x(16000);
    // The fixed seed gives the same noise in each run, so timings of different builds are taken on
    // identical audio.
    uint32_t lcg = 12345;
    for (std::size_t i = 0; i < x.size(); ++i) {
        const double t = i / 16000.0;
        double v = 0.0;
        // Harmonic h has amplitude 1/h and a phase of h radians, so that the partials do not all
        // start in step. The highest, 30 * 160 = 4800 Hz, stays below the 8000 Hz limit of the 16
        // kHz rate.
        for (int h = 1; h <= 30; ++h) v += std::sin(2.0 * std::numbers::pi * 160.0 * h * t + h) / h;
        lcg = lcg * 1664525u + 1013904223u;
        // The envelope swings between 0.10 and 1.00 four times a second, so the signal gets quiet
        // but is not switched off.
        const double envelope = 0.55 + 0.45 * std::sin(2.0 * std::numbers::pi * 4.0 * t);
        // The cast to 16 bits cannot overflow: the 1/h amplitudes add up to just under 4, so the
        // voiced part stays below 16000, and the top byte of lcg less 128 adds -128 to 127.
        x[i] = static_cast<int16_t>(4000.0 * envelope * v + static_cast<int32_t>(lcg >> 24) - 128);
    }
    return x;
}

// A feature stream with its own memory and audio. The context is initialised on block's storage,
// so block must keep its size and address as long as the context is used; a copied Stream would
// carry a context set up on the original's block.
struct Stream {
    std::vector<uint64_t> block;  // 8-byte aligned work block
    FeatureExtractionContext context{};
    std::vector<int16_t> audio = voiced_audio();

    explicit Stream(int32_t threshold) {
        // Apart from the caller's threshold these are the settings of stream_firmware.c: a step of
        // 160 samples, frames of 480 and vectors of 39 values.
        const FeatureExtractionConfig config{160, 480, 39, aHammingTableL16Q13, 1, threshold};
        uint32_t size = 0;
        FeatureExtraction_getTotalBufferSize(&config, &size);
        // Converts bytes to 64-bit words with at least one byte to spare: 10840 bytes would give
        // 1356 words, or 10848 bytes. The words are zeroed before the init call, as the firmware
        // does with its block.
        block.assign(size / 8 + 1, 0);
        FeatureExtraction_init(&context, &config, block.data());
    }
};

// Seconds of audio per second of CPU, 1 / real-time factor.
void set_real_time_factor(benchmark::State &state) {
    // kIsRate divides the value by the measured time. At 10 microseconds a call, 100000 iterations
    // stand for 1000 s of audio in 1 s, so the counter shows 1000.
    state.counters["x_realtime"] =
        benchmark::Counter(0.010 * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ExtractFeature(benchmark::State &state) {
    Stream s(0);
    int16_t *vector = nullptr;
    std::size_t at = 0;
    // Seven untimed blocks give the stream some history first, since its earliest blocks do not
    // yet complete a frame of three blocks. The offset carries on into the timed loop, which
    // starts at sample 1120.
    for (int i = 0; i < 7; ++i, at += 160)
        FeatureExtraction_extract_feature(&s.context, s.audio.data() + at, &vector);
    for (auto _ : state) {
        // The last full block starts at 15840; after it the audio restarts while the context keeps
        // its state, so the stream goes on without a new init.
        if (at + 160 > s.audio.size()) at = 0;
        benchmark::DoNotOptimize(FeatureExtraction_extract_feature(&s.context, s.audio.data() + at, &vector));
        benchmark::DoNotOptimize(vector);
        at += 160;
    }
    set_real_time_factor(state);
}
BENCHMARK(BM_ExtractFeature);

// The same stream through FeatureExtraction_extract_feature_blocks, the
// argument's number of blocks per call (ns per call / blocks = per frame).
template <class Run>
void many_blocks(benchmark::State &state, Run run) {
    // Unlike BM_ExtractFeature, this runs no blocks before timing, so the start of the stream is
    // part of the measurement.
    Stream s(0);
    const auto blocks = static_cast<uint32_t>(state.range(0));
    // With 50 blocks the span is 8000 samples, two calls per pass over the audio. The argument
    // must not exceed 100: a longer span would run past the end of the audio even from offset 0.
    const std::size_t span = 160 * std::size_t{blocks};
    // Room for one vector of 39 values per block, so a call in which each block yields a vector
    // still fits.
    std::vector<int16_t> vectors(39 * std::size_t{blocks});
    std::size_t at = 0;
    uint32_t count = 0;
    for (auto _ : state) {
        if (at + span > s.audio.size()) at = 0;
        run(&s.context, s.audio.data() + at, blocks, vectors.data(), &count);
        benchmark::DoNotOptimize(vectors.data());
        at += span;
    }
    // One iteration covers 10 ms for each block, so a call with 50 blocks counts as half a second
    // of audio.
    state.counters["x_realtime"] =
        benchmark::Counter(0.010 * static_cast<double>(blocks) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
void BM_ExtractFeatureBlocks(benchmark::State &state) {
    many_blocks(state, FeatureExtraction_extract_feature_blocks);
}
// One block per call shows the overhead of a call; 50 spread it over many frames.
BENCHMARK(BM_ExtractFeatureBlocks)->Arg(1)->Arg(50);

// The same with the report of what the arithmetic did (its cost beside
// BM_ExtractFeatureBlocks).
void BM_ExtractFeatureBlocksReport(benchmark::State &state) {
    // One report serves the whole run and is not reset between calls, so the timing holds only the
    // cost of updating it.
    FeatureReport report{};
    many_blocks(state, [&report](auto *context, const int16_t *samples, uint32_t blocks, int16_t *vectors,
                                 uint32_t *count) {
        return FeatureExtraction_extract_feature_blocks_report(context, samples, blocks, vectors, count, &report);
    });
}
BENCHMARK(BM_ExtractFeatureBlocksReport)->Arg(1)->Arg(50);

// The same on the AVX2 path, as a CPU without AVX-512 runs it.
void BM_ExtractFeatureBlocks_avx2(benchmark::State &state) {
    // The lambda below forces the AVX2 path instead of letting the library choose, so the check
    // has to come before it; on a CPU without these instructions the call would fault.
    if (!tamo::includes(tamo::fastest_path(), tamo::Path::avx2)) return state.SkipWithError("CPU without AVX2");
    many_blocks(
        state, [](auto *context, const int16_t *samples, uint32_t blocks, int16_t *vectors, uint32_t *count) {
            return tamo::features::extract_feature_blocks(tamo::Path::avx2, context, samples, blocks, vectors,
                                                          count);
        });
}
BENCHMARK(BM_ExtractFeatureBlocks_avx2)->Arg(1)->Arg(50);

// A block dropped by the closed onset gate.
void BM_OnsetGateClosed(benchmark::State &state) {
    // The largest threshold the parameter can hold keeps the gate closed. Since the blocks are
    // dropped, the loop can pass the same first block each time.
    Stream s(INT32_MAX);
    int16_t *vector = nullptr;
    for (auto _ : state)
        benchmark::DoNotOptimize(FeatureExtraction_extract_feature(&s.context, s.audio.data(), &vector));
    set_real_time_factor(state);
}
BENCHMARK(BM_OnsetGateClosed);

// The stages on the buffers of a real frame, each from its own input.
struct Frame {
    // The stream supplies a real frame and also lends its context's fftInput to the stage
    // benchmarks as a scratch buffer.
    Stream s{0};
    std::vector<int32_t> samples, windowed, power, bands, logs;
    std::vector<c64> spectrum;
    int16_t cepstrum[13] = {};

    // Runs the chain of stages once and keeps each stage's result, so a benchmark can time one
    // stage without running those before it. The order matters, because each step reads what the
    // previous one wrote.
    Frame() {
        int16_t *vector = nullptr;
        // Three blocks fill one frame of 480 samples. They start at sample 4000, 0.25 s in, where
        // the envelope is at 0.55 and rising.
        for (std::size_t at = 0; at < 3 * 160; at += 160)
            FeatureExtraction_extract_feature(&s.context, s.audio.data() + 4000 + at, &vector);
        // The frame fills 480 of the 512 inputs of the transform; the last 32 stay zero as
        // padding.
        samples.assign(512, 0);
        for (int i = 0; i < 480; ++i) samples[i] = s.context.frameBuffer[i] * 8;
        std::memcpy(s.context.fftInput, samples.data(), 512 * sizeof(int32_t));
        ostilLib_preprocess(s.context.fftInput, 480, aHammingTableL16Q13);
        // ostilLib_preprocess works in place, so its result is saved here as the input for
        // BM_Stage_RealFft.
        windowed.assign(s.context.fftInput, s.context.fftInput + 512);
        // A real transform of 512 points has 512 / 2 + 1 = 257 bins; the power spectrum below
        // keeps 256 values.
        spectrum.assign(257, 0);
        ostilLib_realft(s.context.fftInput, spectrum.data());
        power.assign(256, 0);
        ostilLib_get_power_spectrum(spectrum.data(), power.data());
        bands.assign(22, 0);
        ostilLib_get_filter_bank(power.data(), bands.data());
        // The logarithm overwrites its argument, so it gets a copy and bands keeps the linear
        // values.
        logs = bands;
        ostilLib_log_filter_bank(logs.data());
    }
};

void BM_Stage_Preprocess(benchmark::State &state) {
    Frame f;
    for (auto _ : state) {
        // Restores the samples that the previous iteration windowed in place; otherwise the window
        // would be applied again and again. This copy is part of the measured time.
        std::memcpy(f.s.context.fftInput, f.samples.data(), 480 * sizeof(int32_t));
        ostilLib_preprocess(f.s.context.fftInput, 480, aHammingTableL16Q13);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stage_Preprocess);

void BM_Stage_RealFft(benchmark::State &state) {
    Frame f;
    // One load before the loop is enough, because the transform takes its input as const and
    // writes to a separate buffer.
    std::memcpy(f.s.context.fftInput, f.windowed.data(), 512 * sizeof(int32_t));
    for (auto _ : state) {
        ostilLib_realft(f.s.context.fftInput, f.spectrum.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stage_RealFft);

void BM_Stage_PowerSpectrum(benchmark::State &state) {
    Frame f;
    for (auto _ : state) {
        ostilLib_get_power_spectrum(f.spectrum.data(), f.power.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stage_PowerSpectrum);

void BM_Stage_FilterBank(benchmark::State &state) {
    Frame f;
    for (auto _ : state) {
        ostilLib_get_filter_bank(f.power.data(), f.bands.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stage_FilterBank);

void BM_Stage_LogFilterBank(benchmark::State &state) {
    Frame f;
    std::vector<int32_t> work(22);
    for (auto _ : state) {
        // Starts each iteration from the linear bands again, since the call replaces them; without
        // the copy the second pass would take logarithms of logarithms.
        std::memcpy(work.data(), f.bands.data(), 22 * sizeof(int32_t));
        ostilLib_log_filter_bank(work.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stage_LogFilterBank);

void BM_Stage_DctLifterC0(benchmark::State &state) {
    Frame f;
    for (auto _ : state) {
        ostilLib_DCT(f.logs.data(), f.cepstrum);
        ostilLib_weight_cepstrum(f.cepstrum);
        // C0 goes into the last of the 13 slots after the weighting, so it is stored unweighted.
        f.cepstrum[12] = ostilLib_get_c0(f.logs.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stage_DctLifterC0);

#if TAMO_FEATURES_AVX2
// The frame stages' AVX2 forms (the stream's path on this CPU).
void BM_Stage_LogFilterBank_avx2(benchmark::State &state) {
    if (!tamo::includes(tamo::fastest_path(), tamo::Path::avx2)) return state.SkipWithError("CPU without AVX2");
    Frame f;
    std::vector<int32_t> work(22);
    for (auto _ : state) {
        std::memcpy(work.data(), f.bands.data(), 22 * sizeof(int32_t));
        tamo::features::log_bands_avx2(work.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stage_LogFilterBank_avx2);

void BM_Stage_Magnitudes_avx2(benchmark::State &state) {
    if (!tamo::includes(tamo::fastest_path(), tamo::Path::avx2)) return state.SkipWithError("CPU without AVX2");
    Frame f;
    // Holds one magnitude for each of the 256 power values.
    std::vector<int32_t> m(256);
    for (auto _ : state) {
        tamo::features::magnitudes_avx2(f.power.data(), m.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stage_Magnitudes_avx2);

void BM_Stage_Bands_avx2(benchmark::State &state) {
    if (!tamo::includes(tamo::fastest_path(), tamo::Path::avx2)) return state.SkipWithError("CPU without AVX2");
    Frame f;
    for (auto _ : state) {
        tamo::features::bands_avx2(f.power.data(), f.bands.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stage_Bands_avx2);

void BM_Stage_DctLifterC0_avx2(benchmark::State &state) {
    if (!tamo::includes(tamo::fastest_path(), tamo::Path::avx2)) return state.SkipWithError("CPU without AVX2");
    Frame f;
    for (auto _ : state) {
        // A single call stands beside the three of BM_Stage_DctLifterC0; its return value is kept
        // alive as well as the stored cepstrum.
        benchmark::DoNotOptimize(tamo::features::cepstrum_avx2(f.logs.data(), f.cepstrum));
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stage_DctLifterC0_avx2);

void BM_Stage_FrameInput_avx2(benchmark::State &state) {
    if (!tamo::includes(tamo::fastest_path(), tamo::Path::avx2)) return state.SkipWithError("CPU without AVX2");
    Frame f;
    for (auto _ : state) {
        // Reads the frame buffer and writes fftInput, so nothing has to be restored.
        // BM_Stage_Preprocess starts from samples already multiplied by 8 and times a copy, so the
        // two figures do not cover quite the same work.
        tamo::features::frame_input_avx2(f.s.context.frameBuffer, 480, aHammingTableL16Q13,
                                         f.s.context.fftInput);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stage_FrameInput_avx2);

void BM_Stage_PowerSpectrum_avx2(benchmark::State &state) {
    if (!tamo::includes(tamo::fastest_path(), tamo::Path::avx2)) return state.SkipWithError("CPU without AVX2");
    Frame f;
    for (auto _ : state) {
        tamo::features::power_spectrum_avx2(f.spectrum.data(), f.power.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stage_PowerSpectrum_avx2);

// The AVX-512 forms (Path::avx512 only).
bool without_avx512(benchmark::State &state) {
    // Returns true when the caller must stop, and has then already marked the benchmark as
    // skipped. Call it before anything that executes AVX-512 instructions.
    if (tamo::includes(tamo::fastest_path(), tamo::Path::avx512)) return false;
    state.SkipWithError("CPU without AVX-512");
    return true;
}

void BM_Stage_FrameInput_avx512(benchmark::State &state) {
    if (without_avx512(state)) return;
    Frame f;
    for (auto _ : state) {
        tamo::features::frame_input_avx512(f.s.context.frameBuffer, 480, aHammingTableL16Q13,
                                           f.s.context.fftInput);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stage_FrameInput_avx512);

void BM_Stage_PowerSpectrum_avx512(benchmark::State &state) {
    if (without_avx512(state)) return;
    Frame f;
    for (auto _ : state) {
        tamo::features::power_spectrum_avx512(f.spectrum.data(), f.power.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stage_PowerSpectrum_avx512);

void BM_Stage_Magnitudes_avx512(benchmark::State &state) {
    if (without_avx512(state)) return;
    Frame f;
    std::vector<int32_t> m(256);
    for (auto _ : state) {
        tamo::features::magnitudes_avx512(f.power.data(), m.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stage_Magnitudes_avx512);

void BM_Stage_Bands_avx512(benchmark::State &state) {
    if (without_avx512(state)) return;
    Frame f;
    for (auto _ : state) {
        tamo::features::bands_avx512(f.power.data(), f.bands.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stage_Bands_avx512);

void BM_Stage_LogFilterBank_avx512(benchmark::State &state) {
    if (without_avx512(state)) return;
    Frame f;
    std::vector<int32_t> work(22);
    for (auto _ : state) {
        // As in the other log benchmarks, the in-place result is replaced by fresh linear bands
        // before each call.
        std::memcpy(work.data(), f.bands.data(), 22 * sizeof(int32_t));
        tamo::features::log_bands_avx512(work.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Stage_LogFilterBank_avx512);
#endif

// One whole frame (compute_frame) on each path the CPU runs.
void BM_Frame(benchmark::State &state, tamo::Path path) {
    // The frame is prepared on the library's default path; only the timed loop uses the path
    // passed in.
    Frame f;
    for (auto _ : state) {
        tamo::features::compute_frame(path, f.s.context);
        benchmark::ClobberMemory();
    }
}
// The paths are known only at run time, so the BENCHMARK macro cannot list them. The initialiser
// of this constant registers them before main runs; its value is not read.
[[maybe_unused]] const bool kFrameRegistered = [] {
    for (const tamo::Path path : tamo::platform::runnable_paths())
        benchmark::RegisterBenchmark((std::string("BM_Frame_") + tamo::platform::path_name(path)).c_str(), BM_Frame,
                                     path);
    return true;
}();

}  // namespace
