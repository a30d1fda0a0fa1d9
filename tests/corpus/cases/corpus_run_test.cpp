// SPDX-License-Identifier: Apache-2.0
// tamo-features over corpora as a user types it: lists and wav.scp files,
// binary archives and their index, shards, resume after a kill, the run
// record.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <map>
#include <nlohmann/json.hpp>
#include <set>
#include <thread>

#include "ark_reader.hpp"
#include "corpus_support.hpp"
#include "support.hpp"

namespace {

using namespace tool_test;
using Json = nlohmann::json;

// Keeps the archive's own order, so comparing the result with a literal list checks which entries
// are there and how they are sorted.
std::vector<std::string> keys_of(const std::vector<ark_test::Entry> &entries) {
    std::vector<std::string> k;
    for (const auto &e : entries) k.push_back(e.key);
    return k;
}

// std::string::compare ranks chars as unsigned bytes whatever the locale, and a prefix sorts
// before the longer string. The test is a strict "less", so equal neighbours still count as
// sorted; callers that care about duplicates check the size or the exact keys as well.
bool c_sorted(const std::vector<std::string> &v) {
    return std::is_sorted(v.begin(), v.end(),
                          [](const std::string &a, const std::string &b) { return a.compare(b) < 0; });
}

// A failing entry costs the run its zero status but not its other entries: utt-x is reported on
// stderr and in the run record, while the four good ones still reach the archive.
TEST(CorpusRun, ScpWithPathsAndACommand) {
    Scratch s;
    const auto f = make_corpus(s / "audio", {"a", "b", "c", "d"});
    // Ids in no order; one entry read through a command; one command that fails.
    write_file(s / "wav.scp", "utt-d " + f.at("d").string() + "\n" + "utt-b   " + f.at("b").string() +
                                  "  \n" + "utt-c cat " + q(f.at("c")) + " |\n" + "utt-x exit 3 |\n" +
                                  "utt-a " + f.at("a").string() + "\n");
    const ToolRun r = tool(s.dir(), "--scp wav.scp -q -o feats.ark --scp-out feats.scp --summary run.json");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("utt-x"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("exited with status 3"), std::string::npos) << r.err;
    const auto entries = ark_test::parse_ark(read_file(s / "feats.ark"));
    // Sorted by key, although the list gives d, b, c, x, a. utt-x leaves no entry, and the extra
    // blanks around utt-b's path do no harm.
    EXPECT_EQ(keys_of(entries), (std::vector<std::string>{"utt-a", "utt-b", "utt-c", "utt-d"}));

    // The command's output gives the same matrix as the file itself.
    write_file(s / "one.scp", "utt-c " + f.at("c").string() + "\n");
    ASSERT_EQ(tool(s.dir(), "--scp one.scp -q -o one.ark").status, 0);
    const auto direct = ark_test::parse_ark(read_file(s / "one.ark"));
    ASSERT_EQ(direct.size(), 1u);
    // Index 2 is utt-c because the keys were just shown to be a, b, c, d.
    EXPECT_EQ(direct[0].values, entries[2].values);
    // Without this, two empty matrices would pass the comparison above.
    EXPECT_GT(direct[0].rows, 0u);

    const Json j = Json::parse(read_file(s / "run.json"));
    ASSERT_EQ(j["inputs"].size(), 5u);
    std::map<std::string, Json> by_id;
    // Looking entries up by id keeps the checks below free of the record's order. An id the record
    // lacks gives a null value, which equals no status.
    for (const Json &in : j["inputs"]) by_id[in["id"]] = in;
    EXPECT_EQ(by_id["utt-x"]["status"], "failed");
    EXPECT_NE(by_id["utt-x"]["reason"].get<std::string>().find("status 3"), std::string::npos);
    EXPECT_EQ(by_id["utt-c"]["status"], "done");
    EXPECT_EQ(by_id["utt-c"]["frames"], direct[0].rows);
    EXPECT_EQ(by_id["utt-a"]["input"], f.at("a").string());
    EXPECT_EQ(j["totals"]["done"], 4);
    EXPECT_EQ(j["totals"]["failed"], 1);
    EXPECT_EQ(j["exit_status"], 1);
    // Element 0 is the program, so element 1 is the first argument as typed.
    EXPECT_EQ(j["command_line"][1], "--scp");
    EXPECT_TRUE(j.contains("tool_version") && j.contains("library_version"));
}

TEST(CorpusRun, CommandsThatWritePastTheirAudioOrGiveNone) {
    Scratch s;
    const auto f = make_corpus(s.dir(), {"a"});
    // Bytes after the WAV's data chunk, more than a pipe holds: the command
    // must not be left blocked (nor the run with it). A command giving
    // something that is not audio fails with the reader's reason.
    write_file(s / "wav.scp",
               "tail cat a.wav; head -c 300000 /dev/zero |\n"
               "text echo hello |\n"
               "plain a.wav\n");
    const ToolRun r = tool(s.dir(), "--scp wav.scp -q -o x.ark --summary run.json");
    EXPECT_EQ(r.status, 1) << r.err;
    const Json j = Json::parse(read_file(s / "run.json"));
    ASSERT_EQ(j["inputs"].size(), 3u);
    // The record is sorted by id, not by list position: plain, tail, text, while wav.scp has tail,
    // text, plain. The indexes below rely on that.
    EXPECT_EQ(j["inputs"][0]["id"], "plain");
    EXPECT_EQ(j["inputs"][1]["id"], "tail");
    EXPECT_EQ(j["inputs"][1]["status"], "done");
    EXPECT_EQ(j["inputs"][2]["status"], "failed");
    EXPECT_NE(j["inputs"][2]["reason"].get<std::string>().find("not an audio file"), std::string::npos);
    const auto e = ark_test::parse_ark(read_file(s / "x.ark"));
    ASSERT_EQ(e.size(), 2u);
    // The 300000 zero bytes after the data chunk must not turn into samples, so tail has to give
    // the same matrix as the plain file.
    EXPECT_EQ(e[0].values, e[1].values);
}

// A bad list is an error of the whole run: status 2 and no archive, unlike the status 1 of a run
// in which single inputs fail.
TEST(CorpusRun, ListErrorsStopTheRunNamingTheLine) {
    Scratch s;
    const auto f = make_corpus(s.dir(), {"a"});
    // The second member is a substring to find in stderr. Two cases give only the file and line,
    // which leaves the wording of the reason open.
    const struct {
        std::string scp, where;
    } cases[] = {
        {"x a.wav\ny a.wav\nx a.wav\n", "wav.scp:3: duplicate utterance id x"},
        {"x a.wav\nnopath\n", "wav.scp:2:"},
        {"../up a.wav\n", "wav.scp:1:"},
        // Two readers of standard input would split it between them.
        {"u1 -\nu2 a.wav\nu3 /dev/stdin\n", "wav.scp:3: reads standard input, which wav.scp:1 reads already"},
    };
    for (const auto &c : cases) {
        write_file(s / "wav.scp", c.scp);
        const ToolRun r = tool(s.dir(), "--scp wav.scp -q -o out.ark");
        EXPECT_EQ(r.status, 2) << c.scp;
        EXPECT_NE(r.err.find(c.where), std::string::npos) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;  // one line, before any input
        // The cases share one directory and one output name, so an archive left by one of them
        // would make the later ones fail here too.
        EXPECT_FALSE(fs::exists(s / "out.ark"));
    }
    // The two readers of standard input now come from different sources, the command line and a
    // list. The message blames the list's second line and names the earlier reader by its
    // argument.
    write_file(s / "list", "a.wav\n-\n");
    const ToolRun r = tool(s.dir(), "- --list list -q -o out.ark");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("list:2: reads standard input, which input - reads already"), std::string::npos)
        << r.err;
    // A command's standard input is not the run's: it reads nothing there.
    write_file(s / "cmd.scp", "u read x && exit 3; cat a.wav |\n");
    // The command tells the two situations apart. If it saw the run's input, read would take
    // "junk" and exit 3 would fail the entry. With nothing to read, read fails, && skips the exit,
    // and cat supplies the audio, so the run ends with 0.
    EXPECT_EQ(std::system(("cd " + q(s.dir()) +
                           " && echo junk | '" TAMO_FEATURES_EXE "' --scp cmd.scp -q -o cmd.ark 2>/dev/null")
                              .c_str()),
              0);
    write_file(s / "plain.scp", "u a.wav\n");
    ASSERT_EQ(tool(s.dir(), "--scp plain.scp -q -o plain.ark").status, 0);
    EXPECT_EQ(read_file(s / "cmd.ark"), read_file(s / "plain.ark"));
}

// Clashes between the names of outputs, inputs and lists are found before anything is written:
// each case ends with status 2, the three kept files unchanged and no new output.
TEST(CorpusRun, NoOutputReplacesAnInputAListOrAnotherOutput) {
    Scratch s;
    make_corpus(s.dir(), {"a", "b"});
    write_file(s / "wav.scp", "a a.wav\nb b.wav\n");
    write_file(s / "list", "a.wav\nb.wav\n");
    const std::string keep[] = {"a.wav", "wav.scp", "list"};
    std::map<std::string, std::string> before;
    for (const std::string &f : keep) before[f] = read_file(s / f);
    // Some names are spelled differently on purpose: ./wav.scp is wav.scp, and out/../out/a.htk is
    // the out/a.htk that a.wav would produce. Comparing the arguments as plain text would miss
    // both.
    const struct {
        std::string args, says;
    } cases[] = {
        {"a.wav -o x.csv --summary a.wav", "refusing to overwrite input a.wav: --summary names it"},
        {"--scp wav.scp -o x.ark --scp-out x.ark", "-o and --scp-out both write x.ark"},
        {"--scp wav.scp -o x.ark --scp-out ./wav.scp",
         "refusing to overwrite the list wav.scp (--scp): --scp-out names it"},
        {"--scp wav.scp -o x.ark --summary list --list list", "the list list (--list): --summary names it"},
        {"--list list -f htk -d out --summary out/../out/a.htk",
         "--summary and the output of a.wav both write"},
        {"--scp wav.scp -o x.ark --summary x.ark", "-o and --summary both write"},
    };
    for (const auto &c : cases) {
        const ToolRun r = tool(s.dir(), c.args + " -q");
        EXPECT_EQ(r.status, 2) << c.args;
        EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
        for (const std::string &f : keep) EXPECT_EQ(read_file(s / f), before[f]) << c.args;
        EXPECT_FALSE(fs::exists(s / "x.ark") || fs::exists(s / "x.csv")) << c.args;
        std::error_code ec;
        // Either an empty out or none at all will do. For a missing directory is_empty returns
        // false and sets ec, and || evaluates ec only after that call.
        EXPECT_TRUE(fs::is_empty(s / "out", ec) || ec) << c.args;
    }
}

TEST(CorpusRun, ListOfPathsWithCollisionsAndCLocaleKeys) {
    Scratch s;
    // a/x.wav and a-x.wav share the key a-x: both fail, the rest are written,
    // in byte order ('-' < '.' < '_' < 'b').
    make_corpus(s / "c", {"a/x", "a-x", "a_b", "a-b", "a.b", "ab"});
    // Paths in a list get their key from the file name alone, c/ab.wav giving ab. The two files
    // that collide under -r are left out here, so this run can end with 0.
    write_file(s / "list", "c/ab.wav\nc/a_b.wav\nc/a-b.wav\nc/a.b.wav\n");
    ToolRun r = tool(s.dir(), "--list list -q -o l.ark");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(keys_of(ark_test::parse_ark(read_file(s / "l.ark"))),
              (std::vector<std::string>{"a-b", "a.b", "a_b", "ab"}));

    r = tool(s.dir(), "-r c -q -o r.ark --scp-out r.scp");
    // With -r the key is the path below c with '/' turned into '-', so a/x.wav becomes a-x. A
    // clash of such keys fails just the inputs concerned, status 1, whereas a repeated id in a
    // wav.scp stops the run with 2.
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_NE(r.err.find("c/a/x.wav"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("c/a-x.wav"), std::string::npos) << r.err;
    const auto keys = keys_of(ark_test::parse_ark(read_file(s / "r.ark")));
    EXPECT_EQ(keys, (std::vector<std::string>{"a-b", "a.b", "a_b", "ab"}));
    EXPECT_TRUE(c_sorted(keys));
}

// One input named by its path, as a user types it: the index is written
// too, and the archive is the one a run without --scp-out writes.
TEST(CorpusRun, OneInputWithAnIndexWritesBoth) {
    Scratch s;
    make_corpus(s / "c", {"speech16k"});
    ASSERT_EQ(tool(s.dir(), "c/speech16k.wav -q -o one.ark").status, 0);
    const ToolRun r = tool(s.dir(), "c/speech16k.wav -q -o s.ark --scp-out s.scp");
    ASSERT_EQ(r.status, 0) << r.err;
    // The offset is that of the matrix, not of the entry: nine characters of key and one space put
    // it at byte 10.
    EXPECT_EQ(read_file(s / "s.scp"), "speech16k s.ark:10\n");
    EXPECT_EQ(read_file(s / "s.ark"), read_file(s / "one.ark"));
    // The index names the archive as its readers open it.
    std::filesystem::create_directory(s / "out");
    ASSERT_EQ(tool(s.dir(), "c/speech16k.wav -q -o out//./s.ark --scp-out s2.scp").status, 0);
    // The doubled slash and the "./" are gone from the name. The offset is still 10, since it
    // depends on the key and not on where the archive lies.
    EXPECT_EQ(read_file(s / "s2.scp"), "speech16k out/s.ark:10\n");
}

// Checks three outputs of the same corpus against each other, scaled and raw: the binary archive,
// the text archive and the index.
TEST(CorpusRun, BinaryArchiveIndexAndTextArchiveAgree) {
    Scratch s;
    const auto f = make_corpus(s / "audio", {"one", "two", "three"});
    std::string scp;
    for (const auto &[n, p] : f) scp += n + " " + p.string() + "\n";
    write_file(s / "wav.scp", scp);
    for (const bool raw : {false, true}) {
        const std::string opt = raw ? " --raw" : "";
        ASSERT_EQ(tool(s.dir(), "--scp wav.scp -q -o feats.ark --scp-out feats.scp" + opt).status, 0);
        ASSERT_EQ(tool(s.dir(), "--scp wav.scp -q -f kaldi -o text.txt" + opt).status, 0);
        const std::string bytes = read_file(s / "feats.ark");
        const auto bin = ark_test::parse_ark(bytes);
        const auto text = parse_kaldi(read_file(s / "text.txt"));
        ASSERT_EQ(bin.size(), 3u);
        ASSERT_EQ(text.size(), 3u);
        const auto index = parse_scp(read_file(s / "feats.scp"));
        ASSERT_EQ(index.size(), 3u);
        for (std::size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(bin[i].key, text[i].id);
            EXPECT_EQ(bin[i].rows, text[i].t.rows);
            EXPECT_EQ(bin[i].cols, 39u);
            // A 16-bit value over 256 fits a float32 without rounding, so the binary side loses
            // nothing. The text side must print enough digits for the same number to come back;
            // 1/256, for example, is 0.00390625.
            EXPECT_EQ(bin[i].values, text[i].t.v) << bin[i].key;  // exact: both are Q8 / 256 (or Q8)
            if (raw) {
                for (double v : bin[i].values) ASSERT_EQ(v, std::round(v));
            }
            // The index points at each matrix: a reader seeking there finds it.
            EXPECT_EQ(index[i].key, bin[i].key);
            EXPECT_EQ(index[i].archive, "feats.ark");
            EXPECT_EQ(index[i].offset, bin[i].offset);
            // Cuts out one matrix by its index line and puts a key in front, which the parser
            // needs. The 15 bytes are the header: 2 for "\0B", 3 for "FM ", and 5 for each of the
            // two sizes; then come rows x 39 floats of 4 bytes.
            const auto one =
                ark_test::parse_ark("k " + bytes.substr(index[i].offset, bin[i].rows * 39 * 4 + 15));
            ASSERT_EQ(one.size(), 1u);
            EXPECT_EQ(one[0].values, bin[i].values);
        }
    }
    // The extension chooses: .ark is binary, -f kaldi keeps text whatever the name.
    ASSERT_EQ(tool(s.dir(), "--scp wav.scp -q -f kaldi -o t.ark").status, 0);
    EXPECT_EQ(read_file(s / "t.ark").substr(0, 6), "one  [");
    // An index needs a binary archive to point into, so asking for one with csv files is refused
    // with status 2.
    EXPECT_EQ(tool(s.dir(), "--scp wav.scp -q -f csv -d csv --scp-out x.scp").status, 2);
}

TEST(CorpusRun, ShardsTogetherEqualOneRun) {
    Scratch s;
    std::vector<std::string> names;
    // 7 and 17 share no factor, so i * 7 % 17 takes each value from 0 to 16 once: s0, s7, s14, s4
    // and so on, 17 distinct names out of order. In byte order s10 comes before s2.
    for (int i = 0; i < 17; ++i) names.push_back("s" + std::to_string(i * 7 % 17));
    const auto f = make_corpus(s / "audio", names);
    std::string scp;
    for (const auto &[n, p] : f) scp = n + " " + p.string() + "\n" + scp;  // reverse order
    write_file(s / "wav.scp", scp);
    ASSERT_EQ(tool(s.dir(), "--scp wav.scp -q -o whole.ark --scp-out whole.scp").status, 0);
    ASSERT_EQ(tool(s.dir(), "--scp wav.scp -q -f htk -d whole").status, 0);
    const std::string whole = read_file(s / "whole.ark");
    // Entries streamed in place (patched) or held until their turn: the same bytes.
    ASSERT_EQ(tool(s.dir(), "--scp wav.scp -q -j 1 -o one.ark").status, 0);
    // The number of workers must not show in the bytes: this run used one, the first the default.
    EXPECT_EQ(read_file(s / "one.ark"), whole);
    const auto whole_keys = keys_of(ark_test::parse_ark(whole));
    ASSERT_EQ(whole_keys.size(), 17u);
    ASSERT_TRUE(c_sorted(whole_keys));
    // The p*.ark and p*.scp files are overwritten for each n, so they are read inside the inner
    // loop. The htk files go to a directory of their own per n, which the shards of that n fill
    // together.
    for (unsigned n : {1u, 3u, 7u}) {
        std::string arks;
        std::vector<std::string> scp_keys;
        std::set<fs::path> files;
        for (unsigned k = 0; k < n; ++k) {
            const std::string shard = std::to_string(k) + "/" + std::to_string(n);
            const std::string out = "p" + std::to_string(k);
            ASSERT_EQ(tool(s.dir(), "--scp wav.scp -q --shard " + shard + " -o " + out + ".ark --scp-out " +
                                        out + ".scp")
                          .status,
                      0);
            ASSERT_EQ(tool(s.dir(), "--scp wav.scp -q -f htk --shard " + shard + " -d d" + std::to_string(n))
                          .status,
                      0);
            arks += read_file(s / (out + ".ark"));
            for (const ScpLine &l : parse_scp(read_file(s / (out + ".scp")))) {
                scp_keys.push_back(l.key);
                // Each shard's index names its own archive, so the index files can be joined
                // without changing a line.
                EXPECT_EQ(l.archive, out + ".ark");
            }
        }
        // This holds only if each shard is a contiguous run of the sorted keys, taken in shard
        // order. Dealing the keys out in turn would give the same entries in another order.
        EXPECT_EQ(arks, whole) << n << " shards";
        EXPECT_EQ(scp_keys, whole_keys) << n << " shards";
        std::size_t count = 0;
        for (const auto &e : fs::directory_iterator(s / ("d" + std::to_string(n)))) {
            ++count;
            EXPECT_EQ(read_file(e.path()), read_file(s / "whole" / e.path().filename())) << e.path();
        }
        // A missing output or a stray leftover file would change this count.
        EXPECT_EQ(count, 17u);
    }
    // Shards are numbered from 0, so with three of them the last is 2/3.
    EXPECT_EQ(tool(s.dir(), "--scp wav.scp -q --shard 3/3 -o x.ark").status, 2);
}

TEST(CorpusRun, ResumeAfterSigkillCompletesTheRun) {
    Scratch s;
    std::vector<std::string> names;
    for (int i = 0; i < 12; ++i) names.push_back("r" + std::to_string(10 + i));
    const auto f = make_corpus(s / "audio", names);
    // Each input arrives through a command that takes 0.15 s, so the kill
    // lands mid-way through the run on one worker.
    std::string scp;
    // Twelve inputs at 0.15 s each keep one worker busy for at least 1.8 s. Killing it after four
    // outputs leaves more than a second of work undone.
    for (const auto &[n, p] : f) scp += n + " sleep 0.15; cat " + q(p) + " |\n";
    write_file(s / "wav.scp", scp);
    ASSERT_EQ(tool(s.dir(), "--scp wav.scp -q -j 1 -f htk -d ref").status, 0);

    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // The program is run directly, not through a shell, so that pid is the run itself and the
        // signal hits it. If chdir or execl fails, _exit ends the child without running the
        // destructors and exit handlers copied from the test process.
        if (::chdir(s.dir().c_str()) != 0) _exit(126);
        ::execl(TAMO_FEATURES_EXE, TAMO_FEATURES_EXE, "--scp", "wav.scp", "-q", "-j", "1", "-f", "htk", "-d",
                "out", "--summary", "run.json", static_cast<char *>(nullptr));
        _exit(127);
    }
    // Until the run creates out, opening it sets ec and the count is 0. Files with another
    // extension are not counted.
    const auto outputs = [&] {
        std::size_t n = 0;
        std::error_code ec;
        for (auto it = fs::directory_iterator(s / "out", ec); !ec && it != fs::directory_iterator(); ++it)
            n += it->path().extension() == ".htk" ? 1 : 0;
        return n;
    };
    // The deadline turns a run that never gets this far into a failed check below instead of a
    // hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (outputs() < 4 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the kill";
    // Counted after waitpid, when the run can add no more outputs. At least 4 proves there is
    // something to skip, and fewer than 12 that something is left to do.
    const std::size_t before = outputs();
    ASSERT_GE(before, 4u);
    ASSERT_LT(before, 12u);

    const ToolRun r = tool(s.dir(), "--scp wav.scp -q -j 3 -f htk -d out --resume --summary run.json");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const auto &[n, p] : f)
        EXPECT_EQ(read_file(s / "out" / (n + ".htk")), read_file(s / "ref" / (n + ".htk")));
    const Json j = Json::parse(read_file(s / "run.json"));
    // Each .htk file found after the kill must have been taken as complete, and the rest computed
    // anew. The byte comparison with ref above shows that none of those kept was cut short.
    EXPECT_EQ(j["totals"]["skipped"], before);
    EXPECT_EQ(j["totals"]["done"], 12 - before);

    // An archive shard is complete or absent: a complete one is skipped whole.
    ASSERT_EQ(tool(s.dir(), "--scp wav.scp -q -o a.ark --scp-out a.scp --summary again.json").status, 0);
    const std::string first = read_file(s / "a.ark");
    const ToolRun again =
        tool(s.dir(), "--scp wav.scp -q -o a.ark --scp-out a.scp --resume --summary again.json");
    ASSERT_EQ(again.status, 0) << again.err;
    EXPECT_EQ(read_file(s / "a.ark"), first);
    // For an archive the inputs are skipped together: all 12 count as skipped and the file keeps
    // its bytes.
    EXPECT_EQ(Json::parse(read_file(s / "again.json"))["totals"]["skipped"], 12);
}

TEST(CorpusRun, RunRecordKeepsNamesThatAreNotUtf8) {
    Scratch s;
    const std::string odd = "caf\xe9";  // Latin-1, not UTF-8
    make_corpus(s.dir(), {odd});
    // The second input does not exist, which gives status 1 and shows that the record covers
    // failed inputs too.
    const ToolRun r = tool(s.dir(), "'" + odd + ".wav' missing.wav -q -f htk -d out --summary run.json");
    EXPECT_EQ(r.status, 1) << r.err;
    const Json j = Json::parse(read_file(s / "run.json"));
    ASSERT_EQ(j["inputs"].size(), 2u);
    const Json &in = j["inputs"][0]["input_hex"] == "636166e92e776176" ? j["inputs"][0] : j["inputs"][1];
    // JSON text is UTF-8, so the byte e9 appears here as U+FFFD (ef bf bd), and the name can no
    // longer be recovered from this field. input_hex keeps the exact bytes: 63 61 66 e9 is "caf"
    // and the odd byte, 2e 77 61 76 is ".wav".
    EXPECT_EQ(in["input"], "caf\xef\xbf\xbd.wav");
    EXPECT_EQ(in["status"], "done");
    // Both references point into j, so comparing addresses tells which of the two elements was
    // picked and leaves the other one.
    const Json &miss = &in == &j["inputs"][0] ? j["inputs"][1] : j["inputs"][0];
    EXPECT_EQ(miss["status"], "failed");
    EXPECT_FALSE(miss["reason"].get<std::string>().empty());
    EXPECT_EQ(j["totals"]["inputs"], 2);
}

}  // namespace
