// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/cache.hpp"
#include "support/pattern_buffer.hpp"
#include "tamo/platform.h"

namespace {

using tamo::test::PatternBuffer;
using Offsets = std::vector<std::size_t>;

// Byte i of an aligned buffer lies in a whole 32-byte line inside
// [start, start + size), offsets relative to the buffer.
bool in_whole_line(std::int64_t i, std::int64_t start, std::int64_t size) {
    // Division truncates, so i is rounded down to the start of its line: 70 gives 64. With a zero
    // or negative size the two conditions below cannot both hold, so no byte is expected to be
    // cleared.
    const std::int64_t line = i / 32 * 32;
    return line >= start && line + 32 <= start + size;
}

TEST(Cache, LinearZeroClearsWholeLinesOnly) {
    struct Case {
        std::int64_t start, size;
    };
    // The pairs sit on both sides of a line boundary. From 1, size 62 ends at 63 and clears
    // nothing, while size 63 ends at 64 and clears the line at 32.
    const Case cases[] = {
        {0, 96},  {1, 96}, {32, 32}, {32, 33}, {1, 62},    {1, 63},
        {31, 65}, {5, 31}, {64, 0},  {64, -1}, {64, -100}, {0, 1024},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "at " << c.start << " size " << c.size);
        PatternBuffer buf(1024);
        dspcache_linear_dczeroa(buf.data() + c.start, static_cast<std::int32_t>(c.size));
        // The predicate marks the bytes that must be zero; the others must still hold the pattern.
        // One check therefore finds both missed lines and writes outside them.
        EXPECT_EQ(buf.mismatches([&](std::size_t i) {
            return in_whole_line(static_cast<std::int64_t>(i), c.start, c.size);
        }),
                  Offsets{});
    }
    // The expected range is written out here, so this check does not rest on in_whole_line. Bytes
    // 1 to 96 contain the whole lines at 32 and 64.
    PatternBuffer buf(1024);
    dspcache_linear_dczeroa(buf.data() + 1, 96);
    EXPECT_EQ(buf.mismatches([](std::size_t i) { return i >= 32 && i < 96; }), Offsets{});
    dspcache_linear_dczeroa(nullptr, 4096);
}

TEST(Cache, BoxZeroClearsWholeLinesOfEachRow) {
    struct Case {
        std::int64_t start;
        std::int32_t width, height, stride;
    };
    // Rows are judged one by one. Width 31 with stride 32 clears nothing, although the rows nearly
    // touch. Start 16, width 48 and stride 100 gives rows at 16, 116, 216 and so on, each with a
    // different alignment. Stride -128 walks down from 256 to 0, and stride 0 repeats the same
    // row.
    const Case cases[] = {
        {0, 64, 3, 128}, {256, 64, 3, -128}, {3, 64, 3, 128},  {0, 64, 0, 128}, {0, 64, -3, 128},
        {0, 31, 8, 32},  {0, 96, 4, 64},     {16, 48, 5, 100}, {0, 0, 5, 64},   {512, 40, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "at " << c.start << " box " << c.width << " x " << c.height << " / " << c.stride);
        PatternBuffer buf(1024);
        dspcache_box_dczeroa(buf.data() + c.start, c.width, c.height, c.stride);
        EXPECT_EQ(buf.mismatches([&](std::size_t i) {
            // A height of zero or less skips the loop, so the whole buffer must keep its pattern.
            for (std::int32_t r = 0; r < c.height; ++r)
                if (in_whole_line(static_cast<std::int64_t>(i), c.start + std::int64_t{r} * c.stride,
                                  c.width))
                    return true;
            return false;
        }),
                  Offsets{});
    }
    PatternBuffer buf(1024);
    dspcache_box_dczeroa(buf.data(), 64, 3, 128);
    // Three rows of 64 bytes start at 0, 128 and 256, so the last cleared byte is 319.
    EXPECT_EQ(buf.mismatches([](std::size_t i) { return i % 128 < 64 && i < 320; }), Offsets{});
    dspcache_box_dczeroa(nullptr, 64, 3, 128);
}

TEST(Cache, ZeroingMatchesLineRuleOnRandomRegions) {
    // The fixed seed repeats the same regions on each run, so a failure can be reproduced.
    std::mt19937 rng(32);
    for (int n = 0; n < 2000; ++n) {
        // The buffer must hold the largest region drawn below: start 511, four strides of 299 and
        // width 279 end at 1986. Wider random ranges need a larger buffer.
        PatternBuffer buf(2048);
        const std::int64_t start = rng() % 512;
        const std::int32_t width = static_cast<std::int32_t>(rng() % 300) - 20;
        const std::int32_t height = static_cast<std::int32_t>(rng() % 6);
        const std::int32_t stride = static_cast<std::int32_t>(rng() % 300);
        dspcache_box_dczeroa(buf.data() + start, width, height, stride);
        const Offsets bad = buf.mismatches([&](std::size_t i) {
            for (std::int32_t r = 0; r < height; ++r)
                if (in_whole_line(static_cast<std::int64_t>(i), start + std::int64_t{r} * stride, width))
                    return true;
            return false;
        });
        ASSERT_EQ(bad, Offsets{}) << "at " << start << " box " << width << " x " << height << " / " << stride;
    }
}

TEST(Cache, RowAddressesUseAddressWidth) {
    using tamo::platform::row_address;
    const std::uintptr_t a = 0x10000;
    EXPECT_EQ(row_address(a, 2, -64), a - 128);
    // These products do not fit in 32 bits: 3 * 0x7FFFFFFF is 0x17FFFFFFD. They would show a row
    // offset computed in 32-bit arithmetic. The second one goes below zero and wraps modulo the
    // address space.
    if constexpr (sizeof(std::uintptr_t) == 8) {
        EXPECT_EQ(row_address(a, 3, INT32_MAX), a + 3 * std::uintptr_t{0x7FFFFFFF});
        EXPECT_EQ(row_address(a, INT32_MAX, INT32_MIN), a - std::uintptr_t{0x7FFFFFFF} * 0x80000000u);
    }
}

TEST(Cache, PrefetchBoxes) {
    using tamo::platform::clamped_prefetch_box;
    using tamo::platform::linear_prefetch_box;
    struct Linear {
        std::int32_t size;
        std::uint32_t rows;
    };
    // For sizes from 0 up, the row count is size / 256 + 1, capped at 255: 64767 gives 252 + 1,
    // and 64768 gives 253 + 1. Size 0 still gives one row, while negative sizes give none.
    const Linear linear[] = {
        {0, 1},       {1, 1},         {255, 1},         {256, 2}, {64767, 253}, {64768, 254}, {65024, 255},
        {65279, 255}, {1 << 20, 255}, {INT32_MAX, 255}, {-1, 0},  {-256, 0},    {-257, 0},    {INT32_MIN, 0},
    };
    for (const Linear &c : linear) {
        const auto box = linear_prefetch_box(c.size);
        EXPECT_EQ(box.rows, c.rows) << c.size;
        EXPECT_EQ(box.width, 255u);
        EXPECT_EQ(box.stride, 256u);
    }
    // The descriptor holds the stride in the upper 16 bits, then the width and the row count in
    // one byte each: 0x0100, 0xFF, 0x01.
    EXPECT_EQ(linear_prefetch_box(0).descriptor(), 0x0100FF01u);

    struct Box {
        std::int32_t width, height, stride;
        std::uint32_t descriptor;
    };
    // Width and height are clamped to 0 to 255, but the stride keeps its low 16 bits: 0x12345678
    // becomes 0x5678, and 65536 becomes 0.
    const Box boxes[] = {
        {300, 2, 512, 0x0200FF02u},
        {-5, 256, 0x12345678, 0x567800FFu},
        {64, -1, -1, 0xFFFF4000u},
        {255, 255, 65535, 0xFFFFFFFFu},
        {0, 0, 0, 0u},
        {17, 9, 65536, 0x00001109u},
    };
    for (const Box &c : boxes)
        EXPECT_EQ(clamped_prefetch_box(c.width, c.height, c.stride).descriptor(), c.descriptor)
            << c.width << " x " << c.height << " / " << c.stride;
}

// Every hinted address lies inside a row of the box, and every host cache
// line a row touches is hinted exactly once.
TEST(Cache, PrefetchHintsCoverTheBoxAndNothingElse) {
    using namespace tamo::platform;
    std::mt19937_64 rng(64);
    for (int n = 0; n < 3000; ++n) {
        // The address may be any value because the hints are just collected here, not prefetched.
        const std::uintptr_t addr = static_cast<std::uintptr_t>(rng());
        const PrefetchBox box = n % 4 == 0
                                    ? linear_prefetch_box(static_cast<std::int32_t>(rng() % 70000) - 100)
                                    : clamped_prefetch_box(static_cast<std::int32_t>(rng() % 300) - 20,
                                                           static_cast<std::int32_t>(rng() % 20) - 2,
                                                           static_cast<std::int32_t>(rng()));
        std::vector<std::uintptr_t> hints;
        for_each_prefetch_line(addr, box, [&](std::uintptr_t a) { hints.push_back(a); });
        // k runs on through all rows, so the hints must come in row order and, within a row, in
        // line order.
        std::size_t expected = 0, k = 0;
        for (std::uint32_t r = 0; r < box.rows && box.width != 0; ++r) {
            const std::uintptr_t row = addr + std::uintptr_t{r} * box.stride;
            // Counts the 64-byte lines from the one holding the first byte to the one holding the
            // last. A row at offset 60 in its line with width 8 gives 67 / 64 + 1 = 2. The loop
            // condition keeps out width 0, for which the subtraction would be meaningless.
            const std::size_t lines = (row % 64 + box.width - 1) / 64 + 1;
            expected += lines;
            for (std::size_t j = 0; j < lines && k < hints.size(); ++j, ++k) {
                // Offsets from the row taken modulo the address space.
                ASSERT_LT(hints[k] - row, box.width) << "row " << r;
                // Adding row % 64 measures the hint from the start of the row's first line, so the
                // quotient is the line number, which must be j.
                ASSERT_EQ((hints[k] - row + row % 64) / 64, j) << "row " << r;
            }
        }
        // The loop stops early when hints run out and ignores surplus ones, so this count is what
        // reports either case.
        ASSERT_EQ(hints.size(), expected) << std::hex << addr << " " << box.descriptor();
    }
}

// Prefetches are hints: no address, size or stride makes them fault or
// change memory.
TEST(Cache, PrefetchNeverFaults) {
    PatternBuffer buf(4096);
    dspcache_linear_l2fetch(buf.data(), 4096);
    dspcache_linear_l2fetch(buf.data(), -1);
    dspcache_linear_l2fetch(buf.data(), INT32_MIN);
    dspcache_linear_l2fetch(buf.data(), INT32_MAX);
    dspcache_linear_l2fetch(nullptr, 1 << 20);
    // This range runs past the top of the address space.
    dspcache_linear_l2fetch(reinterpret_cast<const void *>(UINTPTR_MAX - 100), INT32_MAX);
    dspcache_box_l2fetch(buf.data(), 64, 64, 64);
    dspcache_box_l2fetch(buf.data(), INT32_MAX, INT32_MAX, INT32_MAX);
    dspcache_box_l2fetch(buf.data(), INT32_MIN, INT32_MIN, INT32_MIN);
    dspcache_box_l2fetch(nullptr, 255, 255, -1);
    dspcache_box_l2fetch(reinterpret_cast<const void *>(UINTPTR_MAX - 1000), 300, 300, 65535);
    // The predicate expects no byte to be zeroed, so the whole buffer must still hold its pattern
    // after the calls.
    EXPECT_EQ(buf.mismatches([](std::size_t) { return false; }), Offsets{});
}

}  // namespace
