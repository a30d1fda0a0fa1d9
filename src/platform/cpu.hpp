// SPDX-License-Identifier: Apache-2.0
// What the processor offers the vector paths, asked on every call: the
// library keeps no state of its own, and the runtime's CPU record is a
// single load once initialised.
#pragma once

namespace tamo::platform {

// True on an x86-64 CPU with AVX2 whose register state the OS enables.
// The init makes the answer right even before the runtime's constructors
// have run (a caller's own constructor may transform).
inline bool has_avx2() noexcept {
#if defined(__x86_64__)
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
#else
    return false;
#endif
}

}  // namespace tamo::platform
