// SPDX-License-Identifier: Apache-2.0
// The intended use of the scratch memory manager: size a feature-extraction
// context and its block with a measuring pass, then carve both from a real
// arena of exactly that size.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/pattern_buffer.hpp"
#include "tamo/features.h"
#include "tamo/platform.h"

namespace {

struct Carved {
    FeatureExtractionContext *context;
    void *block;
};

Carved carve(std::uintptr_t &cursor, std::uint32_t block_size) {
    Carved c;
    c.context =
        static_cast<FeatureExtractionContext *>(smm_calloc(&cursor, 1, sizeof(FeatureExtractionContext)));
    c.block = smm_calloc_4kaligned(&cursor, 1, block_size);
    return c;
}

TEST(ArenaUse, FeatureBlockFromMeasuredArena) {
    const FeatureExtractionConfig config = {160, 480, 39, aHammingTableL16Q13, 1, 0};
    std::uint32_t total = 0;
    ASSERT_EQ(FeatureExtraction_getTotalBufferSize(&config, &total), 0u);

    std::uintptr_t cursor;
    smm_init(&cursor, nullptr);
    const Carved dry = carve(cursor, total);
    EXPECT_EQ(dry.context, nullptr);
    EXPECT_EQ(dry.block, nullptr);
    const std::uintptr_t measured = cursor;
    EXPECT_EQ(measured, 4096u + total);  // the context, padded to the aligned block

    tamo::test::PatternBuffer arena(measured);
    smm_init(&cursor, arena.data());
    const Carved real = carve(cursor, total);
    ASSERT_EQ(cursor - arena.address(), measured);
    ASSERT_EQ(FeatureExtraction_init(real.context, &config, real.block), 0u);

    const auto inside = [&](const void *p, std::size_t bytes) {
        const auto a = reinterpret_cast<std::uintptr_t>(p);
        return a >= arena.address() && a + bytes <= arena.address() + measured;
    };
    EXPECT_TRUE(inside(real.context, sizeof *real.context));
    EXPECT_TRUE(inside(real.context->frameBuffer, 960));
    EXPECT_TRUE(inside(real.context->fftInput, 2048));
    EXPECT_TRUE(inside(real.context->featureRing, 14u * real.context->featureStride));
    EXPECT_EQ(FeatureExtraction_getBufferPtr(&config, real.block, FEATURE_BUFFER_END),
              arena.data() + measured);
    for (std::uint32_t i = 0; i < total; ++i)
        ASSERT_EQ(static_cast<const std::uint8_t *>(real.block)[i], 0) << i;
}

}  // namespace
