// SPDX-License-Identifier: Apache-2.0
// One long input cut into pieces run on several workers gives the bytes of
// one stream, in every format, with the pieces' boundaries at every offset
// from the onset gate's opening, with and without differences.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <sstream>

#include "batch.hpp"
#include "support.hpp"

namespace tamo_features {
namespace {

using tool_test::Scratch;

std::string run_one(const std::string &input, const std::filesystem::path &output, Settings settings,
                    unsigned workers) {
    settings.workers = workers;
    std::ostringstream err;
    const Totals t = run_batch({Job{input, output, std::nullopt, "utt"}}, settings, nullptr, err);
    EXPECT_EQ(t.failed, 0u) << err.str();
    return tool_test::read_file(output);
}

TEST(Pieces, ALongInputInPiecesIsOneStream) {
    Scratch s;
    // Silence, then the test signal from block 37 on (and a sample into the
    // next block, so that its level differs from its neighbours'), a pause
    // of silent blocks that pieces start in (the gate, once open, stays
    // open), and a length that leaves a partial last block.
    constexpr int kOnsetBlock = 37;
    std::vector<std::int16_t> x(kOnsetBlock * kBlock + 1, 0);
    const std::vector<std::int16_t> speech = tool_test::to_s16(tool_test::test_signal(16000, 2.0));
    x.insert(x.end(), speech.begin(), speech.begin() + 60 * kBlock);
    x.insert(x.end(), 40 * kBlock, 0);
    x.insert(x.end(), speech.begin() + 60 * kBlock, speech.end());
    x.resize(x.size() - 57);
    const std::string path = (s / "long.wav").string();
    tool_test::write_audio16(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, x);
    const auto blocks = static_cast<std::int64_t>((x.size() + kBlock - 1) / kBlock);

    for (const bool deltas : {true, false})
        for (const std::int32_t threshold : {0, 300}) {
            Settings base;
            base.delta_delta = deltas;
            base.threshold = threshold;
            // Onset at block 0 (threshold 0) or 37: the warm-up of 16 blocks
            // puts the first boundary allowed at 16 or 53; pieces of 16 to 60
            // blocks put boundaries before, on and after it, and every
            // offset of a boundary from the end.
            for (const Format f : {Format::csv, Format::npy, Format::htk, Format::kaldi, Format::ark}) {
                base.format = f;
                const std::string one = run_one(path, s / "one", base, 1);
                ASSERT_FALSE(one.empty());
                for (std::int64_t piece = 16; piece <= 60; ++piece) {
                    SCOPED_TRACE("deltas " + std::to_string(deltas) + ", threshold " + std::to_string(threshold) +
                                 ", format " + std::to_string(static_cast<int>(f)) + ", pieces of " +
                                 std::to_string(piece) + " of " + std::to_string(blocks) + " blocks");
                    Settings cut = base;
                    cut.piece_blocks = piece;
                    for (const unsigned workers : {2u, 5u}) ASSERT_EQ(run_one(path, s / "cut", cut, workers), one);
                }
            }
        }
}

// The run's figures (the verbose line, the totals) are those of one stream.
TEST(Pieces, FiguresAreThoseOfOneStream) {
    Scratch s;
    const std::vector<std::int16_t> x = tool_test::to_s16(tool_test::test_signal(16000, 1.5));
    const std::string path = (s / "in.wav").string();
    tool_test::write_audio16(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, x);
    Settings base;
    base.verbose = true;
    base.piece_blocks = 20;
    const auto run = [&](unsigned workers) {
        base.workers = workers;
        std::ostringstream err;
        const Totals t = run_batch({Job{path, s / "out.csv", std::nullopt, "utt"}}, base, nullptr, err);
        return std::tuple(err.str(), t.vectors, t.audio_seconds, t.padding);
    };
    EXPECT_EQ(run(4), run(1));
}

}  // namespace
}  // namespace tamo_features
