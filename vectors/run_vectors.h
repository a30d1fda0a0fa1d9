/* SPDX-License-Identifier: Apache-2.0 */
/* Conformance-vector engine: reads a vector directory (vectors.txt and the
 * little-endian files it names), calls each function through an API table
 * and compares its words with the expected ones. Plain C99; the same engine
 * runs in the device runner (run_vectors.c's main) and in tamo-vectors,
 * which fills the API table from dlsym and also uses the engine to compute
 * the expected files. */
#ifndef TAMO_RUN_VECTORS_H
#define TAMO_RUN_VECTORS_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#ifdef __cplusplus
extern "C" {
#endif

#define TV_PARAMS 8
#define TV_NAME 64
#define TV_PATH 128

/* Every function is resolved as this type and cast to its prototype. */
typedef void (*tv_fn)(void);

/* Where the functions and tables under test come from. */
typedef struct tv_api {
    tv_fn (*function)(void *ctx, const char *name);
    const void *(*table)(void *ctx, const char *name);
    void *ctx;
} tv_api;

/* One line of vectors.txt. */
typedef struct tv_entry {
    char family[TV_NAME];
    char function[TV_NAME];
    char shape[TV_NAME];
    uint32_t count; /* cases */
    int32_t p[TV_PARAMS];
    char input[TV_PATH], aux1[TV_PATH], aux2[TV_PATH], expected[TV_PATH]; /* "-": none */
} tv_entry;

typedef struct tv_buffer {
    uint8_t *data;
    size_t size;
} tv_buffer;

/* Engine results. */
enum { TV_OK = 0, TV_MISMATCH = 1, TV_ERROR = 2, TV_MISSING = 3 };

/* Reads a whole file dir/name (name "-" gives an empty buffer). */
int tv_read_file(const char *dir, const char *name, tv_buffer *out);
void tv_free(tv_buffer *b);

/* Parses dir/vectors.txt into a malloc'd array. TV_OK or TV_ERROR. */
int tv_read_manifest(const char *dir, tv_entry **entries, size_t *count, char *err, size_t errlen);

/* Runs one entry over its input and aux files and hands back the words the
 * functions produced (malloc'd, in the layout of the expected file).
 * TV_OK, TV_MISSING (a name the API does not resolve) or TV_ERROR. */
int tv_compute(const char *dir, const tv_entry *e, const tv_api *api, tv_buffer *out, char *err,
               size_t errlen);

/* Bytes per compared word of an entry's output (1, 2, 4 or 8); 0 for an
 * unknown shape. */
unsigned tv_word_bytes(const tv_entry *e);

/* Checks every entry of dir against the API; prints one line per family
 * (vectors checked, mismatches, first mismatch) to report. Returns 0 when
 * every vector matches, 1 on a mismatch or an unresolved name, 2 when the
 * directory or a file cannot be read. */
int tv_verify_dir(const char *dir, const tv_api *api, FILE *report);

#ifdef __cplusplus
}
#endif

#endif /* TAMO_RUN_VECTORS_H */
