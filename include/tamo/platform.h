// SPDX-License-Identifier: Apache-2.0
/* TAMOCmnModule platform support: scratch memory manager, cache hints and
 * build identification.
 *
 * The copy and fill routines the library uses internally are not part of
 * this interface and are never exported, so loading the library cannot
 * replace the C library's memset or memcpy in the host process. */
#ifndef TAMO_PLATFORM_H
#define TAMO_PLATFORM_H

#include <stddef.h>
#include <stdint.h>

#include "tamo/export.h"

TAMO_BEGIN_DECLS

/* ======================================================================
 * Scratch memory manager
 *
 * A bump allocator over an arena the caller owns. The cursor is a caller's
 * uintptr_t holding the address of the next free byte; each allocation
 * hands out the cursor's position (rounded up to 4096 for the _4kaligned
 * forms) and moves the cursor past the block, rounded up to 8 bytes.
 * Nothing is ever freed individually and the arena's end is not known:
 * running past it is the caller's error. A null cursor makes every call
 * return 0 and write nothing. One cursor belongs to one thread at a time.
 *
 * Sizes are unsigned 32-bit. A request whose rounded size, product
 * (count * size) or doubled size does not fit in 32 bits, or whose block
 * would end past the top of the address space, cannot be served: the size
 * functions return 0 for it, the allocators return 0 and leave the cursor
 * as it was. No call ever hands out a block smaller than asked.
 *
 * Measuring pass: set the cursor to 0 (smm_init(&c, NULL)), run the same
 * sequence of allocations, and the cursor then holds the number of bytes
 * the sequence consumes from an arena whose base is a multiple of 4096.
 * While a block would start below TAMO_SMM_MEASURING_LIMIT (64 KiB, an
 * address range no arena can occupy on a supported host), the cursor is
 * taken to be measuring: smm_calloc and smm_calloc_4kaligned move it, write
 * nothing and return 0; smm_malloc and smm_malloc_4kaligned return the
 * offset, which must not be dereferenced. A measuring pass is therefore
 * exact for sequences whose blocks all start below 64 KiB; size larger
 * sequences with the size functions instead.
 * ====================================================================== */

#define TAMO_SMM_MEASURING_LIMIT 0x10000u

/* Starts an arena: stores base in *cursor (nothing if cursor is null). */
TAMO_API void smm_init(uintptr_t *cursor, void *base);

/* Bytes a smm_malloc of size consumes: size rounded up to a multiple of 8. */
TAMO_API uint32_t smm_malloc_size(uint32_t size);

/* Bytes a smm_calloc of count * size consumes: the product rounded up to 8. */
TAMO_API uint32_t smm_calloc_size(uint32_t count, uint32_t size);

/* Reserve for a 4096-aligned zeroed block: twice the product rounded up to
 * a multiple of 8192, (2 * count * size + 8190) & ~8191; 0 for a product
 * of 0. */
TAMO_API uint32_t smm_calloc_size_4kaligned(uint32_t count, uint32_t size);

/* Hands out size bytes at the cursor and moves it by round8(size). */
TAMO_API void *smm_malloc(uintptr_t *cursor, uint32_t size);

/* Hands out size bytes at the cursor rounded up to 4096 and moves the
 * cursor to the block plus round8(size); the skipped bytes stay unused. */
TAMO_API void *smm_malloc_4kaligned(uintptr_t *cursor, uint32_t size);

/* As smm_malloc of count * size bytes, then zeroes the count * size bytes
 * (not the rounding). Returns 0, having moved the cursor, while measuring. */
TAMO_API void *smm_calloc(uintptr_t *cursor, uint32_t count, uint32_t size);

/* As smm_malloc_4kaligned of count * size bytes, then zeroes them. Returns
 * 0, having moved the cursor, while measuring. */
TAMO_API void *smm_calloc_4kaligned(uintptr_t *cursor, uint32_t count, uint32_t size);

/* Does nothing: blocks are released with the whole arena. */
TAMO_API void smm_free(void *block);

/* ======================================================================
 * Cache hints
 *
 * Sizes, widths, heights and strides are signed 32-bit byte counts; row
 * addresses (addr + r * stride) are computed at address width.
 * The prefetch functions are hints: they never fault, change no memory and
 * may be no-ops; they touch at most the box they describe, of rows of
 * width bytes starting every stride bytes. The zeroing functions clear only
 * whole 32-byte lines (32-byte aligned) lying inside a row [start,
 * start + width); every other byte keeps its content. A null addr does
 * nothing.
 * ====================================================================== */

/* Prefetches from addr in rows of 255 bytes every 256 bytes, 1 + min(floor(
 * size / 256), 254) rows: at most the first 65280 bytes. A negative size
 * requests no rows. */
TAMO_API void dspcache_linear_l2fetch(const void *addr, int32_t size);

/* Prefetches height rows of width bytes, stride bytes apart; width and
 * height are clamped to 0..255, the stride is its low 16 bits. */
TAMO_API void dspcache_box_l2fetch(const void *addr, int32_t width, int32_t height, int32_t stride);

/* Zeroes the whole 32-byte lines inside [addr, addr + size). */
TAMO_API void dspcache_linear_dczeroa(void *addr, int32_t size);

/* Zeroes, for each row r in 0..height-1, the whole 32-byte lines inside
 * [addr + r * stride, addr + r * stride + width). A row starting at address
 * 0 is skipped. */
TAMO_API void dspcache_box_dczeroa(void *addr, int32_t width, int32_t height, int32_t stride);

/* ======================================================================
 * Build identification
 *
 * Constant records filled when the library is configured, from the project
 * version and the time of the source: the SOURCE_DATE_EPOCH environment
 * variable when it is set, else the commit time of the git checkout, else 0
 * (1970-01-01 00:00:00 UTC, meaning unknown). The same source therefore gives
 * byte-identical records. Times are UTC.
 * ====================================================================== */

/* 20 bytes: five unsigned 32-bit words in host byte order. */
typedef struct tamo_build_property {
    uint32_t version_major; /* library version, e.g. 1 of 1.0.0 */
    uint32_t version_minor;
    uint32_t version_patch;
    uint32_t source_date; /* YYYYMMDD of the source time, e.g. 20251223 */
    uint32_t source_time; /* HHMMSS of the source time, e.g. 142501 */
} tamo_build_property;

TAMO_API extern const tamo_build_property shared_lib_build_property;

/* 65 ASCII characters and a terminating zero:
 * "<stamp>_<YYYY-MM-DD>_TAMOCmnModule", where stamp is the source time in
 * seconds since 1970, zero-padded on the left to fill the label. */
TAMO_API extern const char shared_lib_engineering_build_id[66];

/* 95 ASCII characters and a terminating zero:
 * "<stamp>_REL-<major>.<minor>.<patch>_<target>_TAMOCmnModule", where target
 * is the processor the library was built for (underscores written as
 * hyphens, e.g. x86-64) and stamp is as above, zero-padded to fill. */
TAMO_API extern const char shared_lib_tarnwell_build_id[96];

TAMO_END_DECLS

#endif /* TAMO_PLATFORM_H */
