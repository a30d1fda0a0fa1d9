// SPDX-License-Identifier: Apache-2.0
// Transform speed beside FFTW (single precision, FFTW_MEASURE plans) and
// KissFFT (float): ns per transform of the exported functions (the fastest
// path of this CPU) and of the scalar path, then a table with the ratios
// for each size.
#include <benchmark/benchmark.h>
#include <fftw3.h>
#include <kiss_fft.h>
#include <kiss_fftr.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fft/simd.hpp"
#include "fixedpoint/complex_ops.hpp"
#include "peers.hpp"
#include "tamo/fft.h"

namespace {

using tamo::bench::q31_split512;
using tamo::bench::q31_twiddles;
using tamo::bench::random_floats;

// This wrapper and the next bind the direction argument, leaving the single state parameter that
// registration in main expects.
void fftw_complex_bench(benchmark::State &state) { tamo::bench::fftw_complex(state, FFTW_FORWARD); }
void kiss_complex(benchmark::State &state) { tamo::bench::kiss_complex(state, false); }

// These sizes are powers of four, from 4^3 to 4^6. None equals kRealSize, which lets print_table
// treat each size as either complex or real.
constexpr int kComplexSizes[] = {64, 256, 1024, 4096};
// Packed two to a complex value, 512 real samples become 256 points, again a power of four.
constexpr int kRealSize = 512;

// Samples with log2 N bits of headroom, as an unscaled transform needs.
std::vector<int32_t> random_samples(std::size_t n) {
    // Callers with complex input pass twice the transform size. For 256 points n is 512, so floats
    // within 1 in magnitude scale to at most 2^21, and a sum of 256 of them reaches 2^29, inside
    // 32 bits.
    const std::vector<float> f = random_floats(n);
    std::vector<int32_t> v(n);
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<int32_t>(f[i] * float(1 << 30) / float(n));
    return v;
}

// Real samples in the range of the front end's frames (16-bit audio
// times 8, pre-emphasised and windowed: under 2^19).
std::vector<int32_t> frame_samples(std::size_t n) {
    const std::vector<float> f = random_floats(n);
    std::vector<int32_t> v(n);
    // The scale does not depend on n: for floats within 1 in magnitude, a sum over 512 samples
    // reaches at most 2^28.
    for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<int32_t>(f[i] * float(1 << 19));
    return v;
}

using tamo::fft::Path;

// The exported function (which takes tamo::fft::fastest_path()), or one
// internal path (the scalar one, or the AVX2 kernels on a wider CPU).
void fft32x16_on(benchmark::State &state, bool exported, Path path) {
    // When exported is true the path argument has no effect. The choice is tested inside the timed
    // loop, but its outcome is the same in each iteration.
    const int n = static_cast<int>(state.range(0));
    const std::vector<int32_t> s = random_samples(2 * n);
    std::vector<c64> in(n), out(n);
    // Consecutive values form one complex point, hence the 2 * n samples above.
    for (int i = 0; i < n; ++i) in[i] = tamo::cx::pack32(s[2 * i], s[2 * i + 1]);
    for (auto _ : state) {
        if (exported)
            fft32x16(in.data(), n, AudWtwiddles, out.data());
        else
            tamo::fft::fft32x16(path, in.data(), n, AudWtwiddles, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
template <bool scalar>
void tamo_fft32x16(benchmark::State &state) {
    // The unscaled name maps to the exported function: with scalar false, exported is true and
    // Path::scalar is ignored.
    fft32x16_on(state, !scalar, Path::scalar);
}

template <bool scalar>
void tamo_fft32x32(benchmark::State &state) {
    const int n = static_cast<int>(state.range(0));
    const std::vector<int32_t> s = random_samples(2 * n);
    std::vector<c64> in(n), out(n);
    for (int i = 0; i < n; ++i) in[i] = tamo::cx::pack32(s[2 * i], s[2 * i + 1]);
    // Fetched before the loop so that preparing the table is not timed. The pointer is used long
    // after this statement, so q31_twiddles has to return a table that lives on, not a temporary.
    const c64 *tw = q31_twiddles().data();
    for (auto _ : state) {
        if (!scalar)
            cmplxfft32x32(in.data(), n, tw, out.data());
        else
            tamo::fft::cmplxfft32x32(Path::scalar, in.data(), n, tw, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

template <bool scalar>
void tamo_rfft32x32(benchmark::State &state) {
    const std::vector<int32_t> s = random_samples(kRealSize);
    std::vector<c64> in(kRealSize / 2), out(kRealSize / 2 + 1);
    // The 512 real samples go in as 256 complex values, even-numbered samples in the first half of
    // each pair and odd-numbered ones in the second. The output has 257 bins.
    for (int i = 0; i < kRealSize / 2; ++i) in[i] = tamo::cx::pack32(s[2 * i], s[2 * i + 1]);
    // This transform takes two tables: twiddles for the complex pass and a split table for the
    // 512-point real result. Both must outlive the loop.
    const c64 *tw = q31_twiddles().data(), *split = q31_split512().data();
    for (auto _ : state) {
        if (!scalar)
            Qirvo_rfft_32x32(in.data(), kRealSize, tw, split, 1, out.data());
        else
            tamo::fft::Qirvo_rfft_32x32(Path::scalar, in.data(), kRealSize, tw, split, 1, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

template <bool scalar>
void tamo_rfft(benchmark::State &state) {
    // Unlike the 32x32 form, this one reads the real samples directly as 32-bit integers and needs
    // no packing.
    const std::vector<int32_t> in = frame_samples(kRealSize);
    std::vector<c64> out(kRealSize / 2 + 1);
    for (auto _ : state) {
        if (!scalar)
            rfft(in.data(), kRealSize, AudWtwiddles, OstilLib_Wt2, out.data());
        else
            tamo::fft::rfft(Path::scalar, in.data(), kRealSize, AudWtwiddles, OstilLib_Wt2, out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

// The front end's transform on one internal path: its AVX2 and AVX-512
// kernels side by side with the exported call.
void tamo_realft_on(benchmark::State &state, Path path) {
    const std::vector<int32_t> in = frame_samples(kRealSize);
    std::vector<c64> out(kRealSize / 2 + 1);
    for (auto _ : state) {
        tamo::fft::realft(path, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

template <bool scalar>
void tamo_realft(benchmark::State &state) {
    // The exported call takes only input and output; the scalar branch goes through frontend_rfft,
    // where size and tables are passed explicitly.
    const std::vector<int32_t> in = frame_samples(kRealSize);
    std::vector<c64> out(kRealSize / 2 + 1);
    for (auto _ : state) {
        if (!scalar)
            ostilLib_realft(in.data(), out.data());
        else
            tamo::fft::frontend_rfft(Path::scalar, in.data(), kRealSize, AudWtwiddles, OstilLib_Wt2,
                                     out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}

void fftw_real_bench(benchmark::State &state) {
    // FFTW's own allocator gives the alignment its vector code wants. Memory from it must go back
    // through fftwf_free, as at the end.
    float *in = fftwf_alloc_real(kRealSize);
    auto *out = fftwf_alloc_complex(kRealSize / 2 + 1);
    // FFTW_MEASURE runs trial transforms on these arrays and overwrites them, so the input is
    // filled only after the plan exists.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(kRealSize, in, out, FFTW_MEASURE);
    const std::vector<float> f = random_floats(kRealSize);
    std::copy(f.begin(), f.end(), in);
    for (auto _ : state) {
        fftwf_execute(plan);
        benchmark::DoNotOptimize(out);
        benchmark::ClobberMemory();
    }
    fftwf_destroy_plan(plan);
    fftwf_free(in);
    fftwf_free(out);
}

void kiss_real(benchmark::State &state) {
    // With null for the memory arguments KissFFT allocates the configuration itself, so it has to
    // be released with kiss_fft_free. The 0 selects the forward transform.
    kiss_fftr_cfg cfg = kiss_fftr_alloc(kRealSize, 0, nullptr, nullptr);
    const std::vector<float> in = random_floats(kRealSize);
    std::vector<kiss_fft_cpx> out(kRealSize / 2 + 1);
    for (auto _ : state) {
        kiss_fftr(cfg, in.data(), out.data());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    kiss_fft_free(cfg);
}

// The order here is the order of rows within a size in print_table. The names must match those
// registered in main, or a row silently disappears.
const char *const kOurs[] = {"fft32x16", "cmplxfft32x32", "rfft", "ostilLib_realft", "Qirvo_rfft_32x32"};
const std::set<std::string> kPeers = {"fftwf_dft", "kiss_fft", "fftwf_r2c", "kiss_fftr"};

// Accepts whole names only: fft32x16 and fft32x16_scalar pass, while fft32x16_avx2 does not and
// reaches just the console and TargetReporter.
bool tabled(const std::string &name) {
    for (const std::string ours : kOurs)
        if (name == ours || name == ours + "_scalar") return true;
    return kPeers.count(name) != 0;
}

// Keeps the console output and collects ns per transform by name and size
// (the median when repeated);
// other benchmarks of the binary only go to the console.
class TableReporter : public benchmark::ConsoleReporter {
public:
    // Sizes are sorted by the map, so the table comes out in ascending order.
    std::map<int, std::map<std::string, double>> ns;  // size -> name -> ns

    // The library calls this as results arrive, possibly several times. The base call has to stay,
    // since it prints the console lines.
    void ReportRuns(const std::vector<Run> &runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            // With --benchmark_repetitions the median, reported last, wins.
            const bool usable = r.run_type == Run::RT_Iteration || r.aggregate_name == "median";
            if (r.error_occurred || !usable || !tabled(r.run_name.function_name)) continue;
            // The size is read from the argument text, "512" giving 512. Assignment overwrites
            // earlier repetitions, which is how a later median replaces them. The time is in the
            // benchmark's unit, nanoseconds by default.
            ns[std::atoi(r.run_name.args.c_str())][r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    }
};

void print_table(const TableReporter &rep) {
    std::printf("\nours: the exported function (%s path here); scalar: the scalar path\n",
                tamo::platform::path_name(tamo::fft::fastest_path()));
    std::printf("%-17s %5s %10s %10s %10s %10s %11s %10s %10s %10s\n", "transform", "N", "scalar ns",
                "ours ns", "fftwf ns", "kissfft ns", "scalar/ours", "ours/fftw", "ours/kiss", "scal/fftw");
    for (const auto &row : rep.ns) {
        const int n = row.first;
        const auto &by = row.second;  // a plain reference: lambdas may capture it
        // Yields 0 for a name without a result, for instance one left out by a filter, so 0 means
        // "not measured" in the code below.
        const auto get = [&](const std::string &name) {
            const auto it = by.find(name);
            return it == by.end() ? 0.0 : it->second;
        };
        // A missing divisor gives 0.00 in the table instead of infinity.
        const auto ratio = [](double a, double b) { return b > 0 ? a / b : 0.0; };
        // A size with an fftwf_r2c result is compared with the real transforms of the peers, any
        // other with the complex ones.
        const bool real = by.count("fftwf_r2c") != 0;
        const double fftw = get(real ? "fftwf_r2c" : "fftwf_dft"),
                     kiss = get(real ? "kiss_fftr" : "kiss_fft");
        for (const char *ours : kOurs) {
            const double t = get(ours), scalar = get(std::string(ours) + "_scalar");
            // Drops the transforms that do not exist at this size, such as rfft in the row for
            // 1024.
            if (t == 0) continue;
            // With scalar 900 ns, ours 300 ns and FFTW 200 ns the columns read scalar/ours 3.00,
            // ours/fftw 1.50 and scal/fftw 4.50. A ratio to a peer above 1 means slower than that
            // peer.
            std::printf("%-17s %5d %10.1f %10.1f %10.1f %10.1f %11.2f %10.2f %10.2f %10.2f\n", ours, n,
                        scalar, t, fftw, kiss, ratio(scalar, t), ratio(t, fftw), ratio(t, kiss),
                        ratio(scalar, fftw));
        }
    }
}

// The speed targets in one table: each of ours against FFTW's transform
// measured in the same run (medians when repeated).
class TargetReporter : public TableReporter {
public:
    // Keyed by name and argument, such as "fft32x16/256", without the tabled filter. That brings
    // in the feature stream benchmarks and the variants for single paths that print_targets looks
    // up.
    std::map<std::string, double> all;  // full run name -> ns

    void ReportRuns(const std::vector<Run> &runs) override {
        // Fills the inherited table and prints to the console, so one reporter serves both
        // print_table and print_targets.
        TableReporter::ReportRuns(runs);
        for (const Run &r : runs) {
            const bool usable = r.run_type == Run::RT_Iteration || r.aggregate_name == "median";
            if (!r.error_occurred && usable) all[r.run_name.str()] = r.GetAdjustedRealTime();
        }
    }
};

void print_targets(const TargetReporter &rep) {
    const auto get = [&](const std::string &name) {
        const auto it = rep.all.find(name);
        return it == rep.all.end() ? 0.0 : it->second;
    };
    // per is the number of frames one call handles, and target the highest accepted ratio to the
    // peer.
    struct Row {
        std::string ours, peer;
        double per, target;
    };
    std::vector<Row> rows = {{"ostilLib_realft/512", "fftwf_r2c/512", 1, 1.2}};
    for (int n : {256, 1024, 4096})
        rows.push_back({"fft32x16/" + std::to_string(n), "fftwf_dft/" + std::to_string(n), 1, 2.0});
    rows.push_back({"BM_ExtractFeature", "fftwf_r2c/512", 1, 3.5});
    // A call handles 50 frames, so its time is divided by 50 before it is set against one
    // 512-point FFTW transform.
    rows.push_back({"BM_ExtractFeatureBlocks/50", "fftwf_r2c/512", 50, 2.5});
    // What a CPU with AVX2 and no AVX-512 runs, where this one has AVX-512.
    rows.push_back({"ostilLib_realft_avx2/512", "fftwf_r2c/512", 1, 1.0});
    for (int n : {256, 1024, 4096})
        rows.push_back({"fft32x16_avx2/" + std::to_string(n), "fftwf_dft/" + std::to_string(n), 1, 2.0});
    rows.push_back({"BM_ExtractFeatureBlocks_avx2/1", "fftwf_r2c/512", 1, 3.0});
    rows.push_back({"BM_ExtractFeatureBlocks_avx2/50", "fftwf_r2c/512", 50, 2.5});
    std::printf("\ntargets: ours against FFTW single precision in this run\n");
    std::printf("%-40s %10s %-14s %10s %7s %7s\n", "ours", "ns", "peer", "peer ns", "ratio", "target");
    for (const Row &r : rows) {
        // At 25000 ns for 50 blocks, t is 500 ns a frame; against a peer of 250 ns the ratio is
        // 2.00, within a target of 2.5.
        const double t = get(r.ours) / r.per, p = get(r.peer);
        // Leaves out rows with either side unmeasured, such as the AVX2 rows on a CPU without that
        // path or runs cut by a filter.
        if (t == 0 || p == 0) continue;
        // A ratio over the target only adds "above" to the line; the exit status does not change.
        std::printf("%-40s %10.1f %-14s %10.1f %7.2f %7.1f%s\n",
                    (r.ours + (r.per > 1 ? " (frame)" : "")).c_str(), t, r.peer.c_str(), p, t / p, r.target,
                    t / p <= r.target ? "" : "  above");
    }
}

}  // namespace

int main(int argc, char **argv) {
    // Registers ours and both peers for each size together, so that print_table finds them under
    // the same size. The names are lookup keys for kOurs, kPeers and print_targets.
    for (int n : kComplexSizes) {
        benchmark::RegisterBenchmark("fft32x16", tamo_fft32x16<false>)->Arg(n);
        benchmark::RegisterBenchmark("fft32x16_scalar", tamo_fft32x16<true>)->Arg(n);
        // The paths differ from CPU to CPU, so the names are built at run time; false and path are
        // passed on to fft32x16_on after the state.
        for (const Path path : tamo::platform::vector_paths())
            benchmark::RegisterBenchmark((std::string("fft32x16_") + tamo::platform::path_name(path)).c_str(),
                                         fft32x16_on, false, path)
                ->Arg(n);
        benchmark::RegisterBenchmark("cmplxfft32x32", tamo_fft32x32<false>)->Arg(n);
        benchmark::RegisterBenchmark("cmplxfft32x32_scalar", tamo_fft32x32<true>)->Arg(n);
        benchmark::RegisterBenchmark("fftwf_dft", fftw_complex_bench)->Arg(n);
        benchmark::RegisterBenchmark("kiss_fft", kiss_complex)->Arg(n);
    }
    benchmark::RegisterBenchmark("rfft", tamo_rfft<false>)->Arg(kRealSize);
    benchmark::RegisterBenchmark("rfft_scalar", tamo_rfft<true>)->Arg(kRealSize);
    benchmark::RegisterBenchmark("ostilLib_realft", tamo_realft<false>)->Arg(kRealSize);
    benchmark::RegisterBenchmark("ostilLib_realft_scalar", tamo_realft<true>)->Arg(kRealSize);
    // On a CPU with AVX2 this is the source of the name "ostilLib_realft_avx2/512" that
    // print_targets asks for.
    for (const Path path : tamo::platform::vector_paths())
        benchmark::RegisterBenchmark((std::string("ostilLib_realft_") + tamo::platform::path_name(path)).c_str(),
                                     tamo_realft_on, path)
            ->Arg(kRealSize);
    benchmark::RegisterBenchmark("Qirvo_rfft_32x32", tamo_rfft32x32<false>)->Arg(kRealSize);
    benchmark::RegisterBenchmark("Qirvo_rfft_32x32_scalar", tamo_rfft32x32<true>)->Arg(kRealSize);
    benchmark::RegisterBenchmark("fftwf_r2c", fftw_real_bench)->Arg(kRealSize);
    benchmark::RegisterBenchmark("kiss_fftr", kiss_real)->Arg(kRealSize);

    // Removes the options it knows from argv; whatever is left over is reported as unrecognized
    // and ends the program with 1 before anything is measured.
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TargetReporter rep;
    // Both tables read what the reporter has collected, so they can be printed only after this
    // call returns.
    benchmark::RunSpecifiedBenchmarks(&rep);
    print_table(rep);
    print_targets(rep);
    benchmark::Shutdown();
    return 0;
}
