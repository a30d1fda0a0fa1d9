// SPDX-License-Identifier: Apache-2.0
// Sample-format conversion on 4096 samples in aligned buffers, on each path:
// path 0 one sample at a time, 1 the paired-word scalar wide loop, 2 the
// SSE2 body, 3 the wide path as the library runs it (AVX2 where the
// processor has it). The counters give the speed-up over the one-sample
// path (x_one) and over the scalar wide path (x_scalar), both timed in the
// same run. The rest go through the public API: the Q31 copy at an aligned
// (wide path) and a misaligned (one-sample path) address, since its
// one-sample loop inlined here may become a block copy that the library's
// does not; the last three have no wide path.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "format/format.hpp"
#include "format/samples.hpp"
#include "tamo/format.h"

namespace {

using namespace tamo::format;

constexpr uint32_t kN = 4096;

alignas(64) unsigned char g_in[8 * kN + 64], g_out[8 * kN + 64];

void fill_input() {
    for (std::size_t k = 0; k < sizeof g_in; ++k) g_in[k] = static_cast<unsigned char>(k * 131 + 7);
}

template <class Fn>
double ns_per_call(Fn fn) {
    constexpr int kReps = 400;
    for (int r = 0; r < 20; ++r) fn();
    const auto t0 = std::chrono::steady_clock::now();
    for (int r = 0; r < kReps; ++r) {
        fn();
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> dt = std::chrono::steady_clock::now() - t0;
    return dt.count() / kReps;
}

// The benchmarked ways: the one-sample path, then the wide path on
// Path::scalar, on Path::sse2 and on fastest_path().
struct Route {
    Path path;
    bool wide;
};
Route route(std::int64_t i) {
    const Route routes[] = {
        {Path::scalar, false}, {Path::scalar, true}, {Path::sse2, true}, {fastest_path(), true}};
    return routes[i];
}

// Calls kernel(in, out, n, path, wide) with arguments the compiler cannot
// see through, so that every path runs the same code as in the library (no
// copy specialised for a known count, a known path or buffers known apart).
template <class Kernel>
void opaque(Kernel &kernel, Route r) {
    unsigned char *volatile in = g_in;
    unsigned char *volatile out = g_out;
    volatile std::size_t n = kN;
    volatile Path p = r.path;
    volatile bool wide = r.wide;
    kernel(in, out, n, p, wide);
}

// kernel(in, out, n, path, wide) converts n samples.
template <class Kernel>
void on_path(benchmark::State &state, Kernel kernel) {
    static const char *const kNames[] = {"one-sample", "scalar wide", "SSE2 wide", "wide"};
    const Route r = route(state.range(0));
    if (!tamo::includes(fastest_path(), r.path)) return state.SkipWithError("CPU without this path");
    fill_input();
    const double one = ns_per_call([&] { opaque(kernel, route(0)); });
    const double scalar = ns_per_call([&] { opaque(kernel, route(1)); });
    const auto t0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        opaque(kernel, r);
        benchmark::ClobberMemory();
    }
    const std::chrono::duration<double, std::nano> dt = std::chrono::steady_clock::now() - t0;
    const double own = dt.count() / static_cast<double>(state.iterations());
    state.SetItemsProcessed(state.iterations() * kN);
    state.SetLabel(kNames[state.range(0)]);
    state.counters["x_one"] = one / own;
    state.counters["x_scalar"] = scalar / own;
}

// Compiled on its own, as the library compiles each converter, so that the
// paths' code does not depend on what the benchmark inlines around it.
template <class In, class Out, class Conv>
[[gnu::noinline]] void run_conversion(const void *in, void *out, std::size_t n, Path path, bool wide) {
    convert<In, Out>(in, out, n, Conv{}, path, wide);
}

template <class In, class Out, class Conv>
void conversion(benchmark::State &state) {
    on_path(state, run_conversion<In, Out, Conv>);
}

void Interleave16(benchmark::State &s) {
    on_path(s, [](unsigned char *i, unsigned char *o, std::size_t n, Path p, bool wide) {
        const auto *a = reinterpret_cast<int16_t *>(i), *b = reinterpret_cast<int16_t *>(i + 2 * kN + 32);
        if (wide)
            interleave16(p, a, b, reinterpret_cast<int16_t *>(o), n);
        else
            tamo::format::interleaver_16(a, b, reinterpret_cast<int16_t *>(o), static_cast<uint32_t>(n));
    });
}
void DeInterleave16(benchmark::State &s) {
    on_path(s, [](unsigned char *i, unsigned char *o, std::size_t n, Path p, bool wide) {
        const auto *in = reinterpret_cast<int16_t *>(i);
        auto *a = reinterpret_cast<int16_t *>(o), *b = reinterpret_cast<int16_t *>(o + 2 * kN + 32);
        if (wide)
            deinterleave16(p, in, a, b, n);
        else
            tamo::format::deinterleaver_16(in, a, b, static_cast<uint32_t>(n));
    });
}

void Q27ToQ15(benchmark::State &s) { conversion<S32, S16, Shift<-12, true>>(s); }
void Q31ToQ15(benchmark::State &s) { conversion<S32, S16, Shift<-16>>(s); }
void Q15ToQ27(benchmark::State &s) { conversion<S16, S32, Shift<12>>(s); }
void Q15ToQ31(benchmark::State &s) { conversion<S16, S32, Shift<16>>(s); }
void Q31ToQ27(benchmark::State &s) { conversion<S32, S32, Shift<-4>>(s); }

// Arg: byte offset of both buffers (where there is one).
template <class Fn>
void public_call(benchmark::State &state, Fn fn) {
    const std::size_t off = state.range(0);
    fill_input();
    for (auto _ : state) {
        fn(g_in + off, g_out + off);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kN);
}

void Q31Copy(benchmark::State &s) {
    public_call(s, [](unsigned char *i, unsigned char *o) {
        byte_convertor_intlv_32_out_Q31(i, reinterpret_cast<int32_t *>(o), kN, 32, 31);
    });
}
void S24ToQ31(benchmark::State &s) {
    public_call(s, [](unsigned char *i, unsigned char *o) {
        byte_convertor_intlv_32_out_Q31(i, reinterpret_cast<int32_t *>(o), kN, 24, 23);
    });
}
void Q27ToS24Planar(benchmark::State &s) {
    public_call(s, [](unsigned char *i, unsigned char *o) {
        byte_convertor_with_intlv_32_in(reinterpret_cast<int32_t *>(i), o, kN / 2, 2, 24, 23, 32, 0, kN / 2);
    });
}
void Swap32(benchmark::State &s) {
    public_call(s,
                [](unsigned char *i, unsigned char *) { ::endianness_convertor_with_intlv_in(i, kN, 32); });
}

}  // namespace

BENCHMARK(Interleave16)->DenseRange(0, 3)->ArgName("path");
BENCHMARK(DeInterleave16)->DenseRange(0, 3)->ArgName("path");
BENCHMARK(Q27ToQ15)->DenseRange(0, 3)->ArgName("path");
BENCHMARK(Q31ToQ15)->DenseRange(0, 3)->ArgName("path");
BENCHMARK(Q15ToQ27)->DenseRange(0, 3)->ArgName("path");
BENCHMARK(Q15ToQ31)->DenseRange(0, 3)->ArgName("path");
BENCHMARK(Q31ToQ27)->DenseRange(0, 3)->ArgName("path");
BENCHMARK(Q31Copy)->Arg(0)->Arg(4)->ArgName("offset");
BENCHMARK(S24ToQ31)->Arg(0);
BENCHMARK(Q27ToS24Planar)->Arg(0);
BENCHMARK(Swap32)->Arg(0);
