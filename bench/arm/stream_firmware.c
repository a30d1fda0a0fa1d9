/* SPDX-License-Identifier: Apache-2.0 */
/* The feature stream on a fixed signal, as a firmware would run it: the
 * 16-bit samples of a raw file (read whole by semihosting before anything
 * is measured) go block by block through FeatureExtraction_extract_feature
 * (onset gate, delta-delta vectors). Between the two markers only the
 * library runs, so an instruction counter (insn_count.c) sees exactly its
 * work. Prints the frames computed, a checksum of every vector (equal on
 * every core and on the host: the stream is bit-exact) and, on a Cortex-M,
 * the stack the stream used, from a painted stack.
 *   stream_firmware RAW_FILE */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "tamo/features.h"

enum { kShift = 160, kMaxSamples = 80000 };

static int16_t samples[kMaxSamples];
static uint64_t work[10840 / 8 + 1];

/* The markers: empty, never inlined, so their addresses bound the window. */
__attribute__((noinline)) void tamo_bench_begin(void) { __asm__ volatile(""); }
__attribute__((noinline)) void tamo_bench_end(void) { __asm__ volatile(""); }

#if defined(__arm__)
enum { kPaintWords = 3072, kPaint = 0x5A5AA5A5u };
/* Fills the 12 KiB below the caller's frame with a pattern; returns the
 * address the stream's calls start from. */
__attribute__((noinline)) static uintptr_t paint_stack(void) {
    uintptr_t sp;
    __asm__ volatile("mov %0, sp" : "=r"(sp));
    volatile uint32_t *p = (volatile uint32_t *)(sp - 64);
    for (int i = 1; i <= kPaintWords; ++i) p[-i] = kPaint;
    return sp - 64;
}
/* Bytes below top that something wrote over. */
__attribute__((noinline)) static unsigned stack_used(uintptr_t top) {
    const volatile uint32_t *p = (const volatile uint32_t *)top;
    int i = kPaintWords;
    while (i > 0 && p[-i] == kPaint) --i;
    return (unsigned)i * 4u;
}
#endif

int main(int argc, char **argv) {
    if (argc < 2) {
        printf("usage: stream_firmware RAW_FILE\n");
        return 2;
    }
    FILE *f = fopen(argv[1], "rb");
    if (f == NULL) {
        printf("stream_firmware: cannot read %s\n", argv[1]);
        return 1;
    }
    const size_t n = fread(samples, sizeof samples[0], kMaxSamples, f);
    fclose(f);

    const FeatureExtractionConfig config = {kShift, 480, 39, aHammingTableL16Q13, 1, 0};
    uint32_t size = 0;
    FeatureExtraction_getTotalBufferSize(&config, &size);
    if (size > sizeof work) {
        printf("stream_firmware: the work block needs %u bytes\n", (unsigned)size);
        return 1;
    }
    memset(work, 0, sizeof work);
    FeatureExtractionContext context;
    if (FeatureExtraction_init(&context, &config, work) != FEATURE_OK) return 1;

    const size_t blocks = n / kShift;
    unsigned vectors = 0;
    uint32_t sum = 0;
#if defined(__arm__)
    const uintptr_t top = paint_stack();
#endif
    tamo_bench_begin();
    for (size_t b = 0; b < blocks; ++b) {
        int16_t *v = NULL;
        if (FeatureExtraction_extract_feature(&context, samples + b * kShift, &v) == FEATURE_OK) {
            ++vectors;
            for (int k = 0; k < 39; ++k) sum = (sum << 5 | sum >> 27) ^ (uint16_t)v[k];
        }
    }
    tamo_bench_end();
    /* The stream computes a frame from its third block on. */
    printf("blocks %u frames %u vectors %u checksum %08x\n", (unsigned)blocks,
           (unsigned)(blocks > 2 ? blocks - 2 : 0), vectors, (unsigned)sum);
    printf("work block %u bytes\n", (unsigned)size);
#if defined(__arm__)
    printf("stack %u bytes\n", stack_used(top));
#endif
    return 0;
}
