// SPDX-License-Identifier: Apache-2.0
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "support/pattern_buffer.hpp"
#include "tamo/platform.h"

namespace {

using tamo::test::PatternBuffer;

std::uintptr_t addr(const void *p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST(Scratch, SizeFunctions) {
    struct Case {
        // malloc_size and calloc_size round up to 8. calloc_4k doubles the product before rounding
        // to 8192: 4096 gives 8192 + 8190 = 16382, cut to 8192, while 4097 gives 16384. A 0 means
        // either an empty request or one that cannot be served.
        std::uint32_t count, size, malloc_size, calloc_size, calloc_4k;
    };
    // malloc_size is of `size` alone; the others of count * size.
    const Case cases[] = {
        {1, 0, 0, 0, 0},
        {1, 1, 8, 8, 8192},
        {1, 8, 8, 8, 8192},
        {1, 9, 16, 16, 8192},
        {3, 5, 8, 16, 8192},
        {1, 4096, 4096, 4096, 8192},
        {1, 4097, 4104, 4104, 16384},
        {2, 4096, 4096, 8192, 16384},
        {0, 12345, 12352, 0, 0},
        {1, 0xFFFFFFF8u, 0xFFFFFFF8u, 0xFFFFFFF8u, 0},
        // Rounding, product or doubling past 32 bits: cannot be served.
        {1, 0xFFFFFFF9u, 0, 0, 0},
        {1, UINT32_MAX, 0, 0, 0},
        {65536, 65536, 65536, 0, 0},
        {65536, 65535, 65536, 0xFFFF0000u, 0},
        {1, 0x7FFFF000u, 0x7FFFF000u, 0x7FFFF000u, 0xFFFFE000u},
        {1, 0x7FFFF001u, 0x7FFFF008u, 0x7FFFF008u, 0},
        {1, 0x80001000u, 0x80001000u, 0x80001000u, 0},  // the wrapping formula gives 8192
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " x " << c.size);
        EXPECT_EQ(smm_malloc_size(c.size), c.malloc_size);
        EXPECT_EQ(smm_calloc_size(c.count, c.size), c.calloc_size);
        EXPECT_EQ(smm_calloc_size_4kaligned(c.count, c.size), c.calloc_4k);
    }
}

// Wherever the exact size fits in 32 bits, the size functions give the
// wrapping formulas (x + 7) & ~7 and (2x + 8190) & ~8191; elsewhere 0.
TEST(Scratch, SizeFunctionsMatchFormulasOnRandomInputs) {
    std::mt19937_64 rng(7);
    for (int i = 0; i < 200000; ++i) {
        // Kind 0 draws both values from the full 32 bits, kind 1 only the size, and kind 2 keeps
        // both below 70000. Kind 2 products mostly fit, yet can reach 69999 * 69999, just past 32
        // bits.
        const int kind = i % 3;
        const std::uint32_t count =
            kind == 0 ? static_cast<std::uint32_t>(rng()) : static_cast<std::uint32_t>(rng() % 70000);
        const std::uint32_t size =
            kind == 2 ? static_cast<std::uint32_t>(rng() % 70000) : static_cast<std::uint32_t>(rng());
        // p is the exact product and decides whether a request fits; p32 may wrap and feeds the
        // formulas, whose results count only when p is in range.
        const std::uint64_t p = std::uint64_t{count} * size;
        const std::uint32_t p32 = count * size;
        const std::uint32_t m8 = (size + 7u) & ~7u;
        const std::uint32_t c8 = (p32 + 7u) & ~7u;
        const std::uint32_t c4k = (2u * p32 + 8190u) & ~8191u;
        // The 64-bit 7 keeps this sum from wrapping, so a size of 0xFFFFFFF9 is seen to be too
        // large.
        EXPECT_EQ(smm_malloc_size(size), size + std::uint64_t{7} <= UINT32_MAX ? m8 : 0u);
        EXPECT_EQ(smm_calloc_size(count, size), p + 7 <= UINT32_MAX ? c8 : 0u);
        // The limit works out to 0x7FFFF000, the last product whose doubled and padded value fits
        // in 32 bits; the table above tests it and the value after it.
        ASSERT_EQ(smm_calloc_size_4kaligned(count, size), p <= (UINT32_MAX - 8190u) / 2 ? c4k : 0u)
            << count << " x " << size;
    }
}

// smm_malloc writes no memory, so any cursor value will do.
TEST(Scratch, MallocMovesCursor) {
    struct Case {
        std::uintptr_t cursor;
        std::uint32_t size;
        bool aligned;
        // Expected results: block is the returned address, with 0 for a null pointer, and after is
        // the cursor once the call returns.
        std::uintptr_t block, after;
    };
    constexpr bool wide = sizeof(std::uintptr_t) == 8;
    // Only the size is rounded, not the start: from 0x10003, 8 bytes begin right there and end at
    // 0x1000B. The aligned call first moves 0x1001 up to 0x2000, then adds 10 rounded to 16. In
    // the last row that move itself wraps, so even a size of 0 is refused.
    const Case cases[] = {
        {0x10000, 0, false, 0x10000, 0x10000},
        {0x10000, 5, false, 0x10000, 0x10008},
        {0x10003, 8, false, 0x10003, 0x1000B},
        {0x1001, 10, true, 0x2000, 0x2010},
        {0x3000, 1, true, 0x3000, 0x3008},
        {0x3000, 0, true, 0x3000, 0x3000},
        {0x2FFF, 4096, true, 0x3000, 0x4000},
        // With 32-bit addresses the end wraps, and the request is refused.
        {0x10000, 0xFFFFFFF8u, false, wide ? 0x10000 : 0,
         wide ? 0x10000 + std::uintptr_t{0xFFFFFFF8u} : 0x10000},
        // Requests that cannot be served leave the cursor as it was.
        {0x10000, 0xFFFFFFF9u, false, 0, 0x10000},
        {0x10000, UINT32_MAX, true, 0, 0x10000},
        {UINTPTR_MAX - 7, 16, false, 0, UINTPTR_MAX - 7},
        {UINTPTR_MAX - 15, 8, false, UINTPTR_MAX - 15, UINTPTR_MAX - 7},
        {UINTPTR_MAX - 7, 8, false, 0, UINTPTR_MAX - 7},  // the cursor would wrap to 0
        {UINTPTR_MAX - 100, 0, true, 0, UINTPTR_MAX - 100},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message()
                     << std::hex << c.cursor << " + " << c.size << (c.aligned ? " 4k" : ""));
        std::uintptr_t cursor = c.cursor;
        void *block = c.aligned ? smm_malloc_4kaligned(&cursor, c.size) : smm_malloc(&cursor, c.size);
        EXPECT_EQ(addr(block), c.block);
        EXPECT_EQ(cursor, c.after);
    }
}

TEST(Scratch, CallocZeroesExactlyTheProduct) {
    PatternBuffer arena(3 * 4096);
    std::uintptr_t cursor;
    // Starting at offset 8 puts untouched bytes in front of the first block, so a write before it
    // would show.
    smm_init(&cursor, arena.data() + 8);
    void *block = smm_calloc(&cursor, 3, 5);
    EXPECT_EQ(block, arena.data() + 8);
    EXPECT_EQ(cursor, arena.address() + 24);
    // The sixteenth byte is inside the rounded block but not the product.
    EXPECT_EQ(arena.mismatches([](std::size_t i) { return i >= 8 && i < 23; }), std::vector<std::size_t>{});

    // From offset 24 the cursor skips to 4096, which needs an arena that itself starts on a
    // 4096-byte boundary. 7 * 300 = 2100 bytes are zeroed and 2104 taken; the skipped gap must
    // keep its pattern.
    block = smm_calloc_4kaligned(&cursor, 7, 300);
    EXPECT_EQ(block, arena.data() + 4096);
    EXPECT_EQ(cursor, arena.address() + 4096 + 2104);
    EXPECT_EQ(
        arena.mismatches([](std::size_t i) { return (i >= 8 && i < 23) || (i >= 4096 && i < 4096 + 2100); }),
        std::vector<std::size_t>{});

    smm_free(block);
    const std::uintptr_t unchanged = cursor;
    // Both products are exactly 2^32 and would wrap to 0, making an impossible request look like
    // an empty one.
    EXPECT_EQ(smm_calloc(&cursor, 65536, 65536), nullptr);
    EXPECT_EQ(smm_calloc_4kaligned(&cursor, 2, 0x80000000u), nullptr);
    EXPECT_EQ(cursor, unchanged);
}

TEST(Scratch, NullCursorDoesNothing) {
    int arena = 0;
    smm_init(nullptr, &arena);
    EXPECT_EQ(smm_malloc(nullptr, 8), nullptr);
    EXPECT_EQ(smm_malloc_4kaligned(nullptr, 8), nullptr);
    EXPECT_EQ(smm_calloc(nullptr, 2, 8), nullptr);
    EXPECT_EQ(smm_calloc_4kaligned(nullptr, 2, 8), nullptr);
}

TEST(Scratch, CallocFromZeroCursorWritesNothing) {
    // A cursor of 0 measures: the result is null, yet the cursor still advances by 15 rounded up
    // to 16. It is set back to 0 before the second call, which then needs no padding.
    std::uintptr_t cursor = 0;
    EXPECT_EQ(smm_calloc(&cursor, 3, 5), nullptr);
    EXPECT_EQ(cursor, 16u);
    cursor = 0;
    EXPECT_EQ(smm_calloc_4kaligned(&cursor, 3, 5), nullptr);
    EXPECT_EQ(cursor, 16u);
}

// The blocks of one engine start-up: mixed, zeroed and 4096-aligned.
struct Carved {
    std::vector<void *> blocks;
    // Bytes that must read as zero in the block of the same index; 0 marks the smm_malloc block,
    // whose contents are not checked.
    std::vector<std::uint32_t> sizes;
};

// Both passes must make these calls in the same order, because the padding before an aligned block
// depends on where the cursor stands. Blocks 2 and 4 are the aligned ones, and the test below
// relies on those positions.
Carved carve(std::uintptr_t &cursor) {
    Carved out;
    const auto keep = [&](void *p, std::uint32_t size) {
        out.blocks.push_back(p);
        out.sizes.push_back(size);
    };
    keep(smm_calloc(&cursor, 13, 4), 52);
    keep(smm_malloc(&cursor, 100), 0);
    keep(smm_calloc_4kaligned(&cursor, 512, 4), 2048);
    keep(smm_calloc(&cursor, 1, 10840), 10840);
    keep(smm_calloc_4kaligned(&cursor, 3, 1000), 3000);
    keep(smm_calloc(&cursor, 257, 8), 2056);
    return out;
}

// A measuring pass from 0 touches no memory (a write at such a low address
// would fault) and counts what the same sequence takes from a real arena.
TEST(Scratch, MeasuringPassSizesTheArena) {
    std::uintptr_t measure = 0;
    const Carved dry = carve(measure);
    // The smm_malloc block is left out, as that function returns the cursor's address even while
    // measuring. The callocs must give null even once the cursor has moved on from 0.
    for (std::size_t i = 0; i < dry.blocks.size(); ++i)
        if (dry.sizes[i] != 0) {
            EXPECT_EQ(dry.blocks[i], nullptr) << "calloc " << i;
        }
    // 0 +56 +104, up to 4096 +2048 +10840 = 16984, up to 20480 +3000 +2056.
    EXPECT_EQ(measure, 25536u);

    // The arena has exactly the measured size, so any extra byte taken by the real pass would run
    // past its end.
    PatternBuffer arena(measure);
    std::uintptr_t cursor;
    smm_init(&cursor, arena.data());
    const Carved real = carve(cursor);
    // The totals agree only if the arena starts on a 4096-byte boundary, as the measuring pass did
    // at 0; otherwise the padding would differ.
    EXPECT_EQ(cursor - arena.address(), measure);
    for (std::size_t i = 0; i < real.blocks.size(); ++i) {
        // This covers the smm_malloc block too, though the loop over zeroed bytes does not run for
        // it.
        ASSERT_NE(real.blocks[i], nullptr);
        const auto *p = static_cast<const std::uint8_t *>(real.blocks[i]);
        for (std::uint32_t k = 0; k < real.sizes[i]; ++k)
            ASSERT_EQ(p[k], 0) << "block " << i << " byte " << k;
    }
    EXPECT_EQ(addr(real.blocks[2]) % 4096, 0u);
    EXPECT_EQ(addr(real.blocks[4]) % 4096, 0u);
}

}  // namespace
