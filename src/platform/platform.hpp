// SPDX-License-Identifier: Apache-2.0
// The scratch memory manager and the cache hints as the library calls
// them: every function of tamo/platform.h under the same name in
// tamo::platform, with the exported ones (exports.cpp) leaves over these.
// cpu.hpp, avx2.hpp and copy.hpp are the rest of the platform layer.
#pragma once

#include "tamo/platform.h"

namespace tamo::platform {

void smm_init(uintptr_t *cursor, void *base);
uint32_t smm_malloc_size(uint32_t size);
uint32_t smm_calloc_size(uint32_t count, uint32_t size);
uint32_t smm_calloc_size_4kaligned(uint32_t count, uint32_t size);
void *smm_malloc(uintptr_t *cursor, uint32_t size);
void *smm_malloc_4kaligned(uintptr_t *cursor, uint32_t size);
void *smm_calloc(uintptr_t *cursor, uint32_t count, uint32_t size);
void *smm_calloc_4kaligned(uintptr_t *cursor, uint32_t count, uint32_t size);
void smm_free(void *block);
void dspcache_linear_l2fetch(const void *addr, int32_t size);
void dspcache_box_l2fetch(const void *addr, int32_t width, int32_t height, int32_t stride);
void dspcache_linear_dczeroa(void *addr, int32_t size);
void dspcache_box_dczeroa(void *addr, int32_t width, int32_t height, int32_t stride);

}  // namespace tamo::platform
