// SPDX-License-Identifier: Apache-2.0
// Differential: the vector kernels against the scalar ones on inputs the
// fuzzer chooses: transform data and twiddle and split tables (any words,
// not only the library's tables) on every vector path the CPU runs, and
// frames, windows, spectra, powers and log energies of the AVX2 and AVX-512
// feature stages where the CPU has them, or of the NEON ones. Any word that differs aborts. On a CPU without vector paths it
// does nothing.
//
// Every size the kernels serve: complex transforms of 16 to 4096 points,
// real ones of 32 to 8192 samples.
//
// Input: a selector byte, a size byte, then words that fill the data and
// the tables in turn (cycled when the input is shorter). The selector also
// picks, for the 32x16 transforms, the library's own tables and a right
// shift of the data, so that the no-saturation kernels run on inputs just
// under and over their bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#include "features/features.hpp"
#include "features/frame_avx2.hpp"
#include "features/frame_neon.hpp"
#include "features/pipeline.hpp"
#include "fft/simd.hpp"
#include "input.hpp"
#include "platform/cpu.hpp"

namespace {

using fuzz::Source;
using tamo::fft::Path;
using tamo::platform::vector_paths;

template <class T>
void same(const std::vector<T> &a, const std::vector<T> &b) {
    if (a != b) std::abort();
}

using Complex64 = void (*)(Path, const c64 *, std::int32_t, const c32 *, c64 *) noexcept;
using Complex32 = void (*)(Path, const c32 *, std::int32_t, const c32 *, c32 *) noexcept;
using Complex6464 = void (*)(Path, const c64 *, std::int32_t, const c64 *, c64 *) noexcept;

constexpr Complex64 kComplex64[] = {tamo::fft::fft32x16, tamo::fft::ifft32x16,
                                    tamo::fft::cmplxfft32x16_scaled, tamo::fft::cmplxifft32x16_scaled,
                                    tamo::fft::cmplxifft32x16};
constexpr Complex32 kComplex32[] = {tamo::fft::sfft16x16, tamo::fft::fft16x16, tamo::fft::cmplxfft,
                                    tamo::fft::cmplxifft};
constexpr Complex6464 kComplex6464[] = {tamo::fft::cmplxfft32x32, tamo::fft::cmplxifft32x32_scaled};

// Options of the selector byte: the library's tables, and the data's parts
// shifted right (arithmetically) by 0..31.
struct Options {
    bool own;
    int shift;
};

std::int32_t shifted(std::int32_t v, int shift) { return v >> shift; }
c64 shifted(c64 v, int shift) {
    return tamo::cx::pack32(tamo::cx::re32(v) >> shift, tamo::cx::im32(v) >> shift);
}

template <class W, class Tw, class F>
void complex(F f, std::int32_t n, Source &src, Options o = {}) {
    auto in = src.take<W>(n);
    for (W &v : in) v = shifted(v, o.shift);
    const auto fuzzed = src.take<Tw>(3 * n / 4);
    const Tw *tw = fuzzed.data();
    if constexpr (std::is_same_v<Tw, c32>)
        if (o.own) tw = AudWtwiddles;
    std::vector<W> a(n), b(n);
    f(Path::scalar, in.data(), n, tw, a.data());
    for (const Path p : vector_paths()) {
        f(p, in.data(), n, tw, b.data());
        same(a, b);
    }
}

// Forward and inverse real transforms of n samples with a fuzzed split.
void real(std::int32_t n, Source &src, Options o) {
    auto in = src.take<std::int32_t>(n);
    for (std::int32_t &v : in) v = shifted(v, o.shift);
    const auto fuzzed_tw = src.take<c32>(3 * n / 8);
    const auto fuzzed_split = src.take<c32>(n / 4);
    // The library's split tables of stride 1 cover these sizes.
    const c32 *own_split = n == 32     ? AudWt2_32
                           : n == 64   ? AudWt2_64
                           : n == 256  ? AudWt2_256
                           : n == 512  ? OstilLib_Wt2
                           : n == 1024 ? AudWt2_1024
                                       : nullptr;
    const bool own = o.own && own_split != nullptr;
    const c32 *tw = own ? AudWtwiddles : fuzzed_tw.data();
    const c32 *split = own ? own_split : fuzzed_split.data();
    std::vector<c64> a(n / 2 + 1), b(n / 2 + 1), c(n / 2 + 1), d(n / 2 + 1);
    tamo::fft::rfft(Path::scalar, in.data(), n, tw, split, a.data());
    tamo::fft::frontend_rfft(Path::scalar, in.data(), n, tw, split, c.data());
    // At 512 samples the front end's split-plane kernel runs, in the form
    // of each path.
    for (const Path p : vector_paths()) {
        tamo::fft::rfft(p, in.data(), n, tw, split, b.data());
        same(a, b);
        tamo::fft::frontend_rfft(p, in.data(), n, tw, split, d.data());
        same(c, d);
    }
    auto bins = src.take<c64>(n / 2 + 1);
    for (c64 &v : bins) v = shifted(v, o.shift);
    std::vector<std::int32_t> x(n), y(n);
    auto merged = bins;
    tamo::fft::rifft(Path::scalar, merged.data(), n, tw, split, x.data());
    for (const Path p : vector_paths()) {
        auto merged2 = bins;
        tamo::fft::rifft(p, merged2.data(), n, tw, split, y.data());
        same(x, y);
        same(merged, merged2);
    }
}

#if TAMO_FEATURES_AVX2 || TAMO_NEON
// The FFT input from n <= 512 16-bit samples as the scalar stages give it,
// zero up to 512.
std::vector<std::int32_t> scalar_input(const std::vector<std::int16_t> &samples, std::int32_t n,
                                       const std::int16_t *window) {
    std::vector<std::int32_t> x(tamo::features::kFftLength);
    for (std::int32_t i = 0; i < n; ++i) x[i] = std::int32_t{samples[i]} * tamo::features::kFrameGain;
    tamo::features::preprocess_scalar(x.data(), n, window);
    return x;
}

// The scalar stage f and the vector stage g on the same input, count words
// out.
template <class Out, class In, class F, class G>
void same_stage(F f, G g, const In *in, std::size_t count) {
    std::vector<Out> a(count), b(count);
    f(in, a.data());
    g(in, b.data());
    same(a, b);
}

// c1..c12 liftered and c0 as the scalar stages give them.
std::vector<std::int16_t> scalar_cepstrum(const std::int32_t *logs) {
    std::vector<std::int16_t> c(13);
    tamo::features::dct(logs, c.data());
    tamo::features::weight_cepstrum(c.data());
    c[12] = tamo::features::c0(logs);
    return c;
}

#endif

#if TAMO_FEATURES_AVX2
void features(std::int32_t n, Source &src) {
    auto frame = src.take<std::int32_t>(n), frame2 = frame;
    const auto window = src.take<std::int16_t>(n);
    tamo::features::preprocess_scalar(frame.data(), n, window.data());
    auto frame3 = frame2;
    tamo::features::preprocess_avx2(frame2.data(), n, window.data());
    same(frame, frame2);
    const bool wide = tamo::includes(tamo::fastest_path(), Path::avx512);
    if (wide) {
        tamo::features::preprocess_avx512(frame3.data(), n, window.data());
        same(frame, frame3);
    }
    // The FFT input from 16-bit samples (frames of up to 512), on each
    // vector path.
    const auto samples = src.take<std::int16_t>(n);
    if (n <= tamo::features::kFftLength) {
        const auto x = scalar_input(samples, n, window.data());
        std::vector<std::int32_t> y(tamo::features::kFftLength, -1);
        tamo::features::frame_input_avx2(samples.data(), n, window.data(), y.data());
        same(x, y);
        if (wide) {
            tamo::features::frame_input_avx512(samples.data(), n, window.data(), y.data());
            same(x, y);
        }
    }
    const auto spectrum = src.take<c64>(tamo::features::kBins);
    std::vector<std::int32_t> p(tamo::features::kBins), q(tamo::features::kBins);
    tamo::features::power_spectrum_scalar(spectrum.data(), p.data());
    tamo::features::power_spectrum_avx2(spectrum.data(), q.data());
    same(p, q);
    if (wide) {
        tamo::features::power_spectrum_avx512(spectrum.data(), q.data());
        same(p, q);
    }
    // Fuzzed powers, negative ones included, and the pipeline's own.
    for (const auto &power : {src.take<std::int32_t>(tamo::features::kBins), p}) {
        std::vector<std::int32_t> ms(tamo::features::kBins), mv(tamo::features::kBins);
        tamo::features::magnitudes_scalar(power.data(), ms.data());
        tamo::features::magnitudes_avx2(power.data(), mv.data());
        same(ms, mv);
        std::vector<std::int32_t> u(tamo::features::kBands), v(tamo::features::kBands);
        tamo::features::filter_bank_scalar(power.data(), u.data());
        tamo::features::bands_avx2(power.data(), v.data());
        same(u, v);
        if (wide) {
            tamo::features::magnitudes_avx512(power.data(), mv.data());
            same(ms, mv);
            tamo::features::bands_avx512(power.data(), v.data());
            same(u, v);
        }
        auto w = v;
        tamo::features::log_filter_bank(u.data());
        tamo::features::log_bands_avx2(v.data());
        same(u, v);
        if (wide) {
            tamo::features::log_bands_avx512(w.data());
            same(u, w);
        }
    }
    // Log energies as fuzzed: the cepstrum's vector form where it accepts them.
    const auto logs = src.take<std::int32_t>(tamo::features::kBands);
    std::vector<std::int16_t> d(13);
    const bool narrow = tamo::features::cepstrum_avx2(logs.data(), d.data());
    if (narrow) same(scalar_cepstrum(logs.data()), d);
    if (wide) {
        std::vector<std::int16_t> e(13);
        if (narrow != tamo::features::cepstrum_avx512(logs.data(), e.data())) std::abort();
        if (narrow) same(d, e);
    }
}
#endif

#if TAMO_NEON
// The FFT input from 16-bit samples (frames of up to 512), the power
// spectrum, magnitudes, bands and cepstrum on NEON.
void features(std::int32_t n, Source &src) {
    const auto window = src.take<std::int16_t>(n);
    const auto samples = src.take<std::int16_t>(n);
    if (n <= tamo::features::kFftLength) {
        std::vector<std::int32_t> y(tamo::features::kFftLength, -1);
        tamo::features::frame_input_neon(samples.data(), n, window.data(), y.data());
        same(scalar_input(samples, n, window.data()), y);
    }
    // Fuzzed powers, negative ones included, and fuzzed spectra.
    const auto power = src.take<std::int32_t>(tamo::features::kBins);
    same_stage<std::int32_t>(tamo::features::magnitudes_scalar, tamo::features::magnitudes_neon, power.data(),
                             tamo::features::kBins);
    same_stage<std::int32_t>(tamo::features::filter_bank_scalar, tamo::features::bands_neon, power.data(),
                             tamo::features::kBands);
    for (const auto &bands : {src.take<std::int32_t>(tamo::features::kBands), power}) {
        auto u = bands, v = bands;
        tamo::features::log_filter_bank(u.data());
        tamo::features::log_bands_neon(v.data());
        same(u, v);
    }
    const auto spectrum = src.take<c64>(tamo::features::kBins);
    same_stage<std::int32_t>(tamo::features::power_spectrum_scalar, tamo::features::power_spectrum_neon,
                             spectrum.data(), tamo::features::kBins);
    // Log energies where the cepstrum's NEON form accepts them.
    auto logs = src.take<std::int32_t>(tamo::features::kBands);
    for (std::int32_t &l : logs) l %= 40000;
    std::vector<std::int16_t> d(13);
    if (tamo::features::cepstrum_neon(logs.data(), d.data())) same(scalar_cepstrum(logs.data()), d);
}
#endif  // TAMO_NEON

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    if (size < 2 || vector_paths().size() == 0) return 0;
    const unsigned select = data[0] % 5;
    const Options options{data[0] / 5 % 2 == 1, data[0] / 10 % 26};
    const int bits = 4 + data[1] % 9;  // 16 .. 4096 points (real: 32 .. 8192 samples)
    const std::int32_t n = std::int32_t{1} << bits;
    Source src(data + 2, size - 2);
    switch (select) {
        case 0:
            complex<c64, c32>(kComplex64[data[1] / 9 % 5], n, src, options);
            break;
        case 1:
            complex<c32, c32>(kComplex32[data[1] / 9 % 4], n, src);
            break;
        case 2:
            complex<c64, c64>(kComplex6464[data[1] / 9 % 2], n, src);
            break;
        case 3:
            real(2 * n, src, options);
            break;
        default:
#if TAMO_FEATURES_AVX2
            if (tamo::includes(tamo::fastest_path(), Path::avx2)) features(16 + (data[1] * 7) % 500, src);
#elif TAMO_NEON
            features(16 + (data[1] * 7) % 500, src);
#endif
            break;
    }
    return 0;
}
