// SPDX-License-Identifier: Apache-2.0
// The shared stream in input order whatever the workers do: inputs that
// are not first in line hold a bounded amount and then wait their turn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <sstream>

#include "atomic_output.hpp"
#include "batch.hpp"
#include "support.hpp"

namespace tamo_features {
namespace {

using tool_test::Scratch;

std::string run_to_file(const Scratch &s, const std::vector<Job> &jobs, unsigned workers, std::size_t hold,
                        bool strict, const std::string &name) {
    Settings settings;
    settings.format = Format::kaldi;
    settings.workers = workers;
    settings.shared_hold_bytes = hold;
    settings.strict = strict;
    std::ostringstream err;
    {
        tamo::tool::AtomicFile out(s / name);
        const Totals t = run_batch(jobs, settings, &out.writer(), err);
        EXPECT_EQ(t.failed, 1u) << err.str();  // the missing input
        out.commit();
    }
    return tool_test::read_file(s / name);
}

TEST(Batch, SharedStreamKeepsInputOrderWhenInputsWait) {
    Scratch s;
    std::vector<Job> jobs;
    for (int i = 0; i < 9; ++i) {
        const std::string path = (s / ("u" + std::to_string(i) + ".wav")).string();
        // Long and short inputs mixed, so that later ones finish first.
        tool_test::write_audio16(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                                 tool_test::to_s16(tool_test::test_signal(16000, i % 3 ? 0.2 : 2.5)));
        jobs.push_back({path, std::nullopt, std::nullopt, "u" + std::to_string(i)});
    }
    jobs.insert(jobs.begin() + 4, Job{(s / "missing.wav").string(), std::nullopt, std::nullopt, "missing"});
    const std::string one = run_to_file(s, jobs, 1, std::size_t{8} << 20, false, "one.ark");
    const auto entries = tool_test::parse_kaldi(one);
    ASSERT_EQ(entries.size(), 9u);
    EXPECT_EQ(entries[4].id, "u4");
    for (const std::size_t hold : {std::size_t{1}, std::size_t{4096}, std::size_t{8} << 20}) {
        SCOPED_TRACE(hold);
        EXPECT_EQ(run_to_file(s, jobs, 6, hold, false, "many.ark"), one);
        EXPECT_EQ(run_to_file(s, jobs, 6, hold, true, "strict.ark"), one);
    }
}

}  // namespace
}  // namespace tamo_features

namespace tamo_features {
namespace {

// Inputs that fail to open and inputs that read, side by side on many
// workers: no descriptor of one reaches another (each fails or succeeds as
// it does alone).
TEST(Batch, FailingOpensDoNotDisturbOtherInputs) {
    Scratch s;
    tool_test::write_file(s / "notes.txt",
                          "not audio at all, and long enough to be looked at by every reader\n");
    tool_test::write_audio16(s / "good.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16,
                             tool_test::to_s16(tool_test::test_signal(16000, 0.3)));
    std::vector<Job> jobs;
    for (int i = 0; i < 64; ++i) {
        const bool good = i % 2 == 0;
        jobs.push_back({(s / (good ? "good.wav" : "notes.txt")).string(),
                        s / ("out" + std::to_string(i) + ".csv"), std::nullopt, "u"});
    }
    Settings settings;
    settings.workers = 8;
    std::ostringstream err;
    const Totals t = run_batch(jobs, settings, nullptr, err);
    EXPECT_EQ(t.failed, 32u) << err.str();
    const std::string want = tool_test::read_file(s / "out0.csv");
    for (int i = 0; i < 64; i += 2)
        EXPECT_EQ(tool_test::read_file(s / ("out" + std::to_string(i) + ".csv")), want) << i;
    EXPECT_EQ(err.str().find("good.wav"), std::string::npos) << err.str();
}

}  // namespace
}  // namespace tamo_features
