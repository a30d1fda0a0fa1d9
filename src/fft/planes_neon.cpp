// SPDX-License-Identifier: Apache-2.0
// ostilLib_rfft_32x16 of 512 samples on split planes with NEON: the body of
// planes.inc (planes512.cpp argues what it computes and why its sums wrap
// safely) over sixteen s32 lanes as four NEON vectors, lanes 4p .. 4p + 3
// in slice p.
//
// The twiddle product differs from the x86 forms: NEON has the rounded
// product of a part a by a Q15 word w directly. With w held as w 2^16 (the
// pair rows' halves shifted or masked into bits 16..31), the saturating
// rounding doubling high half gives (2 a w 2^16 + 2^31) >> 32
// = floor((a w + 2^14) / 2^15) = rnd(a w) for every s32 a; it saturates
// only for w = -32768, which no table word, nor -wi, is. The two rounded
// terms of a part then add without a clamp under the bound, as on x86.
//
// Slices are whole NEON vectors, so the transposes of 128-bit chunks are
// renamings, the span-64 transpose within chunks is a 4 x 4 transpose of
// slices, and the split's order is one more: after it slice c holds bins
// 16v + 4c .. 16v + 4c + 3 in order.
#include "fft/planes.hpp"

#include "fft/fast32x16.hpp"
#include "fft/fft.hpp"
#include "fixedpoint/ops.hpp"
#include "platform/cpu.hpp"

#if TAMO_NEON

#include "fft/planes_tables.hpp"
#include "platform/neon.hpp"

#define TAMO_LANE [[gnu::always_inline]] inline

namespace tamo::fft::planes::quad {
namespace {

#include "fft/generic.inc"

using S = int32x4_t;

struct V {
    S s[4];
};

// The lane operations on one slice.
struct Q {
    TAMO_LANE static S splat(std::int32_t v) noexcept { return neon::splat(v); }
    TAMO_LANE static S add(S a, S b) noexcept { return neon::add(a, b); }
    TAMO_LANE static S sub(S a, S b) noexcept { return neon::sub(a, b); }
    TAMO_LANE static S neg(S a) noexcept { return neon::neg(a); }
    TAMO_LANE static S and_(S a, S b) noexcept { return neon::and_(a, b); }
    template <int k>
    TAMO_LANE static S srai(S a) noexcept {
        return neon::srai<k>(a);
    }
    template <int k>
    TAMO_LANE static S srli(S a) noexcept {
        return neon::srli<k>(a);
    }
    template <int k>
    TAMO_LANE static S slli(S a) noexcept {
        return neon::slli<k>(a);
    }
    TAMO_LANE static S q31x15_rnd_hi(S a, S w) noexcept { return neon::q31x15_rnd_hi(a, w); }
    TAMO_LANE static S row(const std::uint32_t (&r)[16], int p) noexcept { return neon::load(r + 4 * p); }

    TAMO_LANE static void transpose_in_chunks(S &x0, S &x1, S &x2, S &x3) noexcept {
        neon::transpose(x0, x1, x2, x3);
    }
};

struct O {
    static constexpr int parts = 4;
    TAMO_LANE static S part(const V &v, int p) noexcept { return v.s[p]; }
    TAMO_LANE static void set(V &v, int p, S s) noexcept { v.s[p] = s; }

    // Slice p: elements 16v + 4p .. 16v + 4p + 3, deinterleaved by the load.
    TAMO_LANE static void load(const std::int32_t *s, int v, int p, V &top, S &re, S &im) noexcept {
        const int32x4x2_t x = vld2q_s32(s + 32 * v + 8 * p);
        top.s[p] =
            vreinterpretq_s32_u32(vmaxq_u32(vreinterpretq_u32_s32(top.s[p]),
                                            vmaxq_u32(neon::magnitude(x.val[0]), neon::magnitude(x.val[1]))));
        re = x.val[0];
        im = x.val[1];
    }
    TAMO_LANE static bool within(const V &top, std::int32_t limit) noexcept {
        const uint32x4_t t =
            vmaxq_u32(vmaxq_u32(vreinterpretq_u32_s32(top.s[0]), vreinterpretq_u32_s32(top.s[1])),
                      vmaxq_u32(vreinterpretq_u32_s32(top.s[2]), vreinterpretq_u32_s32(top.s[3])));
        return neon::lane_max_u32(t) <= static_cast<std::uint32_t>(limit);
    }

    // Slice p of output c is chunk p of it: chunk c of a_p.
    TAMO_LANE static void chunks(int p, const V &a0, const V &a1, const V &a2, const V &a3, S &x0, S &x1,
                                 S &x2, S &x3) noexcept {
        const V &b = p == 0 ? a0 : p == 1 ? a1 : p == 2 ? a2 : a3;
        x0 = b.s[0], x1 = b.s[1], x2 = b.s[2], x3 = b.s[3];
    }

    // Bin 16v + 4c + r sits at lane c of slice r: a transpose of the slices
    // puts it at lane r of slice c.
    TAMO_LANE static V split_order(V v) noexcept {
        neon::transpose(v.s[0], v.s[1], v.s[2], v.s[3]);
        return v;
    }
    // Bins 16g + 4p + 1 .. 16g + 4p + 4, and 256 minus each.
    TAMO_LANE static void split_inputs(const V (&f)[16], int g, int p, S &z, S &m) noexcept {
        z = vextq_s32(f[g].s[p], p < 3 ? f[g].s[p + 1] : f[g + 1].s[0], 1);
        m = neon::reversed(f[15 - g].s[3 - p]);
    }

    TAMO_LANE static void store(std::int32_t *w, int p, S re, S im) noexcept {
        vst2q_s32(w + 8 * p, (int32x4x2_t{{re, im}}));
    }
    TAMO_LANE static void store_reversed(std::int32_t *w, int p, S re, S im) noexcept {
        vst2q_s32(w + 8 * (3 - p), (int32x4x2_t{{neon::reversed(re), neon::reversed(im)}}));
    }
    TAMO_LANE static std::int32_t first(const V &v) noexcept { return vgetq_lane_s32(v.s[0], 0); }
};

#include "fft/planes.inc"

}  // namespace
}  // namespace tamo::fft::planes::quad

#undef TAMO_LANE

namespace tamo::fft::planes {

bool realft512_neon(const std::int32_t *input, const c32 *twiddles, const c32 *split, c64 *output) noexcept {
    if ((twiddles != front_end_twiddles && !fast::own_twiddles(twiddles, 256)) ||
        !fast::own_front_end_split(split))
        return false;
    return quad::run(input, reinterpret_cast<std::int32_t *>(output));
}

}  // namespace tamo::fft::planes

#else

namespace tamo::fft::planes {
bool realft512_neon(const std::int32_t *, const c32 *, const c32 *, c64 *) noexcept { return false; }
}  // namespace tamo::fft::planes

#endif  // TAMO_NEON
