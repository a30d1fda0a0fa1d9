// SPDX-License-Identifier: Apache-2.0
// Scratch memory manager: a bump allocator whose only state is the caller's
// cursor.
#include <cstdint>
#include <optional>

#include "platform/copy.hpp"
#include "platform/platform.hpp"
#include "tamo/platform.h"

namespace {

using std::uint32_t;
using std::uint64_t;
using std::uintptr_t;

// x rounded up to a multiple of align (a power of two), or nothing when the
// result leaves the 32-bit range in which sizes are counted.
constexpr std::optional<uint32_t> round_up32(uint64_t x, uint64_t align) noexcept {
    const uint64_t r = (x + align - 1) & ~(align - 1);
    if (r > UINT32_MAX) return std::nullopt;
    return static_cast<uint32_t>(r);
}

constexpr std::optional<uint32_t> round8(uint64_t x) noexcept { return round_up32(x, 8); }

// Hands out bytes at the cursor (rounded up to 4096 when aligned) and moves
// the cursor past round8(bytes). A request that cannot be served leaves the
// cursor alone. Blocks starting below the measuring limit belong to a
// measuring pass: they are never zeroed, and a zeroed block comes back as 0.
void *take(uintptr_t *cursor, uint64_t bytes, bool aligned, bool zero) noexcept {
    if (cursor == nullptr) return nullptr;
    const auto step = round8(bytes);
    if (!step) return nullptr;
    uintptr_t block = *cursor;
    if (aligned) {
        if (block > UINTPTR_MAX - 4095) return nullptr;
        block = (block + 4095) & ~uintptr_t{4095};
    }
    if (*step > UINTPTR_MAX - block) return nullptr;
    *cursor = block + *step;
    if (zero) {
        if (block < TAMO_SMM_MEASURING_LIMIT) return nullptr;
        tamo::platform::memset(reinterpret_cast<void *>(block), 0, static_cast<std::size_t>(bytes));
    }
    return reinterpret_cast<void *>(block);
}

constexpr uint64_t product(uint32_t count, uint32_t size) noexcept { return uint64_t{count} * size; }

}  // namespace

namespace tamo::platform {

void smm_init(uintptr_t *cursor, void *base) {
    if (cursor != nullptr) *cursor = reinterpret_cast<uintptr_t>(base);
}

uint32_t smm_malloc_size(uint32_t size) { return round8(size).value_or(0); }

uint32_t smm_calloc_size(uint32_t count, uint32_t size) { return round8(product(count, size)).value_or(0); }

uint32_t smm_calloc_size_4kaligned(uint32_t count, uint32_t size) {
    const uint64_t p = product(count, size);
    if (p > UINT32_MAX) return 0;
    return round_up32(2 * p, 8192).value_or(0);
}

void *smm_malloc(uintptr_t *cursor, uint32_t size) { return take(cursor, size, false, false); }

void *smm_malloc_4kaligned(uintptr_t *cursor, uint32_t size) { return take(cursor, size, true, false); }

void *smm_calloc(uintptr_t *cursor, uint32_t count, uint32_t size) {
    return take(cursor, product(count, size), false, true);
}

void *smm_calloc_4kaligned(uintptr_t *cursor, uint32_t count, uint32_t size) {
    return take(cursor, product(count, size), true, true);
}

void smm_free(void *) {}

}  // namespace tamo::platform
