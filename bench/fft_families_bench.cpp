// SPDX-License-Identifier: Apache-2.0
// The complex FFT families and real wrappers, and the inverse transforms
// of FFTW (single precision, FFTW_MEASURE) and KissFFT (float) to set
// beside them: ns per transform, named "families/...". Run with
// --benchmark_filter='families/|fftwf_dft|kiss_fft|fftwf_r2c|kiss_fftr'
// for the forward peers too.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <cstdint>
#include <random>
#include <vector>

#include "fixedpoint/complex_ops.hpp"
#include "peers.hpp"
#include "tamo/fft.h"

namespace {

using tamo::bench::q31_split512;
using tamo::bench::q31_twiddles;
using tamo::cx::pack16;
using tamo::cx::pack32;

// Parts with log2 N bits of headroom, so the unscaled transforms do not
// saturate.
std::vector<int32_t> samples(std::size_t n, int bits) {
    // A fixed seed gives the same data to each transform and in each run.
    std::mt19937 rng(7);
    // Covers the signed range of the given width: 16 bits give -32768 to 32767. The width may be
    // at most 31, where the shift is 1 << 30; one more would overflow the bound.
    std::uniform_int_distribution<int32_t> d(-(1 << (bits - 1)), (1 << (bits - 1)) - 1);
    std::vector<int32_t> v(n);
    // The division makes the headroom, and n is the number of parts, 2N. For 16-bit data and N =
    // 4096 the divisor is 8192, which leaves values from -4 to 3; at N = 64 they run from -256 to
    // 255.
    for (int32_t &x : v) x = d(rng) / static_cast<int32_t>(n);
    return v;
}

std::vector<c32> data16(std::size_t n) {
    const std::vector<int32_t> s = samples(2 * n, 16);
    std::vector<c32> v(n);
    for (std::size_t i = 0; i < n; ++i)
        v[i] = pack16(static_cast<int16_t>(s[2 * i]), static_cast<int16_t>(s[2 * i + 1]));
    return v;
}

std::vector<c64> data32(std::size_t n) {
    const std::vector<int32_t> s = samples(2 * n, 31);
    std::vector<c64> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = pack32(s[2 * i], s[2 * i + 1]);
    return v;
}

template <class W, class T>
void complex_bench(benchmark::State &state, void (*f)(const W *, int32_t, const T *, W *), const T *tw) {
    const int n = static_cast<int>(state.range(0));
    std::vector<W> in(n), out(n);
    // The word size picks the generator. It must be if constexpr: the branch not taken would
    // assign a vector of the other type and fail to compile.
    if constexpr (sizeof(W) == 4)
        in = data16(n);
    else
        in = data32(n);
    for (auto _ : state) {
        f(in.data(), n, tw, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// Forward wrappers on N real samples; split tables for N = 512.
template <class W, class T>
void real_bench(benchmark::State &state, void (*f)(const W *, int32_t, const T *, const T *, int32_t, W *),
                const T *tw, const T *split) {
    const int n = static_cast<int>(state.range(0));
    // For N = 512 the input is 256 words, each with two real samples, and the output 257 bins.
    std::vector<W> in(n / 2), out(n / 2 + 1);
    if constexpr (sizeof(W) == 4)
        in = data16(n / 2);
    else
        in = data32(n / 2);
    for (auto _ : state) {
        f(in.data(), n, tw, split, 1, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

template <class W, class T>
void real_inverse_bench(benchmark::State &state, void (*f)(W *, int32_t, const T *, const T *, int32_t, W *),
                        const T *tw, const T *split) {
    const int n = static_cast<int>(state.range(0));
    // spectrum is the master copy and work the one that is spent; both have N / 2 + 1 bins.
    std::vector<W> spectrum(n / 2 + 1), work(n / 2 + 1), out(n / 2);
    if constexpr (sizeof(W) == 4)
        spectrum = data16(n / 2 + 1);
    else
        spectrum = data32(n / 2 + 1);
    for (auto _ : state) {
        // Equal sizes mean the assignment copies without allocating. It is inside the timing,
        // while fftw_c2r below has no such copy, so keep that in mind when the two are set side by
        // side.
        work = spectrum;  // the wrapper overwrites its input
        f(work.data(), n, tw, split, 1, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// The inverse counterparts; the forward ones (fftwf_dft, kiss_fft,
// fftwf_r2c, kiss_fftr) are in fft_bench.cpp.
void fftw_inverse(benchmark::State &state) { tamo::bench::fftw_complex(state, FFTW_BACKWARD); }

// c2r overwrites its input; the timing includes no refill, as FFTW's own
// benchmarks do.
void fftw_c2r(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    float *r = fftwf_alloc_real(n);
    auto *c = fftwf_alloc_complex(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_c2r_1d(n, c, r, FFTW_MEASURE);
    // Filled after planning, because FFTW_MEASURE writes over the arrays. The real parts repeat 0,
    // 0.2, 0.4, 0.6, 0.8 and the imaginary parts are zero.
    for (int i = 0; i <= n / 2; ++i) c[i][0] = float(i % 5) / 5, c[i][1] = 0;
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(r);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(r);
    fftwf_free(c);
}

void kiss_inverse(benchmark::State &state) { tamo::bench::kiss_complex(state, true); }

void kiss_fftri_bench(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    // The 1 selects the inverse direction, which kiss_fftri requires of its plan.
    kiss_fftr_cfg cfg = kiss_fftr_alloc(n, 1, nullptr, nullptr);
    std::vector<float> r(n);
    std::vector<kiss_fft_cpx> c(n / 2 + 1);
    // The same starting spectrum as in fftw_c2r. kiss_fftri takes it as const, so the loop needs
    // no refill.
    for (int i = 0; i <= n / 2; ++i) c[i] = {float(i % 5) / 5, 0};
    for (auto _ : state) {
        kiss_fftri(cfg, c.data(), r.data());
        benchmark::DoNotOptimize(r.data());
        benchmark::ClobberMemory();
    }
    kiss_fft_free(cfg);
}

// The same sizes as kComplexSizes in fft_bench.cpp, so the forward peers there have a matching
// line for each size.
void sizes(benchmark::internal::Benchmark *b) {
    for (int n : {64, 256, 1024, 4096}) b->Arg(n);
}

// One token serves as capture label, function and printed name. Name() replaces the default
// "complex_bench/..." with the "families/" prefix that the filter relies on.
#define COMPLEX(name, tw) \
    BENCHMARK_CAPTURE(complex_bench, name, name, tw)->Name("families/" #name)->Apply(sizes)

COMPLEX(sfft16x16, AudWtwiddles);
COMPLEX(fft16x16, AudWtwiddles);
COMPLEX(cmplxfft, AudWtwiddles);
COMPLEX(cmplxifft, AudWtwiddles);
COMPLEX(cmplxfft32x16_scaled, AudWtwiddles);
COMPLEX(cmplxifft32x16_scaled, AudWtwiddles);
COMPLEX(cmplxifft32x16, AudWtwiddles);
// The macro places its arguments inside the benchmark's lambda, so the table is fetched when the
// benchmark runs, ahead of its timing loop, and not at program start.
COMPLEX(cmplxfft32x32, q31_twiddles().data());
COMPLEX(cmplxifft32x32_scaled, q31_twiddles().data());
BENCHMARK(fftw_inverse)->Name("families/fftwf_idft")->Apply(sizes);
BENCHMARK(kiss_inverse)->Name("families/kiss_ifft")->Apply(sizes);

// The first parameter picks the forward or inverse body. The size is fixed at 512 because the
// split tables fit no other.
#define REAL(bench, name, tw, split) \
    BENCHMARK_CAPTURE(bench, name, name, tw, split)->Name("families/" #name)->Arg(512)

REAL(real_bench, Qirvo_rfft, AudWtwiddles, AudWt2_512);
REAL(real_bench, Qirvo_rfft_32x16_scaled, AudWtwiddles, AudWt2_512);
REAL(real_bench, Qirvo_rfft_32x16, AudWtwiddles, AudWt2_512);
REAL(real_bench, Qirvo_rfft_32x32, q31_twiddles().data(), q31_split512().data());
// The inverse wrappers take a non-const input, hence the other body with its copy per iteration.
REAL(real_inverse_bench, Qirvo_rifft, AudWtwiddles, AudWt2_512);
REAL(real_inverse_bench, Qirvo_rifft_32x16_scaled, AudWtwiddles, AudWt2_512);
REAL(real_inverse_bench, Qirvo_rifft_32x32_scaled, q31_twiddles().data(), q31_split512().data());
BENCHMARK(fftw_c2r)->Name("families/fftwf_c2r")->Arg(512);
BENCHMARK(kiss_fftri_bench)->Name("families/kiss_fftri")->Arg(512);

}  // namespace
