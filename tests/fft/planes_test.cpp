// SPDX-License-Identifier: Apache-2.0
// The split-plane front-end transform against the scalar path, word for
// word: random and extreme samples just under the bound (it runs), at and
// over it (it declines, the other kernels answer), impulses, front-end
// frames, and tables other than the library's. Its lane tables against
// the library's words.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fft/fast32x16.hpp"
#include "fft/planes.hpp"
#include "fft/planes_tables.hpp"
#include "fft/simd.hpp"
#include "tamo/features.h"
#include "tamo/fft.h"

using tamo::cx::c32;
using tamo::cx::c64;
using tamo::fft::Path;
namespace planes = tamo::fft::planes;

namespace {

using Kernel = bool (*)(const int32_t *, const c32 *, const c32 *, c64 *) noexcept;
struct Named {
    Kernel kernel;
    const char *name;
};

// The split-plane kernels this CPU runs: AVX2 and AVX-512, NEON, or SIMD128.
std::vector<Named> kernels() {
    const Path path = tamo::fft::fastest_path();
    std::vector<Named> k;
    if (tamo::includes(path, Path::avx2)) k.push_back({planes::realft512_avx2, "AVX2"});
    if (tamo::includes(path, Path::avx512)) k.push_back({planes::realft512, "AVX-512"});
    if (tamo::includes(path, Path::neon)) k.push_back({planes::realft512_neon, "NEON"});
    if (tamo::includes(path, Path::simd128)) k.push_back({planes::realft512_simd128, "SIMD128"});
    return k;
}
bool have_kernels() { return !kernels().empty(); }

// Samples of 512-sample real transforms up to this magnitude take the
// no-saturation kernels: 2^31 / (4 * 512) - 1.
constexpr int32_t kLimit = (1 << 20) - 1;

using Samples = std::vector<int32_t>;

int rev(int v, int bits) {
    int r = 0;
    for (int i = 0; i < bits; ++i) r |= ((v >> i) & 1) << (bits - 1 - i);
    return r;
}

// The two 16-bit pairs of a lane: (wr, -wi) and (wi, wr), low half first.
uint32_t pair(int re_low, int high) {
    return static_cast<uint32_t>(static_cast<uint16_t>(re_low)) |
           static_cast<uint32_t>(static_cast<uint16_t>(high)) << 16;
}

void expect_row(int pair_index, const c32 *words) {
    for (int l = 0; l < 16; ++l) {
        const int re = tamo::cx::re16(words[l]), im = tamo::cx::im16(words[l]);
        ASSERT_EQ(planes::pair_rows[2 * pair_index][l], pair(re, -im))
            << "pair row " << pair_index << " lane " << l;
        ASSERT_EQ(planes::pair_rows[2 * pair_index + 1][l], pair(im, re))
            << "pair row " << pair_index << " lane " << l;
    }
}

// The scalar definition against the split-plane kernels this CPU runs and
// the routed call on the fastest path; returns whether the kernels ran
// (each must agree).
bool compare(const Samples &in, const c32 *twiddles, const c32 *split) {
    std::vector<c64> scalar(257), routed(257);
    tamo::fft::frontend_rfft(Path::scalar, in.data(), 512, twiddles, split, scalar.data());
    const std::vector<Named> runnable = kernels();
    int ran = 0;
    for (const Named &k : runnable) {
        std::vector<c64> planar(257, 0x5A5A5A5A5A5A5A5A);
        const bool r = k.kernel(in.data(), twiddles, split, planar.data());
        ran += r;
        if (r) {
            EXPECT_EQ(scalar, planar) << k.name;
        }
    }
    EXPECT_TRUE(ran == 0 || ran == static_cast<int>(runnable.size()));
    tamo::fft::frontend_rfft(tamo::fft::fastest_path(), in.data(), 512, twiddles, split, routed.data());
    EXPECT_EQ(scalar, routed);
    return ran > 0;
}

}  // namespace

// Row order: gather v = 0..3 (lane l: block rev6(16v + l)), span 4 (block
// rev4(l)), span 16 (block rev2(l mod 4)), each outputs 1, 2, 3 = triple
// entries 1, 0, 2; then the split, row g lane l = OstilLib_Wt2[16g + l].
TEST(Planes, TablesAreTheLibraryWordsInLaneOrder) {
    const int entry[3] = {1, 0, 2};
    int p = 0;
    c32 w[16];
    for (int v = 0; v < 4; ++v)
        for (int e : entry) {
            for (int l = 0; l < 16; ++l) w[l] = AudWtwiddles[3 * rev(16 * v + l, 6) + e];
            expect_row(p++, w);
        }
    for (int bits : {4, 2})
        for (int e : entry) {
            for (int l = 0; l < 16; ++l) w[l] = AudWtwiddles[3 * rev(l % (1 << bits), bits) + e];
            expect_row(p++, w);
        }
    for (int g = 0; g < 8; ++g) expect_row(p++, OstilLib_Wt2 + 16 * g);
    EXPECT_EQ(2 * p, static_cast<int>(std::size(planes::pair_rows)));
}

TEST(Planes, EqualsScalarUnderTheBoundAndDeclinesOverIt) {
    if (!have_kernels()) GTEST_SKIP() << "CPU without AVX2, NEON or SIMD128";
    std::mt19937_64 rng(41);
    std::uniform_int_distribution<int32_t> under(-kLimit, kLimit);
    auto fill = [&](auto f) {
        Samples s(512);
        for (int i = 0; i < 512; ++i) s[i] = f(i);
        return s;
    };
    struct Case {
        const char *name;
        Samples in;
        bool runs;
    };
    std::vector<Case> cases;
    for (int t = 0; t < 200; ++t) cases.push_back({"uniform", fill([&](int) { return under(rng); }), true});
    for (int t = 0; t < 50; ++t)
        cases.push_back({"+-limit", fill([&](int) { return rng() % 2 ? kLimit : -kLimit; }), true});
    cases.push_back({"+limit", fill([](int) { return kLimit; }), true});
    cases.push_back({"-limit", fill([](int) { return -kLimit; }), true});
    cases.push_back({"alternating", fill([](int i) { return i % 2 ? -kLimit : kLimit; }), true});
    cases.push_back({"alternating pairs", fill([](int i) { return i / 2 % 2 ? -kLimit : kLimit; }), true});
    cases.push_back({"zeros", fill([](int) { return 0; }), true});
    for (int at = 0; at < 512; ++at) {
        cases.push_back({"impulse", fill([&](int i) { return i == at ? kLimit : 0; }), true});
        cases.push_back({"negative impulse", fill([&](int i) { return i == at ? -kLimit : 0; }), true});
    }
    for (int t = 0; t < 40; ++t) {
        Samples s = fill([&](int) { return under(rng); });
        s[rng() % 512] = rng() % 2 ? kLimit + 1 : -kLimit - 1;
        cases.push_back({"one over", s, false});
    }
    for (int at : {0, 1, 255, 511}) {
        Samples s = fill([&](int) { return under(rng); });
        s[at] = INT32_MIN;  // its magnitude 2^31 is above the bound only unsigned
        cases.push_back({"one -2^31", s, false});
    }
    cases.push_back({"INT32_MAX", fill([](int) { return INT32_MAX; }), false});
    cases.push_back({"INT32_MIN", fill([](int) { return INT32_MIN; }), false});
    cases.push_back({"INT32 alternating", fill([](int i) { return i % 2 ? INT32_MIN : INT32_MAX; }), false});
    cases.push_back({"random words", fill([&](int) { return static_cast<int32_t>(rng()); }), false});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(compare(c.in, AudWtwiddles, OstilLib_Wt2), c.runs);
    }
}

// Windowed front-end frames, the stream's own input: the loudest 16-bit
// square waves, a chirp, and every frame of the demo speech (16-bit PCM
// after a 44-byte header), each x 8 through ostilLib_preprocess.
TEST(Planes, FrontEndFramesRunAndEqualScalar) {
    if (!have_kernels()) GTEST_SKIP() << "CPU without AVX2, NEON or SIMD128";
    std::ifstream file(std::string(TAMO_SOURCE_DIR) + "/data/speech16k.wav", std::ios::binary);
    const std::vector<char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ASSERT_GT(bytes.size(), 44u + 960u);
    std::vector<int16_t> speech((bytes.size() - 44) / 2);
    for (std::size_t i = 0; i < speech.size(); ++i)
        speech[i] = static_cast<int16_t>(static_cast<uint8_t>(bytes[44 + 2 * i]) |
                                         static_cast<uint8_t>(bytes[45 + 2 * i]) << 8);
    std::vector<std::vector<int16_t>> frames;
    for (int kind = 0; kind < 3; ++kind) {
        std::vector<int16_t> f(480);
        for (int i = 0; i < 480; ++i)
            f[i] = kind == 0   ? (i % 2 ? INT16_MIN : INT16_MAX)
                   : kind == 1 ? (i / 7 % 2 ? INT16_MIN : INT16_MAX)
                               : static_cast<int16_t>(30000.0 * std::sin(0.0005 * i * i));
        frames.push_back(f);
    }
    for (std::size_t at = 0; at + 480 <= speech.size(); at += 160)
        frames.emplace_back(speech.begin() + static_cast<std::ptrdiff_t>(at),
                            speech.begin() + static_cast<std::ptrdiff_t>(at + 480));
    for (std::size_t k = 0; k < frames.size(); ++k) {
        Samples frame(512, 0);
        for (int i = 0; i < 480; ++i) frame[i] = int32_t{frames[k][i]} * 8;
        ostilLib_preprocess(frame.data(), 480, aHammingTableL16Q13);
        ASSERT_TRUE(compare(frame, AudWtwiddles, OstilLib_Wt2)) << "frame " << k;
    }
}

// A caller's own tables: copies of the library's words at another
// address run; a table differing in one word read takes the other kernels.
TEST(Planes, TablesAreJudgedByTheirWords) {
    if (!have_kernels()) GTEST_SKIP() << "CPU without AVX2, NEON or SIMD128";
    std::mt19937_64 rng(43);
    std::uniform_int_distribution<int32_t> under(-kLimit, kLimit);
    Samples in(512);
    for (int32_t &v : in) v = under(rng);
    std::vector<c32> tw(AudWtwiddles, AudWtwiddles + 192), split(OstilLib_Wt2, OstilLib_Wt2 + 128);
    EXPECT_TRUE(compare(in, tw.data(), split.data()));
    for (int at : {0, 1, 100, 191}) {
        std::vector<c32> other = tw;
        other[at] = tamo::cx::pack16(12345, -321);
        EXPECT_FALSE(compare(in, other.data(), OstilLib_Wt2)) << "twiddle word " << at;
    }
    for (int at : {0, 64, 127}) {
        std::vector<c32> other = split;
        other[at] = tamo::cx::pack16(-32768, 7);
        EXPECT_FALSE(compare(in, AudWtwiddles, other.data())) << "split word " << at;
    }
    // The 512-point split table of the complex family is not the front end's.
    EXPECT_FALSE(compare(in, AudWtwiddles, AudWt2_512));
}
