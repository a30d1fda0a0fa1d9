/* SPDX-License-Identifier: Apache-2.0 */
/* Conformance-vector runner for ports of TAMOCmnModule.
 *
 *   cc -std=c99 -I include vectors/run_vectors.c <the port's library> -o run_vectors
 *   run_vectors DIR
 *
 * Needs only the C library and the public headers. File layouts: see
 * docs/conformance.md. Every file is little-endian; every value is read
 * and written byte by byte, so the runner works on either byte order and
 * needs no alignment beyond malloc's.
 *
 * Defining TV_ENGINE_ONLY leaves out main() and the table of linked
 * functions, for hosts that resolve the names themselves (tamo-vectors
 * resolves them with dlsym). */
#if defined(__unix__) || defined(__APPLE__)
#define TV_POSIX 1
#ifndef _POSIX_C_SOURCE
/* Must come before the first system header: under -std=c99 the C library may otherwise hide lstat,
   which regular_inside() needs. A value already set by the build is kept. */
#define _POSIX_C_SOURCE 200112L
#endif
#include <sys/stat.h>
#else
/* Without lstat the file type check is left out; the name and size checks in open_checked() still
   apply. */
#define TV_POSIX 0
#endif

#include "run_vectors.h"

#include <inttypes.h>
#include <stdarg.h>
#include <stdlib.h>
#include <string.h>

#include "tamo/features.h"
#include "tamo/fft.h"
#include "tamo/fixedpoint.h"
#include "tamo/format.h"
#include "tamo/model.h"

/* ---------------------------------------------------------------- bytes */

static uint64_t get_le(const uint8_t *p, unsigned n) {
    /* Starts at the last byte, the most significant one, and shifts down to the first: bytes 34 12
       (hex) give 0x1234. n may be 0 (result 0) up to 8. */
    uint64_t v = 0;
    while (n-- > 0) v = (v << 8) | p[n];
    return v;
}

static int64_t get_sle(const uint8_t *p, unsigned n) {
    uint64_t v = get_le(p, n);
    /* Copies the top bit of the n-byte value into the bits above it: for n = 2, 0xFF80 becomes
       -128. The test n < 8 comes first because a shift by 64 would be undefined. */
    if (n < 8 && (v >> (8 * n - 1)) & 1) v |= ~(uint64_t)0 << (8 * n);
    return (int64_t)v;
}

static void put_le(uint8_t *p, uint64_t v, unsigned n) {
    /* Bytes of v above the n lowest are dropped, so callers may pass sign-extended values. */
    unsigned i;
    for (i = 0; i < n; ++i) p[i] = (uint8_t)(v >> (8 * i));
}

/* Checks an entry's output against its expected file as it is produced,
 * one word at a time: no whole output is ever held. */
typedef struct tv_compare {
    /* The expected file, read forward in step with the output. tv_verify_dir() opens and closes
       it. */
    FILE *f;
    /* case_bytes is used as a divisor and must not be 0; tv_verify_dir() replaces 0 by 1. */
    size_t case_bytes, expected_size;
    /* 1, 2, 4 or 8, so that a word fits want and got. */
    unsigned word;
    uint8_t want[8], got[8];
    unsigned have; /* bytes of the current word */
    size_t pos;    /* output bytes so far */
    unsigned long bad_cases;
    /* Lets several wrong words of one case count as one bad case. This works because output
       arrives in order, so the case index does not go back. */
    long last_bad_case; /* -1: none */
    int first_found;
    size_t first_case, first_word;
    uint64_t first_want, first_got;
    int read_error;
} tv_compare;

/* Output of one entry: grown in memory (the generator), or compared. */
typedef struct out_buf {
    uint8_t *data;
    size_t size, cap;
    /* Set when the buffer cannot grow. Shapes do not test it after each write; run_entry() turns
       it into an error once the shape has returned. */
    int failed;
    /* Chooses the mode: null collects the output in data, otherwise the bytes are compared as they
       come and data stays null. */
    tv_compare *cmp;
} out_buf;

static void compare_byte(tv_compare *c, uint8_t b) {
    int x = EOF;
    /* Past the end of the expected file nothing is read and the wanted byte counts as 0; the word
       is still marked bad below through pos, even if the output is 0 too. */
    if (c->pos < c->expected_size) {
        x = getc(c->f);
        if (x == EOF) c->read_error = 1;
    }
    c->want[c->have] = (uint8_t)(x == EOF ? 0 : x);
    c->got[c->have] = b;
    ++c->pos;
    /* Bytes are gathered until a word is complete, so a mismatch can be reported as a word and not
       as a lone byte. */
    if (++c->have < c->word) return;
    c->have = 0;
    if (c->pos > c->expected_size || memcmp(c->want, c->got, c->word) != 0) {
        /* pos already includes this word, so its start is pos - word. With 12-byte cases and
           4-byte words, pos = 20 means start 16: case 1, and word (16 % 12) / 4 = 1 within it. */
        const size_t at = (c->pos - c->word) / c->case_bytes;
        if ((long)at != c->last_bad_case) {
            ++c->bad_cases;
            c->last_bad_case = (long)at;
        }
        /* Details are kept for the first wrong word alone; later ones affect just the count of bad
           cases. */
        if (!c->first_found) {
            c->first_found = 1;
            c->first_case = at;
            c->first_word = ((c->pos - c->word) % c->case_bytes) / c->word;
            c->first_want = get_le(c->want, c->word);
            c->first_got = get_le(c->got, c->word);
        }
    }
}

static void out_put(out_buf *o, uint64_t v, unsigned n) {
    if (o->cmp != NULL) {
        unsigned i;
        /* The size is counted in this mode too, so that tv_verify_dir() can tell an output of the
           wrong length from one with wrong words. */
        o->size += n;
        for (i = 0; i < n; ++i) compare_byte(o->cmp, (uint8_t)(v >> (8 * i)));
        return;
    }
    if (o->size + n > o->cap) {
        /* Capacity starts at 4096 and doubles, which keeps the copying low over many small writes:
           4094 bytes held plus 4 need 4098, so the buffer grows to 8192. */
        size_t cap = o->cap ? o->cap * 2 : 4096;
        uint8_t *d;
        while (cap < o->size + n) cap *= 2;
        /* The result goes into a second pointer because a failed realloc leaves the old block
           allocated; o->data still owns it and the caller frees it. */
        d = (uint8_t *)realloc(o->data, cap);
        if (d == NULL) {
            o->failed = 1;
            return;
        }
        o->data = d;
        o->cap = cap;
    }
    put_le(o->data + o->size, v, n);
    o->size += n;
}

static void out_bytes(out_buf *o, const uint8_t *p, size_t n) {
    size_t i;
    /* Goes byte by byte, so the order in memory is kept whatever the host's byte order. This suits
       packed 3-byte samples and raw buffers. */
    for (i = 0; i < n; ++i) out_put(o, p[i], 1);
}

/* Native arrays from little-endian words and back. */
static void load_native(void *dst, const uint8_t *src, size_t count, unsigned width) {
    /* Each value is read whole into a local and then stored with memcpy, so dst needs no
       alignment, and dst may be equal to src for widths 2, 4 and 8, as aux_native() uses it. */
    size_t i;
    for (i = 0; i < count; ++i) {
        const uint8_t *s = src + i * width;
        switch (width) {
            case 2: {
                int16_t v = (int16_t)get_le(s, 2);
                memcpy((uint8_t *)dst + 2 * i, &v, 2);
                break;
            }
            case 4: {
                int32_t v = (int32_t)get_le(s, 4);
                memcpy((uint8_t *)dst + 4 * i, &v, 4);
                break;
            }
            case 8: {
                int64_t v = (int64_t)get_le(s, 8);
                memcpy((uint8_t *)dst + 8 * i, &v, 8);
                break;
            }
            default:
                /* Other widths, such as 3-byte packed samples or single bytes, are copied
                   unchanged, with no byte order conversion. */
                memcpy((uint8_t *)dst + (size_t)width * i, s, width);
        }
    }
}

static void out_native(out_buf *o, const void *src, size_t count, unsigned width) {
    /* The reverse of load_native(): values are loaded in host order through memcpy and leave as
       little-endian words. Sign extension does not show in the output, since out_put() takes the
       low width bytes. */
    size_t i;
    for (i = 0; i < count; ++i) {
        const uint8_t *s = (const uint8_t *)src + i * width;
        if (width == 2) {
            int16_t v;
            memcpy(&v, s, 2);
            out_put(o, (uint64_t)(int64_t)v, 2);
        } else if (width == 4) {
            int32_t v;
            memcpy(&v, s, 4);
            out_put(o, (uint64_t)(int64_t)v, 4);
        } else if (width == 8) {
            int64_t v;
            memcpy(&v, s, 8);
            out_put(o, (uint64_t)v, 8);
        } else {
            out_bytes(o, s, width);
        }
    }
}

/* ---------------------------------------------------------------- SHA-256 */

static const uint32_t sha_k[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2};

/* n must be 1 to 31, because n = 0 would shift by 32, which is undefined. The calls below use
   constants from 2 to 25. */
static uint32_t ror32(uint32_t x, unsigned n) { return (x >> n) | (x << (32 - n)); }

/* Mixes one 64-byte block into the state. SHA-256 reads its words most significant byte first, so
   get_le() cannot be used here. */
static void sha_block(tv_sha256 *s, const uint8_t *p) {
    uint32_t w[64], v[8], i;
    for (i = 0; i < 16; ++i)
        w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 | p[4 * i + 3];
    /* Expands the 16 message words to 64. Each new word depends on words 2, 7, 15 and 16 places
       back, so the loop has to run upwards. */
    for (i = 16; i < 64; ++i) {
        const uint32_t s0 = ror32(w[i - 15], 7) ^ ror32(w[i - 15], 18) ^ (w[i - 15] >> 3);
        const uint32_t s1 = ror32(w[i - 2], 17) ^ ror32(w[i - 2], 19) ^ (w[i - 2] >> 10);
        w[i] = w[i - 16] + s0 + w[i - 7] + s1;
    }
    memcpy(v, s->h, sizeof v);
    for (i = 0; i < 64; ++i) {
        /* t1 and t2 both use the state from before the rotation below, so they are computed first. */
        const uint32_t t1 = v[7] + (ror32(v[4], 6) ^ ror32(v[4], 11) ^ ror32(v[4], 25)) +
                            ((v[4] & v[5]) ^ (~v[4] & v[6])) + sha_k[i] + w[i];
        const uint32_t t2 =
            (ror32(v[0], 2) ^ ror32(v[0], 13) ^ ror32(v[0], 22)) + ((v[0] & v[1]) ^ (v[0] & v[2]) ^ (v[1] & v[2]));
        /* Moves v[0..6] up by one place. v[4] then holds the former v[3], to which t1 is added,
           and the former v[7], already used in t1, drops out. */
        memmove(v + 1, v, 7 * sizeof v[0]);
        v[4] += t1;
        v[0] = t1 + t2;
    }
    /* Adding the old state to the result chains the blocks; without it the digest would depend on
       the wrong state. */
    for (i = 0; i < 8; ++i) s->h[i] += v[i];
}

void tv_sha256_init(tv_sha256 *s) {
    static const uint32_t h0[8] = {0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                   0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19};
    memcpy(s->h, h0, sizeof h0);
    /* The byte count also tells how full the block buffer is, so resetting it empties the buffer. */
    s->bytes = 0;
}

void tv_sha256_update(tv_sha256 *s, const void *data, size_t n) {
    const uint8_t *p = (const uint8_t *)data;
    while (n > 0) {
        /* Fills the block from where the last call stopped. With 60 bytes so far and 10 more, take
           is 4, the block is mixed in, and the next round stores the other 6. */
        const size_t used = (size_t)(s->bytes % 64), take = n < 64 - used ? n : 64 - used;
        memcpy(s->block + used, p, take);
        s->bytes += take;
        p += take;
        n -= take;
        /* take is at least 1 here, so a multiple of 64 means the block has just been filled, not
           that nothing was added. */
        if (s->bytes % 64 == 0) sha_block(s, s->block);
    }
}

/* Pads and finishes the hash in place, so the state has to be initialised again before another
   message. hex gets 64 digits and a terminator. */
void tv_sha256_hex(tv_sha256 *s, char hex[65]) {
    static const char digits[] = "0123456789abcdef";
    /* Taken before the padding, because the padding goes through tv_sha256_update() and raises the
       byte count. */
    const uint64_t bits = s->bytes * 8;
    uint8_t len[8];
    unsigned i;
    /* The length in bits is stored most significant byte first, as SHA-256 requires. */
    for (i = 0; i < 8; ++i) len[i] = (uint8_t)(bits >> (56 - 8 * i));
    /* The marker byte is followed by filler until 56 bytes of the last block are used; the eight
       length bytes then complete it and trigger the final sha_block(). A message that ends past
       byte 55 of a block spills into one more. */
    tv_sha256_update(s, "\x80", 1);
    while (s->bytes % 64 != 56) tv_sha256_update(s, "", 1);
    tv_sha256_update(s, len, 8);
    for (i = 0; i < 32; ++i) {
        /* State words are printed from their top byte down: i = 0 takes bits 24 to 31 of h[0], and
           i = 4 starts on h[1]. */
        const uint8_t b = (uint8_t)(s->h[i / 4] >> (24 - 8 * (i % 4)));
        hex[2 * i] = digits[b >> 4];
        hex[2 * i + 1] = digits[b & 15];
    }
    hex[64] = 0;
}

/* ---------------------------------------------------------------- files */

static void set_err(char *err, size_t errlen, const char *fmt, ...) {
    va_list ap;
    /* Callers that want no message may pass a null buffer or length 0, as helper_of() does. Longer
       messages are cut by vsnprintf and stay terminated. */
    if (err == NULL || errlen == 0) return;
    va_start(ap, fmt);
    vsnprintf(err, errlen, fmt, ap);
    va_end(ap);
}

/* Accepts components of letters, digits and . _ + - joined by single slashes, and shorter than
   TV_PATH. "a/b.out" passes; "/a", "a//b", "a/", "./a" and "a/../b" do not. A lone "-" passes too,
   so callers that use it for "no file" must test for it first. */
int tv_name_ok(const char *name) {
    const char *c = name;
    if (*name == 0 || strlen(name) >= TV_PATH) return 0;
    while (*c) {
        const char *end = c;
        size_t len;
        while (*end && *end != '/') {
            const char ch = *end;
            /* Explicit ranges instead of isalnum() keep the result free of the locale. The set has
               no space, which the manifest uses to separate fields. */
            if (!((ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '.' ||
                  ch == '_' || ch == '+' || ch == '-'))
                return 0;
            ++end;
        }
        len = (size_t)(end - c);
        /* An empty component covers a leading slash and a doubled one. The dot components are
           refused because they could lead out of the set or give one file two names. */
        if (len == 0 || (len == 1 && c[0] == '.') || (len == 2 && c[0] == '.' && c[1] == '.')) return 0;
        c = *end ? end + 1 : end;
        if (*end && *c == 0) return 0; /* a trailing '/' */
    }
    return 1;
}

#if TV_POSIX
/* Every component of name below dir a directory (not a link), the last a
 * regular file: no device, FIFO or link out of the set is ever opened. */
static int regular_inside(const char *dir, const char *name) {
    char path[1024];
    struct stat st;
    const size_t nd = strlen(dir);
    const char *c;
    memcpy(path, dir, nd);
    path[nd] = '/';
    /* For "a/b.out" the loop stops at the slash and wants dir/a to be a directory, then stops at
       the end and wants dir/a/b.out to be a regular file. lstat reports a link as itself, so a
       link fails either test. */
    for (c = name;; ++c) {
        if (*c == '/' || *c == 0) {
            memcpy(path + nd + 1, name, (size_t)(c - name));
            path[nd + 1 + (size_t)(c - name)] = 0;
            if (lstat(path, &st) != 0) return 0;
            if (*c == 0) return S_ISREG(st.st_mode);
            if (!S_ISDIR(st.st_mode)) return 0;
        }
    }
}
#endif

/* Opens dir/name for reading after checking it is a plain name inside the
 * set, a regular file (where the C library can tell) and of exactly size
 * bytes; *f NULL for "-" (which must have size 0). */
static int open_checked(const char *dir, const char *name, uint32_t size, FILE **f, char *err, size_t errlen) {
    char path[1024];
    long end = -1;
    *f = NULL;
    /* Tested before the name check, which would accept "-" as an ordinary file name. The caller
       gets TV_OK with a null file. */
    if (strcmp(name, "-") == 0) {
        if (size == 0) return TV_OK;
        set_err(err, errlen, "a file named \"-\" with %lu bytes", (unsigned long)size);
        return TV_ERROR;
    }
    if (!tv_name_ok(name)) {
        set_err(err, errlen, "%.200s: not a plain relative name inside the vector set", name);
        return TV_ERROR;
    }
    /* The limit is checked before anything is opened, so a large number in the manifest cannot
       lead to a large allocation in tv_read_file(). */
    if (size > TV_MAX_FILE) {
        set_err(err, errlen, "%.200s: %lu bytes, more than a vector file may hold", name, (unsigned long)size);
        return TV_ERROR;
    }
    {
        const size_t nd = strlen(dir), nn = strlen(name);
        /* The 2 stands for the slash and the terminator. */
        if (nd + nn + 2 > sizeof path) {
            set_err(err, errlen, "%.200s: path too long", name);
            return TV_ERROR;
        }
        memcpy(path, dir, nd);
        path[nd] = '/';
        memcpy(path + nd + 1, name, nn + 1);
    }
#if TV_POSIX
    /* Comes before fopen, because opening a FIFO could block. */
    if (!regular_inside(dir, name)) {
        set_err(err, errlen, "%.900s: missing or not a regular file", path);
        return TV_ERROR;
    }
#endif
    *f = fopen(path, "rb");
    if (*f == NULL) {
        set_err(err, errlen, "%.900s: cannot open", path);
        return TV_ERROR;
    }
    /* The file is measured by seeking to its end, then rewound so that the caller starts reading
       at byte 0. An exact match is required: a file of 100 bytes listed as 96 is refused as
       longer. */
    if (fseek(*f, 0, SEEK_END) != 0 || (end = ftell(*f)) < 0 || fseek(*f, 0, SEEK_SET) != 0 ||
        (unsigned long)end != (unsigned long)size) {
        set_err(err, errlen, "%.900s: %s than the %lu bytes the manifest gives it", path,
                end >= 0 && (unsigned long)end < size ? "shorter" : "longer", (unsigned long)size);
        fclose(*f);
        *f = NULL;
        return TV_ERROR;
    }
    return TV_OK;
}

int tv_read_file(const char *dir, const char *name, uint32_t size, tv_buffer *out, char *err, size_t errlen) {
    FILE *f;
    /* Emptied first, so whatever happens later the caller can pass out to tv_free(). */
    out->data = NULL;
    out->size = 0;
    if (open_checked(dir, name, size, &f, err, errlen) != TV_OK) return TV_ERROR;
    /* The name was "-": success with no data and size 0. */
    if (f == NULL) return TV_OK;
    /* One byte more than needed, so that an empty file does not ask malloc for 0 bytes, which may
       return null and look like a failure. */
    out->data = (uint8_t *)malloc((size_t)size + 1);
    if (out->data == NULL) {
        fclose(f);
        set_err(err, errlen, "out of memory");
        return TV_ERROR;
    }
    /* The extra getc catches a file that has grown since open_checked() measured it; a short fread
       catches one that has shrunk. */
    if (fread(out->data, 1, size, f) != size || getc(f) != EOF) {
        set_err(err, errlen, "%.200s: read error or changed size", name);
        fclose(f);
        tv_free(out);
        return TV_ERROR;
    }
    fclose(f);
    out->size = size;
    return TV_OK;
}

void tv_free(tv_buffer *b) {
    /* Clearing the fields makes a second call harmless. */
    free(b->data);
    b->data = NULL;
    b->size = 0;
}

/* ---------------------------------------------------------------- manifest */

/* The next line of m into buf without its newline; 1 a line, 0 the end,
 * -1 a line too long or not ended (a file cut short). raw receives the
 * line with its newline, for the digest. */
static int manifest_line(tv_manifest *m, char *buf, size_t cap, char *err, size_t errlen) {
    size_t len;
    if (fgets(buf, (int)cap, m->f) == NULL) {
        if (ferror(m->f)) {
            set_err(err, errlen, "%.900s: read error", m->path);
            return -1;
        }
        return 0;
    }
    /* Comment lines count as well, so the number in a message is the line's place in the file. */
    ++m->line;
    len = strlen(buf);
    /* fgets stops early for a full buffer as well as at the end of the file. With cap 1024, 1023
       characters and no newline mean the line is too long; fewer mean the file ends inside a line. */
    if (len == 0 || buf[len - 1] != '\n') {
        set_err(err, errlen, "%.900s: line %lu: %s", m->path, m->line,
                len + 1 >= cap ? "too long" : "not ended by a newline (file cut short?)");
        return -1;
    }
    return 1;
}

/* Returns a pointer into m->families, and tv_verify_dir() subtracts the array's start from it to
   get an index. Null means the head has not declared the name. */
tv_family *tv_manifest_family(tv_manifest *m, const char *name) {
    size_t i;
    for (i = 0; i < m->nfamilies; ++i)
        if (strcmp(m->families[i].name, name) == 0) return &m->families[i];
    return NULL;
}

/* Used on what follows the last field, so extra text on a manifest line is an error instead of
   being ignored. */
static int only_space(const char *s) {
    while (*s == ' ' || *s == '\n') ++s;
    return *s == 0;
}

/* Reads the head up to and including the list-sha256 line and leaves the file at the first vector
   line, ready for tv_manifest_next(). On success the caller must close the manifest; on failure
   nothing is left open. */
int tv_manifest_open(const char *dir, tv_manifest *m, char *err, size_t errlen) {
    char buf[1024];
    int got, n;
    /* Clears the counters and families of a previous use. The seen counts start from zero here and
       are compared with the head at the end of the list. */
    memset(m, 0, sizeof *m);
    tv_sha256_init(&m->sha);
    /* "/vectors.txt" and its terminator take 13 bytes, so 16 leaves room for the sprintf below. */
    if (strlen(dir) + 16 > sizeof m->path) {
        set_err(err, errlen, "%.900s: path too long", dir);
        return TV_ERROR;
    }
    sprintf(m->path, "%s/vectors.txt", dir);
#if TV_POSIX
    if (!regular_inside(dir, "vectors.txt")) {
        set_err(err, errlen, "%.900s: missing or not a regular file", m->path);
        return TV_ERROR;
    }
#endif
    m->f = fopen(m->path, "rb");
    if (m->f == NULL) {
        set_err(err, errlen, "%.900s: cannot open", m->path);
        return TV_ERROR;
    }
    if (manifest_line(m, buf, sizeof buf, err, errlen) != 1 || strcmp(buf, "tamo-vectors 2\n") != 0) {
        set_err(err, errlen, "%.900s: not a version-2 vector manifest", m->path);
        goto fail;
    }
    /* The head: "vectors N", one "family NAME VECTORS CASES" each, "list-sha256 HEX". */
    for (;;) {
        const int rc = manifest_line(m, buf, sizeof buf, err, errlen);
        if (rc != 1) {
            if (rc == 0) set_err(err, errlen, "%.900s: ends before the list of vectors", m->path);
            goto fail;
        }
        if (buf[0] == '#') continue;
        /* sscanf stores to %n just when it gets that far, so n needs a defined value before each
           attempt. */
        n = 0;
        /* A second "vectors" line does not enter this branch, as entries is then non-zero; it
           falls through to the error for lines that do not belong in the head. */
        if (strncmp(buf, "vectors ", 8) == 0 && m->entries == 0) {
            got = sscanf(buf, "vectors %lu%n", &m->entries, &n);
            if (got != 1 || !only_space(buf + n) || m->entries == 0) {
                set_err(err, errlen, "%.900s: line %lu: the number of vectors must be positive", m->path, m->line);
                goto fail;
            }
        } else if (strncmp(buf, "family ", 7) == 0) {
            /* Parsed into a local and copied once all its checks pass, so a bad line leaves no
               half-filled family in the array. */
            tv_family f;
            memset(&f, 0, sizeof f);
            got = sscanf(buf, "family %63s %lu %lu%n", f.name, &f.entries, &f.cases, &n);
            /* Besides the three values this demands a name not used before and a free place in the
               array. Zero counts are refused, so a declared family has at least one vector. */
            if (got != 3 || !only_space(buf + n) || f.entries == 0 || f.cases == 0 ||
                tv_manifest_family(m, f.name) != NULL || m->nfamilies == TV_FAMILIES) {
                set_err(err, errlen, "%.900s: line %lu: a family needs a new name, vectors and cases", m->path,
                        m->line);
                goto fail;
            }
            m->families[m->nfamilies++] = f;
        } else if (strncmp(buf, "list-sha256 ", 12) == 0) {
            got = sscanf(buf, "list-sha256 %64s%n", m->digest, &n);
            /* Exactly 64 digits: a longer digest leaves characters behind that only_space()
               rejects. The vector count and at least one family must already have been read. */
            if (got != 1 || strlen(m->digest) != 64 || !only_space(buf + n) || m->entries == 0 ||
                m->nfamilies == 0) {
                set_err(err, errlen, "%.900s: line %lu: the vector count, families and digest are incomplete",
                        m->path, m->line);
                goto fail;
            }
            /* The digest line ends the head, so what follows is read as vectors. Head lines are
               not part of the digest. */
            return TV_OK;
        } else {
            set_err(err, errlen, "%.900s: line %lu: not a line of the manifest's head", m->path, m->line);
            goto fail;
        }
    }
fail:
    tv_manifest_close(m);
    return TV_ERROR;
}

void tv_manifest_close(tv_manifest *m) {
    /* May be called twice, or after a failed open, because the file pointer is cleared. */
    if (m->f != NULL) fclose(m->f);
    m->f = NULL;
}

static int file_field_ok(const char *name, uint32_t bytes) {
    /* "-" must come with size 0, while a real name may also have size 0 for an empty file. */
    return strcmp(name, "-") == 0 ? bytes == 0 : tv_name_ok(name) && bytes <= TV_MAX_FILE;
}

/* Returns TV_OK with one entry, TV_END once the whole list agrees with the head, or TV_ERROR.
   Entries are handed out before the digest can be known, so a caller may trust its results as
   those of the declared set just after TV_END. */
int tv_manifest_next(tv_manifest *m, tv_entry *e, char *err, size_t errlen) {
    char buf[1024];
    int rc, got, n = 0;
    tv_family *fam;
    /* Comments between the vectors are skipped before hashing, so they do not change the digest. */
    do rc = manifest_line(m, buf, sizeof buf, err, errlen);
    while (rc == 1 && buf[0] == '#');
    if (rc < 0) return TV_ERROR;
    if (rc == 0) { /* the end: the list must be the one the head declares */
        char hex[65];
        size_t i;
        /* This finishes the running hash, so the end of the list can be taken once for each open. */
        tv_sha256_hex(&m->sha, hex);
        /* Counts are checked before the digest because they give a clearer message: a missing or
           extra vector also changes the digest. */
        if (m->seen != m->entries) {
            set_err(err, errlen, "%.900s: %lu vectors, the head declares %lu (a set that is not whole)", m->path,
                    m->seen, m->entries);
            return TV_ERROR;
        }
        for (i = 0; i < m->nfamilies; ++i) {
            const tv_family *f = &m->families[i];
            /* Catches a vector moved from one family to another, which leaves the overall total
               unchanged. */
            if (f->seen_entries != f->entries || f->seen_cases != f->cases) {
                set_err(err, errlen, "%.900s: family %s has %lu vectors of %lu cases, the head declares %lu of %lu",
                        m->path, f->name, f->seen_entries, f->seen_cases, f->entries, f->cases);
                return TV_ERROR;
            }
        }
        if (strcmp(hex, m->digest) != 0) {
            set_err(err, errlen, "%.900s: the list of vectors has SHA-256 %s, the head says %s (changed or reordered)",
                    m->path, hex, m->digest);
            return TV_ERROR;
        }
        return TV_END;
    }
    /* Hashes the line as read, newline included, before it is parsed. The writer hashed the same
       text, so even a change in spacing shows. */
    tv_sha256_update(&m->sha, buf, strlen(buf));
    memset(e, 0, sizeof *e);
#define U " %" SCNu32
#define D " %" SCNd32
    /* Three names, the case count, eight parameters, four file names and four sizes make 20
       conversions; %n is not counted. The widths 63 and 127 leave room for the terminator in
       fields of 64 and 128 bytes. */
    got = sscanf(buf, "%63s %63s %63s" U D D D D D D D D " %127s %127s %127s %127s" U U U U "%n", e->family,
                 e->function, e->shape, &e->count, &e->p[0], &e->p[1], &e->p[2], &e->p[3], &e->p[4], &e->p[5],
                 &e->p[6], &e->p[7], e->input, e->aux1, e->aux2, e->expected, &e->bytes[0], &e->bytes[1],
                 &e->bytes[2], &e->bytes[3], &n);
#undef U
#undef D
    if (got != 20 || !only_space(buf + n)) {
        set_err(err, errlen, "%.900s: line %lu: malformed vector line", m->path, m->line);
        return TV_ERROR;
    }
    fam = tv_manifest_family(m, e->family);
    /* count is tested for 0 before the modulo uses it. The expected file is the one name that may
       not be "-", and its size must split evenly: 100 bytes for 8 cases are refused. */
    if (fam == NULL || e->count == 0 || !file_field_ok(e->input, e->bytes[0]) ||
        !file_field_ok(e->aux1, e->bytes[1]) || !file_field_ok(e->aux2, e->bytes[2]) ||
        strcmp(e->expected, "-") == 0 || !file_field_ok(e->expected, e->bytes[3]) ||
        e->bytes[3] % e->count != 0) {
        set_err(err, errlen,
                "%.900s: line %lu: %s", m->path, m->line,
                fam == NULL ? "a family the head does not declare"
                : e->count == 0 ? "a vector of no cases"
                                : "a file name that is not plain and inside the set, or a size that does not fit");
        return TV_ERROR;
    }
    /* Stops at the first surplus line instead of running the rest of a list that is already known
       to be wrong. */
    if (++m->seen > m->entries) {
        set_err(err, errlen, "%.900s: line %lu: more vectors than the head declares", m->path, m->line);
        return TV_ERROR;
    }
    ++fam->seen_entries;
    /* Cases are added up as well as vectors, so a changed case count shows in the family totals. */
    fam->seen_cases += e->count;
    return TV_OK;
}

/* ---------------------------------------------------------------- shapes */

/* The input file, read a window at a time: a case's bytes, or a few
 * kilobytes of small records, never the whole file. */
typedef struct tv_window {
    /* Null when the entry's input is "-". */
    FILE *f;
    size_t size;    /* the file's, as the manifest gives it */
    uint8_t *data;  /* the bytes at off .. off + len */
    /* off and len describe what is in data now; cap is what is allocated, which grows for a large
       case and is kept for later ones. */
    size_t off, len, cap;
} tv_window;

/* State of one entry while its shape runs. run_entry() fills it and releases its files and
   buffers; a shape reads through in and the aux buffers, writes to out, and reports trouble
   through status and err without freeing any of these. */
typedef struct run {
    const tv_entry *e;
    const tv_api *api;
    tv_window in;
    /* Unlike the input, the aux files are held whole, because the functions under test take them
       as arrays. */
    tv_buffer aux1, aux2;
    /* Null for shapes that look up their own functions or tables. */
    tv_fn fn;
    out_buf out;
    char *err;
    size_t errlen;
    int status;
} run;

/* Needs a variable named r in scope. */
#define P(i) (r->e->p[i])

static tv_fn need_fn(run *r, const char *name) {
    tv_fn f = r->api->function(r->api->ctx, name);
    /* The first missing name is kept, so a shape may look up several functions and test the status
       once afterwards. */
    if (f == NULL && r->status == TV_OK) {
        r->status = TV_MISSING;
        set_err(r->err, r->errlen, "%s: not exported by the library", name);
    }
    return f;
}

/* Checks that buffer b holds at least n bytes. */
static int need(run *r, size_t have, size_t n, const char *what) {
    /* Shapes call this for their whole input before the first read, and in_at() relies on it. */
    if (have >= n) return 1;
    r->status = TV_ERROR;
    set_err(r->err, r->errlen, "%s: %s file too short (%lu bytes, need %lu)", r->e->function, what,
            (unsigned long)have, (unsigned long)n);
    return 0;
}

/* Grows *p to at least n bytes; a device that cannot hold one case stops here. */
static uint8_t *grow(uint8_t **p, size_t *cap, size_t n) {
    /* The buffer grows but does not shrink. The old contents are of no use to the caller, which
       overwrites them. */
    if (n > *cap) {
        uint8_t *q = (uint8_t *)realloc(*p, n);
        if (q == NULL) {
            fprintf(stderr, "run_vectors: out of memory (%lu bytes for one case)\n", (unsigned long)n);
            /* Leaves the process with 2, the status tv_verify_dir() uses for errors as opposed to
               mismatches. */
            exit(2);
        }
        *p = q;
        *cap = n;
    }
    return *p;
}

/* The len input bytes at off (the caller has checked them with need()). */
static const uint8_t *in_at(run *r, size_t off, size_t len) {
    /* The returned pointer is valid until the next in_at() call, which may overwrite or move the
       window. Callers that need two parts at once must fetch them in one piece or copy the first. */
    tv_window *w = &r->in;
    size_t chunk;
    /* A hit costs no file access: with 4-byte records a single read of 4096 bytes serves 1024
       cases. */
    if (w->data != NULL && off >= w->off && off + len <= w->off + w->len) return w->data + (off - w->off);
    /* Reads at least 4096 bytes but not past the end of the file. If fewer than len bytes are
       left, chunk goes back up to len, so the caller still gets a buffer of that size and the read
       below reports the error. */
    chunk = len > 4096 ? len : 4096;
    if (chunk > w->size - off) chunk = w->size - off;
    if (chunk < len) chunk = len;
    grow(&w->data, &w->cap, chunk ? chunk : 1);
    w->off = off;
    /* Marks the window empty before reading, so a failed read cannot be taken for valid data by a
       later call. */
    w->len = 0;
    if (w->f == NULL || fseek(w->f, (long)off, SEEK_SET) != 0 || fread(w->data, 1, chunk, w->f) != chunk) {
        /* Gives the caller zeros instead of a null pointer, so shapes need no test after each
           read. The status makes run_entry() fail the entry in the end. */
        memset(w->data, 0, chunk);
        if (r->status == TV_OK) {
            r->status = TV_ERROR;
            set_err(r->err, r->errlen, "%s: input file read error", r->e->function);
        }
        return w->data;
    }
    w->len = chunk;
    return w->data;
}

/* count input words of `width` bytes at off into dst, a few kilobytes at a time. */
static void in_native(run *r, void *dst, size_t off, size_t count, unsigned width) {
    /* Rounds down to whole words: 3-byte samples go 1365 at a time, 4095 bytes, so no sample is
       split between two windows. */
    const size_t step = 4096 / width;
    size_t i;
    for (i = 0; i < count; i += step) {
        const size_t k = count - i < step ? count - i : step;
        load_native((uint8_t *)dst + i * width, in_at(r, off + i * width, k * width), k, width);
    }
}

/* An aux table's words in native order, converted in place (each word is
 * read whole before it is written). */
static void *aux_native(tv_buffer *b, unsigned width) {
    /* Call it once per buffer: where the conversion swaps bytes, a second call would swap them
       back. Bytes after the last whole word are left out, and for "-" the result is null. */
    load_native(b->data, b->data, b->size / width, width);
    return b->data;
}

static void *zalloc(run *r, size_t n) {
    /* calloc(0) may return null, so at least one byte is asked for and null means failure. Shapes
       allocate all their buffers, test the status once, and free them at the end, as free()
       accepts null. */
    void *p = calloc(n ? n : 1, 1);
    if (p == NULL) {
        r->status = TV_ERROR;
        set_err(r->err, r->errlen, "out of memory");
    }
    return p;
}

/* --- scalar functions, one case per record. The shape is "scalar:R<A,B,..."
 * with types i16, i32, u32, i64, and *i16, *i32 for pointers to a value read
 * from the record and written back after the call. The output record is the
 * return value, then every pointed-to value, each at the return width. */

static unsigned type_width(const char *t) {
    /* Compares just the first three characters, so it also works in the middle of a signature: at
       "i16,i32" it returns 2. A leading * is skipped because the record holds the pointed-to
       value. What is neither i16 nor i64 counts as 4 bytes. */
    if (*t == '*') ++t;
    if (strncmp(t, "i16", 3) == 0) return 2;
    if (strncmp(t, "i64", 3) == 0) return 8;
    return 4;
}

/* Result type first, then the arguments, with p for a pointer. C defines a call through a
   converted pointer just when the type matches the function's own, so a new signature needs its
   own typedef here and a branch in call_scalar(). */
typedef int32_t (*f_i32_i64)(int64_t);
typedef int32_t (*f_i32_i32_i16)(int32_t, int16_t);
typedef int32_t (*f_i32_i32_i32_i32)(int32_t, int32_t, int32_t);
typedef int16_t (*f_i16_i16_i16)(int16_t, int16_t);
typedef int32_t (*f_i32_i32_i32)(int32_t, int32_t);
typedef int32_t (*f_i32_pi16_i16_i16)(int16_t *, int16_t, int16_t);
typedef int32_t (*f_i32_pi32_i32_i32)(int32_t *, int32_t, int32_t);
typedef int32_t (*f_i32_i16_i16)(int16_t, int16_t);
typedef int64_t (*f_i64_i32_i32)(int32_t, int32_t);
typedef int64_t (*f_i64_i32_i16)(int32_t, int16_t);
typedef int32_t (*f_i32_i32_i16_i32)(int32_t, int16_t, int32_t);
typedef int64_t (*f_i64_i64_i16_i32)(int64_t, int16_t, int32_t);
typedef int64_t (*f_i64_i64_i32)(int64_t, int32_t);
typedef int16_t (*f_i16_i32_i32_pi16)(int32_t, int32_t, int16_t *);
typedef int64_t (*f_i64_i64_i64_i32)(int64_t, int64_t, int32_t);
typedef int32_t (*f_i32_i32_i32_i32_i16)(int32_t, int32_t, int32_t, int16_t);
typedef int64_t (*f_i64_i32)(int32_t);
typedef uint32_t (*f_u32_i32_u32)(int32_t, uint32_t);
typedef int32_t (*f_i32_i32)(int32_t);
typedef int64_t (*f_i64_i32_i32_i32)(int32_t, int32_t, int32_t);
typedef int64_t (*f_i64_i32x4)(int32_t, int32_t, int32_t, int32_t);
typedef int64_t (*f_i64_i32x5)(int32_t, int32_t, int32_t, int32_t, int32_t);

/* Calls fn with the arguments a[] as the signature sig says; writes the
 * results to res[0] (return) and res[1..] (pointed-to values). Returns the
 * number of results, 0 for an unknown signature. */
static int call_scalar(const char *sig, tv_fn fn, const int64_t *a, int64_t *res) {
#define SIG(s) (strcmp(sig, s) == 0)
    if (SIG("i32<i64")) {
        res[0] = ((f_i32_i64)fn)(a[0]);
    } else if (SIG("i32<i32,i16")) {
        res[0] = ((f_i32_i32_i16)fn)((int32_t)a[0], (int16_t)a[1]);
    } else if (SIG("i32<i32,i32,i32")) {
        res[0] = ((f_i32_i32_i32_i32)fn)((int32_t)a[0], (int32_t)a[1], (int32_t)a[2]);
    } else if (SIG("i16<i16,i16")) {
        res[0] = ((f_i16_i16_i16)fn)((int16_t)a[0], (int16_t)a[1]);
    } else if (SIG("i32<i32,i32")) {
        res[0] = ((f_i32_i32_i32)fn)((int32_t)a[0], (int32_t)a[1]);
    } else if (SIG("i32<*i16,i16,i16")) {
        /* The function gets the address of a local, whose value after the call becomes the second
           result. */
        int16_t v = (int16_t)a[0];
        res[0] = ((f_i32_pi16_i16_i16)fn)(&v, (int16_t)a[1], (int16_t)a[2]);
        res[1] = v;
        return 2;
    } else if (SIG("i32<*i32,i32,i32")) {
        int32_t v = (int32_t)a[0];
        res[0] = ((f_i32_pi32_i32_i32)fn)(&v, (int32_t)a[1], (int32_t)a[2]);
        res[1] = v;
        return 2;
    } else if (SIG("i32<i16,i16")) {
        res[0] = ((f_i32_i16_i16)fn)((int16_t)a[0], (int16_t)a[1]);
    } else if (SIG("i64<i32,i32")) {
        res[0] = ((f_i64_i32_i32)fn)((int32_t)a[0], (int32_t)a[1]);
    } else if (SIG("i64<i32,i16")) {
        res[0] = ((f_i64_i32_i16)fn)((int32_t)a[0], (int16_t)a[1]);
    } else if (SIG("i32<i32,i16,i32")) {
        res[0] = ((f_i32_i32_i16_i32)fn)((int32_t)a[0], (int16_t)a[1], (int32_t)a[2]);
    } else if (SIG("i64<i64,i16,i32")) {
        res[0] = ((f_i64_i64_i16_i32)fn)(a[0], (int16_t)a[1], (int32_t)a[2]);
    } else if (SIG("i64<i64,i32")) {
        res[0] = ((f_i64_i64_i32)fn)(a[0], (int32_t)a[1]);
    } else if (SIG("i16<i32,i32,*i16")) {
        /* Here the pointer is the third argument, yet its value is still reported right after the
           return value. */
        int16_t v = (int16_t)a[2];
        res[0] = ((f_i16_i32_i32_pi16)fn)((int32_t)a[0], (int32_t)a[1], &v);
        res[1] = v;
        return 2;
    } else if (SIG("i64<i64,i64,i32")) {
        res[0] = ((f_i64_i64_i64_i32)fn)(a[0], a[1], (int32_t)a[2]);
    } else if (SIG("i32<i32,i32,i32,i16")) {
        res[0] = ((f_i32_i32_i32_i32_i16)fn)((int32_t)a[0], (int32_t)a[1], (int32_t)a[2], (int16_t)a[3]);
    } else if (SIG("i64<i32")) {
        res[0] = ((f_i64_i32)fn)((int32_t)a[0]);
    } else if (SIG("u32<i32,u32")) {
        /* The record value was sign-extended, and the cast restores the unsigned one: -1 becomes
           0xFFFFFFFF. */
        res[0] = ((f_u32_i32_u32)fn)((int32_t)a[0], (uint32_t)a[1]);
    } else if (SIG("i32<i32")) {
        res[0] = ((f_i32_i32)fn)((int32_t)a[0]);
    } else if (SIG("i64<i32,i32,i32")) {
        res[0] = ((f_i64_i32_i32_i32)fn)((int32_t)a[0], (int32_t)a[1], (int32_t)a[2]);
    } else if (SIG("i64<i32,i32,i32,i32")) {
        res[0] = ((f_i64_i32x4)fn)((int32_t)a[0], (int32_t)a[1], (int32_t)a[2], (int32_t)a[3]);
    } else if (SIG("i64<i32,i32,i32,i32,i32")) {
        res[0] = ((f_i64_i32x5)fn)((int32_t)a[0], (int32_t)a[1], (int32_t)a[2], (int32_t)a[3], (int32_t)a[4]);
    } else {
        return 0;
    }
#undef SIG
    return 1;
}

/* Builds the record layout from the signature. For "scalar:i32<i32,i16" the widths are 4 and 2, a
   record takes 6 bytes and a result 4, so 3 cases need 18 input bytes and give 12 output bytes. */
static void shape_scalar(run *r) {
    const char *sig = r->e->shape + 7; /* after "scalar:" */
    const char *t;
    unsigned widths[8], nargs = 0, rw = type_width(sig), rec = 0, i;
    uint32_t c;
    /* The first argument starts after '<' and the others after a comma. The bound of 8 matches the
       arrays widths and a. */
    for (t = strchr(sig, '<'); t != NULL && nargs < 8; t = strchr(t + 1, ',')) {
        widths[nargs] = type_width(t + 1);
        rec += widths[nargs++];
    }
    if (!need(r, r->in.size, (size_t)rec * r->e->count, "input")) return;
    for (c = 0; c < r->e->count; ++c) {
        const uint8_t *p = in_at(r, (size_t)c * rec, rec);
        int64_t a[8], res[2];
        int k, nres;
        /* Records are packed without padding, so p moves on by the width of each argument. */
        for (i = 0; i < nargs; ++i) {
            a[i] = get_sle(p, widths[i]);
            p += widths[i];
        }
        nres = call_scalar(sig, r->fn, a, res);
        /* An unknown signature is found at the first call, before any output, and is an error of
           the vector set, not a mismatch. */
        if (nres == 0) {
            r->status = TV_ERROR;
            set_err(r->err, r->errlen, "%s: unknown signature %s", r->e->function, sig);
            return;
        }
        /* A pointed-to value is written at the return width as well: for "i32<*i16,i16,i16" a case
           gives two 4-byte words. */
        for (k = 0; k < nres; ++k) out_put(&r->out, (uint64_t)res[k], rw);
    }
}

/* --- the overflow flag: input one op per case (0 set, 1 clear, 2 pop,
 * 3 is); output per case the return value, giOverflow and giOldOverflow. */
static void shape_overflow(run *r) {
    typedef int32_t (*f_flag)(void);
    f_flag ops[4];
    /* These point at the library's own variables, which are read again after each call below. */
    const int32_t *flag = (const int32_t *)r->api->table(r->api->ctx, "giOverflow");
    const int32_t *old = (const int32_t *)r->api->table(r->api->ctx, "giOldOverflow");
    uint32_t c;
    /* The shape table does not resolve anything for this entry, since four functions are needed,
       so they are looked up here. */
    ops[0] = (f_flag)need_fn(r, "setOverflow");
    ops[1] = (f_flag)need_fn(r, "clearOverflow");
    ops[2] = (f_flag)need_fn(r, "popOverflow");
    ops[3] = (f_flag)need_fn(r, "isOverflow");
    if (flag == NULL || old == NULL) {
        if (r->status == TV_OK) r->status = TV_MISSING;
        set_err(r->err, r->errlen, "giOverflow: not exported by the library");
    }
    if (r->status != TV_OK || !need(r, r->in.size, r->e->count, "input")) return;
    /* The flags live in the library and carry over from case to case, so the cases must run in
       order, and a wrong one can make later ones differ too. */
    for (c = 0; c < r->e->count; ++c) {
        /* The mask keeps the index within the four functions. helper_of() uses the same mask to
           name the function in a report. */
        const int32_t v = ops[in_at(r, c, 1)[0] & 3]();
        out_put(&r->out, (uint64_t)(int64_t)v, 4);
        out_put(&r->out, (uint64_t)(int64_t)*flag, 4);
        out_put(&r->out, (uint64_t)(int64_t)*old, 4);
    }
}

/* --- a table the library exports: count elements of p0 bytes. */
static void shape_table(run *r) {
    const void *t = r->api->table(r->api->ctx, r->e->function);
    if (t == NULL) {
        r->status = TV_MISSING;
        set_err(r->err, r->errlen, "%s: not exported by the library", r->e->function);
        return;
    }
    /* Reads the library's memory directly; there is no input file. p0 is also the size of the
       compared word. */
    out_native(&r->out, t, r->e->count, (unsigned)P(0));
}

/* --- butterflies: p0 elements of p1 bytes (4: c32, 8: c64), in place. */
static void shape_butterfly(run *r) {
    const unsigned n = (unsigned)P(0), w = (unsigned)P(1);
    /* Room for four elements of 8 bytes, the largest case the test below lets through. */
    uint8_t buf[32];
    uint32_t c;
    /* A negative p0 turns into a large unsigned number and is refused by the same test. */
    if (n > 4 || (w != 4 && w != 8)) {
        r->status = TV_ERROR;
        return;
    }
    if (!need(r, r->in.size, (size_t)n * w * r->e->count, "input")) return;
    for (c = 0; c < r->e->count; ++c) {
        /* The function works in place, so the elements are copied out of the input window before
           the call. */
        load_native(buf, in_at(r, (size_t)c * n * w, (size_t)n * w), n, w);
        ((void (*)(void *))r->fn)(buf);
        out_native(&r->out, buf, n, w);
    }
}

/* --- complex transforms: p0 = N; input count x N elements of p1 bytes
 * (4: c32, 8: c64); aux1 the twiddle table, of p2 bytes per element. */
static void shape_fft(run *r) {
    const size_t n = (size_t)P(0);
    const unsigned w = (unsigned)P(1), tw = (unsigned)P(2);
    /* All three are set up before the status is tested, and both buffers are released at the end
       even if one allocation failed. */
    void *in = zalloc(r, n * w), *out = zalloc(r, n * w), *tab = aux_native(&r->aux1, tw);
    uint32_t c;
    if (r->status == TV_OK && need(r, r->in.size, n * w * r->e->count, "input")) {
        for (c = 0; c < r->e->count; ++c) {
            in_native(r, in, c * n * w, n, w);
            /* The pattern makes elements the function does not write stand out from zeros, and
               keeps results of the previous case from passing as new ones. */
            memset(out, 0xA5, n * w);
            /* Three prototypes cover the family: 4-byte data with a 4-byte table, 8-byte data with
               a 4-byte table, and 8-byte data with an 8-byte table. */
            if (w == 4)
                ((void (*)(const c32 *, int32_t, const c32 *, c32 *))r->fn)((const c32 *)in, (int32_t)n,
                                                                            (const c32 *)tab, (c32 *)out);
            else if (tw == 4)
                ((void (*)(const c64 *, int32_t, const c32 *, c64 *))r->fn)((const c64 *)in, (int32_t)n,
                                                                            (const c32 *)tab, (c64 *)out);
            else
                ((void (*)(const c64 *, int32_t, const c64 *, c64 *))r->fn)((const c64 *)in, (int32_t)n,
                                                                            (const c64 *)tab, (c64 *)out);
            out_native(&r->out, out, n, w);
        }
    }
    free(in);
    free(out);
}

/* --- real transforms of N = p0 samples.
 * rfft:    s32 x N in, c64 x (N/2 + 1) out; rfft(input, N, tw, split, out).
 * rifft:   c64 x (N/2 + 1) in, s32 x N out.
 * realft:  s32 x 512 in, c64 x 257 out.
 * rwrap:   Qirvo forward wrappers, p1 = stride, p2 = data bytes (4, 8),
 *          p3 = table bytes (4, 8): N/2 elements in, N/2 + 1 out.
 * rwrap_inv: the inverse wrappers: N/2 + 1 in, N/2 out, then the N/2
 *          input elements they leave behind. */
static void shape_real(run *r, int kind) {
    const size_t n = (size_t)P(0);
    const size_t half = n / 2;
    /* The first three kinds have fixed widths, 8-byte complex data and 4-byte tables; the wrappers
       take theirs from the parameters. */
    const unsigned dw = kind >= 3 ? (unsigned)P(2) : 8, tw = kind >= 3 ? (unsigned)P(3) : 4;
    /* With N = 512 the input has 512 elements for kinds 0 and 2, 257 for kinds 1 and 4, and 256
       for kind 3. The outputs have 257, 512, 257, 257 and 256 elements for kinds 0 to 4. */
    const size_t in_elems = kind == 1 || kind == 4 ? half + 1 : (kind >= 3 ? half : n);
    const unsigned in_w = kind == 0 || kind == 2 ? 4 : dw;
    const size_t out_elems = kind == 1 ? n : (kind == 4 ? half : half + 1);
    const unsigned out_w = kind == 1 ? 4 : dw;
    void *in = zalloc(r, in_elems * in_w + 8), *out = zalloc(r, out_elems * out_w + 8);
    void *tab = aux_native(&r->aux1, tw), *split = aux_native(&r->aux2, tw);
    uint32_t c;
    if (r->status == TV_OK && need(r, r->in.size, in_elems * in_w * r->e->count, "input")) {
        for (c = 0; c < r->e->count; ++c) {
            const int32_t N = (int32_t)n, stride = P(1);
            /* Loaded again for each case, because the inverse prototypes take the input as
               writable and may leave it changed. */
            in_native(r, in, c * in_elems * in_w, in_elems, in_w);
            memset(out, 0xA5, out_elems * out_w);
            switch (kind) {
                case 0:
                    ((void (*)(const int32_t *, int32_t, const c32 *, const c32 *, c64 *))r->fn)(
                        (const int32_t *)in, N, (const c32 *)tab, (const c32 *)split, (c64 *)out);
                    break;
                case 1:
                    ((void (*)(c64 *, int32_t, const c32 *, const c32 *, int32_t *))r->fn)(
                        (c64 *)in, N, (const c32 *)tab, (const c32 *)split, (int32_t *)out);
                    break;
                case 2:
                    ((void (*)(const int32_t *, c64 *))r->fn)((const int32_t *)in, (c64 *)out);
                    break;
                case 3:
                    /* The same three combinations of data and table width as in shape_fft(). */
                    if (dw == 4)
                        ((void (*)(const c32 *, int32_t, const c32 *, const c32 *, int32_t, c32 *))r->fn)(
                            (const c32 *)in, N, (const c32 *)tab, (const c32 *)split, stride, (c32 *)out);
                    else if (tw == 4)
                        ((void (*)(const c64 *, int32_t, const c32 *, const c32 *, int32_t, c64 *))r->fn)(
                            (const c64 *)in, N, (const c32 *)tab, (const c32 *)split, stride, (c64 *)out);
                    else
                        ((void (*)(const c64 *, int32_t, const c64 *, const c64 *, int32_t, c64 *))r->fn)(
                            (const c64 *)in, N, (const c64 *)tab, (const c64 *)split, stride, (c64 *)out);
                    break;
                default:
                    if (dw == 4)
                        ((void (*)(c32 *, int32_t, const c32 *, const c32 *, int32_t, c32 *))r->fn)(
                            (c32 *)in, N, (const c32 *)tab, (const c32 *)split, stride, (c32 *)out);
                    else if (tw == 4)
                        ((void (*)(c64 *, int32_t, const c32 *, const c32 *, int32_t, c64 *))r->fn)(
                            (c64 *)in, N, (const c32 *)tab, (const c32 *)split, stride, (c64 *)out);
                    else
                        ((void (*)(c64 *, int32_t, const c64 *, const c64 *, int32_t, c64 *))r->fn)(
                            (c64 *)in, N, (const c64 *)tab, (const c64 *)split, stride, (c64 *)out);
            }
            out_native(&r->out, out, out_elems, out_w);
            /* Adds half elements of the input after the call, so a case of this kind has 2 x half
               elements of output: N = 512 with 8-byte data gives 4096 bytes. */
            if (kind == 4) out_native(&r->out, in, half, dw);
        }
    }
    free(in);
    free(out);
}

/* --- Q31 table builders, one call: p0 the argument; output the return
 * value, then p1 c64 words of a table prefilled with 0xA5. */
static void shape_table_q31(run *r) {
    const size_t n = (size_t)P(1);
    c64 *t = (c64 *)zalloc(r, n * 8);
    if (t != NULL) {
        int32_t ret;
        memset(t, 0xA5, n * 8);
        ret = ((int32_t(*)(c64 *, int32_t))r->fn)(t, P(0));
        /* The 32-bit return value is widened to 8 bytes because this shape compares 8-byte words,
           and the table after it must start on a word. */
        out_put(&r->out, (uint64_t)(int64_t)ret, 8);
        /* The whole table is written, so words the builder leaves alone show up as 0xA5 bytes. */
        out_native(&r->out, t, n, 8);
    }
    free(t);
}

/* --- converters. Output buffers start as 0xA5 bytes so that "writes
 * nothing" shows; outputs are bytes (word size 1), a return code first as
 * four bytes. */

static size_t sample_bytes(uint32_t bits) { return bits == 16 ? 2 : bits == 24 ? 3 : 4; }

/* Interleave_8/16/32 and DeInterleave_*: p0 sample bytes, p1 samples,
 * p2 null mask (bit 0 first, bit 1 second, bit 2 third pointer argument),
 * p3 direction (0 interleave, 1 deinterleave). Input: 2 x p1 samples. */
static void shape_interleave2(run *r) {
    /* A mask bit replaces one argument with null while the buffer itself stays. An output that was
       passed as null is therefore still written to the result, as untouched 0xA5 bytes. */
    const unsigned w = (unsigned)P(0);
    const size_t n = (size_t)P(1);
    const int mask = P(2);
    uint8_t *a = (uint8_t *)zalloc(r, n * w), *b = (uint8_t *)zalloc(r, n * w);
    uint8_t *m = (uint8_t *)zalloc(r, 2 * n * w);
    typedef int32_t (*f_il)(const void *, const void *, void *, uint32_t);
    typedef int32_t (*f_dl)(const void *, void *, void *, uint32_t);
    if (r->status == TV_OK && need(r, r->in.size, 2 * n * w, "input")) {
        int32_t ret;
        if (P(3) == 0) {
            in_native(r, a, 0, n, w);
            /* The second channel follows the first in the input file, n samples further on. */
            in_native(r, b, n * w, n, w);
            memset(m, 0xA5, 2 * n * w);
            ret = ((f_il)r->fn)(mask & 1 ? NULL : a, mask & 2 ? NULL : b, mask & 4 ? NULL : m, (uint32_t)n);
            out_put(&r->out, (uint64_t)(int64_t)ret, 4);
            out_native(&r->out, m, 2 * n, w);
        } else {
            in_native(r, m, 0, 2 * n, w);
            memset(a, 0xA5, n * w);
            memset(b, 0xA5, n * w);
            /* The bits go by argument position, so bit 0 means the first channel when interleaving
               but the interleaved buffer here. */
            ret = ((f_dl)r->fn)(mask & 1 ? NULL : m, mask & 2 ? NULL : a, mask & 4 ? NULL : b, (uint32_t)n);
            out_put(&r->out, (uint64_t)(int64_t)ret, 4);
            out_native(&r->out, a, n, w);
            out_native(&r->out, b, n, w);
        }
    }
    free(a);
    free(b);
    free(m);
}

/* Interleave_Multich_* and DeInterleave_Multich_*: p0 sample bytes, p1
 * channels, p2 samples, p3 null (-1 none, -2 the array, -3 the interleaved
 * buffer, c >= 0 channel c), p4 direction. Input: channels x samples. */
static void shape_multich(run *r) {
    const unsigned w = (unsigned)P(0);
    const size_t ch = (size_t)P(1), n = (size_t)P(2);
    const int nul = P(3);
    uint8_t *planes = (uint8_t *)zalloc(r, ch * n * w), *inter = (uint8_t *)zalloc(r, ch * n * w);
    void **ptrs = (void **)zalloc(r, (ch ? ch : 1) * sizeof(void *));
    typedef int32_t (*f_il)(const void *const *, void *, uint32_t, uint32_t);
    typedef int32_t (*f_dl)(const void *, void *const *, uint32_t, uint32_t);
    if (r->status == TV_OK && need(r, r->in.size, ch * n * w, "input")) {
        size_t c;
        int32_t ret;
        /* -1, -2 and -3 match no channel index, so all channel pointers are set in those cases. A
           channel passed as null keeps its plane, which is still written out. */
        for (c = 0; c < ch; ++c) ptrs[c] = (int)c == nul ? NULL : planes + c * n * w;
        if (P(4) == 0) {
            in_native(r, planes, 0, ch * n, w);
            memset(inter, 0xA5, ch * n * w);
            /* Null for the array is different from an array that holds a null: -2 passes no array
               at all, while c >= 0 passes one with a single empty entry. */
            ret = ((f_il)r->fn)(nul == -2 ? NULL : (const void *const *)ptrs, nul == -3 ? NULL : inter,
                                (uint32_t)ch, (uint32_t)n);
            out_put(&r->out, (uint64_t)(int64_t)ret, 4);
            out_native(&r->out, inter, ch * n, w);
        } else {
            in_native(r, inter, 0, ch * n, w);
            memset(planes, 0xA5, ch * n * w);
            ret = ((f_dl)r->fn)(nul == -3 ? NULL : inter, nul == -2 ? NULL : (void *const *)ptrs,
                                (uint32_t)ch, (uint32_t)n);
            out_put(&r->out, (uint64_t)(int64_t)ret, 4);
            /* All planes go out one after another, so the samples of a channel passed as null
               appear as 0xA5 bytes. */
            out_native(&r->out, planes, ch * n, w);
        }
    }
    free(planes);
    free(inter);
    free(ptrs);
}

/* interleaver_16 and the other 16-bit kernels: p0 samples, p1 offset in
 * samples of every buffer from a 16-byte boundary, p2 direction. */
static void shape_kernel16(run *r) {
    /* off is in bytes: an offset of 3 samples moves the pointers by 6. The 32 extra bytes in each
       buffer hold this offset and the guard words after the data. */
    const size_t n = (size_t)P(0), off = (size_t)P(1) * 2;
    uint8_t *a = (uint8_t *)zalloc(r, n * 2 + 32), *b = (uint8_t *)zalloc(r, n * 2 + 32);
    uint8_t *m = (uint8_t *)zalloc(r, n * 4 + 32);
    typedef void (*f_il)(const int16_t *, const int16_t *, int16_t *, uint32_t);
    typedef void (*f_dl)(const int16_t *, int16_t *, int16_t *, uint32_t);
    if (r->status == TV_OK && need(r, r->in.size, 4 * n, "input")) {
        /* malloc gives 16-byte alignment on the supported hosts; the offset moves from there */
        int16_t *pa = (int16_t *)(a + off), *pb = (int16_t *)(b + off), *pm = (int16_t *)(m + off);
        if (P(2) == 0) {
            in_native(r, pa, 0, n, 2);
            in_native(r, pb, 2 * n, n, 2);
            /* Fills 8 bytes past the data, and the output below includes them as four more words.
               A kernel that writes in blocks and runs over the end changes these words and fails
               the comparison. */
            memset(pm, 0xA5, 4 * n + 8);
            ((f_il)r->fn)(pa, pb, pm, (uint32_t)n);
            out_native(&r->out, pm, 2 * n + 4, 2);
        } else {
            in_native(r, pm, 0, 2 * n, 2);
            memset(pa, 0xA5, 2 * n + 8);
            memset(pb, 0xA5, 2 * n + 8);
            ((f_dl)r->fn)(pm, pa, pb, (uint32_t)n);
            /* Both channels carry the same four guard words after their n samples. */
            out_native(&r->out, pa, n + 4, 2);
            out_native(&r->out, pb, n + 4, 2);
        }
    }
    free(a);
    free(b);
    free(m);
}

/* byte_up_down_convertor_intlv: p0 samples, p1 direction, p2 in place. */
static void shape_updown_intlv(run *r) {
    const size_t n = (size_t)P(0);
    const int down = P(1) == 1;
    /* One side is 2 bytes per sample and the other 4. Both buffers are sized for 4, so the
       in-place call that widens has room for its result. */
    const unsigned iw = down ? 4 : 2, ow = down ? 2 : 4;
    uint8_t *in = (uint8_t *)zalloc(r, n * 4 + 4), *out = (uint8_t *)zalloc(r, n * 4 + 4);
    if (r->status == TV_OK && need(r, r->in.size, n * iw, "input")) {
        /* In place means that source and destination are the same pointer, and the result is then
           read from the input buffer. */
        uint8_t *dst = P(2) ? in : out;
        memset(out, 0xA5, n * 4 + 4);
        in_native(r, in, 0, n, iw);
        ((void (*)(const void *, void *, uint32_t, uint32_t))r->fn)(in, dst, (uint32_t)n, (uint32_t)P(1));
        out_native(&r->out, dst, n, ow);
    }
    free(in);
    free(out);
}

/* byte_up_down_convertor_deintlv: p0 samples, p1 channels, p2 in_stride,
 * p3 out_stride, p4 direction, p5 in_q, p6 out_q. Input: the whole input
 * span; output: the whole output span. */
static void shape_updown_deintlv(run *r) {
    const size_t n = (size_t)P(0), ch = (size_t)P(1);
    const int down = P(4) == 1;
    const unsigned iw = down ? 4 : 2, ow = down ? 2 : 4;
    /* The last channel starts at (ch - 1) x stride and holds n samples: 2 channels, stride 100 and
       n = 80 span 180 samples. No channels gives 0 instead of a wrapped subtraction. */
    const size_t ispan = ch ? (ch - 1) * (size_t)P(2) + n : 0, ospan = ch ? (ch - 1) * (size_t)P(3) + n : 0;
    uint8_t *in = (uint8_t *)zalloc(r, ispan * iw), *out = (uint8_t *)zalloc(r, ospan * ow);
    if (r->status == TV_OK && need(r, r->in.size, ispan * iw, "input")) {
        /* When the stride is larger than n the gaps between channels are part of the output, so
           writes into them show. */
        memset(out, 0xA5, ospan * ow);
        in_native(r, in, 0, ispan, iw);
        ((void (*)(const void *, void *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                   uint32_t))r->fn)(in, out, (uint32_t)n, (uint32_t)ch, (uint32_t)P(2), (uint32_t)P(3),
                                    (uint32_t)P(4), (uint32_t)P(5), (uint32_t)P(6));
        out_native(&r->out, out, ospan, ow);
    }
    free(in);
    free(out);
}

/* byte_convertor_intlv_16_out / _32_out / _32_out_Q31: p0 samples, p1
 * in_bits, p2 in_q, p3 in place, p4 output sample bytes (2 or 4). */
static void shape_convert(run *r) {
    const size_t n = (size_t)P(0), iw = sample_bytes((uint32_t)P(1)), ow = (size_t)P(4);
    /* Sized for the wider of the two formats, because an in-place call reads one and writes the
       other in the same buffer. */
    const size_t span = n * (iw > ow ? iw : ow);
    uint8_t *in = (uint8_t *)zalloc(r, span + 4), *out = (uint8_t *)zalloc(r, span + 4);
    if (r->status == TV_OK && need(r, r->in.size, n * iw, "input")) {
        uint8_t *dst = P(3) ? in : out;
        int32_t ret;
        /* Filled before the samples are loaded, so that the space behind them has the pattern. An
           in-place call that writes too little then shows it there. */
        memset(in, 0xA5, span + 4);
        memset(out, 0xA5, span + 4);
        /* Packed 24-bit input has width 3 and is loaded as raw bytes; the other widths are put
           into host order. */
        in_native(r, in, 0, n, (unsigned)iw);
        ret = ((int32_t(*)(const void *, void *, uint32_t, uint32_t, uint32_t))r->fn)(
            in, dst, (uint32_t)n, (uint32_t)P(1), (uint32_t)P(2));
        out_put(&r->out, (uint64_t)(int64_t)ret, 4);
        /* A refused in-place call leaves the input samples, at their width. */
        out_native(&r->out, dst, n, (unsigned)(P(3) && ret != 0 ? iw : ow));
    }
    free(in);
    free(out);
}

/* byte_convertor_with_intlv_16_in / _32_in / _32_in_Q31: p0 samples, p1
 * channels, p2 out_bits, p3 out_q, p4 out_valid_bits, p5 in_interleaved,
 * p6 in_stride, p7 input sample bytes (2 or 4) plus 16 when in == out. */
static void shape_with_intlv(run *r) {
    /* p7 holds two things: 18 is 2-byte input converted in place (2 + 16), and 4 is 4-byte input
       with a separate output. */
    const size_t n = (size_t)P(0), ch = (size_t)P(1), iw = (size_t)(P(7) & 15),
                 ow = sample_bytes((uint32_t)P(2));
    const int inplace = P(7) & 16;
    /* Interleaved input has n x ch samples. Otherwise the planes lie in_stride apart, and the span
       runs from the start of the first to the end of the last. */
    const size_t ispan = P(5) ? n * ch : (ch ? (ch - 1) * (size_t)P(6) + n : 0), ospan = n * ch * ow;
    /* Large enough for either format, so that the same buffer can be source and destination. */
    const size_t cap = (ispan * iw > ospan ? ispan * iw : ospan) + 4;
    uint8_t *in = (uint8_t *)zalloc(r, cap), *out = (uint8_t *)zalloc(r, cap);
    if (r->status == TV_OK && need(r, r->in.size, ispan * iw, "input")) {
        uint8_t *dst = inplace ? in : out;
        int32_t ret;
        memset(out, 0xA5, cap);
        in_native(r, in, 0, ispan, (unsigned)iw);
        ret = ((int32_t(*)(const void *, void *, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t,
                           uint32_t))r->fn)(in, dst, (uint32_t)n, (uint32_t)ch, (uint32_t)P(2),
                                            (uint32_t)P(3), (uint32_t)P(4), (uint32_t)P(5), (uint32_t)P(6));
        out_put(&r->out, (uint64_t)(int64_t)ret, 4);
        /* The width of the written samples depends on the return value, so a refused call yields
           output of a different length from an accepted one when the spans or widths differ. */
        if (inplace && ret != 0) /* refused in place: the input samples, at their width */
            out_native(&r->out, dst, ispan, (unsigned)iw);
        else if (ow == 3)
            out_bytes(&r->out, dst, ospan);
        else
            out_native(&r->out, dst, n * ch, (unsigned)ow);
    }
    free(in);
    free(out);
}

/* endianness_convertor_with_intlv_in: p0 samples, p1 bits; the buffer is
 * bytes in and out. */
static void shape_endian(run *r) {
    /* p1 = 24 counts 3 bytes per sample, so 10 samples are 30 bytes. */
    const size_t len = (size_t)P(0) * sample_bytes((uint32_t)P(1));
    uint8_t *buf = (uint8_t *)zalloc(r, len);
    if (r->status == TV_OK && need(r, r->in.size, len, "input")) {
        int32_t ret;
        /* Copied without conversion to host order, because the byte order is what the function
           changes; the result is written as bytes for the same reason. */
        memcpy(buf, in_at(r, 0, len), len);
        ret = ((int32_t(*)(void *, uint32_t, uint32_t))r->fn)(buf, (uint32_t)P(0), (uint32_t)P(1));
        out_put(&r->out, (uint64_t)(int64_t)ret, 4);
        out_bytes(&r->out, buf, len);
    }
    free(buf);
}

/* --- filters: p0 samples, p1 block length (each call takes the next p1
 * samples; p1 <= 0: one call of p1, then one of all), p2 qb, p3 qa, p4 in
 * place. Input: b0 b1 b2 a1 a2 (s32), the two state words (s64, or s32 for
 * iirTDF2), then the samples (s16, or s32 for iirTDF2_32). Output (32-bit
 * words): the samples, the state (64-bit words as low, high), the last
 * return value (0 for the void filters). Kind 0 iirTDF2_16, 1 iirTDF2_32,
 * 2 iirTDF2. */
static void shape_iir(run *r, int kind) {
    const size_t n = (size_t)P(0);
    /* sw is the width of a sample and stw that of a state word in the input file. */
    const unsigned sw = kind == 1 ? 4 : 2, stw = kind == 2 ? 4 : 8;
    /* Five 4-byte coefficients and two state words: 36 bytes with 64-bit state, 28 with 32-bit
       state. */
    const size_t head = 20 + 2 * (size_t)stw;
    uint8_t *in = (uint8_t *)zalloc(r, n * sw + 4), *out = (uint8_t *)zalloc(r, n * sw + 4);
    if (r->status == TV_OK && need(r, r->in.size, head + n * sw, "input")) {
        int32_t b[3], a[2], ret = 0, blk = P(1);
        int64_t st64[2];
        int32_t st32[2];
        size_t i, done = 0;
        uint8_t *dst = P(4) ? in : out;
        /* Fetched in one piece, so that src stays valid while the coefficients, the state and the
           samples are all read from it. */
        const uint8_t *src = in_at(r, 0, head + n * sw);
        for (i = 0; i < 3; ++i) b[i] = (int32_t)get_le(src + 4 * i, 4);
        for (i = 0; i < 2; ++i) a[i] = (int32_t)get_le(src + 12 + 4 * i, 4);
        /* Both state arrays are filled, and kind decides which one is passed and reported. The
           32-bit read takes the first 4 bytes, which for a 64-bit word is its low half. */
        for (i = 0; i < 2; ++i) {
            st64[i] = (int64_t)get_le(src + 20 + stw * i, stw);
            st32[i] = (int32_t)get_le(src + 20 + stw * i, 4);
        }
        load_native(in, src + head, n, sw);
        memset(out, 0xA5, n * sw + 4);
        /* The second condition lets the single call with a length of 0 or less happen even when
           there are no samples. */
        while (done < n || blk <= 0) {
            /* The last block is shortened: 100 samples in blocks of 32 give calls of 32, 32, 32
               and 4. The state arrays carry the filter from one call to the next. */
            const int32_t len = blk <= 0 ? blk : (int32_t)((n - done) < (size_t)blk ? n - done : (size_t)blk);
            const int16_t qb = (int16_t)P(2), qa = (int16_t)P(3);
            if (kind == 0)
                ((void (*)(const int16_t *, int16_t *, int32_t, const int32_t *, const int32_t *, int64_t *,
                           int16_t, int16_t))r->fn)((const int16_t *)in + done, (int16_t *)dst + done, len, b,
                                                    a, st64, qb, qa);
            else if (kind == 1)
                ((void (*)(const int32_t *, int32_t *, int32_t, const int32_t *, const int32_t *, int64_t *,
                           int16_t, int16_t))r->fn)((const int32_t *)in + done, (int32_t *)dst + done, len, b,
                                                    a, st64, qb, qa);
            else
                ret = ((int32_t(*)(const int16_t *, int16_t *, int32_t, const int32_t *, const int32_t *,
                                   int32_t *, int16_t, int16_t))r->fn)(
                    (const int16_t *)in + done, (int16_t *)dst + done, len, b, a, st32, qb, qa);
            if (blk <= 0) {
                /* After the call with the odd length the rest runs as one block of n samples. With
                   n = 0 the new blk would keep the loop going, hence the break. */
                blk = (int32_t)n;
                if (n == 0) break;
                continue;
            }
            done += (size_t)len;
        }
        /* 16-bit samples are widened to 32 bits, because this shape compares 4-byte words for all
           three kinds. */
        for (i = 0; i < n; ++i) {
            int32_t v;
            if (sw == 2) {
                int16_t s;
                memcpy(&s, dst + 2 * i, 2);
                v = s;
            } else {
                memcpy(&v, dst + 4 * i, 4);
            }
            out_put(&r->out, (uint64_t)(int64_t)v, 4);
        }
        for (i = 0; i < 2; ++i) {
            if (kind == 2) {
                out_put(&r->out, (uint64_t)(int64_t)st32[i], 4);
            } else {
                /* out_put() keeps the low 4 bytes, so this writes the low half and the next line
                   the high half. */
                out_put(&r->out, (uint64_t)st64[i], 4);
                out_put(&r->out, (uint64_t)st64[i] >> 32, 4);
            }
        }
        /* Just the last call's value is reported; ret stays 0 for the kinds that return nothing. */
        out_put(&r->out, (uint64_t)(int64_t)ret, 4);
    }
    free(in);
    free(out);
}

/* dc_block_init: input one s32 sample rate per case; output per case the
 * pole, prev_in[0..3] and prev_out[0..3] (prefilled 0x5A5A5A5A), and 1/0
 * for the handle holding exactly the two arrays. */
static void shape_dc_init(run *r) {
    uint32_t c;
    if (!need(r, r->in.size, 4 * (size_t)r->e->count, "input")) return;
    for (c = 0; c < r->e->count; ++c) {
        int32_t pin[4], pout[4], i;
        /* Same pattern as in the arrays, so a pole that is not written shows as 0x5A5A. */
        int16_t pole = 0x5A5A;
        dc_block_handle h;
        memset(pin, 0x5A, sizeof pin);
        memset(pout, 0x5A, sizeof pout);
        h.prev_in = NULL;
        h.prev_out = NULL;
        ((void (*)(int16_t *, dc_block_handle *, int32_t, int32_t *, int32_t *))r->fn)(
            &pole, &h, (int32_t)get_le(in_at(r, 4 * (size_t)c, 4), 4), pin, pout);
        out_put(&r->out, (uint64_t)(int64_t)pole, 4);
        for (i = 0; i < 4; ++i) out_put(&r->out, (uint64_t)(int64_t)pin[i], 4);
        for (i = 0; i < 4; ++i) out_put(&r->out, (uint64_t)(int64_t)pout[i], 4);
        /* Addresses change from run to run, so the comparison with the caller's array is written
           as 1 or 0. With it a case has 11 words: pole, 4 + 4 history values and 2 flags. */
        out_put(&r->out, h.prev_in == pin, 4);
        out_put(&r->out, h.prev_out == pout, 4);
    }
}

/* dc_block: p0 samples, p1 block length, p2 sections, p3 c (Q15), p4 in
 * place. Input: prev_in[4], prev_out[4], then the samples (all s32).
 * Output: the samples, prev_in[4], prev_out[4]. */
static void shape_dc_block(run *r) {
    const size_t n = (size_t)P(0);
    int32_t *in = (int32_t *)zalloc(r, n * 4 + 4), *out = (int32_t *)zalloc(r, n * 4 + 4);
    if (r->status == TV_OK && need(r, r->in.size, 32 + n * 4, "input")) {
        int32_t pin[4], pout[4], *dst = P(4) ? in : out;
        /* A block length of 0 or less means one call with all the samples. With no samples blk is
           0 as well, but the loop is then not entered. */
        size_t done = 0, blk = P(1) > 0 ? (size_t)P(1) : n;
        /* 32 bytes of history, four words of past input and four of past output, come before the
           samples. */
        const uint8_t *src = in_at(r, 0, 32 + n * 4);
        load_native(pin, src, 4, 4);
        load_native(pout, src + 16, 4, 4);
        load_native(in, src + 32, n, 4);
        memset(out, 0xA5, n * 4);
        while (done < n) {
            /* 70 samples in blocks of 32 give calls of 32, 32 and 6. pin and pout pass the history
               on, so the splitting tests that a block boundary makes no difference the vectors do
               not expect. */
            const size_t len = n - done < blk ? n - done : blk;
            ((void (*)(const int32_t *, int32_t *, int16_t, int32_t *, int32_t *, int32_t, int32_t))r->fn)(
                in + done, dst + done, (int16_t)P(3), pin, pout, P(2), (int32_t)len);
            done += len;
        }
        out_native(&r->out, dst, n, 4);
        out_native(&r->out, pin, 4, 4);
        out_native(&r->out, pout, 4, 4);
    }
    free(in);
    free(out);
}

/* --- front-end stages, one frame per case.
 * preprocess: p0 samples (s32) in and out, in place; aux1 the window.
 * power:      256 c64 in, 256 s32 out.
 * filterbank: 256 s32 in, 22 s32 out.
 * logfb:      22 s32 in and out, in place.
 * dct:        22 s32 in, 12 s16 out.
 * weight:     12 s16 in and out, in place.
 * c0:         22 s32 in, one s16 out. */
static void shape_stage(run *r, int kind) {
    /* Indexed by kind in the order of the list above. Entry 0 is a placeholder, since the
       preprocess length comes from p0; the widths of entry 0 are used. */
    static const size_t in_n[] = {0, 256, 256, 22, 22, 12, 22}, out_n[] = {0, 256, 22, 22, 12, 12, 1};
    static const unsigned in_w[] = {4, 8, 4, 4, 4, 2, 4}, out_w[] = {4, 4, 4, 4, 2, 2, 2};
    const size_t ni = kind == 0 ? (size_t)P(0) : in_n[kind], no = kind == 0 ? (size_t)P(0) : out_n[kind];
    /* 8 bytes per element covers the widest stage input, so one size rule serves all kinds. */
    uint8_t *in = (uint8_t *)zalloc(r, ni * 8 + 8), *out = (uint8_t *)zalloc(r, no * 8 + 8);
    int16_t *window = (int16_t *)aux_native(&r->aux1, 2);
    uint32_t c;
    if (r->status == TV_OK && need(r, r->in.size, ni * in_w[kind] * r->e->count, "input")) {
        for (c = 0; c < r->e->count; ++c) {
            /* Points at the buffer that holds the result: out, unless a stage works in place and
               sets it to in. */
            void *res = out;
            in_native(r, in, c * ni * in_w[kind], ni, in_w[kind]);
            memset(out, 0xA5, no * 8);
            switch (kind) {
                case 0:
                    ((void (*)(int32_t *, int32_t, const int16_t *))r->fn)((int32_t *)in, P(0), window);
                    res = in;
                    break;
                case 1:
                    ((void (*)(const c64 *, int32_t *))r->fn)((const c64 *)in, (int32_t *)out);
                    break;
                case 2:
                    ((void (*)(const int32_t *, int32_t *))r->fn)((const int32_t *)in, (int32_t *)out);
                    break;
                case 3:
                    ((void (*)(int32_t *))r->fn)((int32_t *)in);
                    res = in;
                    break;
                case 4:
                    ((void (*)(const int32_t *, int16_t *))r->fn)((const int32_t *)in, (int16_t *)out);
                    break;
                case 5:
                    ((void (*)(int16_t *))r->fn)((int16_t *)in);
                    res = in;
                    break;
                default: {
                    const int16_t v = ((int16_t(*)(const int32_t *))r->fn)((const int32_t *)in);
                    /* The returned value is put into out, so that the common write below handles
                       it like a one-element array. */
                    memcpy(out, &v, 2);
                }
            }
            out_native(&r->out, res, no, out_w[kind]);
        }
    }
    free(in);
    free(out);
}

/* --- the feature stream. p0 frameShift, p1 frameLength, p2
 * featureDimension, p3 deltaDeltaEnabled, p4 energyThreshold, p5 the call
 * before which FeatureExtraction_reinit runs (-1 never), p6 values copied
 * from each vector. aux1 the window (s16). Input: count blocks of p0 s16
 * samples. Output per call (32-bit words): result, offset of *vector in the
 * work block (0x80000000 for none), FeatureExtraction_first_cepstrum_ready,
 * then p6 values of the vector (0 without one). */
static void shape_stream(run *r) {
    typedef uint32_t (*f_size)(const FeatureExtractionConfig *, uint32_t *);
    typedef uint32_t (*f_init)(FeatureExtractionContext *, const FeatureExtractionConfig *, void *);
    typedef uint32_t (*f_ctx)(FeatureExtractionContext *);
    typedef uint32_t (*f_cctx)(const FeatureExtractionContext *);
    typedef uint32_t (*f_call)(FeatureExtractionContext *, const int16_t *, int16_t **);
    /* Four helpers are looked up besides the function named by the entry, which run_entry() has
       already resolved; a missing one stops the shape at the check below. */
    f_size total = (f_size)need_fn(r, "FeatureExtraction_getTotalBufferSize");
    f_init init = (f_init)need_fn(r, "FeatureExtraction_init");
    f_ctx reinit = (f_ctx)need_fn(r, "FeatureExtraction_reinit");
    f_cctx ready = (f_cctx)need_fn(r, "FeatureExtraction_first_cepstrum_ready");
    FeatureExtractionConfig cfg;
    FeatureExtractionContext ctx;
    const size_t shift = (size_t)P(0);
    uint32_t size = 0, c;
    uint8_t *block = NULL;
    int16_t *window = (int16_t *)aux_native(&r->aux1, 2), *samples = (int16_t *)zalloc(r, shift * 2 + 2);
    /* The window covers the frame (the stream reads frameLength words of it). */
    if (r->status != TV_OK || !need(r, r->in.size, shift * 2 * r->e->count, "input") ||
        !need(r, r->aux1.size, P(1) > 0 ? (size_t)P(1) * 2 : 0, "window"))
        goto done;
    /* Zeroed so that configuration fields not set below have a known value. */
    memset(&cfg, 0, sizeof cfg);
    cfg.frameShift = (int16_t)P(0);
    cfg.frameLength = (int16_t)P(1);
    cfg.featureDimension = (int16_t)P(2);
    cfg.window = window;
    cfg.deltaDeltaEnabled = (uint8_t)P(3);
    cfg.energyThreshold = P(4);
    /* A refused configuration is reported as a mismatch, not an error: the vector is well formed,
       but the library does not accept what the expected output was computed with. */
    if (total(&cfg, &size) != 0) {
        r->status = TV_MISMATCH;
        set_err(r->err, r->errlen, "FeatureExtraction_getTotalBufferSize refused the configuration");
        goto done;
    }
    /* The caller provides the work memory at the size the library asks for. It starts zeroed, so
       results do not depend on what the allocator returns. */
    block = (uint8_t *)zalloc(r, size);
    if (block == NULL) goto done;
    memset(&ctx, 0, sizeof ctx);
    if (init(&ctx, &cfg, block) != 0) {
        r->status = TV_MISMATCH;
        set_err(r->err, r->errlen, "FeatureExtraction_init refused the configuration");
        goto done;
    }
    /* The context carries over from block to block, so the blocks must be fed in order, and a
       difference can spread into later cases. */
    for (c = 0; c < r->e->count; ++c) {
        int16_t *vec = NULL;
        uint32_t code;
        int i;
        /* The restart comes before the block is passed in, so block p5 is the first one after it.
           -1 equals no block index below 2^31. */
        if ((int32_t)c == P(5)) reinit(&ctx);
        in_native(r, samples, c * shift * 2, shift, 2);
        code = ((f_call)r->fn)(&ctx, samples, &vec);
        out_put(&r->out, code, 4);
        /* An offset from the work block is the same in each run, while the address is not. The
           special value cannot be confused with offset 0, the start of the block. */
        out_put(&r->out, vec ? (uint32_t)((uintptr_t)vec - (uintptr_t)block) : 0x80000000u, 4);
        out_put(&r->out, ready(&ctx), 4);
        /* p6 values are written whether or not there is a vector, which keeps the records of all
           calls the same size: 3 + p6 words. */
        for (i = 0; i < P(6); ++i) out_put(&r->out, vec ? (uint64_t)(int64_t)vec[i] : 0, 4);
    }
/* Reached on success and on failure; block is still null if the work memory was not allocated,
   which free() accepts. */
done:
    free(block);
    free(samples);
}

/* FeatureExtraction_getBufferSize over kinds 0..7 and getTotalBufferSize
 * for the configuration p0..p3 (shift, length, dimension, delta-delta);
 * p4 non-zero passes a null configuration. Output (32-bit words): per kind
 * the result and the size (prefilled 0xFFFFFFFF), then the same for the
 * total. */
static void shape_bufsize(run *r) {
    typedef uint32_t (*f_kind)(const FeatureExtractionConfig *, uint32_t, uint32_t *);
    typedef uint32_t (*f_size)(const FeatureExtractionConfig *, uint32_t *);
    f_size total = (f_size)need_fn(r, "FeatureExtraction_getTotalBufferSize");
    FeatureExtractionConfig cfg;
    uint32_t k, size;
    if (r->status != TV_OK) return;
    memset(&cfg, 0, sizeof cfg);
    cfg.frameShift = (int16_t)P(0);
    cfg.frameLength = (int16_t)P(1);
    cfg.featureDimension = (int16_t)P(2);
    cfg.deltaDeltaEnabled = (uint8_t)P(3);
    /* Eight kinds and the total give nine pairs of result and size, 72 bytes in all. The size is
       refilled before each call, so one left unwritten by a refused call shows. */
    for (k = 0; k < 8; ++k) {
        size = 0xFFFFFFFFu;
        out_put(&r->out, ((f_kind)r->fn)(P(4) ? NULL : &cfg, k, &size), 4);
        out_put(&r->out, size, 4);
    }
    size = 0xFFFFFFFFu;
    out_put(&r->out, total(P(4) ? NULL : &cfg, &size), 4);
    out_put(&r->out, size, 4);
}

/* --- model decoders. Input: count images, each a u32 byte size then the
 * bytes. Each image is decoded from its own buffer of exactly that size,
 * into a zeroed record. Output per image (32-bit words): the result, then
 * the record field by field in declaration order, each field widened to
 * 32 bits (64-bit fields as low, high; byte arrays one word per byte) and
 * each pointer as its offset from the image start, 0x80000000 for null. */

typedef struct rec_out {
    out_buf *o;
    /* Start of the image that the decoded pointers refer to. */
    const uint8_t *base;
} rec_out;

static void rw(rec_out *w, uint32_t v) { out_put(w->o, v, 4); }
static void rp(rec_out *w, const void *p) {
    /* Turns a pointer into its distance from the image start, so output does not depend on where
       the image was allocated. A pointer to the image start gives 0, which is why null needs
       another value. */
    rw(w, p ? (uint32_t)((uintptr_t)p - (uintptr_t)w->base) : 0x80000000u);
}
static void rbytes(rec_out *w, const uint8_t *b, size_t n) {
    size_t i;
    for (i = 0; i < n; ++i) rw(w, b[i]);
}

/* The order of these lines is the format of the expected file: moving, adding or dropping one
   shifts all words after it. The record is written even when decoding fails, and then shows which
   fields were set before the failure. */
static void record_kw(rec_out *w, const tamo_model *m) {
    const tamo_model_v5 *v = &m->version5;
    const tamo_model_configuration_v5 *c = &v->configuration;
    const tamo_model_keyword_physical_state_v5 *k = &v->keyword_physical_state;
    const tamo_model_user_physical_state_v5 *u = &v->user_physical_state;
    const tamo_model_keyword_model_v5 *km = &v->keyword_model;
    const tamo_model_user_model_v5 *um = &v->user_model;
    rw(w, m->global_header.magic);
    rw(w, m->global_header.model_size);
    rw(w, m->global_header.version);
    rw(w, v->header.header_word);
    rw(w, v->header.configuration_offset);
    rw(w, v->header.keyword_physical_state_offset);
    rw(w, v->header.user_physical_state_offset);
    rw(w, v->header.keyword_model_offset);
    rw(w, v->header.user_model_offset);
    rw(w, v->header.trailing_word);
    rw(w, (uint32_t)c->keyword_count);
    rw(w, c->user_count);
    rw(w, (uint32_t)c->keyword_table_length);
    rw(w, (uint32_t)c->fixed_value);
    rw(w, (uint32_t)c->param_0);
    rw(w, (uint32_t)c->param_1);
    rw(w, (uint32_t)c->param_2);
    rw(w, (uint32_t)c->param_3);
    rw(w, (uint32_t)c->param_4);
    rw(w, c->range_low);
    rw(w, c->range_high);
    rbytes(w, c->reserved_0, 6);
    rw(w, c->user_flag_count);
    rw(w, (uint32_t)c->name_check);
    rw(w, c->reserved_1);
    rw(w, k->tag);
    rw(w, k->state_count);
    rw(w, k->item_total);
    rw(w, k->vector_length);
    rp(w, k->items_per_state);
    rp(w, k->item_data);
    rw(w, u->tag);
    rw(w, u->state_count);
    rw(w, u->item_total);
    rw(w, u->vector_length);
    rp(w, u->items_per_state);
    rp(w, u->item_words);
    rp(w, u->item_vectors);
    rp(w, u->next);
    rw(w, km->tag);
    rw(w, (uint32_t)km->names_size);
    rw(w, km->aux_value);
    /* The 64-bit field takes two words, low half first; the 32-bit conversion keeps the low half. */
    rw(w, (uint32_t)km->aux_block);
    rw(w, (uint32_t)(km->aux_block >> 32));
    rp(w, km->lower_bound);
    rp(w, km->upper_bound);
    rp(w, km->name_length);
    rp(w, km->names);
    rp(w, km->param_a);
    rp(w, km->keyword_table);
    rp(w, km->param_b);
    rp(w, km->count_a);
    rp(w, km->count_b);
    rp(w, km->count_c);
    rp(w, km->count_d);
    rp(w, km->count_e);
    rp(w, km->pool_a);
    rp(w, km->pool_b);
    rp(w, km->pool_c);
    rp(w, km->pool_d);
    rp(w, km->pool_e);
    rp(w, km->param_c);
    rp(w, km->state_ref_count);
    rp(w, km->state_ref);
    rp(w, km->keyword_entry);
    rp(w, km->next);
    rp(w, km->param_d);
    rw(w, um->tag);
    rw(w, um->user_area_size);
    rp(w, um->flag_values_b);
    rp(w, um->next);
    rp(w, um->user_param);
    rp(w, um->user_area);
    rp(w, um->user_flags);
    rp(w, um->flag_values_a);
    rp(w, um->extended_flags);
    rp(w, um->extended_values);
}

/* Same rules as record_kw(), for the other model type: header, configuration, two physical states,
   sound model and meta information, in that order. */
static void record_acd(rec_out *w, const acd_model *m) {
    const acd_model_header *h = &m->header;
    const acd_model_configuration *c = &m->configuration;
    const acd_model_detection_physical_state *d = &m->detection_physical_state;
    const acd_model_change_physical_state *ch = &m->change_physical_state;
    const acd_model_sound_model *s = &m->sound_model;
    rw(w, h->word_0);
    rw(w, h->word_1);
    rw(w, h->version);
    rw(w, h->configuration_offset);
    rw(w, h->detection_physical_state_offset);
    rw(w, h->change_physical_state_offset);
    rw(w, h->sound_model_offset);
    rw(w, h->word_7);
    rw(w, c->config_word);
    rw(w, c->kind_mask);
    rw(w, c->group_count);
    rw(w, c->row_length_a);
    rw(w, c->row_length_b);
    /* 18 bytes become 18 words, one byte in each. */
    rbytes(w, c->rest, 18);
    rw(w, d->tag);
    rw(w, d->det_count);
    rw(w, d->det_entry_count);
    rw(w, d->det_value_count);
    rw(w, d->det_param_a);
    rw(w, d->det_param_b);
    rp(w, d->det_table);
    rp(w, d->det_limit);
    rp(w, d->det_entries);
    rp(w, d->det_values);
    rp(w, d->next);
    rw(w, ch->tag);
    rw(w, ch->state_count);
    rw(w, ch->item_total);
    rw(w, ch->vector_length);
    rw(w, ch->extra_0);
    rw(w, ch->extra_1);
    rw(w, ch->extra_2);
    rp(w, ch->items_per_state);
    rp(w, ch->item_words);
    rp(w, ch->item_vectors);
    rp(w, ch->next);
    rw(w, s->tag);
    rw(w, s->area_size);
    rw(w, s->aux_value);
    rp(w, s->group_block);
    rp(w, s->group_pair_a);
    rp(w, s->group_pair_b);
    rp(w, s->group_kind);
    rp(w, s->group_word_a);
    rp(w, s->group_word_b);
    rp(w, s->group_param_a);
    rp(w, s->group_param_b);
    rp(w, s->group_param_c);
    rp(w, s->group_param_d);
    rp(w, s->group_param_e);
    rp(w, s->area);
    rp(w, s->row_table_a);
    rp(w, s->row_table_b);
    rp(w, s->index_count_1);
    rp(w, s->index_list_1);
    rp(w, s->index_count_2);
    rp(w, s->index_list_2);
    rp(w, s->change_count);
    rp(w, s->change_list);
    rp(w, s->group_param_f);
    rp(w, s->next);
    rw(w, m->metainfo.tag);
    rw(w, m->metainfo.meta_length);
    rp(w, m->metainfo.meta_data);
}

/* kind 0 keyword model, 1 acoustic context; p0 non-zero: the decoder takes
 * the image size (the _checked decoders). */
static void shape_model(run *r, int kind) {
    /* Images differ in size, so the start of each is known just after the one before has been
       read. With sizes 100 and 40 the first image is at bytes 4 to 103, and the second size word
       is at 104. */
    size_t pos = 0;
    uint32_t c;
    for (c = 0; c < r->e->count; ++c) {
        size_t size;
        uint8_t *image;
        uint32_t ret;
        rec_out w;
        /* The size word has to be inside the file before it can be read, and the image is checked
           again once its size is known. */
        if (!need(r, r->in.size, pos + 4, "input")) return;
        size = (size_t)get_le(in_at(r, pos, 4), 4);
        if (!need(r, r->in.size, pos + 4 + size, "input")) return;
        /* A buffer of exactly the image size lets a memory checker notice a decoder that reads
           past the end, which a pointer into the input window would hide. */
        image = (uint8_t *)zalloc(r, size);
        if (image == NULL) return;
        memcpy(image, in_at(r, pos + 4, size), size);
        pos += 4 + size;
        w.o = &r->out;
        w.base = image;
        if (kind == 0) {
            tamo_model m;
            /* Fields the decoder does not set are then written as 0, not as leftover stack
               contents. */
            memset(&m, 0, sizeof m);
            if (P(0))
                ret = ((uint32_t(*)(const void *, size_t, tamo_model *))r->fn)(image, size, &m);
            else
                ret = ((uint32_t(*)(const void *, tamo_model *))r->fn)(image, &m);
            rw(&w, ret);
            record_kw(&w, &m);
        } else {
            acd_model m;
            memset(&m, 0, sizeof m);
            if (P(0) == 1)
                ret = ((uint32_t(*)(const void *, size_t, acd_model *))r->fn)(image, size, &m);
            else
                ret = ((uint32_t(*)(const void *, acd_model *))r->fn)(image, &m);
            rw(&w, ret);
            record_acd(&w, &m);
        }
        /* Freed after the record is written, because the record holds pointers into the image and
           their offsets are taken from its start. */
        free(image);
    }
}

/* ---------------------------------------------------------------- dispatch */

typedef struct shape_def {
    const char *name;
    void (*fn)(run *);
    int kind;
    unsigned word;  /* bytes per compared word; 0: p[word_param] */
    int word_param; /* parameter holding the word size, or -1 */
    int resolve;    /* 1: resolve e->function before running */
} shape_def;

/* The small functions from here on fix the kind argument, so that all entries of the shape table
   have the same type. */
static void s_real(run *r, int k) { shape_real(r, k); }
static void s_rfft(run *r) { s_real(r, 0); }
static void s_rifft(run *r) { s_real(r, 1); }
static void s_realft(run *r) { s_real(r, 2); }
static void s_rwrap(run *r) { s_real(r, 3); }
static void s_rwrap_inv(run *r) { s_real(r, 4); }
/* The order of the kinds is the one given above shape_iir(): 16-bit samples, 32-bit samples, then
   32-bit state. */
static void s_iir16(run *r) { shape_iir(r, 0); }
static void s_iir32(run *r) { shape_iir(r, 1); }
static void s_iir(run *r) { shape_iir(r, 2); }
/* The numbers index the size and width tables in shape_stage(), so both must change together. */
static void s_pre(run *r) { shape_stage(r, 0); }
static void s_power(run *r) { shape_stage(r, 1); }
static void s_fbank(run *r) { shape_stage(r, 2); }
static void s_logfb(run *r) { shape_stage(r, 3); }
static void s_dct(run *r) { shape_stage(r, 4); }
static void s_weight(run *r) { shape_stage(r, 5); }
static void s_c0(run *r) { shape_stage(r, 6); }
static void s_kw(run *r) { shape_model(r, 0); }
static void s_acd(run *r) { shape_model(r, 1); }

/* The scalar entry must stay first: find_shape() returns it for the prefix and tv_word_bytes()
   recognises it by its address. Where the word size is 0 it comes from the signature or from a
   parameter, for example p2 for rwrap. */
static const shape_def shapes[] = {
    {"scalar:", shape_scalar, 0, 0, -1, 1},
    {"overflow", shape_overflow, 0, 4, -1, 0},
    {"table", shape_table, 0, 0, 0, 0},
    {"butterfly", shape_butterfly, 0, 0, 1, 1},
    {"fft", shape_fft, 0, 0, 1, 1},
    {"rfft", s_rfft, 0, 8, -1, 1},
    {"rifft", s_rifft, 0, 4, -1, 1},
    {"realft", s_realft, 0, 8, -1, 1},
    {"rwrap", s_rwrap, 0, 0, 2, 1},
    {"rwrap_inv", s_rwrap_inv, 0, 0, 2, 1},
    {"table_q31", shape_table_q31, 0, 8, -1, 1},
    {"interleave2", shape_interleave2, 0, 1, -1, 1},
    {"multich", shape_multich, 0, 1, -1, 1},
    {"kernel16", shape_kernel16, 0, 2, -1, 1},
    {"updown_intlv", shape_updown_intlv, 0, 1, -1, 1},
    {"updown_deintlv", shape_updown_deintlv, 0, 1, -1, 1},
    {"convert", shape_convert, 0, 1, -1, 1},
    {"with_intlv", shape_with_intlv, 0, 1, -1, 1},
    {"endian", shape_endian, 0, 1, -1, 1},
    {"iir16", s_iir16, 0, 4, -1, 1},
    {"iir32", s_iir32, 0, 4, -1, 1},
    {"iir", s_iir, 0, 4, -1, 1},
    {"dc_init", shape_dc_init, 0, 4, -1, 1},
    {"dc_block", shape_dc_block, 0, 4, -1, 1},
    {"preprocess", s_pre, 0, 4, -1, 1},
    {"power", s_power, 0, 4, -1, 1},
    {"filterbank", s_fbank, 0, 4, -1, 1},
    {"logfb", s_logfb, 0, 4, -1, 1},
    {"dct", s_dct, 0, 2, -1, 1},
    {"weight", s_weight, 0, 2, -1, 1},
    {"c0", s_c0, 0, 2, -1, 1},
    {"stream", shape_stream, 0, 4, -1, 1},
    {"bufsize", shape_bufsize, 0, 4, -1, 1},
    {"model_kw", s_kw, 0, 4, -1, 1},
    {"model_acd", s_acd, 0, 4, -1, 1},
};

static const shape_def *find_shape(const char *name) {
    size_t i;
    /* Scalar shapes carry their signature in the name, so they match by prefix. The exact
       comparison of the other names starts at index 1. */
    if (strncmp(name, "scalar:", 7) == 0) return &shapes[0];
    for (i = 1; i < sizeof shapes / sizeof shapes[0]; ++i)
        if (strcmp(shapes[i].name, name) == 0) return &shapes[i];
    return NULL;
}

/* Size of the unit in which outputs are compared and reported. 0 means an unknown shape or a
   parameter that is not 1, 2, 4 or 8; run_entry() refuses such an entry. */
unsigned tv_word_bytes(const tv_entry *e) {
    const shape_def *s = find_shape(e->shape);
    unsigned w;
    if (s == NULL) return 0;
    if (s == &shapes[0]) {
        const char *t = e->shape + 7;
        /* The result width comes first in the signature: "scalar:i16<i16,i16" is compared in
           2-byte words. */
        return type_width(t);
    }
    w = s->word_param >= 0 ? (unsigned)e->p[s->word_param] : s->word;
    return w == 1 || w == 2 || w == 4 || w == 8 ? w : 0;
}

/* Runs one entry into o (grown, or compared when o->cmp is set). */
static int run_entry(const char *dir, const tv_entry *e, const tv_api *api, out_buf *o, char *err, size_t errlen) {
    run r;
    const shape_def *s = find_shape(e->shape);
    /* Cleared first, so that the caller does not print a message left from an earlier entry. */
    if (err && errlen) err[0] = 0;
    if (s == NULL || tv_word_bytes(e) == 0) {
        set_err(err, errlen, "%s: unknown shape %s", e->function, e->shape);
        return TV_ERROR;
    }
    /* Makes all pointers null, so the clean-up at the end is valid wherever the set-up stops, and
       sets the status to 0, which the tests below take as TV_OK. */
    memset(&r, 0, sizeof r);
    r.e = e;
    r.api = api;
    r.err = err;
    r.errlen = errlen;
    /* Works on a copy that is stored back before returning, since the data pointer may move as it
       grows. On failure too, the caller gets the block it has to free. */
    r.out = *o;
    r.in.size = e->bytes[0];
    /* Evaluation stops at the first file that fails, and the files after it are then not opened. */
    if (open_checked(dir, e->input, e->bytes[0], &r.in.f, err, errlen) != TV_OK ||
        tv_read_file(dir, e->aux1, e->bytes[1], &r.aux1, err, errlen) != TV_OK ||
        tv_read_file(dir, e->aux2, e->bytes[2], &r.aux2, err, errlen) != TV_OK) {
        r.status = TV_ERROR;
    } else if (s->resolve) {
        /* A missing function sets TV_MISSING, so the shape below is not run with a null pointer. */
        r.fn = need_fn(&r, e->function);
    }
    if (r.status == TV_OK) s->fn(&r);
    /* A more specific error from the shape is kept; this one applies when the shape itself saw no
       problem. */
    if (r.status == TV_OK && r.out.failed) {
        set_err(err, errlen, "out of memory");
        r.status = TV_ERROR;
    }
    if (r.in.f != NULL) fclose(r.in.f);
    free(r.in.data);
    tv_free(&r.aux1);
    tv_free(&r.aux2);
    *o = r.out;
    return r.status;
}

/* On success the caller owns out->data and releases it with tv_free(). On failure out is empty and
   the partial output has been freed. The bytes stay null and the size 0 if a shape writes nothing. */
int tv_compute(const char *dir, const tv_entry *e, const tv_api *api, tv_buffer *out, char *err,
               size_t errlen) {
    out_buf o;
    int st;
    /* A zeroed buffer has no cmp, which selects the collecting mode of out_put(). */
    memset(&o, 0, sizeof o);
    out->data = NULL;
    out->size = 0;
    st = run_entry(dir, e, api, &o, err, errlen);
    if (st != TV_OK) {
        free(o.data);
        return st;
    }
    out->data = o.data;
    out->size = o.size;
    return TV_OK;
}

/* ---------------------------------------------------------------- verify */

typedef struct family_row {
    char name[TV_NAME];
    unsigned long checked, mismatches;
    /* Text for the first mismatch of the family; an empty string means none so far. */
    char first[224];
} family_row;

/* The other exported function a mismatching word came from, which the
 * report names beside the vector's: the flag function an overflow case
 * called, the readiness query or the restart of a stream. */
static void helper_of(const char *dir, const tv_entry *e, size_t c, size_t word, char op[48]) {
    /* Same order as the operations in shape_overflow(), so that the input byte picks the same
       name. */
    static const char *const flags[] = {"setOverflow", "clearOverflow", "popOverflow", "isOverflow"};
    tv_buffer in;
    op[0] = 0;
    if (strcmp(e->shape, "stream") == 0) {
        /* The third word of a stream record is the answer of the readiness query, not of the
           function the vector names. */
        if (word == 2)
            strcpy(op, "FeatureExtraction_first_cepstrum_ready");
        else if (e->p[5] >= 0 && c >= (size_t)e->p[5])
            strcpy(op, "after FeatureExtraction_reinit");
        return;
    }
    /* Reads the input again, since run_entry() has already released it. A failure is silent and
       leaves op empty, as the mismatch itself has been found. */
    if (strcmp(e->shape, "overflow") != 0 || tv_read_file(dir, e->input, e->bytes[0], &in, NULL, 0) != TV_OK) return;
    if (c < in.size) strcpy(op, flags[in.data[c] & 3]);
    tv_free(&in);
}

/* Returns 0 when all agree, 1 for mismatches and 2 when something could not be checked. 2 is not
   lowered again, because the mismatch branches set 1 just when the result is still 0. */
int tv_verify_dir(const char *dir, const tv_api *api, FILE *report) {
    static tv_manifest m; /* one manifest open at a time; kept off the stack of a small device */
    static family_row rows[TV_FAMILIES];
    tv_entry e;
    size_t f;
    char err[1024];
    int result = 0, st;
    unsigned long total = 0, bad = 0;
    if (tv_manifest_open(dir, &m, err, sizeof err) != TV_OK) {
        fprintf(stderr, "%s\n", err);
        return 2;
    }
    /* The static rows keep their values between calls, so they are cleared for each run. */
    memset(rows, 0, sizeof rows);
    /* Rows use the same index as the manifest's families, which the lookup in the loop depends on. */
    for (f = 0; f < m.nfamilies; ++f) strcpy(rows[f].name, m.families[f].name);
    while ((st = tv_manifest_next(&m, &e, err, sizeof err)) == TV_OK) {
        family_row *row = &rows[tv_manifest_family(&m, e.family) - m.families];
        tv_compare cmp;
        out_buf o;
        FILE *expected;
        int rc;
        if (open_checked(dir, e.expected, e.bytes[3], &expected, err, sizeof err) != TV_OK) {
            fprintf(stderr, "%s\n", err);
            result = 2;
            /* One unusable expected file does not stop the run; the remaining vectors are still
               checked, and the cases of this one are not counted as checked. */
            continue;
        }
        memset(&cmp, 0, sizeof cmp);
        cmp.f = expected;
        cmp.word = tv_word_bytes(&e);
        cmp.expected_size = e.bytes[3];
        cmp.case_bytes = e.bytes[3] / e.count;
        /* 0 is a valid case index, so "none" has to be -1. */
        cmp.last_bad_case = -1;
        /* Falls back to single bytes if a case is not a whole number of words, so that no word
           spans two cases. */
        if (cmp.word == 0 || cmp.case_bytes % cmp.word != 0) cmp.word = 1;
        /* An empty expected file would otherwise make compare_byte() divide by zero when the
           library does produce output. */
        if (cmp.case_bytes == 0) cmp.case_bytes = 1;
        memset(&o, 0, sizeof o);
        o.cmp = &cmp;
        rc = run_entry(dir, &e, api, &o, err, sizeof err);
        fclose(expected);
        row->checked += e.count;
        /* Errors are looked at first: after one the comparison is incomplete, and its counts would
           mean nothing. */
        if (rc == TV_ERROR || cmp.read_error) {
            fprintf(stderr, "%s\n", rc == TV_ERROR ? err : "expected file read error");
            result = 2;
        } else if (rc == TV_MISSING || rc == TV_MISMATCH) {
            /* Nothing could be compared, so all cases of the vector count as mismatches. */
            row->mismatches += e.count;
            if (row->first[0] == 0) snprintf(row->first, sizeof row->first, "%.60s: %.90s", e.function, err);
            if (result == 0) result = 1;
        } else if (o.size != e.bytes[3]) {
            row->mismatches += e.count;
            if (row->first[0] == 0)
                snprintf(row->first, sizeof row->first, "%.60s: %lu output bytes, expected %lu", e.function,
                         (unsigned long)o.size, (unsigned long)e.bytes[3]);
            if (result == 0) result = 1;
        } else if (cmp.bad_cases > 0) {
            const unsigned w = cmp.word;
            /* Counts the cases that differ, not the words. */
            row->mismatches += cmp.bad_cases;
            if (result == 0) result = 1;
            if (row->first[0] == 0) {
                char op[48] = "";
                helper_of(dir, &e, cmp.first_case, cmp.first_word, op);
                /* The values are padded to the full word: a 4-byte word prints as 8 digits, so 0x1
                   appears as 0x00000001. The helper's name is set off by a space when there is
                   one. */
                snprintf(row->first, sizeof row->first, "%.60s[%lu]%s%s word %lu: expected 0x%0*llx, got 0x%0*llx",
                         e.function, (unsigned long)cmp.first_case, *op ? " " : "", op,
                         (unsigned long)cmp.first_word, (int)(2 * w), (unsigned long long)cmp.first_want,
                         (int)(2 * w), (unsigned long long)cmp.first_got);
            }
        }
    }
    tv_manifest_close(&m);
    /* The list itself failed, in its syntax, counts or digest. The table is still printed, with
       what was checked up to that point, but the result is 2. */
    if (st == TV_ERROR) {
        fprintf(stderr, "%s\n", err);
        result = 2;
    }
    fprintf(report, "%-12s %9s %10s  %s\n", "family", "vectors", "mismatches", "first mismatch");
    /* The counters of the manifest stay readable after tv_manifest_close(), which just closes the
       file. */
    for (f = 0; f < m.nfamilies; ++f) {
        fprintf(report, "%-12s %9lu %10lu  %s\n", rows[f].name, rows[f].checked, rows[f].mismatches,
                rows[f].first[0] ? rows[f].first : "-");
        total += rows[f].checked;
        bad += rows[f].mismatches;
    }
    fprintf(report, "%-12s %9lu %10lu\n", "total", total, bad);
    return result;
}

/* ---------------------------------------------------------------- runner */

#ifndef TV_ENGINE_ONLY
#include "run_vectors_symbols.h"

/* Same role as dlsym for hosts without it: null tells the engine that the name is missing, which
   it reports as a mismatch. */
static tv_fn linked_function(void *ctx, const char *name) {
    size_t i;
    (void)ctx;
    for (i = 0; i < sizeof tv_linked_functions / sizeof tv_linked_functions[0]; ++i)
        if (strcmp(tv_linked_functions[i].name, name) == 0) return tv_linked_functions[i].fn;
    return NULL;
}

static const void *linked_table(void *ctx, const char *name) {
    size_t i;
    (void)ctx;
    for (i = 0; i < sizeof tv_linked_tables / sizeof tv_linked_tables[0]; ++i)
        if (strcmp(tv_linked_tables[i].name, name) == 0) return tv_linked_tables[i].table;
    return NULL;
}

/* The exit status is the result of tv_verify_dir(), and wrong usage also gives 2. The table goes
   to stdout and error messages to stderr, so they can be separated. */
int main(int argc, char **argv) {
    tv_api api;
    if (argc != 2) {
        fprintf(stderr, "usage: %s DIR\n", argc > 0 ? argv[0] : "run_vectors");
        return 2;
    }
    api.function = linked_function;
    api.table = linked_table;
    api.ctx = NULL;
    return tv_verify_dir(argv[1], &api, stdout);
}
#endif
