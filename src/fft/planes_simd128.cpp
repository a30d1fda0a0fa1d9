// SPDX-License-Identifier: Apache-2.0
// ostilLib_rfft_32x16 of 512 samples on split planes for WebAssembly
// SIMD128: the body of planes.inc over sixteen s32 lanes as four v128
// slices. planes512.cpp argues why the vector operations give the
// saturating definition's words under the bound; the two 16-bit products
// are the same here: i32x4.dot_i16x8_s is vpmaddwd, exact as E3
// (platform/exactness.hpp) says, and i16x8.q15mulr_sat_s is rnd(a w) in
// 16 bits, saturating where vpmulhrsw wraps, at a = w = -32768, which E2's
// low terms (0 <= a_l < 2^15) never reach.
#include "fft/planes.hpp"

#include "platform/cpu.hpp"

#if TAMO_WASM_SIMD128

#include <wasm_simd128.h>

#include "fft/fast32x16.hpp"
#include "fft/planes_tables.hpp"
#include "fixedpoint/ops.hpp"

#define TAMO_LANE [[gnu::always_inline]] inline

namespace tamo::fft::planes::simd128 {
namespace {

#include "fft/generic.inc"

using S = v128_t;

#include "platform/transpose.inc"

// The 4 x 4 transpose of s32 lanes: interleaved words, then halves.
struct Lanes {
    static constexpr bool apart = false;
    TAMO_LANE static S lo1(S a, S b) noexcept { return wasm_i32x4_shuffle(a, b, 0, 4, 1, 5); }
    TAMO_LANE static S hi1(S a, S b) noexcept { return wasm_i32x4_shuffle(a, b, 2, 6, 3, 7); }
    TAMO_LANE static S lo2(S a, S b) noexcept { return wasm_i64x2_shuffle(a, b, 0, 2); }
    TAMO_LANE static S hi2(S a, S b) noexcept { return wasm_i64x2_shuffle(a, b, 1, 3); }
};

// Sixteen lanes as four vectors: lanes 4p .. 4p + 3 in slice p.
struct V {
    S s[4];
};

struct Q {
    TAMO_LANE static S splat(std::int32_t v) noexcept { return wasm_i32x4_splat(v); }
    TAMO_LANE static S add(S a, S b) noexcept { return wasm_i32x4_add(a, b); }
    TAMO_LANE static S sub(S a, S b) noexcept { return wasm_i32x4_sub(a, b); }
    TAMO_LANE static S neg(S a) noexcept { return wasm_i32x4_neg(a); }
    TAMO_LANE static S and_(S a, S b) noexcept { return wasm_v128_and(a, b); }
    template <int k>
    TAMO_LANE static S srai(S a) noexcept {
        return wasm_i32x4_shr(a, k);
    }
    template <int k>
    TAMO_LANE static S srli(S a) noexcept {
        return wasm_u32x4_shr(a, k);
    }
    template <int k>
    TAMO_LANE static S slli(S a) noexcept {
        return wasm_i32x4_shl(a, k);
    }
    TAMO_LANE static S blend_high16(S a, S b) noexcept {
        return wasm_i16x8_shuffle(a, b, 0, 9, 2, 11, 4, 13, 6, 15);
    }
    // vpmaddwd exactly.
    TAMO_LANE static S madd16(S a, S b) noexcept { return wasm_i32x4_dot_i16x8(a, b); }
    // vpmulhrsw but at (-32768, -32768), which no operand pair reaches.
    TAMO_LANE static S mulhrs16(S a, S b) noexcept { return wasm_i16x8_q15mulr_sat(a, b); }
    TAMO_LANE static S ones16() noexcept { return wasm_i16x8_splat(1); }
    TAMO_LANE static S row(const std::uint32_t (&r)[16], int p) noexcept { return wasm_v128_load(r + 4 * p); }
    // Lane i of x[r] becomes lane r of x[i].
    TAMO_LANE static void transpose_in_chunks(S &x0, S &x1, S &x2, S &x3) noexcept {
        transpose4<Lanes>(x0, x1, x2, x3);
    }
};

struct O {
    static constexpr int parts = 4;
    TAMO_LANE static S part(const V &v, int p) noexcept { return v.s[p]; }
    TAMO_LANE static void set(V &v, int p, S s) noexcept { v.s[p] = s; }

    // Slice p: elements 16v + 4p .. 16v + 4p + 3.
    TAMO_LANE static void load(const std::int32_t *s, int v, int p, V &top, S &re, S &im) noexcept {
        const std::int32_t *w = s + 32 * v + 8 * p;
        const S a = wasm_v128_load(w), b = wasm_v128_load(w + 4);
        // Unsigned magnitudes: -2^31 gives 2^31, above any limit.
        top.s[p] = wasm_u32x4_max(top.s[p], wasm_u32x4_max(wasm_i32x4_abs(a), wasm_i32x4_abs(b)));
        re = wasm_i32x4_shuffle(a, b, 0, 2, 4, 6);
        im = wasm_i32x4_shuffle(a, b, 1, 3, 5, 7);
    }
    TAMO_LANE static bool within(const V &top, std::int32_t limit) noexcept {
        const S t = wasm_u32x4_max(wasm_u32x4_max(top.s[0], top.s[1]), wasm_u32x4_max(top.s[2], top.s[3]));
        return wasm_i32x4_all_true(wasm_u32x4_le(t, wasm_i32x4_splat(limit)));
    }

    // Slice p of the transpose of the 128-bit chunks: chunk c of a_p.
    TAMO_LANE static void chunks(int p, const V &a0, const V &a1, const V &a2, const V &a3, S &x0, S &x1,
                                 S &x2, S &x3) noexcept {
        const V &a = p == 0 ? a0 : p == 1 ? a1 : p == 2 ? a2 : a3;
        x0 = a.s[0], x1 = a.s[1], x2 = a.s[2], x3 = a.s[3];
    }

    // Bin 16v + q sits at lane perm(q) = 4 (q mod 4) + q / 4 of f[v]: a
    // 4 x 4 transpose of the slices puts it at lane q.
    TAMO_LANE static V split_order(V v) noexcept {
        Q::transpose_in_chunks(v.s[0], v.s[1], v.s[2], v.s[3]);
        return v;
    }
    TAMO_LANE static void split_inputs(const V (&f)[16], int g, int p, S &z, S &m) noexcept {
        const S next = p < 3 ? f[g].s[p + 1] : f[g + 1].s[0];
        z = wasm_i32x4_shuffle(f[g].s[p], next, 1, 2, 3, 4);
        m = reversed(f[15 - g].s[3 - p]);
    }
    TAMO_LANE static S reversed(S v) noexcept { return wasm_i32x4_shuffle(v, v, 3, 2, 1, 0); }

    TAMO_LANE static void store4(std::int32_t *w, S re, S im) noexcept {
        wasm_v128_store(w, wasm_i32x4_shuffle(re, im, 0, 4, 1, 5));
        wasm_v128_store(w + 4, wasm_i32x4_shuffle(re, im, 2, 6, 3, 7));
    }
    TAMO_LANE static void store(std::int32_t *w, int p, S re, S im) noexcept { store4(w + 8 * p, re, im); }
    TAMO_LANE static void store_reversed(std::int32_t *w, int p, S re, S im) noexcept {
        store4(w + 8 * (3 - p), reversed(re), reversed(im));
    }
    TAMO_LANE static std::int32_t first(const V &v) noexcept { return wasm_i32x4_extract_lane(v.s[0], 0); }
};

#include "fft/planes.inc"

}  // namespace
}  // namespace tamo::fft::planes::simd128

#undef TAMO_LANE

namespace tamo::fft::planes {

bool realft512_simd128(const std::int32_t *input, const c32 *twiddles, const c32 *split,
                       c64 *output) noexcept {
    if (!fast::own_twiddles(twiddles, 256) || !fast::own_front_end_split(split)) return false;
    return simd128::run(input, reinterpret_cast<std::int32_t *>(output));
}

}  // namespace tamo::fft::planes

#else

namespace tamo::fft::planes {
bool realft512_simd128(const std::int32_t *, const c32 *, const c32 *, c64 *) noexcept { return false; }
}  // namespace tamo::fft::planes

#endif  // TAMO_WASM_SIMD128
