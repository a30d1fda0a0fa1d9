// SPDX-License-Identifier: Apache-2.0
// The tables a dispatch site reads: an operation's bodies, at most one per
// path, and the rule that runs the body of the widest path a Path includes
// (the scalar one, or none, where no vector body applies). A new
// instruction set adds one entry to each table it serves; the call sites
// do not change. The bodies are template arguments, so a dispatch is a bit
// test and a direct call, as a compare was.
//
//   using Stage = Bodies<Fn, stage_scalar TAMO_ON_AVX2(stage_avx2) TAMO_ON_NEON(stage_neon)>;
//   Stage::call(path, args...);
//
// TAMO_ON_<PATH>(body) is the entry where the build has that path's
// bodies, and nothing (the body's name unread) where it does not.
//
// A new instruction set: its Path, kPathInfo row and fastest_path() answer
// (cpu.hpp); its TAMO_ON_ macro (here); then, body by body, an entry in the
// operation's table, or a specialisation of the subsystem's toolbox table
// (fft/simd.hpp Toolbox, format/simd.hpp Bodies). Where no entry exists the
// path runs the scalar body. The tests, the fuzz targets and the
// benchmarks iterate runnable_paths() and need no edit.
#pragma once

#include <cstddef>
#include <type_traits>

#include "platform/cpu.hpp"

#if TAMO_X86
#define TAMO_ON_SSE2(body) , ::tamo::platform::On<::tamo::platform::Path::sse2, body>
#define TAMO_ON_AVX2(body) , ::tamo::platform::On<::tamo::platform::Path::avx2, body>
#define TAMO_ON_AVX512(body) , ::tamo::platform::On<::tamo::platform::Path::avx512, body>
#else
#define TAMO_ON_SSE2(body)
#define TAMO_ON_AVX2(body)
#define TAMO_ON_AVX512(body)
#endif
#if TAMO_NEON
#define TAMO_ON_NEON(body) , ::tamo::platform::On<::tamo::platform::Path::neon, body>
#else
#define TAMO_ON_NEON(body)
#endif
#if TAMO_WASM_SIMD128
#define TAMO_ON_SIMD128(body) , ::tamo::platform::On<::tamo::platform::Path::simd128, body>
#else
#define TAMO_ON_SIMD128(body)
#endif

namespace tamo::platform {

// The rule, for any table: Table<p> names the kernels of path p where
// Table<p>::exists (a toolbox of template kernels, or Bodies<...>::At). with_widest(path, f) calls
// f(Table<p>{}) for the widest such p that `path` includes (kPaths lists
// each architecture narrowest first), else f(Table<Path::scalar>{}).
namespace detail {
template <template <Path> class Table, std::size_t I, class F>
[[gnu::always_inline]] inline decltype(auto) widest_from(Path path, F &f) {
    if constexpr (I == 0) {
        (void)path;
        return f(Table<Path::scalar>{});
    } else {
        constexpr Path p = kPaths[I];
        if constexpr (Table<p>::exists)
            if (includes(path, p)) return f(Table<p>{});
        return widest_from<Table, I - 1>(path, f);
    }
}
}  // namespace detail

template <template <Path> class Table, class F>
[[gnu::always_inline]] inline decltype(auto) with_widest(Path path, F &&f) {
    return detail::widest_from<Table, kPathCount - 1>(path, f);
}

// f(Table<p>{}) for every p that `path` includes and Table<p>::exists,
// widest first: bodies that each take what the wider ones left.
template <template <Path> class Table, std::size_t I = kPathCount - 1, class F>
[[gnu::always_inline]] inline void for_each_included(Path path, F &&f) {
    (void)path;
    if constexpr (Table<kPaths[I]>::exists)
        if (includes(path, kPaths[I])) f(Table<kPaths[I]>{});
    if constexpr (I > 0) for_each_included<Table, I - 1>(path, f);
}

// One entry of a table: the body of path P.
template <Path P, auto F>
struct On {
    static constexpr Path path = P;
    static constexpr auto body = F;
};

// The bodies of one operation of type Fn (a function pointer): Base on the
// paths no entry covers, else the entry of the widest path included.
// call(path, args...) returns what the body returns. Base may be the
// literal nullptr (the operation has no body there): call then returns
// whether a body ran (for a body returning bool, its answer: false where it
// declined). Nullness is read from Base's type, never by comparing a
// function's address, which is no constant expression in every build.
template <class Fn, auto Base, class... Entries>
struct Bodies {
    static constexpr bool has_base = !std::is_null_pointer_v<decltype(Base)>;

    template <Path P>
    struct At {
        static constexpr bool exists = ((Entries::path == P) || ...);
        static constexpr Fn body() noexcept {
            Fn b{};
            (void)((Entries::path == P ? (b = Entries::body, true) : false) || ...);
            return b;
        }
    };

    template <class... A>
    [[gnu::always_inline]] static decltype(auto) call(Path path, A &&...a) noexcept {
        return from<kPathCount - 1>(path, static_cast<A &&>(a)...);
    }

private:
    template <std::size_t I, class... A>
    [[gnu::always_inline]] static decltype(auto) from(Path path, A &&...a) noexcept {
        if constexpr (I == 0) {
            (void)path;
            return run<Path::scalar>(static_cast<A &&>(a)...);
        } else {
            constexpr Path p = kPaths[I];
            if constexpr (At<p>::exists)
                if (includes(path, p)) return run<p>(static_cast<A &&>(a)...);
            return from<I - 1>(path, static_cast<A &&>(a)...);
        }
    }

    template <Path P, class... A>
    [[gnu::always_inline]] static decltype(auto) run(A &&...a) noexcept {
        if constexpr (!At<P>::exists) {
            if constexpr (has_base)
                return Base(static_cast<A &&>(a)...);
            else
                return false;
        } else {
            constexpr Fn body = At<P>::body();
            if constexpr (has_base)
                return body(static_cast<A &&>(a)...);
            else if constexpr (std::is_void_v<decltype(body(static_cast<A &&>(a)...))>)
                return (body(static_cast<A &&>(a)...), true);
            else
                return static_cast<bool>(body(static_cast<A &&>(a)...));
        }
    }
};

}  // namespace tamo::platform
