/* SPDX-License-Identifier: Apache-2.0 */
/* Time per feature frame of the stream (FeatureExtraction_extract_feature,
 * 39 coefficients, gate open) on one second of voiced audio, as the
 * native BM_ExtractFeature measures it: the median over 15 rounds of 1000
 * frames. Built for WebAssembly by run.sh. */
#define _POSIX_C_SOURCE 199309L /* clock_gettime */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include "tamo/features.h"

static int16_t audio[16000];
static uint64_t block[4096];

static double now_ns(void) {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1e9 + t.tv_nsec;
}

static int by_value(const void *a, const void *b) {
    const double x = *(const double *)a, y = *(const double *)b;
    return (x > y) - (x < y);
}

int main(void) {
    /* The benchmark's signal: a 160 Hz harmonic series, 4 Hz envelope, a
     * little noise. */
    uint32_t lcg = 12345;
    for (int i = 0; i < 16000; ++i) {
        const double t = i / 16000.0, pi = 3.14159265358979323846;
        double v = 0.0;
        for (int h = 1; h <= 30; ++h) v += sin(2.0 * pi * 160.0 * h * t + h) / h;
        lcg = lcg * 1664525u + 1013904223u;
        const double envelope = 0.55 + 0.45 * sin(2.0 * pi * 4.0 * t);
        audio[i] = (int16_t)(4000.0 * envelope * v + (int32_t)(lcg >> 24) - 128);
    }
    const FeatureExtractionConfig config = {160, 480, 39, aHammingTableL16Q13, 1, 0};
    uint32_t size = 0;
    FeatureExtractionContext context;
    if (FeatureExtraction_getTotalBufferSize(&config, &size) != 0 || size > sizeof block ||
        FeatureExtraction_init(&context, &config, block) != 0) {
        fprintf(stderr, "frame: the stream does not initialise\n");
        return 1;
    }
    int16_t *vector = NULL;
    size_t at = 0;
    double ns[15];
    for (int round = 0; round < 15; ++round) {
        const double t0 = now_ns();
        for (int i = 0; i < 1000; ++i) {
            if (at + 160 > 16000) at = 0;
            FeatureExtraction_extract_feature(&context, audio + at, &vector);
            at += 160;
        }
        ns[round] = (now_ns() - t0) / 1000;
    }
    qsort(ns, 15, sizeof ns[0], by_value);
    printf("%.0f ns a frame (median of 15 rounds of 1000 frames)\n", ns[7]);
    return 0;
}
