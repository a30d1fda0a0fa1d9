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
#define TV_FAMILIES 32 /* families a manifest may declare */
#define TV_MAX_FILE (16ul << 20) /* bytes a manifest may give one file */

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
    uint32_t bytes[4]; /* sizes of input, aux1, aux2, expected (0 for "-") */
} tv_entry;

typedef struct tv_buffer {
    uint8_t *data;
    size_t size;
} tv_buffer;

/* Engine results. */
enum { TV_OK = 0, TV_MISMATCH = 1, TV_ERROR = 2, TV_MISSING = 3, TV_END = 4 };

/* A name a manifest may give a file: relative, inside the set ('/'
 * separated components of letters, digits and "._+-", none empty, "." or
 * ".."). */
int tv_name_ok(const char *name);

/* Reads dir/name, which must be a regular file of exactly size bytes (name
 * "-" gives an empty buffer). TV_OK or TV_ERROR with the reason in err. */
int tv_read_file(const char *dir, const char *name, uint32_t size, tv_buffer *out, char *err, size_t errlen);
void tv_free(tv_buffer *b);

/* SHA-256, for the digest of a manifest's list of vectors. */
typedef struct tv_sha256 {
    uint32_t h[8];
    uint64_t bytes;
    uint8_t block[64];
} tv_sha256;
void tv_sha256_init(tv_sha256 *s);
void tv_sha256_update(tv_sha256 *s, const void *data, size_t n);
void tv_sha256_hex(tv_sha256 *s, char hex[65]); /* finishes s */

/* vectors.txt, read one line at a time. Its head declares the number of
 * vectors, every family with its vectors and cases, and the SHA-256 of the
 * list of vector lines; tv_manifest_next fails at the end of a list that
 * does not match them (a vector missing, added, cut short or moved). */
typedef struct tv_family {
    char name[TV_NAME];
    unsigned long entries, cases;      /* declared */
    unsigned long seen_entries, seen_cases;
} tv_family;

typedef struct tv_manifest {
    FILE *f;
    char path[1024];
    unsigned long line, entries, seen;
    size_t nfamilies;
    tv_family families[TV_FAMILIES];
    char digest[65];
    tv_sha256 sha;
} tv_manifest;

/* Opens dir/vectors.txt and reads its head. TV_OK or TV_ERROR. */
int tv_manifest_open(const char *dir, tv_manifest *m, char *err, size_t errlen);
/* The next vector: TV_OK with *e filled, TV_END after the last one once the
 * list has been checked whole, TV_ERROR. */
int tv_manifest_next(tv_manifest *m, tv_entry *e, char *err, size_t errlen);
void tv_manifest_close(tv_manifest *m);
/* The family record of an entry (NULL: not declared). */
tv_family *tv_manifest_family(tv_manifest *m, const char *name);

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
