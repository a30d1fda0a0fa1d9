/* SPDX-License-Identifier: Apache-2.0 */
/* A host program linked against the shared library prints feature vectors
 * of both streams and the results of the 16-bit interleavers, converters
 * and dividers. Built twice: once plain, once (TAMO_PROBE) defining its own
 * functions of names the library exports and uses inside, each returning
 * 7, and its own all-zero tables of the library's table names. Both builds
 * must print the same: the library's results may not depend on what the
 * host program defines. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "tamo/features.h"
#include "tamo/fixedpoint.h"
#include "tamo/format.h"

#ifdef TAMO_PROBE
const int16_t aMelWeightL16Q15[256] = {0};
const int16_t aDctTableL16Q15[264] = {0};
const c32 AudWtwiddles[3072] = {0};
int32_t sqrt_compute(int32_t x, int32_t a, int32_t b) {
    (void)x, (void)a, (void)b;
    return 7;
}
int32_t log_compute(int32_t x, int32_t a, int32_t b, int16_t k) {
    (void)x, (void)a, (void)b, (void)k;
    return 7;
}
int32_t divide_int32(int32_t a, int32_t b) {
    (void)a, (void)b;
    return 7;
}
int16_t div_s(int16_t a, int16_t b) {
    (void)a, (void)b;
    return 7;
}
int32_t divide_int32_qx(int32_t a, int32_t b, int32_t q) {
    (void)a, (void)b, (void)q;
    return 7;
}
int16_t s16_div_s16_s16_sat(int16_t a, int16_t b) {
    (void)a, (void)b;
    return 7;
}
void interleaver_16(const int16_t *ch0, const int16_t *ch1, int16_t *out, uint32_t n) {
    (void)ch0, (void)ch1;
    for (uint32_t s = 0; s < 2 * n; ++s) out[s] = 7;
}
void align_interleaver_16(const int16_t *ch0, const int16_t *ch1, int16_t *out, uint32_t n) {
    interleaver_16(ch0, ch1, out, n);
}
void deinterleaver_16(const int16_t *in, int16_t *ch0, int16_t *ch1, uint32_t n) {
    (void)in;
    for (uint32_t s = 0; s < n; ++s) ch0[s] = ch1[s] = 7;
}
#endif

static uint32_t state = 12345;
static int16_t next_sample(void) {
    state = state * 1103515245u + 12345u;
    return (int16_t)((state >> 16) & 0x3FFF) - 0x2000;
}

static void print_vector(const char *what, int call, const int16_t *v, int n) {
    printf("%s %d:", what, call);
    for (int k = 0; k < n; ++k) printf(" %d", v[k]);
    printf("\n");
}

/* Runs a stream of 12 blocks of a tone in noise; prints every vector. */
static int run_stream(int delta_delta) {
    static uint64_t block[4096];
    FeatureExtractionConfig config = {
        160, 480, (int16_t)(delta_delta ? 39 : 13), aHammingTableL16Q13, (uint8_t)delta_delta, 0};
    FeatureExtractionContext context;
    uint32_t size = 0;
    if (FeatureExtraction_getTotalBufferSize(&config, &size) != 0 || size > sizeof block) return 1;
    memset(block, 0, sizeof block);
    if (FeatureExtraction_init(&context, &config, block) != 0) return 1;
    for (int call = 0; call < 12; ++call) {
        int16_t samples[160];
        for (int i = 0; i < 160; ++i)
            samples[i] = (int16_t)(next_sample() / 4 + ((i * 37 + call) % 61) * 300);
        int16_t *vector = NULL;
        const uint32_t result = FeatureExtraction_extract_feature(&context, samples, &vector);
        printf("result %u\n", result);
        if (result == 0)
            print_vector(delta_delta ? "vector39" : "vector13", call, vector, delta_delta ? 39 : 13);
    }
    return 0;
}

int main(void) {
#ifdef TAMO_PROBE
    /* The host's own calls reach its own definitions. */
    if (div_s(1, 2) != 7 || sqrt_compute(4, 0, 0) != 7 || aMelWeightL16Q15[3] != 0) return 1;
#endif
    if (run_stream(1) != 0 || run_stream(0) != 0) return 1;

    /* Interleavers at aligned (vector path) and odd (plain path) addresses. */
    static int16_t ch0[67], ch1[67], out[2 * 67 + 2], back0[67], back1[67];
    for (int i = 0; i < 67; ++i) {
        ch0[i] = next_sample();
        ch1[i] = next_sample();
    }
    for (int offset = 0; offset < 2; ++offset) {
        if (Interleave_16(ch0, ch1, out + offset, 66) != 0) return 1;
        print_vector("interleaved", offset, out + offset, 132);
        if (DeInterleave_16(out + offset, back0, back1, 66) != 0) return 1;
        print_vector("channel0", offset, back0, 66);
        print_vector("channel1", offset, back1, 66);
    }

    /* A Q27 to Q15 conversion and the dividers built on div_s. */
    static int32_t q27[40];
    static int16_t q15[40];
    for (int i = 0; i < 40; ++i) q27[i] = (int32_t)(state = state * 1103515245u + 12345u);
    byte_up_down_convertor_intlv(q27, q15, 40, 1);
    print_vector("q15", 0, q15, 40);
    int16_t exponent = 0;
    const int16_t mantissa = div_compute(123456, 789, &exponent);
    printf("div_compute %d %d\n", mantissa, exponent);
    printf("div_int32 %d\n", div_int32(123456, 789, 10));
    printf("s32_div_s32_s32_sat %d\n", s32_div_s32_s32_sat(-98765, 4321, 12));
    printf("divide_qx %d\n", divide_qx(1000, 3, 15));
    return 0;
}
