// SPDX-License-Identifier: Apache-2.0
// The peer libraries' complex transforms (FFTW single precision with
// FFTW_MEASURE plans, KissFFT float), forward or inverse, on random input,
// and the Q31 tables of the 32x32 transforms, shared by the transform
// benchmarks.
#pragma once

#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kiss_fft.h>

#include <cstddef>
#include <random>
#include <vector>

#include "tamo/fft.h"

namespace tamo::bench {

// Q31 twiddle triples for up to 4096 points, and the 512-point Q31 split
// table.
inline const std::vector<c64> &q31_twiddles() {
    static const std::vector<c64> t = [] {
        std::vector<c64> v(3 * 1024);
        tamo_fft_twiddles_q31(v.data(), 1024);
        return v;
    }();
    return t;
}

inline const std::vector<c64> &q31_split512() {
    static const std::vector<c64> s = [] {
        std::vector<c64> v(128);
        tamo_fft_split_q31(v.data(), 512);
        return v;
    }();
    return s;
}

inline std::vector<float> random_floats(std::size_t n) {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> d(-1.0f, 1.0f);
    std::vector<float> v(n);
    for (float &x : v) x = d(rng);
    return v;
}

// sign: FFTW_FORWARD or FFTW_BACKWARD.
inline void fftw_complex(benchmark::State &state, int sign) {
    const int n = static_cast<int>(state.range(0));
    auto *in = fftwf_alloc_complex(n);
    auto *out = fftwf_alloc_complex(n);
    fftwf_plan plan = fftwf_plan_dft_1d(n, in, out, sign, FFTW_MEASURE);
    const std::vector<float> f = random_floats(2 * n);
    for (int i = 0; i < n; ++i) in[i][0] = f[2 * i], in[i][1] = f[2 * i + 1];
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

inline void kiss_complex(benchmark::State &state, bool inverse) {
    const int n = static_cast<int>(state.range(0));
    kiss_fft_cfg cfg = kiss_fft_alloc(n, inverse ? 1 : 0, nullptr, nullptr);
    const std::vector<float> f = random_floats(2 * n);
    std::vector<kiss_fft_cpx> in(n), out(n);
    for (int i = 0; i < n; ++i) in[i] = {f[2 * i], f[2 * i + 1]};
    for (auto _ : state) {
        kiss_fft(cfg, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    kiss_fft_free(cfg);
}

}  // namespace tamo::bench
