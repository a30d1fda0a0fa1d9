// SPDX-License-Identifier: Apache-2.0
// -j by default: the CPUs this process may use, by its affinity mask and its
// cgroup's CPU quota.
#include <gtest/gtest.h>
#include <sched.h>
#include <sndfile.h>
#include <sys/wait.h>

#include <nlohmann/json.hpp>

#include "cpus.hpp"
#include "support.hpp"

namespace {

using namespace tool_test;

// Checks how many CPUs the tool counts as usable, first as arithmetic and then in a real run. The
// first test feeds quota and period pairs to the two cgroup parsers: the quotient rounds up, so
// 150000 / 100000 gives 2, and no quota or unreadable text gives no value. The second restricts
// the tool with taskset and reads the worker count from its JSON summary.
TEST(Cpus, QuotasRoundUpToWholeCpus) {
    using tamo::tool::cpus_of_cfs;
    using tamo::tool::cpus_of_cpu_max;
    const struct {
        const char *cpu_max;
        std::optional<unsigned> cpus;
    } cases[] = {
        {"max 100000\n", std::nullopt}, {"200000 100000\n", 2u}, {"150000 100000", 2u},
        {"50000 100000\n", 1u},         {"1 100000\n", 1u},      {"garbage", std::nullopt},
    };
    for (const auto &c : cases) EXPECT_EQ(cpus_of_cpu_max(c.cpu_max), c.cpus) << c.cpu_max;
    EXPECT_EQ(cpus_of_cfs(-1, 100000), std::nullopt);  // cgroup v1: no quota
    EXPECT_EQ(cpus_of_cfs(400000, 100000), 4u);
}

TEST(Cpus, DefaultWorkersFollowTheAffinityMask) {
    if (std::system("command -v taskset >/dev/null 2>&1") != 0) GTEST_SKIP() << "taskset is not installed";
    cpu_set_t set;
    ASSERT_EQ(::sched_getaffinity(0, sizeof set, &set), 0);
    std::vector<int> cpus;
    // Takes the first two CPUs this process may use; 0 and 1 may lie outside its mask.
    for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
        if (CPU_ISSET(c, &set)) cpus.push_back(c);
    if (cpus.size() < 2) GTEST_SKIP() << "fewer than 2 CPUs to choose from";
    EXPECT_GE(tamo::tool::usable_cpus(), 1u);
    // An upper bound only, since a CPU quota can lower the count below the mask's.
    EXPECT_LE(tamo::tool::usable_cpus(), static_cast<unsigned>(CPU_COUNT(&set)));
    Scratch s;
    std::string inputs;
    // Six inputs, so that the two CPUs and not the number of files limit the workers.
    for (int i = 0; i < 6; ++i) {
        const std::string name = "u" + std::to_string(i) + ".wav";
        write_audio16(s / name, SF_FORMAT_WAV | SF_FORMAT_PCM_16, to_s16(test_signal(16000, 0.2)));
        inputs += " '" + (s / name).string() + "'";
    }
    const std::string cmd = "taskset -c " + std::to_string(cpus[0]) + "," + std::to_string(cpus[1]) + " '" +
                            TAMO_FEATURES_EXE + "'" + inputs + " -q -f htk -d '" + (s / "out").string() +
                            "' --summary '" + (s / "run.json").string() + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    EXPECT_EQ(nlohmann::json::parse(read_file(s / "run.json"))["totals"]["workers"], 2);
}

}  // namespace
