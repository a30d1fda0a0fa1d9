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
const int32_t kA[2] = {-2028332802, 960862985};

template <typename T>
std::vector<T> noise(std::size_t n, double amplitude) {
    std::mt19937 rng(1);
    std::uniform_real_distribution<double> u(-amplitude, amplitude);
    std::vector<T> v(n);
    for (T &x : v) x = static_cast<T>(u(rng));
    return v;
}

void iir_tdf2_16(benchmark::State &state) {
    const auto n = static_cast<int32_t>(state.range(0));
    const auto in = noise<int16_t>(n, 16000);
    std::vector<int16_t> out(n);
    int64_t s[2] = {};
    for (auto _ : state) {
        iirTDF2_16(in.data(), out.data(), n, kB, kA, s, 2, 2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void iir_tdf2_32(benchmark::State &state) {
    const auto n = static_cast<int32_t>(state.range(0));
    const auto in = noise<int32_t>(n, 1 << 30);
    std::vector<int32_t> out(n);
    int64_t s[2] = {};
    for (auto _ : state) {
        iirTDF2_32(in.data(), out.data(), n, kB, kA, s, 2, 2);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void iir_tdf2_state32(benchmark::State &state) {
    const auto n = static_cast<int32_t>(state.range(0));
    const auto in = noise<int16_t>(n, 16000);
    std::vector<int16_t> out(n);
    int32_t s[2] = {};
    for (auto _ : state) {
        benchmark::DoNotOptimize(iirTDF2(in.data(), out.data(), n, kB, kA, s, 2, 2));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

void dc_block_two_sections(benchmark::State &state) {
    const auto n = static_cast<int32_t>(state.range(0));
    const auto in = noise<int32_t>(n, 1 << 30);
    std::vector<int32_t> out(n);
    int16_t c;
    int32_t prev_in[2], prev_out[2];
    dc_block_handle h;
    dc_block_init(&c, &h, 16000, prev_in, prev_out);
    for (auto _ : state) {
        dc_block(in.data(), out.data(), c, h.prev_in, h.prev_out, 2, n);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations() * n);
}

BENCHMARK(iir_tdf2_16)->Arg(160)->Arg(4096);
BENCHMARK(iir_tdf2_32)->Arg(160)->Arg(4096);
BENCHMARK(iir_tdf2_state32)->Arg(160)->Arg(4096);
BENCHMARK(dc_block_two_sections)->Arg(160)->Arg(4096);

}  // namespace
