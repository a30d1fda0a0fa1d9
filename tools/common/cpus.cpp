// SPDX-License-Identifier: Apache-2.0
#include "cpus.hpp"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace tamo::tool {
namespace {

// A file that cannot be opened gives "", which the callers take as no quota. Reading through the
// stream buffer to the end does not rely on a file size, which /proc and cgroup files report as 0.
std::string read_small(const std::filesystem::path &p) {
    std::ifstream in(p);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

unsigned affinity_cpus() {
    // The kernel answers EINVAL when the mask is smaller than its own, so the size grows fourfold
    // from 1024 to 1048576 bits until the call succeeds.
    for (int n = 1024; n <= 1 << 20; n *= 4) {
        cpu_set_t *set = CPU_ALLOC(n);
        if (!set) break;
        const std::size_t size = CPU_ALLOC_SIZE(n);
        if (::sched_getaffinity(0, size, set) == 0) {
            const int count = CPU_COUNT_S(size, set);
            CPU_FREE(set);
            return static_cast<unsigned>(std::max(count, 1));
        }
        CPU_FREE(set);
        if (errno != EINVAL) break;
    }
    // Reached when no mask could be read; hardware_concurrency() may return 0, hence the floor of
    // 1.
    return std::max(1u, std::thread::hardware_concurrency());
}

// The tightest quota on the way from the cgroup DIR up to ROOT.
std::optional<unsigned> tightest(std::filesystem::path dir, const std::filesystem::path &root, bool v2) {
    std::optional<unsigned> best;
    for (;;) {
        std::optional<unsigned> here;
        if (v2) {
            here = cpus_of_cpu_max(read_small(dir / "cpu.max"));
        } else {
            // A quota of -1 passes through cpus_of_cfs as nullopt, so an unlimited level leaves
            // the best of the other levels in place.
            const std::string q = read_small(dir / "cpu.cfs_quota_us"),
                              p = read_small(dir / "cpu.cfs_period_us");
            if (!q.empty() && !p.empty()) here = cpus_of_cfs(std::stoll(q), std::stoll(p));
        }
        if (here && (!best || *here < *best)) best = here;
        // A cgroup path of "/" makes DIR "/sys/fs/cgroup/", which differs from ROOT by its final
        // slash; its parent is ROOT, read once more before the loop stops here. The length test
        // below keeps any other spelling from climbing above ROOT.
        if (dir == root || !dir.has_parent_path() || dir.parent_path() == dir) break;
        dir = dir.parent_path();
        if (dir.string().size() < root.string().size()) break;
    }
    return best;
}

std::optional<unsigned> quota_cpus() {
    std::istringstream lines(read_small("/proc/self/cgroup"));
    std::optional<unsigned> best;
    for (std::string line; std::getline(lines, line);) {
        // "ID:CONTROLLERS:PATH"; cgroup v2 has ID 0 and no controllers.
        const std::size_t a = line.find(':'), b = line.find(':', a + 1);
        if (a == std::string::npos || b == std::string::npos) continue;
        const std::string controllers = line.substr(a + 1, b - a - 1), path = line.substr(b + 1);
        std::optional<unsigned> q;
        if (controllers.empty()) {
            const std::filesystem::path root = "/sys/fs/cgroup";
            // relative_path() drops the leading slash; joining an absolute path would replace ROOT
            // instead of extending it.
            q = tightest(root / std::filesystem::path(path).relative_path(), root, true);
        } else {
            bool cpu = false;
            std::istringstream names(controllers);
            // Whole names are compared, so "cpuset" or "cpuacct" alone does not select the line.
            for (std::string c; std::getline(names, c, ',');) cpu |= c == "cpu";
            if (!cpu) continue;
            for (const char *mount : {"/sys/fs/cgroup/cpu,cpuacct", "/sys/fs/cgroup/cpu"}) {
                std::error_code ec;
                if (!std::filesystem::exists(mount, ec)) continue;
                const std::filesystem::path root = mount;
                const std::filesystem::path dir = root / std::filesystem::path(path).relative_path();
                // In a container the listed path may not exist below its own mount.
                q = tightest(std::filesystem::exists(dir, ec) ? dir : root, root, false);
                break;
            }
        }
        if (q && (!best || *q < *best)) best = q;
    }
    return best;
}

}  // namespace

std::optional<unsigned> cpus_of_cpu_max(std::string_view text) {
    const std::size_t sp = text.find(' ');
    if (sp == std::string_view::npos) return std::nullopt;
    const std::string_view quota = text.substr(0, sp);
    std::string_view period = text.substr(sp + 1);
    while (!period.empty() && (period.back() == '\n' || period.back() == ' ')) period.remove_suffix(1);
    long long q = 0, p = 0;
    // Tested before any number is parsed, since "max" has no digits. "150000 100000" goes on to
    // cpus_of_cfs and gives 2.
    if (quota == "max") return std::nullopt;
    if (std::from_chars(quota.data(), quota.data() + quota.size(), q).ec != std::errc() ||
        std::from_chars(period.data(), period.data() + period.size(), p).ec != std::errc())
        return std::nullopt;
    return cpus_of_cfs(q, p);
}

std::optional<unsigned> cpus_of_cfs(long long quota_us, long long period_us) {
    if (quota_us <= 0 || period_us <= 0) return std::nullopt;
    // Rounds up: 150000 over 100000 is 249999 / 100000 = 2, and 50000 over 100000 gives 1.
    return static_cast<unsigned>(std::max<long long>(1, (quota_us + period_us - 1) / period_us));
}

unsigned usable_cpus() {
    const unsigned mask = affinity_cpus();
    const std::optional<unsigned> quota = quota_cpus();
    // The smaller limit wins: a mask of 8 CPUs with a quota of 2 gives 2; with no quota the mask
    // decides alone.
    return std::max(1u, quota ? std::min(mask, *quota) : mask);
}

}  // namespace tamo::tool
