// SPDX-License-Identifier: Apache-2.0
// --resume as a resubmitted task meets it: it skips only what the run
// record proves done with the same list, shard and options, redoes the
// rest saying why, refuses a resubmission without the shard it had, and
// clears what killed runs left.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ark_reader.hpp"
#include "corpus_support.hpp"

namespace {

using namespace tool_test;
using Json = nlohmann::json;

// Entries are neither sorted nor merged, so the comparisons below also pin their order and would
// show a key written twice.
std::vector<std::string> keys(const fs::path &ark) {
    std::vector<std::string> k;
    for (const auto &e : ark_test::parse_ark(read_file(ark))) k.push_back(e.key);
    return k;
}

// An empty PART is found in any text, so a step that expects silence has to compare stderr with ""
// instead.
bool has(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

// The steps share one scratch folder and each starts from the files the step before it left, so
// their order matters.
TEST(Resume, AnArchiveShardIsSkippedOnlyWhenItsRecordProvesItDone) {
    Scratch s;
    const auto f = make_corpus(s / "audio", {"a", "b", "c", "d"});
    const std::string c = (s / "audio" / "c.wav").string();
    fs::rename(c, c + ".later");  // c fails the first run
    // The list names c by its original path, where no file stands during the first run; d is in
    // the corpus but stays unlisted until a later step.
    const std::string list = "a " + f.at("a").string() + "\nb " + f.at("b").string() + "\nc " + c + "\n";
    write_file(s / "wav.scp", list);
    // --resume is given from the first run on, when there is no record yet, so one command line
    // serves both the first submission and the resubmissions.
    const std::string run = "--scp wav.scp -q -o f.ark --scp-out f.scp --summary s.json --resume";
    ToolRun r = tool(s.dir(), run);
    ASSERT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(keys(s / "f.ark"), (std::vector<std::string>{"a", "b"}));

    // Each step: what changed, what the resumed run says, the archive's keys after.
    fs::rename(c + ".later", c);
    // A shared archive is skipped or redone as a whole, so the expected skipped count is 0 or the
    // length of the list. In the first step a and b were already done, yet skipped is 0 because
    // they are written again together with c; in the second nothing changed and skipped is 3.
    const struct Step {
        std::function<void()> change;
        std::string args, says;
        std::vector<std::string> keys;
        int skipped;
    } steps[] = {
        {[] {}, run, "1 input of the run", {"a", "b", "c"}, 0},
        {[] {}, run, "", {"a", "b", "c"}, 3},
        {[&] { fs::remove(s / "f.ark"); }, run, "the archive f.ark is missing", {"a", "b", "c"}, 0},
        {[&] { write_file(s / "f.scp", read_file(s / "f.scp") + "x f.ark:15\n"); },
         run,
         "the index f.scp holds",
         {"a", "b", "c"},
         0},
        {[&] { write_file(s / "wav.scp", list + "d " + f.at("d").string() + "\n"); },
         run,
         "the list changed since the run s.json records (3 inputs then, 4 now)",
         {"a", "b", "c", "d"},
         0},
        {[] {}, run + " --mfcc-only", "options that shape the features changed", {"a", "b", "c", "d"}, 0},
        {[] {}, run + " --mfcc-only", "", {"a", "b", "c", "d"}, 4},
    };
    for (const Step &st : steps) {
        st.change();
        r = tool(s.dir(), st.args);
        ASSERT_EQ(r.status, 0) << r.err;
        // Under -q a resume that skips the whole list prints nothing, while one that redoes work
        // must give its reason.
        if (st.says.empty())
            EXPECT_EQ(r.err, "") << st.args;
        else
            EXPECT_TRUE(has(r.err, "resume: " + std::string()) && has(r.err, st.says)) << r.err;
        EXPECT_EQ(keys(s / "f.ark"), st.keys) << st.says;
        const Json j = Json::parse(read_file(s / "s.json"));
        EXPECT_EQ(j["totals"]["skipped"], st.skipped) << st.says;
        EXPECT_EQ(j["totals"]["failed"], 0);
        EXPECT_EQ(j["finished"], true);
    }
    // 13 columns are what --mfcc-only gives, so the sixth step rewrote the archive with the new
    // options and the seventh left that one in place.
    EXPECT_EQ(ark_test::parse_ark(read_file(s / "f.ark"))[0].cols, 13u);
}

TEST(Resume, ResubmittingWithoutTheShardItHadIsAnError) {
    Scratch s;
    const auto f = make_corpus(s / "audio", {"a", "b", "c"});
    std::string list;
    // The map iterates in key order, so the list reads a, b, c.
    for (const auto &[n, p] : f) list += n + " " + p.string() + "\n";
    write_file(s / "wav.scp", list);
    ASSERT_EQ(tool(s.dir(), "--scp wav.scp -q --shard 1/2 -o f.ark --scp-out f.scp --summary s.json").status,
              0);
    // Both files are kept whole, to show below that a refused run leaves their bytes alone.
    const std::string ark = read_file(s / "f.ark"), record = read_file(s / "s.json");
    // Two ways to differ from the recorded 1/2: no shard at all, and the same index with another
    // count.
    for (const std::string &shard : {std::string(), std::string(" --shard 1/3")}) {
        const ToolRun r =
            tool(s.dir(), "--scp wav.scp -q -o f.ark --scp-out f.scp --summary s.json --resume" + shard);
        // Status 2 marks a refused command line, as opposed to 1 for a run in which inputs failed.
        EXPECT_EQ(r.status, 2) << r.err;
        EXPECT_TRUE(has(r.err, "s.json records a run over shard 1/2 (--shard 1/2)")) << r.err;
        EXPECT_EQ(read_file(s / "f.ark"), ark);
        EXPECT_EQ(read_file(s / "s.json"), record);
    }
    // --resume without a record to check is refused before any work.
    const ToolRun r = tool(s.dir(), "--scp wav.scp -q -o f.ark --resume");
    EXPECT_EQ(r.status, 2);
    EXPECT_TRUE(has(r.err, "--resume needs --summary")) << r.err;
}

TEST(Resume, OutputsOfAFailedInputAreRedoneAndKilledRunsLeaveNothing) {
    Scratch s;
    const auto f = make_corpus(s / "audio", {"a", "b"});
    write_file(s / "wav.scp", "a " + f.at("a").string() + "\nb " + f.at("b").string() + "\n");
    // With -d each input has a file of its own, so resume can decide input by input, unlike the
    // shared archive above.
    ASSERT_EQ(tool(s.dir(), "--scp wav.scp -q -f htk -d out --summary s.json").status, 0);
    const std::string b = read_file(s / "out" / "b.htk");
    // The record says b failed (as after a bad read): b is redone, a skipped.
    Json j = Json::parse(read_file(s / "s.json"));
    // Inputs stand in list order, so index 1 is b.
    j["inputs"][1]["status"] = "failed";
    write_file(s / "s.json", j.dump());
    // Had b been skipped, this text would survive and the comparison with the saved bytes would
    // fail.
    write_file(s / "out" / "b.htk", "stale");
    // Hidden temporaries of killed runs, beside outputs of this run; others stay.
    for (const char *t : {"out/.a.htk.tmp-ab12cd", ".s.json.tmp-0099zz", "out/.other.htk.tmp-ab12cd"})
        write_file(s / t, "partial");
    ToolRun r = tool(s.dir(), "--scp wav.scp -q -f htk -d out --summary s.json --resume");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "removed 2 temporary files")) << r.err;
    EXPECT_FALSE(fs::exists(s / "out" / ".a.htk.tmp-ab12cd"));
    EXPECT_FALSE(fs::exists(s / ".s.json.tmp-0099zz"));
    // No input of this run is called other, so that temporary may belong to a run still writing to
    // the same folder.
    EXPECT_TRUE(fs::exists(s / "out" / ".other.htk.tmp-ab12cd"));
    EXPECT_EQ(read_file(s / "out" / "b.htk"), b);
    j = Json::parse(read_file(s / "s.json"));
    EXPECT_EQ(j["inputs"][0]["status"], "skipped");
    EXPECT_EQ(j["inputs"][1]["status"], "done");

    // Another run's options: nothing is skipped.
    r = tool(s.dir(), "--scp wav.scp -q -f htk -d out --summary s.json --resume --threshold 7");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has(r.err, "(threshold)")) << r.err;
    EXPECT_EQ(Json::parse(read_file(s / "s.json"))["totals"]["done"], 2);
}

TEST(CheckShards, NamesEachShardToResubmit) {
    Scratch s;
    const auto f = make_corpus(s / "audio", {"a", "b", "c", "d", "e"});
    std::string list;
    for (const auto &[n, p] : f) list += n + " " + p.string() + "\n";
    write_file(s / "wav.scp", list);
    fs::create_directories(s / "out");
    // Shards count from 0, so K runs from 0 to 2, and the index is part of each output's name.
    // EXTRA is appended last and may be empty.
    const auto shard = [&](int k, const std::string &extra) {
        const std::string n = std::to_string(k);
        return tool(s.dir(), "--scp wav.scp -q --shard " + n + "/3 -o out/feats." + n + ".ark --scp-out out/feats." +
                                 n + ".scp --summary out/summary." + n + ".json" + extra);
    };
    for (int k = 0; k < 3; ++k) ASSERT_EQ(shard(k, "").status, 0);
    // The redirection works because tool() hands its arguments to a shell that is already in the
    // scratch folder.
    const auto check = [&] { return tool(s.dir(), "--check-shards out 3 >check.txt"); };
    ToolRun r = check();
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(read_file(s / "check.txt"), "3 shards complete, 5 inputs\n");
    // Each fault, planted on shard 1, and the line that names it.
    const struct {
        std::function<void()> plant;
        std::string says;
    } faults[] = {
        {[&] { fs::remove(s / "out" / "feats.1.ark"); }, "shard 1/3: the archive"},
        {[&] { write_file(s / "out" / "feats.1.scp", "x"); }, "shard 1/3: the index"},
        {[&] { fs::remove(s / "out" / "summary.1.json"); }, "shard 1/3: no run record"},
        {[&] { shard(1, " --mfcc-only"); }, "shard 1/3: made with other options than shard 0"},
        {[&] { fs::rename(s / "audio" / "c.wav", s / "c.later"); shard(1, ""); }, "shard 1/3: 1 input failed"},
    };
    // Shard 1 is rebuilt after each fault, without --resume, so the next check again finds exactly
    // one bad shard and --array=1 holds for all five.
    for (const auto &fault : faults) {
        fault.plant();
        r = check();
        EXPECT_EQ(r.status, 1) << fault.says;
        const std::string out = read_file(s / "check.txt");
        EXPECT_TRUE(has(out, fault.says)) << out;
        EXPECT_TRUE(has(out, "1 of 3 shards to resubmit: --array=1\n")) << out;
        // Only the last fault moves c.wav away; it must be back before the rebuild, or shard 1
        // would fail again.
        if (fs::exists(s / "c.later")) fs::rename(s / "c.later", s / "audio" / "c.wav");
        ASSERT_EQ(shard(1, "").status, 0);
    }
    EXPECT_EQ(tool(s.dir(), "--check-shards out x").status, 2);
}

TEST(RunRecord, FoldersAreCheckedFirstAndTheRecordTellsTheTruthAfterAFailure) {
    Scratch s;
    const auto f = make_corpus(s / "audio", {"a", "b", "c"});
    std::string list;
    for (const auto &[n, p] : f) list += n + " " + p.string() + "\n";
    write_file(s / "wav.scp", list);
    // Each case has one usable folder and one that does not exist, so both options are tested
    // separately.
    for (const char *bad :
         {"--scp-out missing/f.scp --summary s.json", "--scp-out f.scp --summary missing/s.json"}) {
        const ToolRun r = tool(s.dir(), std::string("--scp wav.scp -q -o f.ark ") + bad);
        EXPECT_EQ(r.status, 1) << bad;
        EXPECT_TRUE(has(r.err, "missing/")) << r.err;
        EXPECT_FALSE(fs::exists(s / "f.ark")) << bad << ": the run went ahead";
    }
    // A file size limit stands in for a full disk: the archive cannot be
    // written, the small record can.
    const std::string limited = "cd " + q(s.dir()) +
                                " && (ulimit -f 8; trap '' XFSZ; exec '" TAMO_FEATURES_EXE
                                "' --scp wav.scp -q -j 2 -o f.ark --summary s.json) 2>err";
    const int raw = std::system(limited.c_str());
    EXPECT_TRUE(WIFEXITED(raw) && WEXITSTATUS(raw) == 1) << read_file(s / "err");
    EXPECT_TRUE(has(read_file(s / "err"), "cannot write f.ark: file too large")) << read_file(s / "err");
    const Json j = Json::parse(read_file(s / "s.json"));
    // finished says that the run reached its end, not that it succeeded: here it is true with 3 of
    // 3 inputs failed.
    EXPECT_EQ(j["finished"], true);
    EXPECT_EQ(j["totals"]["workers"], 2);
    // The inputs themselves are readable, but they share the archive that could not be written, so
    // all three count as failed and carry its error as their reason.
    EXPECT_EQ(j["totals"]["failed"], 3);
    for (const Json &in : j["inputs"])
        EXPECT_TRUE(has(in["reason"].get<std::string>(), "cannot write f.ark: file too large")) << in;
}

}  // namespace
