// SPDX-License-Identifier: Apache-2.0
// The exported functions of tamo/platform.h: one-line leaves over the
// internal layer (platform/platform.hpp). Nothing in the library calls these
// names.
#include "platform/platform.hpp"

extern "C" {

// C entry points that pass their arguments unchanged to the same-named functions in
// tamo::platform, adding no checks or state. The calls stay fully qualified because a bare name
// would find the exported function itself and recurse.
void smm_init(uintptr_t *cursor, void *base) { tamo::platform::smm_init(cursor, base); }
uint32_t smm_malloc_size(uint32_t size) { return tamo::platform::smm_malloc_size(size); }
uint32_t smm_calloc_size(uint32_t count, uint32_t size) {
    return tamo::platform::smm_calloc_size(count, size);
}
uint32_t smm_calloc_size_4kaligned(uint32_t count, uint32_t size) {
    return tamo::platform::smm_calloc_size_4kaligned(count, size);
}
void *smm_malloc(uintptr_t *cursor, uint32_t size) { return tamo::platform::smm_malloc(cursor, size); }
void *smm_malloc_4kaligned(uintptr_t *cursor, uint32_t size) {
    return tamo::platform::smm_malloc_4kaligned(cursor, size);
}
void *smm_calloc(uintptr_t *cursor, uint32_t count, uint32_t size) {
    return tamo::platform::smm_calloc(cursor, count, size);
}
void *smm_calloc_4kaligned(uintptr_t *cursor, uint32_t count, uint32_t size) {
    return tamo::platform::smm_calloc_4kaligned(cursor, count, size);
}
void smm_free(void *block) { tamo::platform::smm_free(block); }
// A size of 1000 hints 1 + floor(1000 / 256) = 4 rows.
void dspcache_linear_l2fetch(const void *addr, int32_t size) {
    tamo::platform::dspcache_linear_l2fetch(addr, size);
}
// Width and height are clamped to 0..255 and stride keeps its low 16 bits, so a stride of -64 acts
// as 65472.
void dspcache_box_l2fetch(const void *addr, int32_t width, int32_t height, int32_t stride) {
    tamo::platform::dspcache_box_l2fetch(addr, width, height, stride);
}
// Partial lines keep their contents: 100 bytes from an address ending in 0x10 clear 64, leaving
// the first 16 and last 20.
void dspcache_linear_dczeroa(void *addr, int32_t size) {
    tamo::platform::dspcache_linear_dczeroa(addr, size);
}
// Lines are found row by row, so a width under 32 clears nothing, even when rows adjoin.
void dspcache_box_dczeroa(void *addr, int32_t width, int32_t height, int32_t stride) {
    tamo::platform::dspcache_box_dczeroa(addr, width, height, stride);
}

}  // extern "C"
