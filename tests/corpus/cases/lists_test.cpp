// SPDX-License-Identifier: Apache-2.0
// Lists and wav.scp files, utterance ids and keys, shard ranges, commands.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <numeric>

#include "corpus.hpp"
#include "support.hpp"

using namespace tamo_features;
using tool_test::Scratch;
using tool_test::write_file;

// Blanks around the id and the source are dropped, as is a carriage return, but blanks inside a
// path stay. A final | marks a command, with or without a blank before it, and is not part of the
// source.
TEST(Scp, ParsesPathsAndCommands) {
    Scratch s;
    write_file(s / "wav.scp",
               "utt1 /data/a.wav\n"
               "  utt2\t dir with blanks/b.flac  \r\n"
               "\n"
               "utt3 sox in.wav -t wav - |\n"
               "utt4 cat x.wav|\n");
    const auto e = read_scp((s / "wav.scp").string());
    ASSERT_EQ(e.size(), 4u);
    EXPECT_EQ(e[0].id, "utt1");
    EXPECT_EQ(e[0].source, "/data/a.wav");
    EXPECT_FALSE(e[0].command);
    EXPECT_EQ(e[1].id, "utt2");
    EXPECT_EQ(e[1].source, "dir with blanks/b.flac");
    EXPECT_EQ(e[2].source, "sox in.wav -t wav -");
    EXPECT_TRUE(e[2].command);
    // The empty third line gives no entry but still counts, so messages agree with an editor's
    // line numbers.
    EXPECT_EQ(e[2].line, 4u);
    EXPECT_EQ(e[3].source, "cat x.wav");
    EXPECT_TRUE(e[3].command);
}

// Each bad list must throw ListError with the file, and in most cases the line, that a user has to
// correct.
TEST(Scp, ListErrorsNameTheFileAndLine) {
    Scratch s;
    const struct {
        const char *text;
        const char *message;  // after "FILE:"
    } cases[] = {
        {"a x.wav\na y.wav\n", "2: duplicate utterance id a"},
        {"a x.wav\nlonely\n", "2: expected \"utterance-id path\""},
        {"a/b x.wav\n", "1: utterance id a/b: contains '/'"},
        {".. x.wav\n", "1: utterance id ..: not a name"},
        {"a\x01 x.wav\n", "contains a control byte"},
        {"a |\n", "1: an empty command"},
    };
    for (const auto &c : cases) {
        write_file(s / "wav.scp", c.text);
        const std::string file = (s / "wav.scp").string();
        try {
            // Reaching the line after this call means that nothing was thrown, which is itself a
            // failure.
            read_scp(file);
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const ListError &e) {
            EXPECT_NE(std::string(e.what()).find(file + ":"), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A list that cannot be opened is an error, not an empty list.
    EXPECT_THROW(read_scp((s / "missing.scp").string()), ListError);
}

// Only the line end separates paths, so blanks within one are kept, and the last line counts
// without a newline. The ids stay empty because such a list names none.
TEST(List, OnePathALine) {
    Scratch s;
    write_file(s / "list", "a.wav\n\nsub dir/b c.wav\r\n/abs/d.flac");
    const auto e = read_path_list((s / "list").string());
    ASSERT_EQ(e.size(), 3u);
    EXPECT_EQ(e[0].source, "a.wav");
    EXPECT_EQ(e[1].source, "sub dir/b c.wav");
    EXPECT_EQ(e[1].line, 3u);
    EXPECT_EQ(e[2].source, "/abs/d.flac");
    for (const auto &x : e) EXPECT_TRUE(x.id.empty());
}

// The last extension goes, a slash becomes '-', and a blank or tab becomes '_'. "..wav" would
// leave just ".", which is no valid id, so it becomes "_.".
TEST(Ids, KeysOfPathsAreOneComponent) {
    const std::pair<const char *, const char *> cases[] = {
        {"a.wav", "a"},
        {"spk1/utt 2.flac", "spk1-utt_2"},
        {"a/b/c.x.wav", "a-b-c.x"},
        {"noext", "noext"},
        {"../up.wav", "..-up"},
        {"tab\there.wav", "tab_here"},
        {"..wav", "_."},
        {"stdin", "stdin"},
    };
    for (const auto &[path, key] : cases) {
        EXPECT_EQ(key_for_path(path), key) << path;
        // An empty string means accepted. Every key made from a path must also pass the check
        // applied to ids that users write.
        EXPECT_EQ(check_utterance_id(key_for_path(path)), "") << path;
    }
    EXPECT_NE(check_utterance_id(""), "");
    EXPECT_NE(check_utterance_id("."), "");
    EXPECT_EQ(check_utterance_id("..."), "");
    EXPECT_EQ(check_utterance_id("caf\xc3\xa9"), "");  // UTF-8 is fine
}

// A prefix sorts before its extensions, so "a" precedes "a-b". Bytes must compare as unsigned, or
// 0xC3 would be negative and come first.
TEST(Ids, CLocaleOrderIsByteOrder) {
    std::vector<std::string> ids = {"a_b", "a/x", "a-b", "B", "a", "\xc3\xa9", "ab", "a.b"};
    std::sort(ids.begin(), ids.end(), c_locale_less);
    // '-' 0x2D < '.' 0x2E < '/' 0x2F < 'B' 0x42 < '_' 0x5F < 'b' 0x62 < 0xC3
    const std::vector<std::string> want = {"B", "a", "a-b", "a.b", "a/x", "a_b", "ab", "\xc3\xa9"};
    EXPECT_EQ(ids, want);
}

// The index counts from 0 and must be below the count. The whole string has to match: signs,
// blanks and trailing characters are refused.
TEST(Shards, ParseKOverN) {
    EXPECT_EQ(parse_shard("0/1")->count, 1u);
    EXPECT_EQ(parse_shard("6/7")->index, 6u);
    for (const char *bad : {"", "1", "1/1", "3/2", "0/0", "-1/2", "a/2", "1/2/3", " 1/2", "1/2x", "1/"})
        EXPECT_FALSE(parse_shard(bad)) << bad;
}

// Each range must start where the previous one ended and the last must end at total, so no item is
// lost or taken twice. Totals below the count, such as 2 over 7, force empty shards.
TEST(Shards, ContiguousPartsCoverEveryItemOnce) {
    for (std::size_t total : {0u, 1u, 2u, 6u, 7u, 100u, 101u})
        for (unsigned n : {1u, 2u, 3u, 7u, 8u, 150u}) {
            std::size_t expect_first = 0, smallest = total, largest = 0;
            for (unsigned k = 0; k < n; ++k) {
                const Range r = shard_range(total, {k, n});
                EXPECT_EQ(r.first, expect_first) << total << " " << k << "/" << n;
                ASSERT_LE(r.first, r.last);
                expect_first = r.last;
                smallest = std::min(smallest, r.last - r.first);
                largest = std::max(largest, r.last - r.first);
            }
            EXPECT_EQ(expect_first, total);
            // Sizes differ by one at most: 101 items over 7 shards give parts of 14 and 15.
            EXPECT_LE(largest - smallest, 1u);
        }
    // No overflow for counts near the size limit.
    const std::size_t huge = ~std::size_t{0};
    // huge is odd, so its halves differ by one, and the expected boundary puts the smaller half
    // first.
    EXPECT_EQ(shard_range(huge, {1, 2}).first, huge / 2);
}

// finish returns an empty string for success and otherwise a phrase that tells how the command
// ended.
TEST(Command, OutputIsReadAndStatusReported) {
    {
        CommandOutput c("printf 'hello'; printf ' world'");
        std::ifstream in(c.path(), std::ios::binary);
        std::string got((std::istreambuf_iterator<char>(in)), {});
        EXPECT_EQ(got, "hello world");
        EXPECT_EQ(c.finish(), "");
    }
    {
        CommandOutput c("exit 3");
        std::ifstream in(c.path(), std::ios::binary);
        EXPECT_EQ(c.finish(), "exited with status 3");
    }
    {
        // A command still writing when the reader stops ends on SIGPIPE.
        CommandOutput c("exec yes");
        std::ifstream in(c.path(), std::ios::binary);
        char buf[16];
        in.read(buf, sizeof buf);
        // Closing has to come before finish: with a reader still open, yes would block on a full
        // pipe and never receive SIGPIPE.
        in.close();
        EXPECT_EQ(c.finish(), "was killed by signal 13");
    }
}

TEST(Command, PipesOfConcurrentCommandsDoNotLeak) {
    // The second command must not inherit the first's pipe: the first's
    // reader sees end of file as soon as the first command exits.
    CommandOutput a("printf a");
    // Started while the first pipe is open, and kept alive for 2 s so that an inherited write end
    // would show.
    CommandOutput b("sleep 2");
    const auto start = std::chrono::steady_clock::now();
    std::ifstream in(a.path(), std::ios::binary);
    // Reads until end of file, which comes only once every write end is closed. Had b inherited
    // one, this would take about 2 s and break the 1.5 s limit below.
    std::string got((std::istreambuf_iterator<char>(in)), {});
    EXPECT_EQ(got, "a");
    EXPECT_EQ(a.finish(), "");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(1500));
}
