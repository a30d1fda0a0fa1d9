// SPDX-License-Identifier: Apache-2.0
// Buffer sizes and offsets, the carving of the block, and the life of a
// context.
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "tamo/features.h"

namespace {

// Pins down how the front end's work block is sized and divided, and what init, reinit and stop do
// to a context. A configuration fixes the byte size of six consecutive buffers. The size queries,
// the pointer lookup and the pointers init stores must agree on that one layout, so the tests
// check them against the same offsets and totals. The context tests then follow the restart state
// (ring index, frame counter, onset flag) through its life and check that null arguments return 4.
FeatureExtractionConfig config(int16_t length, int16_t dimension, uint8_t delta_delta = 1) {
    return FeatureExtractionConfig{160, length, dimension, aHammingTableL16Q13, delta_delta, 0};
}

// Field by field: padding bytes are not part of a record's value.
void expect_same(const FeatureExtractionContext &a, const FeatureExtractionContext &b) {
    EXPECT_EQ(a.frameShift, b.frameShift);
    EXPECT_EQ(a.frameLength, b.frameLength);
    EXPECT_EQ(a.featureDimension, b.featureDimension);
    // Pointers are compared by address, so two contexts are the same only if they use the same
    // window table and the same work block.
    EXPECT_EQ(a.window, b.window);
    EXPECT_EQ(a.deltaDeltaEnabled, b.deltaDeltaEnabled);
    EXPECT_EQ(a.frameBuffer, b.frameBuffer);
    EXPECT_EQ(a.fftArea, b.fftArea);
    EXPECT_EQ(a.spectrum, b.spectrum);
    EXPECT_EQ(a.powerSpectrum, b.powerSpectrum);
    EXPECT_EQ(a.filterBank, b.filterBank);
    EXPECT_EQ(a.featureRing, b.featureRing);
    EXPECT_EQ(a.featureStride, b.featureStride);
    EXPECT_EQ(a.ringIndex, b.ringIndex);
    EXPECT_EQ(a.frameCounter, b.frameCounter);
    EXPECT_EQ(a.fftInput, b.fftInput);
    EXPECT_EQ(a.energyThreshold, b.energyThreshold);
    EXPECT_EQ(a.awaitingOnset, b.awaitingOnset);
}

TEST(FeatureBuffers, KindSizesAndTotals) {
    struct Case {
        int16_t length, dimension;
        uint32_t sizes[6];
        uint32_t total;
    };
    // The first size is 2L bytes rounded up to a multiple of 8: L 321 gives 642, hence 648. The
    // last is 14 bytes per value of the dimension rounded up to a multiple of 4: 13 becomes 16 and
    // gives 224, while 39 and 40 both give 560. The four sizes between depend on neither.
    const Case cases[] = {
        {480, 39, {960, 4096, 4112, 1024, 88, 560}, 10840},
        {480, 13, {960, 4096, 4112, 1024, 88, 224}, 10504},
        {321, 39, {648, 4096, 4112, 1024, 88, 560}, 10528},
        {320, 40, {640, 4096, 4112, 1024, 88, 560}, 10520},
    };
    for (const Case &c : cases) {
        const FeatureExtractionConfig cfg = config(c.length, c.dimension);
        uint32_t total = 0;
        for (uint32_t kind = 0; kind < 6; ++kind) {
            uint32_t size = 0;
            ASSERT_EQ(FeatureExtraction_getBufferSize(&cfg, kind, &size), 0u);
            EXPECT_EQ(size, c.sizes[kind]) << "L " << c.length << " D " << c.dimension << " kind " << kind;
            total += size;
        }
        uint32_t reported = 0;
        // The closed form below folds the four fixed sizes, 9320 together, and the 7 for rounding
        // up into 9327. For L 480 and D 39, 10287 rounds down to 10280, and 560 more makes 10840.
        ASSERT_EQ(FeatureExtraction_getTotalBufferSize(&cfg, &reported), 0u);
        EXPECT_EQ(reported, c.total);
        EXPECT_EQ(total, c.total);
        // (2L + 9327) & ~7 + 14 ((D + 3) & ~3)
        EXPECT_EQ(reported,
                  static_cast<uint32_t>(((2 * c.length + 9327) & ~7) + 14 * ((c.dimension + 3) & ~3)));
    }
}

TEST(FeatureBuffers, SizeQueryErrorsWriteNothing) {
    const FeatureExtractionConfig cfg = config(480, 39);
    // The last value wraps to the largest uint32_t, so a negative kind passed by mistake must be
    // refused like 6 and 7.
    for (const uint32_t kind : {6u, 7u, static_cast<uint32_t>(-1)}) {
        uint32_t size = 12345;
        EXPECT_EQ(FeatureExtraction_getBufferSize(&cfg, kind, &size), 6u);
        EXPECT_EQ(size, 12345u);
    }
    uint32_t size = 12345;
    EXPECT_EQ(FeatureExtraction_getBufferSize(nullptr, 0, &size), 4u);
    EXPECT_EQ(FeatureExtraction_getTotalBufferSize(nullptr, &size), 4u);
    EXPECT_EQ(size, 12345u);
}

TEST(FeatureBuffers, BufferPointers) {
    const FeatureExtractionConfig cfg = config(480, 39);
    alignas(8) static uint8_t block[10840];
    // Running sums of the six sizes. Kind 6 has no size but does have a pointer, one past the end
    // of the block, which lies at the total size.
    const uint32_t offsets[] = {0, 960, 5056, 9168, 10192, 10280, 10840};
    for (int32_t kind = 0; kind <= 6; ++kind)
        EXPECT_EQ(FeatureExtraction_getBufferPtr(&cfg, block, kind), block + offsets[kind])
            << "kind " << kind;
    // Kinds of 0 or below give the block itself without needing a configuration; from there on the
    // offset depends on the frame length, so a null configuration gives null.
    EXPECT_EQ(FeatureExtraction_getBufferPtr(&cfg, block, -3), block);
    EXPECT_EQ(FeatureExtraction_getBufferPtr(nullptr, block, -3), block);
    EXPECT_EQ(FeatureExtraction_getBufferPtr(nullptr, block, 0), block);
    EXPECT_EQ(FeatureExtraction_getBufferPtr(nullptr, block, 2), nullptr);
    EXPECT_EQ(FeatureExtraction_getBufferPtr(&cfg, block, 7), nullptr);
    EXPECT_EQ(FeatureExtraction_getBufferPtr(&cfg, block, INT32_MAX), nullptr);
}

TEST(FeatureContext, InitFillsEveryField) {
    FeatureExtractionConfig cfg = config(480, 39);
    cfg.energyThreshold = 777;
    alignas(2048) static uint8_t block[10840];
    std::memset(block, 0x5A, sizeof block);
    FeatureExtractionContext ctx;
    // The fill patterns differ from the expected values, so a field that init skipped, or a byte
    // of the block that it wrote, shows up.
    std::memset(&ctx, 0xEE, sizeof ctx);
    ASSERT_EQ(FeatureExtraction_init(&ctx, &cfg, block), 0u);
    EXPECT_EQ(ctx.frameShift, 160);
    EXPECT_EQ(ctx.frameLength, 480);
    EXPECT_EQ(ctx.featureDimension, 39);
    EXPECT_EQ(ctx.window, aHammingTableL16Q13);
    EXPECT_EQ(ctx.deltaDeltaEnabled, 1);
    EXPECT_EQ(static_cast<void *>(ctx.frameBuffer), block);
    EXPECT_EQ(ctx.fftArea, block + 960);
    EXPECT_EQ(static_cast<void *>(ctx.spectrum), block + 5056);
    EXPECT_EQ(static_cast<void *>(ctx.powerSpectrum), block + 9168);
    EXPECT_EQ(static_cast<void *>(ctx.filterBank), block + 10192);
    EXPECT_EQ(static_cast<void *>(ctx.featureRing), block + 10280);
    // The stride is the dimension padded to a multiple of 4, so 39 values occupy 40 places.
    EXPECT_EQ(ctx.featureStride, 40);
    EXPECT_EQ(ctx.ringIndex, 0);
    // The counter starts below zero, and reinit must return it to this same value.
    EXPECT_EQ(ctx.frameCounter, -2);
    EXPECT_EQ(ctx.energyThreshold, 777);
    EXPECT_EQ(ctx.awaitingOnset, 1);
    // The frame buffer is not cleared.
    for (int i = 0; i < 10840; ++i) ASSERT_EQ(block[i], 0x5A);
    EXPECT_EQ(FeatureExtraction_first_cepstrum_ready(&ctx), 1u);
}

TEST(FeatureContext, FftInputIsAlignedInsideTheArea) {
    const FeatureExtractionConfig cfg = config(480, 39);
    alignas(4096) static uint8_t arena[4 * 4096 + 10840];
    // (byte offset of the FFT area from a multiple of 2048, fftInput - fftArea)
    struct Case {
        uintptr_t area_offset, expected;
    };
    // The input goes to the next multiple of 2048 strictly above the area's start. An area that is
    // already aligned therefore moves by a full 2048, and one 8 bytes past a multiple moves by
    // 2040.
    for (const Case c : {Case{0, 2048}, {8, 2040}, {2040, 8}, {1024, 1024}}) {
        uint8_t *area = arena + 4096 + c.area_offset;
        // The FFT area follows the 960-byte frame buffer, so stepping back 960 gives the block
        // start that places the area at the wanted offset. The 4096 bytes skipped above keep this
        // start inside the arena.
        uint8_t *base = area - 960;
        FeatureExtractionContext ctx;
        ASSERT_EQ(FeatureExtraction_init(&ctx, &cfg, base), 0u);
        ASSERT_EQ(ctx.fftArea, area);
        const auto offset = reinterpret_cast<uint8_t *>(ctx.fftInput) - area;
        EXPECT_EQ(offset, static_cast<std::ptrdiff_t>(c.expected)) << "area offset " << c.area_offset;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(ctx.fftInput) % 2048, 0u);
        // The shift is at most 2048, so 2048 bytes of input still fit in the 4096-byte area.
        EXPECT_LE(offset + 2048, 4096);
    }
}

TEST(FeatureContext, NullPointersChangeNothing) {
    const FeatureExtractionConfig cfg = config(480, 13);
    alignas(8) static uint8_t block[10504];
    FeatureExtractionContext ctx;
    std::memset(&ctx, 0xEE, sizeof ctx);
    const FeatureExtractionContext before = ctx;
    EXPECT_EQ(FeatureExtraction_init(&ctx, &cfg, nullptr), 4u);
    EXPECT_EQ(FeatureExtraction_init(&ctx, nullptr, block), 4u);
    EXPECT_EQ(FeatureExtraction_init(nullptr, &cfg, block), 4u);
    expect_same(ctx, before);
    EXPECT_EQ(FeatureExtraction_reinit(nullptr), 4u);
    EXPECT_EQ(FeatureExtraction_stop(nullptr), 4u);
    EXPECT_EQ(FeatureExtraction_first_cepstrum_ready(nullptr), 4u);
}

TEST(FeatureContext, ReinitRestartsAndKeepsTheRest) {
    const FeatureExtractionConfig cfg = config(480, 39);
    alignas(8) static uint8_t block[10840];
    FeatureExtractionContext ctx;
    ASSERT_EQ(FeatureExtraction_init(&ctx, &cfg, block), 0u);
    ctx.ringIndex = 5;
    ctx.frameCounter = 1;
    ctx.awaitingOnset = 0;
    // The answer is 0 only with the onset flag cleared and the counter at 1; a counter of 2 or a
    // set flag gives 1.
    EXPECT_EQ(FeatureExtraction_first_cepstrum_ready(&ctx), 0u);
    ctx.frameCounter = 2;
    EXPECT_EQ(FeatureExtraction_first_cepstrum_ready(&ctx), 1u);
    ctx.frameCounter = 1;
    ctx.awaitingOnset = 1;
    EXPECT_EQ(FeatureExtraction_first_cepstrum_ready(&ctx), 1u);
    FeatureExtractionContext expected = ctx;
    expected.ringIndex = 0;
    expected.frameCounter = -2;
    expected.awaitingOnset = 1;
    // Cleared after the copy was taken, so reinit has to set the flag itself to match.
    ctx.awaitingOnset = 0;
    EXPECT_EQ(FeatureExtraction_reinit(&ctx), 0u);
    expect_same(ctx, expected);
    EXPECT_EQ(FeatureExtraction_stop(&ctx), 0u);
    // Stop leaves the fields as reinit set them.
    expect_same(ctx, expected);
}

}  // namespace
