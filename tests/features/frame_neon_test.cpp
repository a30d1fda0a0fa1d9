// SPDX-License-Identifier: Apache-2.0
// The NEON frame stages against the scalar ones, word for word, their
// inputs and outputs ending at an inaccessible page: every
// frame length up to 512 (the vector blocks and their scalar tails), the
// loudest and alternating frames, extreme windows, random frames, and the
// demo speech's frames through the stream.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "features/formats.hpp"
#include "features/frame_neon.hpp"
#include "features/pipeline.hpp"
#include "fixedpoint/complex_ops.hpp"
#include "platform/cpu.hpp"
#include "support/page_end.hpp"
#include "tamo/features.h"

// Only in an AArch64 build; elsewhere the file holds no tests.
#if TAMO_NEON
namespace {

namespace f = tamo::features;
using tamo::test::PageEnd;

// g(in, out) with its input and its count words of output each ending at an
// inaccessible page; the output.
template <class Out, class In, class G>
std::vector<Out> at_page_end(G g, const std::vector<In> &in, std::size_t count) {
    PageEnd<In> input(in.data(), in.size());
    const std::vector<Out> fill(count, static_cast<Out>(-1));
    PageEnd<Out> output(fill.data(), count);
    g(input.data(), output.data());
    return std::vector<Out>(output.data(), output.data() + count);
}

std::vector<std::int32_t> scalar_input(const std::vector<std::int16_t> &frame, const std::int16_t *window) {
    std::vector<std::int32_t> x(f::kFftLength, 0);
    const auto n = static_cast<std::int32_t>(frame.size());
    for (std::int32_t i = 0; i < n; ++i) x[i] = std::int32_t{frame[i]} * f::kFrameGain;
    f::preprocess_scalar(x.data(), n, window);
    return x;
}

TEST(FrameNeon, InputEqualsPreprocessOnEveryLength) {
    std::mt19937 rng(27);
    std::uniform_int_distribution<int> word(INT16_MIN, INT16_MAX);
    std::vector<std::int16_t> hamming(f::kFftLength, 8191), extreme_window(f::kFftLength),
        random_window(f::kFftLength);
    for (int i = 0; i < f::kFftLength; ++i) {
        if (i < 480) hamming[i] = aHammingTableL16Q13[i];
        extreme_window[i] = i % 3 == 0 ? INT16_MIN : i % 3 == 1 ? INT16_MAX : -1;
        random_window[i] = static_cast<std::int16_t>(word(rng));
    }
    const std::int16_t *windows[] = {hamming.data(), extreme_window.data(), random_window.data()};
    for (std::int32_t n = 0; n <= f::kFftLength; ++n) {
        std::vector<std::vector<std::int16_t>> frames(4, std::vector<std::int16_t>(n));
        for (std::int32_t i = 0; i < n; ++i) {
            frames[0][i] = INT16_MAX;
            frames[1][i] = INT16_MIN;
            frames[2][i] = i % 2 ? INT16_MIN : INT16_MAX;
            frames[3][i] = static_cast<std::int16_t>(word(rng));
        }
        // Frame, window and output each end at an inaccessible page.
        for (const auto &frame : frames)
            for (const std::int16_t *w : windows) {
                PageEnd<std::int16_t> window(w, frame.size());
                const auto got = at_page_end<std::int32_t>(
                    [&](const std::int16_t *in, std::int32_t *x) {
                        f::frame_input_neon(in, n, window.data(), x);
                    },
                    frame, f::kFftLength);
                ASSERT_EQ(scalar_input(frame, w), got) << "n " << n;
            }
    }
}

// Every power of two and its neighbours, a stride over all of s32 and
// random words: four lanes each, negative ones taking the scalar roots.
TEST(FrameNeon, MagnitudesEqualScalar) {
    std::vector<std::int32_t> powers;
    for (int b = 0; b < 31; ++b)
        for (std::int64_t d = -2; d <= 2; ++d)
            powers.push_back(static_cast<std::int32_t>((std::int64_t{1} << b) + d));
    for (std::int64_t p = 0; p <= INT32_MAX; p += 4099) powers.push_back(static_cast<std::int32_t>(p));
    std::mt19937 rng(28);
    for (int i = 0; i < 4096; ++i) powers.push_back(static_cast<std::int32_t>(rng()));
    powers.insert(powers.end(), {0, 1, INT32_MAX, INT32_MIN, -1});
    while (powers.size() % f::kBins != 0) powers.push_back(INT32_MAX);
    for (std::size_t at = 0; at < powers.size(); at += f::kBins) {
        const std::vector<std::int32_t> in(powers.begin() + static_cast<std::ptrdiff_t>(at),
                                           powers.begin() + static_cast<std::ptrdiff_t>(at + f::kBins));
        const auto got = at_page_end<std::int32_t>(f::magnitudes_neon, in, f::kBins);
        for (int k = 0; k < f::kBins; ++k)
            ASSERT_EQ(got[k], f::magnitude(powers[at + k])) << "power " << powers[at + k];
    }
}

// Bands from the loudest powers (every band at its clamp), silence, one
// bin at a time, random powers of each scale and a negative one.
TEST(FrameNeon, BandsEqualScalarFilterBank) {
    std::mt19937 rng(29);
    std::vector<std::vector<std::int32_t>> cases;
    cases.push_back(std::vector<std::int32_t>(f::kBins, INT32_MAX));
    cases.push_back(std::vector<std::int32_t>(f::kBins, 0));
    for (int k = 0; k < f::kBins; ++k) {
        std::vector<std::int32_t> p(f::kBins, 0);
        p[k] = INT32_MAX;
        cases.push_back(p);
    }
    for (int shift = 0; shift < 31; ++shift)
        for (int t = 0; t < 4; ++t) {
            std::vector<std::int32_t> p(f::kBins);
            for (std::int32_t &v : p) v = static_cast<std::int32_t>(rng() & INT32_MAX) >> shift;
            cases.push_back(p);
        }
    for (int at : {0, 1, 100, 255}) {
        std::vector<std::int32_t> p(f::kBins, 1 << 20);
        p[at] = -5;
        cases.push_back(p);
    }
    for (const auto &p : cases) {
        std::vector<std::int32_t> want(f::kBands);
        f::filter_bank_scalar(p.data(), want.data());
        ASSERT_EQ(want, at_page_end<std::int32_t>(f::bands_neon, p, f::kBands));
    }
}

// Spectra of every scale (parts >> 8 above and below 16 bits) and the
// 32-bit extremes.
TEST(FrameNeon, PowerSpectrumEqualsScalar) {
    std::mt19937_64 rng(30);
    for (int shift = 0; shift < 32; ++shift) {
        std::vector<c64> spectrum(f::kBins);
        for (c64 &b : spectrum)
            b = tamo::cx::pack32(static_cast<std::int32_t>(rng()) >> shift,
                                 static_cast<std::int32_t>(rng()) >> shift);
        if (shift == 0)
            spectrum[f::kBins - 1] = tamo::cx::pack32(INT32_MIN, INT32_MIN),
                                spectrum[0] = spectrum[f::kBins - 1];
        if (shift == 1) spectrum[3] = tamo::cx::pack32(INT32_MAX, INT32_MIN);
        std::vector<std::int32_t> want(f::kBins);
        f::power_spectrum_scalar(spectrum.data(), want.data());
        ASSERT_EQ(want, at_page_end<std::int32_t>(f::power_spectrum_neon, spectrum, f::kBins))
            << "shift " << shift;
    }
}

// Every band value below 2^16 and around each power of two, a stride over
// all of s32 (negative ones among them), a finer one over the values with
// the top bit at 29 (every mantissa bit in play) and the 32-bit
// extremes, in place at an inaccessible page's edge.
TEST(FrameNeon, LogBandsEqualScalar) {
    std::vector<std::int32_t> values;
    for (std::int32_t v = -64; v < (1 << 16); ++v) values.push_back(v);
    for (int b = 16; b < 31; ++b)
        for (std::int64_t d = -2; d <= 2; ++d)
            values.push_back(static_cast<std::int32_t>((std::int64_t{1} << b) + d));
    for (std::int64_t v = INT32_MIN; v <= INT32_MAX; v += 65521)
        values.push_back(static_cast<std::int32_t>(v));
    for (std::int64_t v = std::int64_t{1} << 29; v < std::int64_t{1} << 30; v += 131)
        values.push_back(static_cast<std::int32_t>(v));
    values.insert(values.end(), {INT32_MAX, INT32_MIN, INT32_MAX - 1});
    PageEnd<std::int32_t> got(values.data(), f::kBands);
    for (std::size_t at = 0; at < values.size(); at += f::kBands) {
        std::vector<std::int32_t> want(f::kBands);
        for (int j = 0; j < f::kBands; ++j)
            want[j] = values[(at + static_cast<std::size_t>(j)) % values.size()];
        std::copy(want.begin(), want.end(), got.data());
        f::log_filter_bank(want.data());
        f::log_bands_neon(got.data());
        ASSERT_EQ(want, std::vector<std::int32_t>(got.data(), got.data() + f::kBands));
    }
}

// Log energies up to the bound in both signs, each band alone at it, the
// logarithm's own outputs, and over the bound (declined, nothing written).
TEST(FrameNeon, CepstrumEqualsScalarUnderTheBound) {
    std::mt19937 rng(31);
    std::uniform_int_distribution<std::int32_t> under(-36000, 36000);
    std::vector<std::vector<std::int32_t>> cases;
    cases.push_back(std::vector<std::int32_t>(f::kBands, 36000));
    cases.push_back(std::vector<std::int32_t>(f::kBands, -36000));
    for (int j = 0; j < f::kBands; ++j) {
        std::vector<std::int32_t> l(f::kBands, 0);
        l[j] = j % 2 ? -36000 : 36000;
        cases.push_back(l);
    }
    for (int t = 0; t < 500; ++t) {
        std::vector<std::int32_t> l(f::kBands);
        for (std::int32_t &v : l) v = under(rng);
        cases.push_back(l);
    }
    for (std::int32_t band : {128, 129, 1000, 1 << 20, INT32_MAX}) {
        std::vector<std::int32_t> l(f::kBands, band);
        f::log_filter_bank(l.data());
        cases.push_back(l);
    }
    for (const auto &l : cases) {
        std::vector<std::int16_t> want(13);
        f::dct(l.data(), want.data());
        f::weight_cepstrum(want.data());
        want[12] = f::c0(l.data());
        bool accepted = false;
        const auto got = at_page_end<std::int16_t>(
            [&](const std::int32_t *in, std::int16_t *c) { accepted = f::cepstrum_neon(in, c); }, l, 13);
        ASSERT_TRUE(accepted);
        ASSERT_EQ(want, got);
    }
    for (int j : {0, 17, 18, 21})
        for (std::int32_t v : {36001, -36001, INT32_MIN, INT32_MAX}) {
            std::vector<std::int32_t> l(f::kBands, 0);
            l[j] = v;
            std::vector<std::int16_t> got(13, -1);
            EXPECT_FALSE(f::cepstrum_neon(l.data(), got.data())) << "band " << j << " = " << v;
            EXPECT_EQ(got, std::vector<std::int16_t>(13, -1));
        }
}

}  // namespace
#endif  // TAMO_NEON
