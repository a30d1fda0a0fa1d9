// SPDX-License-Identifier: Apache-2.0
// How many CPUs this process may use: the CPUs of its affinity mask (taskset,
// a Slurm allocation, cpusets), fewer when its cgroup's CPU quota (a
// container's --cpus, systemd's CPUQuota) allows less time than that.
#pragma once

#include <optional>
#include <string_view>

namespace tamo::tool {

unsigned usable_cpus();

// The CPUs a quota allows, rounded up: from cgroup v2's cpu.max ("max
// 100000" or "150000 100000") or cgroup v1's quota and period in
// microseconds (quota -1: none). nullopt when there is no limit.
std::optional<unsigned> cpus_of_cpu_max(std::string_view cpu_max);
std::optional<unsigned> cpus_of_cfs(long long quota_us, long long period_us);

}  // namespace tamo::tool
