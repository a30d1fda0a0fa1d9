// The AVX2 kernels against the scalar ones: every word of every output, for
// every size of each vectorised transform, on edge-heavy and uniform
// inputs, with the library's tables and with random twiddle and split words
// (which reach -32768, the one twiddle part that makes a partial product
// leave the s32 range).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "fft/simd.hpp"
#include "support/edges.hpp"
#include "tamo/fft.h"

using tamo::cx::pack16;
using tamo::cx::pack32;
using tamo::fft::Path;
namespace on = tamo::fft::on;

namespace {

using Words = std::vector<int32_t>;

bool have_avx2() { return tamo::fft::fastest_path() == Path::avx2; }

// Trial t draws edge-heavy words (even t) or uniform ones (odd t), and uses
// the library's tables (t % 4 < 2) or random ones.
struct Draw {
    tamo::test::EdgeRandom rng;
    bool edges, own_tables;

    Draw(uint64_t seed, int t) : rng(seed * 7919 + t), edges(t % 2 == 0), own_tables(t % 4 >= 2) {}

    int32_t word() { return edges ? rng.next<int32_t>() : static_cast<int32_t>(rng.engine()()); }
    Words words(int n) {
        Words w(n);
        for (int32_t &v : w) v = word();
        return w;
    }
    std::vector<c64> elements(int n) {
        std::vector<c64> x(n);
        for (c64 &v : x) v = pack32(word(), word());
        return x;
    }
    // The library's table where it has one, random Q15 words otherwise.
    std::vector<c32> table(const c32 *library, int n) {
        if (!own_tables && library) return {library, library + n};
        std::vector<c32> w(n);
        for (c32 &v : w) v = pack16(rng.next<int16_t>(), rng.next<int16_t>());
        return w;
    }
};

// Transforms per size: a few hundred for small sizes, fewer for large.
int trials(int n) { return std::max(16, std::min(400, 32768 / n)); }

constexpr uint64_t kSeeds[] = {1, 2, 3};

const c32 *split_table(int n) {
    switch (n) {
    case 32: return AudWt2_32;
    case 64: return AudWt2_64;
    case 256: return AudWt2_256;
    case 512: return OstilLib_Wt2;
    case 1024: return AudWt2_1024;
    default: return nullptr;
    }
}

template <class T>
::testing::AssertionResult same(const std::vector<T> &scalar, const std::vector<T> &vector, const char *what) {
    for (std::size_t i = 0; i < scalar.size(); ++i)
        if (scalar[i] != vector[i])
            return ::testing::AssertionFailure() << what << " word " << i << ": scalar " << scalar[i] << ", avx2 " << vector[i];
    return ::testing::AssertionSuccess();
}

TEST(Avx2, ComplexTransformsEqualScalar) {
    if (!have_avx2()) GTEST_SKIP() << "CPU without AVX2";
    for (auto *run : {on::fft32x16, on::ifft32x16}) {
        for (int n = 16; n <= 4096; n *= 2) {
            for (uint64_t seed : kSeeds) {
                for (int t = 0; t < trials(n); ++t) {
                    Draw d(seed + n, t);
                    const std::vector<c64> x = d.elements(n);
                    const std::vector<c32> tw = d.table(AudWtwiddles, 3 * n / 4);
                    std::vector<c64> scalar(n), vector(n);
                    run(Path::scalar, x.data(), n, tw.data(), scalar.data());
                    run(Path::avx2, x.data(), n, tw.data(), vector.data());
                    ASSERT_TRUE(same(scalar, vector, "output")) << (run == on::fft32x16 ? "fft32x16" : "ifft32x16")
                                                                << " n " << n << " seed " << seed << " trial " << t;
                }
            }
        }
    }
}

TEST(Avx2, RealForwardTransformsEqualScalar) {
    if (!have_avx2()) GTEST_SKIP() << "CPU without AVX2";
    for (auto *run : {on::rfft, on::ostilLib_rfft_32x16}) {
        for (int n = 32; n <= 8192; n *= 2) {
            for (uint64_t seed : kSeeds) {
                for (int t = 0; t < trials(n / 2); ++t) {
                    Draw d(seed + n, t);
                    const Words x = d.words(n);
                    const std::vector<c32> tw = d.table(AudWtwiddles, 3 * n / 8);
                    const std::vector<c32> split = d.table(split_table(n), n / 4);
                    std::vector<c64> scalar(n / 2 + 1), vector(n / 2 + 1);
                    run(Path::scalar, x.data(), n, tw.data(), split.data(), scalar.data());
                    run(Path::avx2, x.data(), n, tw.data(), split.data(), vector.data());
                    ASSERT_TRUE(same(scalar, vector, "bin")) << (run == on::rfft ? "rfft" : "ostilLib_rfft_32x16")
                                                             << " N " << n << " seed " << seed << " trial " << t;
                }
            }
        }
    }
}

// rifft overwrites its input spectrum with the merged one: both the
// samples and the merged words must agree.
TEST(Avx2, RealInverseEqualsScalar) {
    if (!have_avx2()) GTEST_SKIP() << "CPU without AVX2";
    for (int n = 32; n <= 8192; n *= 2) {
        for (uint64_t seed : kSeeds) {
            for (int t = 0; t < trials(n / 2); ++t) {
                Draw d(seed + n, t);
                const std::vector<c64> spectrum = d.elements(n / 2 + 1);
                const std::vector<c32> tw = d.table(AudWtwiddles, 3 * n / 8), split = d.table(split_table(n), n / 4);
                std::vector<c64> merged_scalar = spectrum, merged_vector = spectrum;
                Words scalar(n), vector(n);
                on::rifft(Path::scalar, merged_scalar.data(), n, tw.data(), split.data(), scalar.data());
                on::rifft(Path::avx2, merged_vector.data(), n, tw.data(), split.data(), vector.data());
                ASSERT_TRUE(same(merged_scalar, merged_vector, "merged")) << "N " << n << " seed " << seed << " trial " << t;
                ASSERT_TRUE(same(scalar, vector, "sample")) << "N " << n << " seed " << seed << " trial " << t;
            }
        }
    }
}

}  // namespace
