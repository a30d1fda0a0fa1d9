// SPDX-License-Identifier: Apache-2.0
// The one CPU query of the library and the Path every vector-capable
// operation takes. An exported function asks fastest_path() once and passes
// the answer down; internal functions never ask again. The library keeps
// no state of its own: the runtime's CPU record is a single load once
// initialised.
//
// Vector code exists on x86 (TAMO_X86) and on AArch64 (TAMO_NEON, Advanced
// SIMD, which every AArch64 core has); elsewhere fastest_path() is
// Path::scalar and the library is scalar-only, with the same results.
#pragma once

#if defined(__x86_64__) || defined(__i386__)
#define TAMO_X86 1
#else
#define TAMO_X86 0
#endif

// -DTAMO_NEON=0 builds AArch64 scalar-only (the instruction-count
// benchmark's scalar row).
#if !defined(TAMO_NEON)
#if defined(__aarch64__) && defined(__ARM_NEON)
#define TAMO_NEON 1
#else
#define TAMO_NEON 0
#endif
#endif

namespace tamo::platform {

// Which code computes: the scalar definition; on x86 SSE2 bodies, AVX2
// bodies, or AVX-512 bodies (F, BW, DQ and VL); on AArch64 NEON bodies.
// Within an architecture the paths are ordered: each includes the one below
// it, and an operation without a body of its own at a path runs the widest
// body below it, so an x86 body is chosen with `path >= Path::avx2`, never
// with `==`. Path::neon sits below the x86 paths, so no x86 compare admits
// it; a NEON body is chosen with includes(path, Path::neon). A path above
// the one fastest_path() returns must not be passed.
enum class Path { scalar, neon, sse2, avx2, avx512 };

// Whether path runs the bodies of want: the same architecture's path at or
// above it (scalar is below every path).
constexpr bool includes(Path path, Path want) noexcept {
    if (want == Path::scalar) return true;
    if (want == Path::neon) return path == Path::neon;
    return path >= want;
}

// Path::avx512 on an x86 CPU with AVX2 and AVX-512 F, BW, DQ and VL whose
// register state the OS enables, Path::avx2 on one with AVX2, Path::sse2 on
// one with SSE2, Path::neon on AArch64, Path::scalar otherwise. The init makes the answer right
// even before the runtime's constructors have run (a caller's own
// constructor may transform).
inline Path fastest_path() noexcept {
#if TAMO_X86
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) {
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
            __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
            return Path::avx512;
        return Path::avx2;
    }
    if (__builtin_cpu_supports("sse2")) return Path::sse2;
#elif TAMO_NEON
    return Path::neon;
#endif
    return Path::scalar;
}

}  // namespace tamo::platform

namespace tamo {
using platform::fastest_path;
using platform::includes;
using platform::Path;
}  // namespace tamo
