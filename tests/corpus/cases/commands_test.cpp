// SPDX-License-Identifier: Apache-2.0
// wav.scp commands that never write, stall, or linger after their audio
// end within their time limits, with everything they started; a list that
// is a FIFO nobody writes to fails instead of holding the run.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "corpus_support.hpp"

namespace {

using namespace tool_test;
using Json = nlohmann::json;

// Whether the process whose id is in FILE, or one of its group, still runs (zombies
// waiting for a parent that does not reap them do not count), waiting up to
// 2 s for SIGKILL to take effect.
bool group_alive(const fs::path &file) {
    const std::string group = read_file(file).substr(0, read_file(file).find('\n'));
    for (int i = 0; i < 200; ++i) {
        bool alive = false;
        std::error_code ec;
        for (const auto &e : fs::directory_iterator("/proc", ec)) {
            // /proc/PID/stat: "PID (COMM) STATE PPID PGRP ...", COMM may hold blanks.
            const std::string name = e.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            // Read with read(2): a process that exits in between makes the
            // read fail with ESRCH, which std::filebuf throws for.
            char buf[512];
            ssize_t got = -1;
            if (const int fd = ::open((e.path() / "stat").c_str(), O_RDONLY); fd >= 0) {
                got = ::read(fd, buf, sizeof buf);
                ::close(fd);
            }
            if (got <= 0) continue;
            const std::string stat(buf, static_cast<std::size_t>(got));
            const std::size_t close = stat.rfind(')');
            if (close == std::string::npos) continue;
            std::istringstream rest(stat.substr(close + 2));
            std::string state, ppid, pgrp;
            rest >> state >> ppid >> pgrp;
            alive |= (pgrp == group || name == group) && state != "Z" && state != "X";
        }
        if (!alive) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(Commands, EndWithinTheirTimeLimitsWithTheirProcessGroup) {
    Scratch s;
    make_corpus(s.dir(), {"a"});
    // Each command records its group (the shell's pid) first.
    write_file(s / "wav.scp",
               "mute echo $$ > mute.pid; sleep 100 |\n"
               "stall echo $$ > stall.pid; head -c 3000 a.wav; sleep 100 |\n"
               "linger echo $$ > linger.pid; cat a.wav; sleep 100 & sleep 100 |\n"
               "closed echo $$ > closed.pid; cat a.wav; exec >&-; sleep 100 |\n"
               "plain a.wav\n");
    const ToolRun r = tool(s.dir(),
                           "--scp wav.scp -q -j 5 -o x.ark --summary run.json --command-timeout 0.5 "
                           "--command-idle-timeout 0.5");
    EXPECT_EQ(r.status, 1) << r.err;
    const Json j = Json::parse(read_file(s / "run.json"));
    std::map<std::string, Json> by_id;
    for (const Json &in : j["inputs"]) by_id[in["id"]] = in;
    const std::map<std::string, std::string> says = {
        {"mute", "the command wrote nothing in 0.5 s (--command-timeout)"},
        {"stall", "the command wrote nothing for 0.5 s (--command-idle-timeout)"},
        // The reader waits for the end of the stream after the audio: lingering is stalling.
        {"linger", "the command wrote nothing for 0.5 s (--command-idle-timeout)"},
        {"closed", "the command did not exit 0.5 s after closing its output"},
    };
    for (const auto &[id, message] : says) {
        EXPECT_EQ(by_id[id]["status"], "failed") << id;
        EXPECT_NE(by_id[id]["reason"].get<std::string>().find(message), std::string::npos)
            << id << ": " << by_id[id]["reason"];
        EXPECT_FALSE(group_alive(s / (id + ".pid"))) << id << "'s process group is still running";
    }
    EXPECT_EQ(by_id["plain"]["status"], "done");
}

TEST(Commands, AStoppedRunEndsTheCommandsItStarted) {
    Scratch s;
    write_file(s / "wav.scp", "mute echo $$ > mute.pid; sleep 100 |\n");
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::chdir(s.dir().c_str()) != 0) _exit(126);
        ::execl(TAMO_FEATURES_EXE, TAMO_FEATURES_EXE, "--scp", "wav.scp", "-q", "-o", "x.ark",
                static_cast<char *>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!(fs::exists(s / "mute.pid") && fs::file_size(s / "mute.pid") > 0) &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    ASSERT_TRUE(fs::exists(s / "mute.pid"));
    EXPECT_FALSE(group_alive(s / "mute.pid")) << "the command outlived the run";
}

TEST(Commands, AListThatIsAFifoWithoutAWriterFails) {
    Scratch s;
    ASSERT_EQ(::mkfifo((s / "list").c_str(), 0600), 0);
    const ToolRun r = tool(s.dir(), "--list list -q -f htk -d out");
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_NE(r.err.find("list: cannot read the list: no data after 5 s"), std::string::npos) << r.err;
}

}  // namespace
