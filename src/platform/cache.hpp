// SPDX-License-Identifier: Apache-2.0
// Cache-hint geometry: the prefetch box a request describes and the whole
// 32-byte lines a zeroing request clears. All address arithmetic is done at
// address width and wraps like the address space; nothing here touches
// memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tamo::platform {

inline constexpr std::uintptr_t kZeroLine = 32;      // line of the zero-allocate instruction
inline constexpr std::uintptr_t kPrefetchLine = 64;  // host cache line hinted per prefetch

// A prefetch box: rows of width bytes starting every stride bytes. Fields
// hold the ranges of the 32-bit descriptor (stride in bits 31..16, width in
// 15..8, rows in 7..0).
struct PrefetchBox {
    std::uint32_t width;
    std::uint32_t rows;
    std::uint32_t stride;

    constexpr std::uint32_t descriptor() const noexcept { return stride << 16 | width << 8 | rows; }
};

constexpr std::uint32_t clamp_u8(std::int32_t v) noexcept {
    return v < 0 ? 0u : v > 255 ? 255u : static_cast<std::uint32_t>(v);
}

// Linear region: rows of 255 bytes every 256, 1 + min(floor(size / 256), 254)
// rows; a negative size gives no rows.
constexpr PrefetchBox linear_prefetch_box(std::int32_t size) noexcept {
    const std::int32_t blocks = size >> 8;  // floor(size / 256)
    return {255, clamp_u8(1 + (blocks < 254 ? blocks : 254)), 256};
}

constexpr PrefetchBox clamped_prefetch_box(std::int32_t width, std::int32_t height,
                                           std::int32_t stride) noexcept {
    return {clamp_u8(width), clamp_u8(height), static_cast<std::uint32_t>(stride) & 0xFFFFu};
}

// Calls hint(a) once for every host cache line the box touches, each a an
// address inside a row of the box: the row start, then every line boundary
// within the row.
template <class Hint>
constexpr void for_each_prefetch_line(std::uintptr_t addr, PrefetchBox box, Hint hint) {
    if (box.width == 0) return;
    for (std::uint32_t r = 0; r < box.rows; ++r) {
        const std::uintptr_t row = addr + std::uintptr_t{r} * box.stride;
        hint(row);
        for (std::uintptr_t off = kPrefetchLine - (row & (kPrefetchLine - 1)); off < box.width;
             off += kPrefetchLine)
            hint(row + off);
    }
}

// The whole zero lines inside [addr, addr + size): n lines from first.
struct LineRun {
    std::uintptr_t first;
    std::size_t lines;
};

constexpr LineRun whole_lines(std::uintptr_t addr, std::int32_t size) noexcept {
    const std::uintptr_t lead = (kZeroLine - (addr & (kZeroLine - 1))) & (kZeroLine - 1);
    const std::int64_t span = std::int64_t{size} - static_cast<std::int64_t>(lead);  // addr + size - first
    if (span < static_cast<std::int64_t>(kZeroLine)) return {addr + lead, 0};
    return {addr + lead, static_cast<std::size_t>(span / static_cast<std::int64_t>(kZeroLine))};
}

// Start of row r of a box: addr + r * stride, modulo the address space.
constexpr std::uintptr_t row_address(std::uintptr_t addr, std::int32_t r, std::int32_t stride) noexcept {
    return addr +
           static_cast<std::uintptr_t>(r) * static_cast<std::uintptr_t>(static_cast<std::intptr_t>(stride));
}

}  // namespace tamo::platform
