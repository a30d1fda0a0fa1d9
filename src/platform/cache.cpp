// SPDX-License-Identifier: Apache-2.0
// Cache hints. The prefetch-box instruction becomes ordinary prefetch hints
// over the same box; line zero-allocation becomes a fill of the same lines.
#include <cstdint>

#include "platform/cache.hpp"
#include "platform/copy.hpp"
#include "platform/platform.hpp"
#include "tamo/platform.h"

namespace {

using namespace tamo::platform;

void prefetch(const void *addr, PrefetchBox box) noexcept {
    // Prefetch hints never fault, whatever the address.
    for_each_prefetch_line(reinterpret_cast<std::uintptr_t>(addr), box,
                           [](std::uintptr_t a) { __builtin_prefetch(reinterpret_cast<const void *>(a)); });
}

void zero_lines(std::uintptr_t addr, std::int32_t size) noexcept {
    if (addr == 0) return;
    const LineRun run = whole_lines(addr, size);
    if (run.lines != 0) tamo::platform::memset(reinterpret_cast<void *>(run.first), 0, run.lines * kZeroLine);
}

}  // namespace

namespace tamo::platform {

void dspcache_linear_l2fetch(const void *addr, std::int32_t size) {
    prefetch(addr, linear_prefetch_box(size));
}

void dspcache_box_l2fetch(const void *addr, std::int32_t width, std::int32_t height, std::int32_t stride) {
    prefetch(addr, clamped_prefetch_box(width, height, stride));
}

void dspcache_linear_dczeroa(void *addr, std::int32_t size) {
    zero_lines(reinterpret_cast<std::uintptr_t>(addr), size);
}

void dspcache_box_dczeroa(void *addr, std::int32_t width, std::int32_t height, std::int32_t stride) {
    const auto base = reinterpret_cast<std::uintptr_t>(addr);
    if (base == 0) return;
    for (std::int32_t r = 0; r < height; ++r) zero_lines(row_address(base, r, stride), width);
}

}  // namespace tamo::platform
