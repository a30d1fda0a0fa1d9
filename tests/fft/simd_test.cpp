// SPDX-License-Identifier: Apache-2.0
// The vector kernels against the scalar ones on every vector path the CPU
// runs (and the AVX2 stage and pair kernels straight from the registry):
// every word of every output, for every size of each vectorised transform, on edge-heavy and uniform
// inputs, with the library's tables and with random twiddle and split words
// (which reach -32768, the one Q15 twiddle part that makes a partial
// product leave the s32 range, and INT32_MIN and INT32_MAX in the Q31
// tables, whose products reach 2^62).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "fft/simd.hpp"
#include "support/edges.hpp"
#include "tamo/fft.h"

using tamo::cx::pack16;
using tamo::cx::pack32;
using tamo::fft::Path;

namespace {

using Words = std::vector<int32_t>;
using Elements = std::vector<c64>;
using Table = std::vector<c32>;
using Table64 = std::vector<c64>;

bool have_vector_paths() { return tamo::platform::vector_paths().size() > 0; }

Words words_of(const Elements &x) {
    Words w;
    for (c64 v : x) w.insert(w.end(), {tamo::cx::re32(v), tamo::cx::im32(v)});
    return w;
}

Elements elements_of(const Words &w) {
    Elements x;
    for (std::size_t i = 0; i + 1 < w.size(); i += 2) x.push_back(pack32(w[i], w[i + 1]));
    return x;
}

// The split table for N read with stride s, as the library has it for
// N s = 32, 64, 256, 512 or 1024.
const c32 *split_table(int n, int stride) {
    switch (n * stride) {
        case 32:
            return AudWt2_32;
        case 64:
            return AudWt2_64;
        case 256:
            return AudWt2_256;
        case 512:
            return OstilLib_Wt2;
        case 1024:
            return AudWt2_1024;
        default:
            return nullptr;
    }
}

// Trial t draws edge-heavy words (even t) or uniform ones (odd t), and uses
// the library's tables (t % 4 < 2) or random ones. c32 data uses the same
// words, one per element.
struct Draw {
    tamo::test::EdgeRandom rng;
    bool edges, library_tables;

    Draw(uint64_t seed, int n, int t)
        : rng(seed * 7919 + n * 31 + t), edges(t % 2 == 0), library_tables(t % 4 < 2) {}

    // An edge draw is an s32 edge or a pair of s16 edges (for c32 data).
    int32_t word() {
        if (!edges) return static_cast<int32_t>(rng.engine()());
        return rng.engine()() % 2 ? rng.next<int32_t>() : pack16(rng.next<int16_t>(), rng.next<int16_t>());
    }
    Words words(int n) {
        Words w(n);
        for (int32_t &v : w) v = word();
        return w;
    }
    // The library's table where it has one, random Q15 words otherwise;
    // with edge draws half the parts are extremes, so that (-32768, -32768)
    // meets saturated data.
    Table table(const c32 *library, int n) {
        if (library_tables && library) return {library, library + n};
        const auto part = [this]() -> int16_t {
            constexpr int16_t extremes[] = {INT16_MIN, INT16_MAX, -1, 0, 1};
            if (edges && rng.engine()() % 2) return extremes[rng.engine()() % 5];
            return rng.next<int16_t>();
        };
        Table w(n);
        for (c32 &v : w) v = pack16(part(), part());
        return w;
    }
    // The same for Q31 tables: `build` fills the library's into its argument.
    template <class Build>
    Table64 table64(int n, Build build) {
        Table64 w(n);
        if (library_tables) {
            build(w.data());
            return w;
        }
        const auto part = [this]() -> int32_t {
            constexpr int32_t extremes[] = {INT32_MIN, INT32_MAX, INT32_MIN + 1, -1, 0, 1};
            if (edges && rng.engine()() % 2) return extremes[rng.engine()() % 6];
            return edges ? rng.next<int32_t>() : static_cast<int32_t>(rng.engine()());
        };
        for (c64 &v : w) v = pack32(part(), part());
        return w;
    }
};

// Transforms per size and seed: a few hundred for small sizes, fewer for
// large ones.
int trials(int points) { return std::clamp(16384 / points, 16, 200); }

constexpr uint64_t kSeeds[] = {1, 2, 3};

template <class T>
::testing::AssertionResult same(const std::vector<T> &scalar, const std::vector<T> &vector,
                                const char *what) {
    for (std::size_t i = 0; i < scalar.size(); ++i)
        if (scalar[i] != vector[i])
            return ::testing::AssertionFailure()
                   << what << " word " << i << ": scalar " << scalar[i] << ", avx2 " << vector[i];
    return ::testing::AssertionSuccess();
}

// The library's Q31 twiddle triples for an n-point transform, or split
// entries for an n-point real one, into a table of their size.
Table64 q31_twiddles(Draw &d, int n) {
    return d.table64(3 * n / 4, [n](c64 *w) { tamo_fft_twiddles_q31(w, n / 4); });
}
Table64 q31_split(Draw &d, int n) {
    return d.table64(n / 4, [n](c64 *w) { tamo_fft_split_q31(w, n); });
}

// One trial of a real transform: size, stride, the draw and its tables
// (Q15 ones or, for the 32x32 wrappers, Q31 ones).
struct RealTrial {
    int n, stride;
    Draw draw;
    Table twiddles, split;
    Table64 twiddles64, split64;
    std::string where;
};

// body(trial) for every real size N = 32..8192 and stride 1..max_stride.
template <class Body>
void for_each_real_trial(const char *name, int max_stride, bool q31, Body body) {
    for (int stride = 1; stride <= max_stride; ++stride)
        for (int n = 32; n <= 8192; n *= 2)
            for (uint64_t seed : kSeeds)
                for (int t = 0; t < trials(n / 2); ++t) {
                    RealTrial r{n, stride, Draw(seed, n, t), {}, {}, {}, {}, {}};
                    if (q31) {
                        r.twiddles64 = q31_twiddles(r.draw, n / 2);
                        r.split64 = q31_split(r.draw, n * stride);
                    } else {
                        r.twiddles = r.draw.table(::AudWtwiddles, 3 * n / 8);
                        r.split = r.draw.table(split_table(n, stride), n / 4 * stride);
                    }
                    r.where = std::string(name) + " N " + std::to_string(n) + " stride " +
                              std::to_string(stride) + " seed " + std::to_string(seed) + " trial " +
                              std::to_string(t);
                    body(r);
                    if (::testing::Test::HasFatalFailure()) return;
                }
}

template <class W, class T = c32>
using Complex = void (*)(Path, const W *, int32_t, const T *, W *) noexcept;

template <class W, class T>
void expect_complex_equal(const char *name, Complex<W, T> run) {
    for (int n = 16; n <= 4096; n *= 2) {
        for (uint64_t seed : kSeeds) {
            for (int t = 0; t < trials(n); ++t) {
                Draw d(seed, n, t);
                const Words words = d.words(2 * n);
                std::vector<W> x(n);
                if constexpr (sizeof(W) == 8)
                    x = elements_of(words);
                else
                    std::copy_n(words.begin(), n, x.begin());
                std::vector<T> tw;
                if constexpr (sizeof(T) == 8)
                    tw = q31_twiddles(d, n);
                else
                    tw = d.table(::AudWtwiddles, 3 * n / 4);
                std::vector<W> scalar(n), vector(n);
                run(Path::scalar, x.data(), n, tw.data(), scalar.data());
                for (const Path path : tamo::platform::vector_paths()) {
                    run(path, x.data(), n, tw.data(), vector.data());
                    ASSERT_TRUE(same(scalar, vector, "output")) << name << " n " << n << " seed " << seed
                                                                << " trial " << t << " path "
                                                                << tamo::platform::path_name(path);
                }
            }
        }
    }
}

TEST(VectorPaths, ComplexTransformsEqualScalar) {
    if (!have_vector_paths()) GTEST_SKIP() << "CPU without vector paths";
    const struct {
        const char *name;
        Complex<c64> run;
    } wide[] = {{"fft32x16", tamo::fft::fft32x16},
                {"ifft32x16", tamo::fft::ifft32x16},
                {"cmplxfft32x16_scaled", tamo::fft::cmplxfft32x16_scaled},
                {"cmplxifft32x16_scaled", tamo::fft::cmplxifft32x16_scaled},
                {"cmplxifft32x16", tamo::fft::cmplxifft32x16}};
    const struct {
        const char *name;
        Complex<c32> run;
    } narrow[] = {{"sfft16x16", tamo::fft::sfft16x16},
                  {"fft16x16", tamo::fft::fft16x16},
                  {"cmplxfft", tamo::fft::cmplxfft},
                  {"cmplxifft", tamo::fft::cmplxifft}};
    const struct {
        const char *name;
        Complex<c64, c64> run;
    } q31[] = {{"cmplxfft32x32", tamo::fft::cmplxfft32x32},
               {"cmplxifft32x32_scaled", tamo::fft::cmplxifft32x32_scaled}};
    for (const auto &c : wide) expect_complex_equal(c.name, c.run);
    for (const auto &c : q31) expect_complex_equal(c.name, c.run);
    for (const auto &c : narrow) expect_complex_equal(c.name, c.run);
}

// Every real transform as (path, N samples, trial) -> bins; rfft and the
// front end's split take no stride.
using RealForward = std::function<Elements(Path, const Words &, const RealTrial &)>;

TEST(VectorPaths, RealForwardTransformsEqualScalar) {
    if (!have_vector_paths()) GTEST_SKIP() << "CPU without vector paths";
    const auto unstrided = [](auto run) -> RealForward {
        return [run](Path p, const Words &x, const RealTrial &r) {
            Elements out(r.n / 2 + 1);
            run(p, x.data(), r.n, r.twiddles.data(), r.split.data(), out.data());
            return out;
        };
    };
    const auto strided = [](auto run) -> RealForward {
        return [run](Path p, const Words &x, const RealTrial &r) {
            const Elements in = elements_of(x);
            Elements out(r.n / 2 + 1);
            run(p, in.data(), r.n, r.twiddles.data(), r.split.data(), r.stride, out.data());
            return out;
        };
    };
    // c32 data: the first N/2 words as elements; the bins widened.
    const RealForward narrow = [](Path p, const Words &x, const RealTrial &r) {
        std::vector<c32> out(r.n / 2 + 1);
        tamo::fft::Qirvo_rfft(p, x.data(), r.n, r.twiddles.data(), r.split.data(), r.stride, out.data());
        return Elements(out.begin(), out.end());
    };
    const RealForward q31 = [](Path p, const Words &x, const RealTrial &r) {
        const Elements in = elements_of(x);
        Elements out(r.n / 2 + 1);
        tamo::fft::Qirvo_rfft_32x32(p, in.data(), r.n, r.twiddles64.data(), r.split64.data(), r.stride,
                                    out.data());
        return out;
    };
    const struct {
        const char *name;
        RealForward run;
        int max_stride;
        bool q31;
    } cases[] = {{"Qirvo_rfft", narrow, 2, false},
                 {"rfft", unstrided(tamo::fft::rfft), 1, false},
                 {"ostilLib_rfft_32x16", unstrided(tamo::fft::frontend_rfft), 1, false},
                 {"Qirvo_rfft_32x16", strided(tamo::fft::Qirvo_rfft_32x16), 2, false},
                 {"Qirvo_rfft_32x16_scaled", strided(tamo::fft::Qirvo_rfft_32x16_scaled), 2, false},
                 {"Qirvo_rfft_32x32", q31, 2, true}};
    for (const auto &c : cases) {
        for_each_real_trial(c.name, c.max_stride, c.q31, [&](RealTrial &r) {
            const Words x = r.draw.words(r.n);
            const Elements scalar = c.run(Path::scalar, x, r);
            for (const Path path : tamo::platform::vector_paths())
                ASSERT_TRUE(same(scalar, c.run(path, x, r), "bin"))
                    << r.where << " path " << tamo::platform::path_name(path);
        });
    }
}

// The inverse real transforms overwrite their input spectrum with the
// merged one: both the merged words and the samples must agree. For c32
// data the spectrum is the low word of each element.
using RealInverse = std::function<Words(Path, Elements &, const RealTrial &)>;

TEST(VectorPaths, RealInverseTransformsEqualScalar) {
    if (!have_vector_paths()) GTEST_SKIP() << "CPU without vector paths";
    const struct {
        const char *name;
        RealInverse run;
        int max_stride;
        bool q31;
    } cases[] = {{"rifft",
                  [](Path p, Elements &x, const RealTrial &r) {
                      Words out(r.n);
                      tamo::fft::rifft(p, x.data(), r.n, r.twiddles.data(), r.split.data(), out.data());
                      return out;
                  },
                  1, false},
                 {"Qirvo_rifft_32x16_scaled",
                  [](Path p, Elements &x, const RealTrial &r) {
                      Elements out(r.n / 2);
                      tamo::fft::Qirvo_rifft_32x16_scaled(p, x.data(), r.n, r.twiddles.data(), r.split.data(),
                                                          r.stride, out.data());
                      return words_of(out);
                  },
                  2, false},
                 {"Qirvo_rifft",
                  [](Path p, Elements &x, const RealTrial &r) {
                      std::vector<c32> in(x.begin(), x.end()), out(r.n / 2);
                      tamo::fft::Qirvo_rifft(p, in.data(), r.n, r.twiddles.data(), r.split.data(), r.stride,
                                             out.data());
                      x.assign(in.begin(), in.end());
                      return Words(out.begin(), out.end());
                  },
                  2, false},
                 {"Qirvo_rifft_32x32_scaled",
                  [](Path p, Elements &x, const RealTrial &r) {
                      Elements out(r.n / 2);
                      tamo::fft::Qirvo_rifft_32x32_scaled(p, x.data(), r.n, r.twiddles64.data(),
                                                          r.split64.data(), r.stride, out.data());
                      return words_of(out);
                  },
                  2, true}};
    for (const auto &c : cases) {
        for_each_real_trial(c.name, c.max_stride, c.q31, [&](RealTrial &r) {
            const Elements spectrum = elements_of(r.draw.words(r.n + 2));
            Elements merged_scalar = spectrum;
            const Words scalar = c.run(Path::scalar, merged_scalar, r);
            for (const Path path : tamo::platform::vector_paths()) {
                Elements merged_vector = spectrum;
                const Words vector = c.run(path, merged_vector, r);
                ASSERT_TRUE(same(merged_scalar, merged_vector, "merged"))
                    << r.where << " path " << tamo::platform::path_name(path);
                ASSERT_TRUE(same(scalar, vector, "sample")) << r.where << " path " << tamo::platform::path_name(path);
            }
        });
    }
}

#if TAMO_FFT_AVX2
// The kernels of every registered policy and split, straight from the
// registry (fft/policies.hpp), on both plans and every size 16..1024.
template <class P>
void check_policy() {
    using namespace tamo::fft;
    using W = typename P::Word;
    for (int n = 16; n <= 1024; n *= 2)
        for (int t = 0; t < 8; ++t) {
            Draw d(4, n, t);
            std::vector<W> x(n), scalar(n), vector(n);
            for (W &v : x)
                if constexpr (sizeof(W) == 8)
                    v = pack32(d.word(), d.word());
                else
                    v = d.word();
            std::vector<typename P::Tw> tw;
            if constexpr (sizeof(typename P::Tw) == 8)
                tw = q31_twiddles(d, n);
            else
                tw = d.table(::AudWtwiddles, 3 * n / 4);
            for (Plan plan : {Plan::A, Plan::B}) {
                transform<P>(tamo::fft::ConstElements<W>{x.data()}, n, tw.data(),
                             tamo::fft::Elements<W>{scalar.data()}, plan);
                transform<P, avx2::Stages<P>>(tamo::fft::ConstElements<W>{x.data()}, n, tw.data(),
                                              tamo::fft::Elements<W>{vector.data()}, plan);
                ASSERT_TRUE(same(scalar, vector, "output")) << "n " << n << " trial " << t;
            }
        }
}

template <class Pre, class Post, class Mul>
void check_split(tamo::fft::Split<Pre, Post, Mul>) {
    using namespace tamo::fft;
    using W = typename Pre::Word;
    for (int m = 16; m <= 1024; m *= 2)
        for (int t = 0; t < 8; ++t) {
            Draw d(5, m, t);
            std::vector<W> scalar(m + 1);
            for (W &v : scalar)
                if constexpr (sizeof(W) == 8)
                    v = pack32(d.word(), d.word());
                else
                    v = d.word();
            std::vector<W> vector = scalar;
            std::vector<typename Mul::Tw> split;
            if constexpr (sizeof(typename Mul::Tw) == 8)
                split = q31_split(d, 2 * m);
            else
                split = d.table(split_table(2 * m, 1), m / 2);
            split_forward<Pre, Post>(tamo::fft::Elements<W>{scalar.data()}, m, split.data(), 1, Mul{});
            split_forward<Pre, Post, avx2::Pairs<Pre, Post>>(tamo::fft::Elements<W>{vector.data()}, m,
                                                             split.data(), 1, Mul{});
            ASSERT_TRUE(same(scalar, vector, "bin")) << "M " << m << " trial " << t;
        }
}

template <class... P>
void check_policies(tamo::fft::TypeList<P...>) {
    (check_policy<P>(), ...);
}
template <class... S>
void check_splits(tamo::fft::TypeList<S...>) {
    (check_split(S{}), ...);
}

TEST(Avx2, EveryRegisteredKernelEqualsScalar) {
    if (!tamo::includes(tamo::fft::fastest_path(), Path::avx2)) GTEST_SKIP() << "CPU without AVX2";
    check_policies(tamo::fft::Policies{});
    check_splits(tamo::fft::Splits{});
}

#endif

}  // namespace
