// SPDX-License-Identifier: Apache-2.0
// Biquad and DC-blocker speed on a 10 ms block at 16 kHz (160 samples) and
// on a long block; items are samples.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tamo/fixedpoint.h"

namespace {

// 200 Hz Butterworth low-pass at 16 kHz, Q30.
const int32_t kB[3] = {1568002, 3136004, 1568002};
// The leading 1 is implied and the feedback terms are subtracted. As a check on edits, the gain at
// 0 Hz must be 1: the kB values add up to 6272008, and 2^30 - 2028332802 + 960862985 = 6272007.
const int32_t kA[2] = {-2028332802, 960862985};

template <typename T>
std::vector<T> noise(std::size_t n, double amplitude) {
    // The fixed seed makes the input repeatable between runs and filters.
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-amplitude, amplitude);
    std::vector<T> v(n);
    // The cast drops the fraction, so the amplitude must fit T: 16000 for int16_t and 2^30 for
    // int32_t both do.
    for (T &x : v) x = static_cast<T>(u(rng));
    return v;
}

// Filters blocks of state.range(0) samples of noise with filter(in, out, n).
template <typename T, typename F>
void run_blocks(benchmark::State &state, double amplitude, F filter) {
    const auto n = static_cast<int32_t>(state.range(0));
    const auto in = noise<T>(n, amplitude);
    std::vector<T> out(n);
    for (auto _ : state) {
        // The same input block is used again each time, but the filter's state lives in the
        // caller's lambda and carries on, as it would in a continuous stream.
        filter(in.data(), out.data(), n);
        benchmark::DoNotOptimize(out.data());
    }
    // With n = 160 a million iterations count as 160 million samples, which makes the two block
    // lengths comparable.
    state.SetItemsProcessed(state.iterations() * n);
}

void iir_tdf2_16(benchmark::State &state) {
    int64_t s[2] = {};
    run_blocks<int16_t>(
        state, 16000, [&](const int16_t *i, int16_t *o, int32_t n) { iirTDF2_16(i, o, n, kB, kA, s, 2, 2); });
}

void iir_tdf2_32(benchmark::State &state) {
    int64_t s[2] = {};
    run_blocks<int32_t>(state, 1 << 30, [&](const int32_t *i, int32_t *o, int32_t n) {
        iirTDF2_32(i, o, n, kB, kA, s, 2, 2);
    });
}

void iir_tdf2_state32(benchmark::State &state) {
    // Same coefficients and input as iir_tdf2_16 but 32-bit state words, so the pair shows what
    // the state width costs.
    int32_t s[2] = {};
    run_blocks<int16_t>(state, 16000, [&](const int16_t *i, int16_t *o, int32_t n) {
        benchmark::DoNotOptimize(iirTDF2(i, o, n, kB, kA, s, 2, 2));
    });
}

void dc_block_two_sections(benchmark::State &state) {
    int16_t c;
    int32_t prev_in[2], prev_out[2];
    dc_block_handle h;
    // Sets c and h, which are uninitialised until then, so it has to come before the run. The
    // history arrays have two entries to match the 2 passed to dc_block.
    dc_block_init(&c, &h, 16000, prev_in, prev_out);
    run_blocks<int32_t>(state, 1 << 30, [&](const int32_t *i, int32_t *o, int32_t n) {
        dc_block(i, o, c, h.prev_in, h.prev_out, 2, n);
    });
}

BENCHMARK(iir_tdf2_16)->Arg(160)->Arg(4096);
BENCHMARK(iir_tdf2_32)->Arg(160)->Arg(4096);
BENCHMARK(iir_tdf2_state32)->Arg(160)->Arg(4096);
BENCHMARK(dc_block_two_sections)->Arg(160)->Arg(4096);

}  // namespace
