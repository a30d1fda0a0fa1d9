// SPDX-License-Identifier: Apache-2.0
// Output naming and the checks made before any input is read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>

#include "atomic_output.hpp"
#include "plan.hpp"
#include "support.hpp"

namespace tamo_features {
namespace {

using tool_test::Scratch;
namespace fs = std::filesystem;
using tamo::tool::AtomicFile;
using tamo::tool::OutputError;

// Only the inputs and the format are set, and every other field keeps the default that Request
// gives it. Each test then changes just the fields it is about, so a different default would shift
// what many of these tests check.
Request request(std::vector<std::string> inputs, Format f = Format::csv) {
    Request r;
    r.inputs = std::move(inputs);
    r.format = f;
    return r;
}

// With neither an output file nor a directory given, the job's output stays an empty optional and
// to_stdout carries the choice. The utterance id is still taken from the input's name: a.wav gives
// a.
TEST(Plan, OneInputGoesToStandardOutput) {
    const Plan p = make_plan(request({"a.wav"}));
    ASSERT_EQ(p.jobs.size(), 1u);
    EXPECT_TRUE(p.to_stdout);
    EXPECT_FALSE(p.jobs[0].output);
    EXPECT_EQ(p.jobs[0].utterance, "a");
}

TEST(Plan, DirectoryOutputsAreNamedAfterInputs) {
    Scratch s;
    // None of these inputs exists: planning works from the names alone. Standard input has no name
    // to derive one from, so it gets the stem stdin.
    Request r = request({"x/a.wav", "y/b.flac", "-"}, Format::npy);
    r.output_dir = s / "out";
    const Plan p = make_plan(r);
    ASSERT_EQ(p.jobs.size(), 3u);
    EXPECT_EQ(*p.jobs[0].output, s / "out" / "a.npy");
    EXPECT_EQ(*p.jobs[1].output, s / "out" / "b.npy");
    EXPECT_EQ(*p.jobs[2].output, s / "out" / "stdin.npy");
    // The test did not make this directory; make_plan does, before any job runs.
    EXPECT_TRUE(fs::is_directory(s / "out"));
}

TEST(Plan, RecursiveInputsMirrorTheTreeInSortedOrder) {
    Scratch s;
    fs::create_directories(s / "in" / "spk2");
    fs::create_directories(s / "in" / "spk1");
    // Written in an order that is not the sorted one, with an upper-case extension that must be
    // accepted and a text file that must be left out.
    for (const char *f : {"spk2/b.wav", "spk1/z.WAV", "spk1/a b.flac", "spk1/readme.txt"})
        tool_test::write_file(s / "in" / f, "x");
    Request r = request({(s / "in").string()}, Format::kaldi);
    r.recursive = true;
    r.output_dir = s / "out";
    const Plan p = make_plan(r);
    ASSERT_EQ(p.jobs.size(), 3u);
    // The id comes from the path below the input directory: the separator becomes a dash and the
    // space an underscore, because a Kaldi archive ends the id at the first blank. So spk1/a
    // b.flac gives spk1-a_b, while output paths keep the subdirectory.
    EXPECT_EQ(p.jobs[0].utterance, "spk1-a_b");
    EXPECT_EQ(p.jobs[1].utterance, "spk1-z");
    EXPECT_EQ(p.jobs[2].utterance, "spk2-b");
    EXPECT_EQ(*p.jobs[2].output, s / "out" / "spk2" / "b.ark");
    EXPECT_TRUE(fs::is_directory(s / "out" / "spk1"));
}

TEST(Plan, OneKaldiArchiveForSeveralInputs) {
    // Several Kaldi inputs may share one stream, so no output is needed here, unlike the csv case
    // in UsageErrors. Once a file is named it becomes the plan's archive, and the jobs' own
    // outputs stay empty.
    Request r = request({"a.wav", "b.wav"}, Format::kaldi);
    EXPECT_TRUE(make_plan(r).to_stdout);
    r.output_file = "all.ark";
    const Plan p = make_plan(r);
    EXPECT_EQ(*p.archive, "all.ark");
    EXPECT_FALSE(p.jobs[0].output);
}

TEST(Plan, UsageErrors) {
    Scratch s;
    tool_test::write_file(s / "in.wav", "x");
    const std::string in = (s / "in.wav").string();
    // what labels the case in a failure; message is a fragment that the error's text must contain,
    // so that a request refused for some other reason does not pass.
    struct Case {
        const char *what;
        Request r;
        const char *message;
    };
    std::vector<Case> cases;
    cases.push_back({"several to stdout", request({"a.wav", "b.wav"}), "several inputs"});
    // Kaldi, because that format accepts several inputs on standard output: the repeated dash is
    // then the one thing wrong.
    cases.push_back({"stdin twice", request({"-", "-"}, Format::kaldi), "only once"});
    Request o = request({"a.wav", "b.wav"}, Format::npy);
    o.output_file = "x.npy";
    cases.push_back({"-o with several", o, "-o writes one file"});
    Request over = request({in});
    over.output_file = s / "in.wav";
    cases.push_back({"output is the input", over, "refusing to overwrite input"});
    Request plot = request({in});
    // Same file as the input but spelled with an extra dot, so comparing the strings as given
    // would miss it.
    plot.plot = s / "." / "in.wav";
    cases.push_back({"plot is the input", plot, "refusing to overwrite input"});
    // x.png does not exist yet, so the clash has to be found from the paths and not by looking at
    // the file.
    Request both = request({in});
    both.output_file = s / "x.png";
    both.plot = s / "." / "x.png";
    cases.push_back({"features and plot in one file", both, "-o and --plot both write"});
    // Outputs other than the features: over an input, a list, or each other.
    Request summary = request({in});
    summary.output_file = s / "x.csv";
    summary.summary_file = s / "in.wav";
    cases.push_back({"summary is the input", summary, "refusing to overwrite input"});
    tool_test::write_file(s / "wav.scp", "u " + in + "\n");
    Request index = request({"a.wav", "b.wav"}, Format::ark);
    index.output_file = s / "x.ark";
    index.index_file = s / "sub" / ".." / "x.ark";
    // Must exist before the loop below plans the case, so that sub/.. can be resolved on disk.
    fs::create_directories(s / "sub");
    cases.push_back({"index over its archive", index, "-o and --scp-out both write"});
    // Copied from index, with the clashing index path replaced: what remains wrong is that the
    // index would overwrite the list the inputs came from.
    Request list = index;
    list.index_file = s / "wav.scp";
    list.lists = {{(s / "wav.scp").string(), "--scp"}};
    cases.push_back({"index over the list", list, "refusing to overwrite the list"});
    Request record = request({"a.wav", "b.wav"}, Format::npy);
    record.output_dir = s / "d";
    record.summary_file = s / "d" / "a.npy";
    cases.push_back({"summary over a -d output", record, "--summary and the output of a.wav both write"});
    fs::create_directories(s / "d");
    // link/b.npy is d/b.npy, the output of the second input. Neither file exists, so the match
    // depends on resolving the directory part.
    fs::create_symlink(s / "d", s / "link");
    Request linked = record;
    linked.summary_file = s / "link" / "b.npy";
    cases.push_back({"summary over a -d output through a link", linked, "both write"});
    Request plots = request({"a.wav", "b.wav"}, Format::kaldi);
    plots.plot = "p.png";
    cases.push_back({"plot of several", plots, "--plot takes one input"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        try {
            make_plan(c.r);
            // Not fatal, so the remaining cases still run; an exception of another type would end
            // the whole test.
            ADD_FAILURE() << "no usage error";
        } catch (const UsageError &e) {
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
}

// Inputs that would write one output (or share an utterance id in one
// archive) fail, each naming the others; the rest are planned.
TEST(Plan, CollidingNamesFailEachInputAndKeepTheRest) {
    Scratch s;
    // Three inputs lead to out/a.csv. The first names the second and counts the rest (3 - 2 = 1
    // other); the later ones point back to the first.
    Request clash = request({"x/a.wav", "b.wav", "y/a.flac", "z/a.WAV", "c.wav"});
    clash.output_dir = s / "out";
    const Plan p = make_plan(clash);
    ASSERT_EQ(p.jobs.size(), 2u);
    EXPECT_EQ(p.jobs[0].input, "b.wav");
    EXPECT_EQ(p.jobs[1].input, "c.wav");
    EXPECT_EQ(p.failed_files, 3u);
    const std::string out = (s / "out" / "a.csv").string();
    EXPECT_EQ(
        p.failed_inputs,
        (std::vector<std::string>{
            "x/a.wav: output " + out +
                " is also that of y/a.flac and 1 other input: none of them is processed",
            "y/a.flac: output " + out + " is also that of x/a.wav, listed first: none of them is processed",
            "z/a.WAV: output " + out + " is also that of x/a.wav, listed first: none of them is processed"}));

    const Plan ids = make_plan(request({"x/a.wav", "y/a.wav", "b.wav"}, Format::kaldi));
    ASSERT_EQ(ids.jobs.size(), 1u);
    EXPECT_EQ(ids.failed_inputs.at(0),
              "x/a.wav: utterance id a is also that of y/a.wav: none of them is processed");

    // Groups hold indices, ascending, in order of each value's first appearance. c occurs once, at
    // 3, and so has no group.
    EXPECT_EQ(find_collisions({"a", "b", "a", "c", "b", "a"}),
              (std::vector<std::vector<std::size_t>>{{0, 2, 5}, {1, 4}}));
    EXPECT_TRUE(find_collisions({"a", "b"}).empty());
}

TEST(Plan, UncreatableOutputDirectory) {
    Scratch s;
    tool_test::write_file(s / "file", "x");
    // A regular file stands where a parent directory is needed, so creation fails. That is an
    // OutputError, not a UsageError: the request itself is well formed.
    Request r = request({"a.wav"});
    r.output_dir = s / "file" / "sub";
    EXPECT_THROW(make_plan(r), OutputError);
}

TEST(AtomicFile, AppearsOnlyWhenCommitted) {
    Scratch s;
    {
        AtomicFile f(s / "kept.txt");
        f.writer().write("hello");
        EXPECT_FALSE(fs::exists(s / "kept.txt"));
        f.commit();
    }
    {
        AtomicFile f(s / "dropped.txt");
        f.writer().write("partial");
    }
    // Read after both scopes have closed; the iterator also returns dot files, so a leftover
    // temporary would show up here.
    std::vector<fs::path> left;
    for (const auto &e : fs::directory_iterator(s.dir())) left.push_back(e.path().filename());
    EXPECT_EQ(left, std::vector<fs::path>{"kept.txt"});
    EXPECT_EQ(tool_test::read_file(s / "kept.txt"), "hello");
    try {
        AtomicFile f(s / "no-such-dir" / "x.csv");
        ADD_FAILURE();
    } catch (const OutputError &e) {
        EXPECT_NE(std::string(e.what()).find("no-such-dir/x.csv"), std::string::npos) << e.what();
    }
}

// Every spelling of one target names the same entry, so that a temporary
// made in its parent_path() sits beside it.
TEST(AtomicOutput, OutputPathDropsDotsAndSlashes) {
    // The .. is kept, since a may be a symbolic link and a/.. then need not be the current
    // directory. A path made of dots alone becomes empty, while the root stays as it is.
    const struct {
        const char *given, *want;
    } cases[] = {
        {"out", "out"},
        {"out/", "out"},
        {"./out", "out"},
        {"out//", "out"},
        {"./out//.", "out"},
        {"a//b/./c/", "a/b/c"},
        {"/abs/out/", "/abs/out"},
        {"a/../out/", "a/../out"},
        {".", ""},
        {"./", ""},
        {"/", "/"},
    };
    for (const auto &c : cases) EXPECT_EQ(tamo::tool::output_path(c.given).string(), c.want) << c.given;
}

std::vector<std::string> entries(const fs::path &dir) {
    std::vector<std::string> names;
    for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    // Directory iteration has no defined order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

// Each spelling writes its tree beside the target and replaces the one
// before it; nothing else is ever left in the parent.
TEST(AtomicOutput, DirectoryReplacesItsTargetWhole) {
    Scratch s;
    const std::string base = s.dir().string();
    // The mask can only be read by setting it, so it is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    int n = 0;
    for (const std::string spelling : {"/set", "/set/", "/./set//", "/set/.", "/link/"}) {
        SCOPED_TRACE(spelling);
        tamo::tool::AtomicDirectory d(base + spelling);
        EXPECT_EQ(d.path().parent_path(), s.dir());
        tool_test::write_file(d.path() / ("n" + std::to_string(n)), "x");
        // In the first round there is no set to list yet. Later, the previous round's file must
        // still be there alone until commit.
        if (n > 0) {
            EXPECT_EQ(entries(s / "set"), std::vector<std::string>{"n" + std::to_string(n - 1)});
        }
        d.commit();
        EXPECT_EQ(entries(s / "set"), std::vector<std::string>{"n" + std::to_string(n)});
        // The finished directory gets the mode an ordinary mkdir would give, for example 0755
        // under a mask of 022.
        EXPECT_EQ(fs::status(s / "set").permissions(), static_cast<fs::perms>(0777 & ~mask));
        // Made after the first commit, when set exists, so that the last spelling goes through the
        // link: its target is replaced and the link itself survives.
        if (n == 0) fs::create_directory_symlink("set", s / "link");
        EXPECT_EQ(entries(s.dir()), (std::vector<std::string>{"link", "set"}));
        ++n;
    }
    EXPECT_TRUE(fs::is_symlink(s / "link"));
    {
        tamo::tool::AtomicDirectory dropped(base + "/set/");
        tool_test::write_file(dropped.path() / "partial", "x");
    }
    EXPECT_EQ(entries(s.dir()), (std::vector<std::string>{"link", "set"}));
    // Five spellings number the files n0 to n4, and the dropped directory has not disturbed the
    // last one.
    EXPECT_EQ(entries(s / "set"), std::vector<std::string>{"n4"});
}

// Names that cannot be a new directory, or can only be a directory where a
// file is asked for, fail before anything is created.
TEST(AtomicOutput, RefusesNamesOfTheWrongKind) {
    Scratch s;
    fs::create_directory(s / "dir");
    for (const fs::path &p : {fs::path("."), fs::path("./"), s / "dir" / ".."}) {
        // Braces are needed: with parentheses the statement would declare a variable named p
        // instead of constructing from it.
        EXPECT_THROW(tamo::tool::AtomicDirectory{p}, OutputError) << p;
    }
    // new/ does not exist, but its trailing slash asks for a directory, so it is refused as well.
    // The message must quote the path as given, slash included.
    for (const fs::path &p : {s / "dir", s / "dir/", s / "new/", s / "dir" / "."}) {
        try {
            AtomicFile f(p);
            ADD_FAILURE() << p;
        } catch (const OutputError &e) {
            EXPECT_NE(std::string(e.what()).find("cannot write " + p.string() + ": "), std::string::npos)
                << e.what();
        }
    }
    EXPECT_EQ(entries(s.dir()), std::vector<std::string>{"dir"});
    EXPECT_TRUE(fs::is_empty(s / "dir"));
}

}  // namespace
}  // namespace tamo_features
