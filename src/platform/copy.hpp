// SPDX-License-Identifier: Apache-2.0
// Internal copy and fill layer. The library copies and clears memory only
// through these routines. They are inline and live in a namespace, so
// nothing here is ever exported from the shared object.
#pragma once

#include <cstddef>
#include <cstring>

namespace tamo::platform {

// Bounded copy: copies min(dst_size, src_size) bytes; areas must not overlap.
inline void memscpy(void *dst, std::size_t dst_size, const void *src, std::size_t src_size) noexcept {
    const std::size_t n = dst_size < src_size ? dst_size : src_size;
    if (n != 0) std::memcpy(dst, src, n);
}

// Bounded move: as memscpy, correct when the areas overlap.
inline void memsmove(void *dst, std::size_t dst_size, const void *src, std::size_t src_size) noexcept {
    const std::size_t n = dst_size < src_size ? dst_size : src_size;
    if (n != 0) std::memmove(dst, src, n);
}

// Fills count bytes with value (the library always passes 0).
inline void memset(void *dst, int value, std::size_t count) noexcept {
    if (count != 0) std::memset(dst, value, count);
}

// Block copy for counts of at least 32 bytes that are a multiple of 8.
inline void block_copy_min32_mult8(void *dst, const void *src, std::size_t count) noexcept {
    std::memcpy(dst, src, count);
}

}  // namespace tamo::platform
