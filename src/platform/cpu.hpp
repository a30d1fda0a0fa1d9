// SPDX-License-Identifier: Apache-2.0
// The one CPU query of the library and the Path every vector-capable
// operation takes. An exported function asks fastest_path() once and passes
// the answer down; internal functions never ask again. The library keeps
// no state of its own: the runtime's CPU record is a single load once
// initialised.
//
// Vector bodies exist for x86 (TAMO_X86), AArch64 (TAMO_ARM64) and
// WebAssembly built with SIMD128 (TAMO_WASM_SIMD128); an operation with no
// body for a path runs the widest body the path includes, down to the
// scalar definition, with the same results.
#pragma once

#include <cstddef>

#if defined(__x86_64__) || defined(__i386__)
#define TAMO_X86 1
#else
#define TAMO_X86 0
#endif

#if defined(__aarch64__)
#define TAMO_ARM64 1
#else
#define TAMO_ARM64 0
#endif

// The NEON bodies are compiled in on AArch64; -DTAMO_NEON=0 leaves them out
// (the instruction-count benchmark's scalar row), and Path::neon then runs
// the scalar bodies.
#if !defined(TAMO_NEON)
#if TAMO_ARM64 && defined(__ARM_NEON)
#define TAMO_NEON 1
#else
#define TAMO_NEON 0
#endif
#endif

// WebAssembly has no run-time feature query: a module with SIMD128
// instructions does not load where they are missing, so SIMD128 is a
// build of its own (-msimd128), whose path is chosen at compile time.
#if defined(__wasm_simd128__)
#define TAMO_WASM_SIMD128 1
#else
#define TAMO_WASM_SIMD128 0
#endif

namespace tamo::platform {

// Which code computes: the scalar definition, or the vector bodies of one
// architecture. On x86: SSE2, AVX2, AVX-512 (F, BW, DQ and VL); on AArch64:
// Advanced SIMD (NEON); on WebAssembly: SIMD128. Within an architecture
// each path includes the one listed before it; paths of different
// architectures include only scalar.
// A body is chosen with includes(path, body), never by comparing paths
// (the comparisons are deleted below). A path fastest_path() does not
// include must not be passed.
enum class Path : unsigned char { scalar, sse2, avx2, avx512, neon, simd128 };

// Every path, each architecture's narrowest first: tables indexed by Path
// have kPathCount entries.
inline constexpr Path kPaths[] = {Path::scalar, Path::sse2, Path::avx2,
                                  Path::avx512, Path::neon, Path::simd128};
inline constexpr std::size_t kPathCount = sizeof kPaths / sizeof kPaths[0];

enum class Arch : unsigned char { any, x86, arm64, wasm };

namespace detail {
struct PathInfo {
    Arch arch;
    unsigned char level;  // within arch: a path includes those of lower level
    const char *name;
};
inline constexpr PathInfo kPathInfo[kPathCount] = {
    {Arch::any, 0, "scalar"}, {Arch::x86, 1, "sse2"},   {Arch::x86, 2, "avx2"},
    {Arch::x86, 3, "avx512"}, {Arch::arm64, 1, "neon"}, {Arch::wasm, 1, "simd128"},
};
constexpr const PathInfo &info(Path p) noexcept { return kPathInfo[static_cast<std::size_t>(p)]; }

// Bit p of entry b: path p includes path b (b is the scalar definition, or
// a path of p's architecture at most as wide). A bit test, so that a
// dispatch costs what a compare did.
struct IncludedBy {
    unsigned mask[kPathCount]{};
    constexpr IncludedBy() noexcept {
        for (std::size_t b = 0; b < kPathCount; ++b)
            for (std::size_t p = 0; p < kPathCount; ++p)
                if (kPathInfo[b].arch == Arch::any ||
                    (kPathInfo[p].arch == kPathInfo[b].arch && kPathInfo[p].level >= kPathInfo[b].level))
                    mask[b] |= 1u << p;
    }
};
inline constexpr IncludedBy kIncludedBy{};
}  // namespace detail

// True when a CPU that runs `path` runs the bodies of `body`: body is the
// scalar definition, or a path of the same architecture at most as wide.
constexpr bool includes(Path path, Path body) noexcept {
    return (detail::kIncludedBy.mask[static_cast<std::size_t>(body)] >> static_cast<unsigned>(path)) & 1u;
}

constexpr Arch arch_of(Path p) noexcept { return detail::info(p).arch; }
constexpr const char *path_name(Path p) noexcept { return detail::info(p).name; }

// Paths of different architectures have no order: only includes() relates
// them.
bool operator<(Path, Path) = delete;
bool operator>(Path, Path) = delete;
bool operator<=(Path, Path) = delete;
bool operator>=(Path, Path) = delete;

static_assert(includes(Path::avx512, Path::avx2) && includes(Path::avx2, Path::sse2) &&
              includes(Path::neon, Path::scalar) && !includes(Path::avx2, Path::avx512) &&
              !includes(Path::neon, Path::sse2) && !includes(Path::avx512, Path::neon) &&
              !includes(Path::scalar, Path::sse2) && includes(Path::simd128, Path::scalar) &&
              !includes(Path::simd128, Path::neon) && !includes(Path::neon, Path::simd128));

// Path::avx512 on an x86 CPU with AVX2 and AVX-512 F, BW, DQ and VL whose
// register state the OS enables, Path::avx2 on one with AVX2, Path::sse2 on
// one with SSE2; Path::neon on AArch64 (every AArch64 CPU has Advanced
// SIMD); Path::simd128 in a WebAssembly build with SIMD128; Path::scalar
// otherwise. The init makes the answer right even before the runtime's
// constructors have run (a caller's own constructor may transform).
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
#elif TAMO_ARM64
    return Path::neon;
#elif TAMO_WASM_SIMD128
    return Path::simd128;
#endif
    return Path::scalar;
}

// The paths a CPU running `fastest` runs, scalar first and `fastest` last:
// the list the tests, the fuzz targets and the benchmarks iterate, so that
// a new path needs no edit there; without_scalar leaves Path::scalar out.
class PathList {
public:
    explicit constexpr PathList(Path fastest, bool without_scalar = false) noexcept {
        for (Path p : kPaths)
            if (includes(fastest, p) && !(without_scalar && p == Path::scalar)) paths_[count_++] = p;
    }
    constexpr const Path *begin() const noexcept { return paths_; }
    constexpr const Path *end() const noexcept { return paths_ + count_; }
    constexpr std::size_t size() const noexcept { return count_; }

private:
    Path paths_[kPathCount]{};
    std::size_t count_ = 0;
};

// Every path this CPU runs, and the same without Path::scalar (the paths
// tests compare against it).
inline PathList runnable_paths() noexcept { return PathList(fastest_path()); }
inline PathList vector_paths() noexcept { return PathList(fastest_path(), true); }

}  // namespace tamo::platform

namespace tamo {
using platform::fastest_path;
using platform::includes;
using platform::Path;
}  // namespace tamo
