// SPDX-License-Identifier: Apache-2.0
// The no-saturation kernels of fft32x16, rfft and ostilLib_rfft_32x16 against
// the scalar path, word for word, at every size: inputs just under the
// bound (the fast kernels run), at it and above (they decline and the
// general kernels run), all-extreme inputs, and tables other than the
// library's (declined too).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <type_traits>
#include <vector>

#include "fft/fast32x16.hpp"
#include "fft/simd.hpp"
#include "tamo/features.h"
#include "tamo/fft.h"

using tamo::cx::pack16;
using tamo::cx::pack32;
using tamo::fft::Path;
namespace fast = tamo::fft::fast;
namespace on = tamo::fft;

namespace {

bool have_avx2() { return tamo::includes(tamo::fft::fastest_path(), Path::avx2); }
using tamo::platform::vector_paths;

using Words = std::vector<int32_t>;

// Inputs of one kind, every part within `limit` in magnitude (limit + 1
// for the "over" kinds, where one part reaches it).
enum class Kind { under, extremes_under, over_one, all_extremes };

Words draw(std::mt19937_64 &rng, std::size_t count, int32_t limit, Kind kind) {
    Words w(count);
    std::uniform_int_distribution<int32_t> any(-limit, limit);
    for (int32_t &v : w) {
        switch (kind) {
            case Kind::under:
                v = any(rng);
                break;
            case Kind::extremes_under:  // the largest parts the fast kernels take
                v = rng() % 2 ? limit : -limit;
                break;
            case Kind::over_one:
                v = any(rng);
                break;
            case Kind::all_extremes:
                v = rng() % 2 ? INT32_MAX : INT32_MIN;
                break;
        }
    }
    if (kind == Kind::over_one) w[rng() % count] = rng() % 2 ? limit + 1 : -limit - 1;
    return w;
}

bool runs_fast(Kind kind) { return kind == Kind::under || kind == Kind::extremes_under; }

// The bounds the kernels must admit and refuse, written out here: parts
// below 2^31 / (2n) for complex transforms of n points, 2^31 / (4n) for
// real ones of n samples, 2^29 for the averaging inverse.
int32_t complex_limit(int n) { return static_cast<int32_t>((int64_t{1} << 31) / (2 * n) - 1); }
int32_t real_limit(int n) { return static_cast<int32_t>((int64_t{1} << 31) / (4 * n) - 1); }
constexpr int32_t kAveragingLimit = 1 << 29;

std::vector<c32> random_table(std::mt19937_64 &rng, std::size_t n) {
    std::vector<c32> t(n);
    for (c32 &v : t) v = pack16(static_cast<int16_t>(rng()), static_cast<int16_t>(rng()));
    return t;
}

constexpr Kind kKinds[] = {Kind::under, Kind::extremes_under, Kind::over_one, Kind::all_extremes};

int trials(int n) { return n <= 256 ? 40 : n <= 1024 ? 12 : 4; }

// The library's split tables, stride 1, by transform size.
struct OwnSplit {
    int n;
    const c32 *table;
};
const OwnSplit kSplits[] = {
    {32, AudWt2_32}, {64, AudWt2_64}, {256, AudWt2_256}, {512, OstilLib_Wt2}, {1024, AudWt2_1024}};

const c32 *split_for(int n) {
    for (const OwnSplit &s : kSplits)
        if (s.n == n) return s.table;
    return nullptr;
}

// What the kernels' exactness rests on: the library's twiddle and split
// words have modulus at most 1 + 2^-15 and no part -32768.
TEST(Fast32x16, OwnTablesHaveUnitModulusAndNoMinimum) {
    struct Table {
        const c32 *words;
        int count;
    };
    const Table tables[] = {{AudWtwiddles, 3072}, {OstilLib_Wt2, 128}, {AudWt2_1024, 256}, {AudWt2_512, 128},
                            {AudWt2_256, 64},     {AudWt2_64, 16},     {AudWt2_32, 8}};
    const double bound = (1.0 + 1.0 / 32768) * 32768;
    for (const Table &t : tables) {
        ASSERT_TRUE(t.words == AudWtwiddles || fast::own_split(t.words, 4 * t.count));
        for (int i = 0; i < t.count; ++i) {
            const int16_t re = tamo::cx::re16(t.words[i]), im = tamo::cx::im16(t.words[i]);
            ASSERT_NE(re, INT16_MIN) << i;
            ASSERT_NE(im, INT16_MIN) << i;
            ASSERT_LE(double(re) * re + double(im) * im, bound * bound) << i;
        }
    }
}

// Every covered policy (fft32x16, ifft32x16 and the 32x16 complex family,
// saturating by size, averaging at any size) through transform_on on
// every vector path the CPU has, and the fast kernels' own answer whether
// they ran, with four-element stages and, on AVX-512, eight-element ones.
template <class P>
void covered_policy(const char *name, std::mt19937_64 &rng) {
    const bool saturating = std::is_same_v<typename P::Pairwise, tamo::fft::Saturating<tamo::fft::Lanes32>>;
    for (int n = 16; n <= 4096; n *= 2)
        for (Kind kind : kKinds)
            for (int t = 0; t < trials(n); ++t) {
                const Words w = draw(rng, 2 * n, saturating ? complex_limit(n) : kAveragingLimit, kind);
                std::vector<c64> in(n), scalar(n), vector(n), direct(n);
                for (int i = 0; i < n; ++i) in[i] = pack32(w[2 * i], w[2 * i + 1]);
                const auto run = [&](Path path, std::vector<c64> &out) {
                    tamo::fft::transform_on<P>(path, tamo::fft::ConstElements<c64>{in.data()}, n,
                                               AudWtwiddles, tamo::fft::Elements<c64>{out.data()},
                                               tamo::fft::Plan::B);
                };
                run(Path::scalar, scalar);
                for (const Path path : vector_paths()) {
                    run(path, vector);
                    ASSERT_EQ(scalar, vector) << name << " n " << n << " kind " << int(kind) << " trial " << t
                                              << " path " << tamo::platform::path_name(path);
                    const bool ran =
                        fast::transform<P>(reinterpret_cast<const int32_t *>(in.data()), n, AudWtwiddles,
                                           reinterpret_cast<int32_t *>(direct.data()),
                                           tamo::includes(path, Path::avx512));
                    ASSERT_EQ(ran, runs_fast(kind)) << name << " n " << n;
                    if (ran) {
                        ASSERT_EQ(scalar, direct) << name << " n " << n << " path " << tamo::platform::path_name(path);
                    }
                }
            }
}

TEST(Fast32x16, TransformsEqualScalarAtEverySize) {
    if (!have_avx2()) GTEST_SKIP() << "CPU without AVX2";
    std::mt19937_64 rng(17);
    using namespace tamo::fft;
    covered_policy<SaturatingRoundEach>("fft32x16", rng);
    covered_policy<AveragingInverseRoundEach>("ifft32x16", rng);
    covered_policy<SaturatingRoundSum>("saturating round-sum", rng);
    covered_policy<AveragingRoundSum>("cmplxfft32x16_scaled", rng);
    covered_policy<SaturatingInverseRoundSum>("cmplxifft32x16", rng);
    covered_policy<AveragingInverseRoundSum>("cmplxifft32x16_scaled", rng);
}

// rifft: its merge (general kernels) feeds the inverse transform, fast when
// the merged spectrum lies within the bound; spectra with parts up to 2^28
// (fast) and over the whole range (both).
TEST(Fast32x16, RealInverseEqualsScalarAtEverySize) {
    if (!have_avx2()) GTEST_SKIP() << "CPU without AVX2";
    std::mt19937_64 rng(37);
    for (int n = 32; n <= 8192; n *= 2) {
        const c32 *split = split_for(n);
        if (split == nullptr) continue;
        for (const int32_t limit : {1 << 28, INT32_MAX})
            for (int t = 0; t < trials(n / 2); ++t) {
                const Words w = draw(rng, n + 2, limit, Kind::under);
                std::vector<c64> a(n / 2 + 1), b(n / 2 + 1);
                for (int i = 0; i <= n / 2; ++i) a[i] = b[i] = pack32(w[2 * i], w[2 * i + 1]);
                Words scalar(n), vector(n);
                on::rifft(Path::scalar, a.data(), n, AudWtwiddles, split, scalar.data());
                for (const Path path : vector_paths()) {
                    std::vector<c64> merged = b;
                    on::rifft(path, merged.data(), n, AudWtwiddles, split, vector.data());
                    ASSERT_EQ(scalar, vector) << "n " << n << " limit " << limit << " path " << tamo::platform::path_name(path);
                    ASSERT_EQ(a, merged) << "n " << n << " limit " << limit << " path " << tamo::platform::path_name(path);
                }
            }
    }
}

// ostilLib_rfft_32x16 halves after the split product, rfft before it.
struct RealCase {
    const char *name;
    void (*run)(Path, const int32_t *, int32_t, const c32 *, const c32 *, c64 *) noexcept;
    bool (*direct)(const int32_t *, int32_t, const c32 *, const c32 *, c64 *) noexcept;
};
const RealCase kReal[] = {{"ostilLib_rfft_32x16", on::frontend_rfft, fast::ostil_rfft},
                          {"rfft", on::rfft, fast::rfft}};

TEST(Fast32x16, RealEqualsScalarAtEverySize) {
    if (!have_avx2()) GTEST_SKIP() << "CPU without AVX2";
    std::mt19937_64 rng(29);
    for (const RealCase &c : kReal)
        for (int n = 32; n <= 8192; n *= 2) {
            // Sizes without a library split table of their own take a
            // random one: the general kernels must then run.
            const c32 *own = split_for(n);
            const std::vector<c32> other = random_table(rng, n / 4);
            const c32 *split = own != nullptr ? own : other.data();
            for (Kind kind : kKinds)
                for (int t = 0; t < trials(n / 2); ++t) {
                    const Words in = draw(rng, n, real_limit(n), kind);
                    std::vector<c64> scalar(n / 2 + 1), vector(n / 2 + 1), direct(n / 2 + 1);
                    c.run(Path::scalar, in.data(), n, AudWtwiddles, split, scalar.data());
                    const bool fast_expected = runs_fast(kind) && own != nullptr;
                    ASSERT_EQ(c.direct(in.data(), n, AudWtwiddles, split, direct.data()), fast_expected)
                        << c.name << " n " << n;
                    for (const Path path : vector_paths()) {
                        c.run(path, in.data(), n, AudWtwiddles, split, vector.data());
                        ASSERT_EQ(scalar, vector) << c.name << " n " << n << " kind " << int(kind) << " path "
                                                  << tamo::platform::path_name(path);
                    }
                    if (fast_expected) {
                        ASSERT_EQ(scalar, direct) << c.name << " n " << n;
                    }
                }
        }
}

// The words decide: a copy of the library's table (as a program gets
// through a copy relocation) runs fast; a random table, or the copy with
// its last word changed to -32768, takes the general kernels; all equal
// scalar. The same for split words.
TEST(Fast32x16, TablesAreJudgedByTheirWords) {
    if (!have_avx2()) GTEST_SKIP() << "CPU without AVX2";
    std::mt19937_64 rng(31);
    const int n = 256;
    std::vector<c32> copy(AudWtwiddles, AudWtwiddles + 3 * n / 4), changed = copy;
    changed.back() = pack16(INT16_MIN, 0);  // the last word the transform reads
    struct Case {
        const c32 *table;
        bool fast;
    };
    const std::vector<c32> random = random_table(rng, 3 * n / 4);
    for (const Case &c : {Case{copy.data(), true}, Case{changed.data(), false}, Case{random.data(), false}}) {
        const Words w = draw(rng, 2 * n, complex_limit(n), Kind::under);
        std::vector<c64> in(n), scalar(n), vector(n), direct(n);
        for (int i = 0; i < n; ++i) in[i] = pack32(w[2 * i], w[2 * i + 1]);
        EXPECT_EQ(fast::transform<tamo::fft::SaturatingRoundEach>(
                      reinterpret_cast<const int32_t *>(in.data()), n, c.table,
                      reinterpret_cast<int32_t *>(direct.data()), false),
                  c.fast);
        on::fft32x16(Path::scalar, in.data(), n, c.table, scalar.data());
        for (const Path path : vector_paths()) {
            on::fft32x16(path, in.data(), n, c.table, vector.data());
            EXPECT_EQ(scalar, vector) << tamo::platform::path_name(path);
        }
    }
    const Words in = draw(rng, 512, real_limit(512), Kind::under);
    std::vector<c64> out(257);
    const std::vector<c32> split_copy(OstilLib_Wt2, OstilLib_Wt2 + 128),
        split_random = random_table(rng, 128);
    std::vector<c32> split_changed = split_copy, rounded_changed(AudWt2_512, AudWt2_512 + 128);
    split_changed.back() = pack16(0, INT16_MIN);
    rounded_changed.back() = pack16(0, INT16_MIN);
    EXPECT_TRUE(fast::ostil_rfft(in.data(), 512, copy.data(), split_copy.data(), out.data()));
    EXPECT_TRUE(fast::ostil_rfft(in.data(), 512, AudWtwiddles, split_copy.data(), out.data()));
    EXPECT_FALSE(fast::ostil_rfft(in.data(), 512, AudWtwiddles, split_random.data(), out.data()));
    EXPECT_FALSE(fast::ostil_rfft(in.data(), 512, AudWtwiddles, split_changed.data(), out.data()));
    EXPECT_FALSE(fast::rfft(in.data(), 512, AudWtwiddles, rounded_changed.data(), out.data()));
}

// The front end's frames (16-bit samples times 8, pre-emphasised,
// windowed) always lie under the bound: the loudest alternating frame
// takes the fast kernels.
TEST(Fast32x16, LoudestFrontEndFrameRunsFast) {
    if (!have_avx2()) GTEST_SKIP() << "CPU without AVX2";
    Words frame(512, 0);
    for (int i = 0; i < 480; ++i) frame[i] = (i % 2 ? -32768 : 32767) * 8;
    ostilLib_preprocess(frame.data(), 480, aHammingTableL16Q13);
    std::vector<c64> out(257), scalar(257);
    EXPECT_TRUE(fast::ostil_rfft(frame.data(), 512, AudWtwiddles, OstilLib_Wt2, out.data()));
    on::frontend_rfft(Path::scalar, frame.data(), 512, AudWtwiddles, OstilLib_Wt2, scalar.data());
    EXPECT_EQ(scalar, out);
}

}  // namespace
