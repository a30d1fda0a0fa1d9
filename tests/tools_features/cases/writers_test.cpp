// SPDX-License-Identifier: Apache-2.0
// Each writer's output read back by an independent parser gives the values.
#include <gtest/gtest.h>

#include <sstream>

#include "support.hpp"
#include "writers.hpp"

namespace tamo_features {
namespace {

using tool_test::Table;

FeatureMatrix fixture(int dim, std::size_t rows, std::int64_t first_block) {
    FeatureMatrix m;
    m.dim = dim;
    m.first_block = first_block;
    // The extremes, both signs around zero, and exact and inexact multiples of 256. Nine values
    // fit into the first row even at dimension 13.
    const std::int16_t edges[] = {-32768, 32767, -1, 1, 0, 256, -256, 12345, -129};
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < rows * static_cast<std::size_t>(dim); ++i) {
        // Unsigned arithmetic wraps by definition, so the fixed seed gives the same matrix on
        // every platform. The upper half is used below because the low bits of such a generator
        // repeat quickly.
        x = x * 1664525u + 1013904223u;
        m.q8.push_back(i < std::size(edges) ? edges[i] : static_cast<std::int16_t>(x >> 16));
    }
    return m;
}

void expect_values(const Table &t, const FeatureMatrix &m, bool raw) {
    ASSERT_EQ(t.rows, m.rows());
    ASSERT_EQ(t.cols, static_cast<std::size_t>(m.dim));
    for (std::size_t i = 0; i < m.q8.size(); ++i)
        ASSERT_EQ(t.v[i], raw ? m.q8[i] : m.q8[i] / 256.0) << "element " << i;
}

std::string render(Format f, const FeatureMatrix &m, bool raw, const std::string &utt = "utt") {
    return render_features(f, m, WriteOptions{raw, utt});
}

class EveryShape : public ::testing::TestWithParam<std::tuple<int, std::size_t>> {};

TEST_P(EveryShape, FormatsReadBackExactly) {
    const auto [dim, rows] = GetParam();
    const FeatureMatrix m = fixture(dim, rows, -2);
    for (bool raw : {false, true}) {
        SCOPED_TRACE(raw ? "raw" : "natural");
        const auto npy = tool_test::parse_npy(render(Format::npy, m, raw));
        EXPECT_EQ(npy.descr, raw ? "<i2" : "<f4");
        expect_values(npy.t, m, raw);

        const auto csv = tool_test::parse_csv(render(Format::csv, m, raw));
        expect_values(csv.t, m, raw);

        const auto ark = tool_test::parse_kaldi(render(Format::kaldi, m, raw, "spk1/utt"));
        ASSERT_EQ(ark.size(), 1u);
        EXPECT_EQ(ark[0].id, "spk1/utt");
        // Without rows the text holds no line to take a width from, so the parser reports 0
        // columns and expect_values would fail on a correct file.
        if (rows)
            expect_values(ark[0].t, m, raw);
        else
            EXPECT_EQ(ark[0].t.rows, 0u);
    }
    // Outside the loop over raw because parse_htk reads 4-byte floats, the natural values.
    const auto htk = tool_test::parse_htk(render(Format::htk, m, false));
    // HTK counts in units of 100 ns, so this is a 10 ms frame step.
    EXPECT_EQ(htk.period, 100000u);
    EXPECT_EQ(htk.sample_size, 4 * dim);
    // Octal flags added to the base kind 6; the delta and acceleration bits belong to the
    // 39-column layout alone.
    EXPECT_EQ(htk.kind, dim == 39 ? 06 | 020000 | 0400 | 01000 : 06 | 020000);  // MFCC_0_D_A, MFCC_0
    expect_values(htk.t, m, false);
}

// Eight combinations; the 0-row ones check that a header by itself is still a complete file.
INSTANTIATE_TEST_SUITE_P(Writers, EveryShape,
                         ::testing::Combine(::testing::Values(39, 13), ::testing::Values(0u, 1u, 7u, 300u)));

TEST(Writers, CsvHeaderNamesColumnsAndTimesAreFrameStarts) {
    const FeatureMatrix m = fixture(39, 3, -2);
    const auto csv = tool_test::parse_csv(render(Format::csv, m, true));
    // The time plus three groups of 13 columns, each with c0 after c1 to c12.
    ASSERT_EQ(csv.header.size(), 40u);
    EXPECT_EQ(csv.header[0], "time");
    EXPECT_EQ(csv.header[1], "c1");
    EXPECT_EQ(csv.header[12], "c12");
    EXPECT_EQ(csv.header[13], "c0");
    EXPECT_EQ(csv.header[14], "d_c1");
    EXPECT_EQ(csv.header[26], "d_c0");
    EXPECT_EQ(csv.header[27], "dd_c1");
    EXPECT_EQ(csv.header[39], "dd_c0");
    // The first block is -2 and each step is 10 ms, so the third frame starts at zero.
    EXPECT_EQ(csv.times, (std::vector<std::string>{"-0.02", "-0.01", "0.00"}));
}

TEST(Writers, TextIsExactDecimal) {
    // One step is 1/256 = 0.00390625, so eight decimals suffice for every value; trailing zeros
    // and a bare point are dropped, as 384 / 256 gives "1.5".
    const std::pair<std::int16_t, const char *> cases[] = {
        {0, "0"},     {-32768, "-128"}, {32767, "127.99609375"}, {1, "0.00390625"}, {-1, "-0.00390625"},
        {384, "1.5"}, {-640, "-2.5"},   {-257, "-1.00390625"}};
    for (const auto &[q8, text] : cases) {
        EXPECT_EQ(format_value(q8, false), text);
        EXPECT_EQ(format_value(q8, true), std::to_string(q8));
    }
}

TEST(Writers, CentisecondsFormatting) {
    // -1 is the telling case: integer division by 100 gives 0 and loses the sign, which has to be
    // written separately.
    const std::pair<std::int64_t, const char *> cases[] = {
        {0, "0.00"}, {7, "0.07"}, {-1, "-0.01"}, {-100, "-1.00"}, {1234, "12.34"}, {360000, "3600.00"}};
    for (const auto &[cs, text] : cases) EXPECT_EQ(format_centiseconds(cs), text);
}

TEST(Writers, NpyHeaderIsPaddedTo64Bytes) {
    // Row counts of different lengths change the length of the shape text, so the padding has to
    // make up a different amount.
    for (std::size_t rows : {0u, 9u, 99999u, 1234567u}) {
        FeatureMatrix m;
        m.q8.assign(rows * 39, 0);
        const std::string b = render(Format::npy, m, false);
        const std::size_t header =
            10 + (static_cast<unsigned char>(b[8]) | static_cast<unsigned char>(b[9]) << 8);
        EXPECT_EQ(header % 64, 0u) << rows;
        // Natural values take 4 bytes each, and the data must begin right after the padded header.
        EXPECT_EQ(b.size(), header + rows * 39 * 4);
    }
}

}  // namespace
}  // namespace tamo_features
