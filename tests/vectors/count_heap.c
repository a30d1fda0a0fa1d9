/* SPDX-License-Identifier: Apache-2.0 */
/* Counts the heap the runner itself takes (linked with --wrap=malloc,
 * calloc, realloc and free): every block carries its size in front, and at
 * exit the peak of live bytes goes to stderr as "peak heap: N bytes". */
#include <stddef.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

void *__real_malloc(size_t n);
void *__real_realloc(void *p, size_t n);
void __real_free(void *p);

static size_t live, peak;

#define HEAD 16 /* keeps malloc's alignment */

static void *account(unsigned char *b, size_t n) {
    if (b == NULL) return NULL;
    memcpy(b, &n, sizeof n);
    live += n;
    if (live > peak) peak = live;
    return b + HEAD;
}

static size_t size_of(void *p) {
    size_t n;
    memcpy(&n, (unsigned char *)p - HEAD, sizeof n);
    return n;
}

void *__wrap_malloc(size_t n) { return account((unsigned char *)__real_malloc(n + HEAD), n); }

void *__wrap_calloc(size_t k, size_t n) {
    void *p = __wrap_malloc(k * n);
    if (p != NULL) memset(p, 0, k * n);
    return p;
}

void __wrap_free(void *p) {
    if (p == NULL) return;
    live -= size_of(p);
    __real_free((unsigned char *)p - HEAD);
}

void *__wrap_realloc(void *p, size_t n) {
    unsigned char *b;
    size_t old;
    if (p == NULL) return __wrap_malloc(n);
    old = size_of(p);
    b = (unsigned char *)__real_realloc((unsigned char *)p - HEAD, n + HEAD);
    if (b == NULL) return NULL;
    live -= old;
    return account(b, n);
}

static void report(void) { fprintf(stderr, "peak heap: %lu bytes\n", (unsigned long)peak); }

/* Runs before main: registers the report. */
__attribute__((constructor)) static void start(void) { atexit(report); }
