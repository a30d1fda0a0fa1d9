// SPDX-License-Identifier: Apache-2.0
// The binary archive read back by a parser written from the layout alone:
// key, space, "\0B", "FM ", byte 4 + int32 rows, byte 4 + int32 cols, then
// rows x cols float32, all little-endian.
#include <gtest/gtest.h>

#include <algorithm>

#include "ark.hpp"
#include "ark_reader.hpp"

using namespace tamo_features;

namespace {

FeatureMatrix matrix(int dim, std::size_t rows, int seed) {
    FeatureMatrix m;
    m.dim = dim;
    for (std::size_t i = 0; i < rows * static_cast<std::size_t>(dim); ++i) {
        // Every Q8 extreme and a spread of values between.
        const int v = static_cast<int>((i * 7919 + static_cast<std::size_t>(seed) * 104729) % 65536) - 32768;
        m.q8.push_back(static_cast<std::int16_t>(i == 0 ? -32768 : i == 1 ? 32767 : v));
    }
    return m;
}

}  // namespace

TEST(Ark, EntriesReadBackExactly) {
    const FeatureMatrix a = matrix(39, 5, 1), b = matrix(13, 3, 2), empty = matrix(39, 0, 3);
    for (bool raw : {false, true}) {
        const std::string bytes = render_features(Format::ark, a, {raw, "utt-a"}) +
                                  render_features(Format::ark, b, {raw, "b"}) +
                                  render_features(Format::ark, empty, {raw, "z"});
        const auto entries = ark_test::parse_ark(bytes);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].key, "utt-a");
        EXPECT_EQ(entries[0].offset, 6u);  // the "\0B" right after "utt-a "
        EXPECT_EQ(bytes.substr(entries[0].offset, 2), std::string("\0B", 2));
        EXPECT_EQ(entries[1].key, "b");
        EXPECT_EQ(entries[2].rows, 0u);
        EXPECT_EQ(entries[2].cols, 0u);  // an empty matrix is 0 x 0, as Kaldi writes it
        for (int k = 0; k < 2; ++k) {
            const FeatureMatrix &m = k == 0 ? a : b;
            const auto &e = entries[static_cast<std::size_t>(k)];
            ASSERT_EQ(e.rows, m.rows());
            ASSERT_EQ(e.cols, static_cast<std::size_t>(m.dim));
            for (std::size_t i = 0; i < m.q8.size(); ++i) {
                const double want = raw ? m.q8[i] : m.q8[i] / 256.0;
                ASSERT_EQ(e.values[i], want) << "raw " << raw << " value " << i;
            }
        }
    }
}

TEST(Ark, StreamedAndHeldEntriesAreTheSame) {
    // Rows fed in pieces, to a sink whose header can be patched and to one
    // that cannot (a pipe): the same bytes.
    const FeatureMatrix m = matrix(39, 7, 4);
    const std::string whole = render_features(Format::ark, m, {false, "k"});
    for (bool patchable : {true, false}) {
        StringSink sink(patchable);
        FeatureWriter w(Format::ark, sink, {false, "k"}, 39);
        FeatureMatrix part;
        part.dim = 39;
        for (std::size_t from = 0; from < m.q8.size(); from += 39 * 3) {
            part.q8.assign(m.q8.begin() + static_cast<std::ptrdiff_t>(from),
                           m.q8.begin() + static_cast<std::ptrdiff_t>(std::min(m.q8.size(), from + 39 * 3)));
            w.rows(part);
        }
        w.finish();
        EXPECT_EQ(sink.data, whole) << "patchable " << patchable;
    }
}

TEST(Ark, IndexLines) {
    EXPECT_EQ(scp_line("utt", "feats.0.ark", 4), "utt feats.0.ark:4\n");
    EXPECT_EQ(ark_matrix_offset("utt"), 4u);
}
