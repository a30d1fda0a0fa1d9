// SPDX-License-Identifier: Apache-2.0
// The shared file written behind its callers (whoever finds nobody writing
// writes the queue), and outputs whose temporary has no name until commit.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "atomic_output.hpp"
#include "support.hpp"

namespace {

using tamo::tool::AtomicFile;
using tamo::tool::FdWriter;
using tool_test::Scratch;

// Distinct bytes for each position, so that a piece written at the wrong
// place or dropped shows.
std::string pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + seed * 7919) % 251);
    return s;
}

// What the batch does with the shared stream: the head writes through and
// patches its header, the others' entries are reserved in order and filled
// by their threads at once. LIMIT: bytes the queue may hold (1 makes every
// caller wait for its turn; a large one lets them all leave the writing to
// others). The file must equal the same calls made directly.
std::string write_pieces(const std::filesystem::path &p, bool behind, std::size_t limit) {
    const int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    {
        FdWriter w(fd, p.string());
        if (behind) w.write_behind(limit);
        w.write(std::string_view("head"));
        // Each round's entries are written while the head streams the next
        // round, as inputs finished ahead of their turn are.
        std::vector<std::jthread> previous;
        for (int round = 0; round < 20; ++round) {
            const std::uint64_t header = w.position();
            w.write(std::string(8, 'h'));
            w.write(pattern(100000 + round * 977, round));  // past the 64 KB buffer
            w.patch(header, std::to_string(10000000 + round));
            std::vector<std::pair<std::uint64_t, std::string>> entries;
            for (int k = 0; k < 12; ++k) {
                std::string e = pattern(static_cast<std::size_t>(1 + (k * 40013 + round * 7) % 150000), k + round);
                entries.emplace_back(w.reserve(e.size()), std::move(e));
            }
            std::vector<std::jthread> threads;
            for (auto &[at, e] : entries)
                threads.emplace_back([&w, at, e = std::move(e)] { w.write_at(at, e); });
            previous = std::move(threads);  // joins the round before
        }
        previous.clear();
        w.write(std::string_view("tail"));
        w.flush();
        // The descriptor's offset is past all that was written: what the
        // descriptor writes next follows it.
        EXPECT_EQ(::write(fd, "!", 1), 1);
    }
    ::close(fd);
    return tool_test::read_file(p);
}

TEST(Output, WritingBehindGivesTheBytesOfDirectWrites) {
    Scratch s;
    const std::string direct = write_pieces(s / "direct", false, 0);
    ASSERT_GT(direct.size(), std::size_t{16} << 20);
    EXPECT_EQ(direct.back(), '!');
    for (const std::size_t limit : {std::size_t{1}, std::size_t{100000}, std::size_t{256} << 20}) {
        SCOPED_TRACE(limit);
        EXPECT_TRUE(write_pieces(s / "behind", true, limit) == direct);
    }
}

// A write that fails behind its caller fails the calls after it and the
// flush, with the reason (here the file size limit: EFBIG).
TEST(Output, FailedWriteBehindIsThrownByTheNextCalls) {
    Scratch s;
    const std::string path = (s / "limited").string();
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{1 << 20, 1 << 20};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        int code = 1;
        {
            FdWriter w(fd, "limited");
            w.write_behind(std::size_t{64} << 20);
            try {
                for (int i = 0; i < 64; ++i) w.write(pattern(100000, i));
                w.flush();
                code = 2;  // no error at all
            } catch (const tamo::tool::OutputError &e) {
                code = std::string(e.what()).find("cannot write limited: file too large") == 0 ? 0 : 3;
                if (code) std::fprintf(stderr, "%s\n", e.what());
            }
            try {
                w.write(std::string(1 << 17, 'x'));
                code = code ? code : 4;  // the error was not kept
            } catch (const tamo::tool::OutputError &) {
            }
        }
        ::_exit(code);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1 nothing thrown, 2 no error, 3 wrong message, 4 error not kept";
}

// No name in the folder until commit, then the target's; an existing
// target is replaced; a file dropped before commit leaves nothing; both
// with and without the syncs.
TEST(Output, UnnamedTemporariesAppearOnlyAsTheTarget) {
    Scratch s;
    const auto names = [&] {
        std::vector<std::string> v;
        for (const auto &e : std::filesystem::directory_iterator(s.dir())) v.push_back(e.path().filename());
        std::sort(v.begin(), v.end());
        return v;
    };
    for (const bool durable : {true, false}) {
        SCOPED_TRACE(durable);
        tamo::tool::set_durable_outputs(durable);
        std::filesystem::remove(s / "out.htk");
        {
            AtomicFile f(s / "out.htk", true);
            EXPECT_TRUE(f.temporary().empty());
            f.writer().write(std::string_view("first"));
            EXPECT_EQ(names(), std::vector<std::string>{});
            f.commit();
        }
        EXPECT_EQ(tool_test::read_file(s / "out.htk"), "first");
        {
            AtomicFile f(s / "out.htk", true);
            f.writer().write(std::string_view("second"));
            EXPECT_EQ(tool_test::read_file(s / "out.htk"), "first");
            f.commit();
        }
        EXPECT_EQ(tool_test::read_file(s / "out.htk"), "second");
        EXPECT_EQ(names(), std::vector<std::string>{"out.htk"});
        {
            AtomicFile f(s / "dropped.htk", true);
            f.writer().write(std::string_view("never"));
        }
        EXPECT_EQ(names(), std::vector<std::string>{"out.htk"});
    }
    tamo::tool::set_durable_outputs(true);
}

}  // namespace
