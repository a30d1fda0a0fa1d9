// SPDX-License-Identifier: Apache-2.0
/* TAMOCmnModule feature extraction: MFCC frame stages, stream context and
 * the feature stream.
 *
 * The front end is fixed: 16 kHz audio, frames of up to 512 samples (480 with
 * the supplied window), a 512-point real FFT, 22 triangular mel filters over
 * 0..8000 Hz on FFT magnitudes, a natural logarithm, a DCT-II onto c1..c12, a
 * sinusoidal lifter of length 22, and c0. Cepstral values are Q8
 * (256 = 1.0). Nothing here allocates or keeps state: the caller owns the
 * configuration, the context and the work block, and distinct contexts may
 * be used from different threads at once. */
#ifndef TAMO_FEATURES_H
#define TAMO_FEATURES_H

#include <stdint.h>

#include "tamo/export.h"
#include "tamo/fft.h"
#include "tamo/fixedpoint.h"

TAMO_BEGIN_DECLS

/* ======================================================================
 * Front-end tables
 * ====================================================================== */

/* Symmetric 480-point Hamming window, Q13: 0.54 - 0.46 cos(2 pi n / 479).
 * The stream never uses it implicitly: put its address in the
 * configuration's window for 480-sample frames. */
TAMO_API extern const int16_t aHammingTableL16Q13[480];
/* Per FFT bin k (31.25 Hz apart), the lower of the two mel filters sharing
 * it: -1 below the first centre, 21 above the last; entry 0 is unused. */
TAMO_API extern const int16_t aMelIndex[256];
/* Per FFT bin, Q15 share going to filter aMelIndex[k]; the rest goes to the
 * next filter. */
TAMO_API extern const int16_t aMelWeightL16Q15[256];
/* DCT-II rows for c1..c12 scaled by sqrt(2/22), Q15, 12 rows of 22. */
TAMO_API extern const int16_t aDctTableL16Q15[264];
/* Lifter 1 + 11 sin(pi n / 22) for c1..c12, Q11. */
TAMO_API extern const int16_t aCepsWindowL16Q11[12];

/* ======================================================================
 * Frame stages, in the order a frame runs through them. The 512-point real
 * FFT between preprocess and the power spectrum is ostilLib_realft
 * (tamo/fft.h).
 * ====================================================================== */

/* In place on n int32 samples: removes the mean (saturating sum, quotient
 * truncated), pre-emphasises with 0.97 (x[0] against itself), multiplies by
 * the Q13 window; every step saturates at 32 bits. n <= 0 leaves x alone. */
TAMO_API void ostilLib_preprocess(int32_t *x, int32_t n, const int16_t *window);
/* power[k] = sat32((re >> 8)^2 + (im >> 8)^2) for bins 0..255 of a c64
 * spectrum (int32 real, int32 imaginary). */
TAMO_API void ostilLib_get_power_spectrum(const c64 *spectrum, int32_t *power);
/* 22 mel band energies in Q12 from the magnitudes sqrt(power) (each clamped
 * to 32767) of bins 1..255; additions saturate at 32 bits. */
TAMO_API void ostilLib_get_filter_bank(const int32_t *power, int32_t *bands);
/* In place: bands[i] := ln(bands[i] / 128) in Q11, or 0 for bands[i] <= 128. */
TAMO_API void ostilLib_log_filter_bank(int32_t *bands);
/* cepstrum[n-1] := c_n in Q8 for n = 1..12 from the 22 Q11 log energies;
 * each term and each addition saturates at 16 bits. */
TAMO_API void ostilLib_DCT(const int32_t *log_bands, int16_t *cepstrum);
/* In place: c[n-1] := sat16(c[n-1] * lifter[n-1] >> 11), n = 1..12. */
TAMO_API void ostilLib_weight_cepstrum(int16_t *cepstrum);
/* c0 in Q8: sqrt(2/22) times the sum of the 22 Q11 log energies; the 16-bit
 * sum wraps, the result saturates. */
TAMO_API int16_t ostilLib_get_c0(const int32_t *log_bands);

/* ======================================================================
 * Context, buffers and result codes
 * ====================================================================== */

/* Result codes of the FeatureExtraction_ functions. */
enum {
    FEATURE_OK = 0,        /* success; stream: a vector is ready */
    FEATURE_NOT_READY = 1, /* first cepstrum not ready */
    FEATURE_NO_VECTOR = 2, /* gate closed or delta-delta stream filling */
    FEATURE_NULL_POINTER = 4,
    FEATURE_UNSUPPORTED_CONFIG = 5, /* frame length, shift or dimension unusable */
    FEATURE_UNKNOWN_BUFFER_KIND = 6
};

typedef struct FeatureExtractionConfig {
    int16_t frameShift;       /* S: new samples per stream call (160) */
    int16_t frameLength;      /* L: samples per frame (480 or 320) */
    int16_t featureDimension; /* D: 39 with differences, 13 cepstra only */
    const int16_t *window;    /* Q13, at least max(L, 3S - 1) coefficients */
    uint8_t deltaDeltaEnabled;
    int32_t energyThreshold; /* onset level: weighted RMS, Q13 sample units */
} FeatureExtractionConfig;

typedef struct FeatureExtractionContext {
    int16_t frameShift;
    int16_t frameLength;
    int16_t featureDimension;
    const int16_t *window;
    uint8_t deltaDeltaEnabled;
    int16_t *frameBuffer;   /* kind 0: the last L samples, oldest first */
    void *fftArea;          /* kind 1 */
    c64 *spectrum;          /* kind 2: 257 bins */
    int32_t *powerSpectrum; /* kind 3: 256 values */
    int32_t *filterBank;    /* kind 4: 22 energies, then their logarithms */
    int16_t *featureRing;   /* kind 5: 7 slots of featureStride values */
    int16_t featureStride;  /* D rounded up to a multiple of 4 */
    int16_t ringIndex;      /* slot of the next frame, 0..6 */
    int32_t frameCounter;   /* delta-delta stream calls since the start, from -2 */
    int32_t *fftInput;      /* 512 int32, 2048-byte aligned inside fftArea */
    int32_t energyThreshold;
    uint8_t awaitingOnset; /* 1 while the onset gate is closed */
} FeatureExtractionContext;

/* The six buffers, back to back in the caller's block in this order. */
typedef enum FeatureBufferKind {
    FEATURE_BUFFER_FRAME = 0,          /* (2L + 7) & ~7 bytes */
    FEATURE_BUFFER_FFT_AREA = 1,       /* 4096 */
    FEATURE_BUFFER_SPECTRUM = 2,       /* 4112 */
    FEATURE_BUFFER_POWER_SPECTRUM = 3, /* 1024 */
    FEATURE_BUFFER_FILTER_BANK = 4,    /* 88 */
    FEATURE_BUFFER_FEATURE_RING = 5,   /* 14 * ((D + 3) & ~3) */
    FEATURE_BUFFER_END = 6             /* getBufferPtr only: end of the block */
} FeatureBufferKind;

/* Size in bytes of one buffer kind (0..5). 4: null config; 6: kind > 5. */
TAMO_API uint32_t FeatureExtraction_getBufferSize(const FeatureExtractionConfig *config, uint32_t kind,
                                                  uint32_t *size);
/* Size in bytes of the whole block (10840 for L = 480, D = 39). 4: null config. */
TAMO_API uint32_t FeatureExtraction_getTotalBufferSize(const FeatureExtractionConfig *config, uint32_t *size);
/* Address of a buffer kind inside the block at base: base for kind <= 0
 * (config not read), null for a null config or kind >= 7, the end of the
 * block for kind 6. The block must start on an 8-byte boundary. */
TAMO_API void *FeatureExtraction_getBufferPtr(const FeatureExtractionConfig *config, void *base,
                                              int32_t kind);
/* Fills the context from the configuration and carves the block (not
 * cleared: zero it for a clean first cepstra-only frame). The stream starts
 * waiting for onset. 4: any pointer null, context untouched. */
TAMO_API uint32_t FeatureExtraction_init(FeatureExtractionContext *context,
                                         const FeatureExtractionConfig *config, void *base);
/* Restarts the stream (waiting for onset, ring slot 0, counter -2), keeping
 * configuration, buffers and their contents. 4: null context. */
TAMO_API uint32_t FeatureExtraction_reinit(FeatureExtractionContext *context);
/* Ends a stream; the block may then be reused. 4: null context. */
TAMO_API uint32_t FeatureExtraction_stop(FeatureExtractionContext *context);
/* 0 right after the delta-delta call that computed a stream's first frame
 * (its cepstra are in ring slot 0), 1 otherwise. 4: null context. */
TAMO_API uint32_t FeatureExtraction_first_cepstrum_ready(const FeatureExtractionContext *context);

/* ======================================================================
 * Feature stream: one call per block of frameShift samples
 * ====================================================================== */

/* The engine's entry point. While the stream awaits onset, a block whose
 * level (the RMS of x[i] * window[3i + 1], Q13) is below energyThreshold
 * returns 2 and changes nothing; an equal level opens the gate, and so
 * does any block for a threshold <= 0. The level saturates (331186 for
 * S = 160), so a higher threshold keeps the stream closed for ever. The
 * gate reads window[1], window[4], ..., window[3S - 2]: 479 coefficients
 * for S = 160, also when L = 320. Then: 5 for a frame length other than
 * 480 or 320; otherwise the delta-delta or the cepstra-only stream below,
 * by deltaDeltaEnabled, which may refuse the configuration with 5 as well.
 * A 5 leaves the gate open. 4: null context. */
TAMO_API uint32_t FeatureExtraction_extract_feature(FeatureExtractionContext *context, const int16_t *samples,
                                                    int16_t **vector);
/* Cepstra-only stream, no gate: shifts the block into the frame and writes
 * c1..c12, c0 (13 Q8 values) into ring slot ringIndex (0 after init; this
 * stream never advances it); *vector points at them; 0.
 * 5, with nothing written, for featureDimension < 13, frameLength outside
 * 0..512 or frameShift < 0. 4: null context. */
TAMO_API uint32_t FeatureExtraction_extract_feature_mfcc_only(FeatureExtractionContext *context,
                                                              const int16_t *samples, int16_t **vector);
/* Delta-delta stream, no gate: 39-value vectors (13 cepstra, their first
 * and second differences over five frames, 16-bit wrapping sums truncated
 * by 10), four frames late. The first six calls return 2 (after the third,
 * *vector already points at the first frame's cepstra); from the seventh on
 * each returns 0 with *vector at the vector of the frame four calls old,
 * valid until the next call. 5, with nothing written, unless
 * frameShift = 160, 480 <= frameLength <= 512 and
 * 39 <= featureDimension <= 32764 (above, the 16-bit ring stride wraps).
 * The call counter stops at INT32_MAX (the stream keeps streaming).
 * 4: null context. */
TAMO_API uint32_t FeatureExtraction_extract_feature_with_delta_delta(FeatureExtractionContext *context,
                                                                     const int16_t *samples,
                                                                     int16_t **vector);

/* Many blocks at once (an addition of this library): runs the stream of
 * FeatureExtraction_extract_feature on `blocks` consecutive blocks of
 * frameShift samples from `samples`, and copies each vector it gives
 * (featureDimension values) after the previous one into `vectors`, which
 * has room for blocks * featureDimension values. *count receives the number
 * of vectors. The results, the gate and the delta ring end exactly as block
 * by block, so successive calls on successive chunks cover a signal in
 * bounded memory. 0 when every block was taken (also with no vector); a
 * block that gives 5 ends the call with 5, *count the vectors before it
 * (every later block would give 5 as well). 4: null context or count, or
 * null samples or vectors with blocks > 0. */
TAMO_API uint32_t FeatureExtraction_extract_feature_blocks(FeatureExtractionContext *context,
                                                           const int16_t *samples, uint32_t blocks,
                                                           int16_t *vectors, uint32_t *count);

/* What the arithmetic did (an addition of this library): counts of the
 * values each stage saturated or wrapped, the input's peak and levels, and
 * the blocks the onset gate held back, for tuning gains and thresholds.
 * The caller owns the record, zeroes it (all fields) when it starts a
 * stream and passes it to every call of that stream; the calls only add to
 * it. Counting changes no word the stream computes. The stages not listed
 * cannot saturate for any input: the windowed frame stays below 2^21, the
 * 512-point FFT below 2^30. */
typedef struct FeatureReport {
    uint64_t blocks;       /* blocks taken */
    uint64_t gated_blocks; /* dropped by the closed onset gate */
    uint64_t frames;       /* frames computed */
    uint64_t vectors;      /* vectors returned */
    uint32_t peak;         /* largest |sample| of the blocks (32768 for -32768) */
    /* Blocks by their peak |sample|: entry 0 a silent block, entry b a peak
     * in [2^(b-1), 2^b), so entry 16 holds blocks reaching -32768 and each
     * entry below 16 is 6 dB quieter than the next. */
    uint64_t peak_histogram[17];
    uint64_t power_saturated;    /* power words where sat32 cut (re >> 8)^2 + (im >> 8)^2 */
    uint64_t magnitudes_clamped; /* bins 1..255 whose square root exceeded 32767 */
    uint64_t bands_saturated;    /* mel bands whose 32-bit sum saturated */
    uint64_t dct_saturated;      /* c1..c12 whose 16-bit DCT sum or a term saturated */
    uint64_t lifter_saturated;   /* liftered c1..c12 cut to 16 bits */
    uint64_t c0_saturated;       /* c0 whose 16-bit sum wrapped or whose result saturated */
    /* Per coefficient (c1..c12, c0) of the vectors returned: difference
     * sums that left 16 bits and wrapped before the division by 10. */
    uint64_t deltas_wrapped[13];
    uint64_t delta_deltas_wrapped[13];
    /* The stream's last two vectors (c and first differences), which the
     * next vectors' difference sums need. */
    int16_t history[2][26];
} FeatureReport;

/* FeatureExtraction_extract_feature_blocks, also adding to *report what
 * the arithmetic did on these blocks. The same results, vectors and
 * context as FeatureExtraction_extract_feature_blocks; 4 also for a null
 * report. */
TAMO_API uint32_t FeatureExtraction_extract_feature_blocks_report(FeatureExtractionContext *context,
                                                                  const int16_t *samples, uint32_t blocks,
                                                                  int16_t *vectors, uint32_t *count,
                                                                  FeatureReport *report);

TAMO_END_DECLS

#endif /* TAMO_FEATURES_H */
