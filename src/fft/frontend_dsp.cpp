// SPDX-License-Identifier: Apache-2.0
// The front end's 512-point real transform as a body of its own for Cortex-M
// cores with the DSP extension, for inputs below 2^20 in magnitude: the
// engine's Plan B radix-4 stages and the front end's split, each butterfly
// and each split pair held in registers, every sum plain (none reaches a
// clamp), every rounded product one SMMULR-family instruction; on cores
// with Helium (M55) the middle stages take four butterflies a step.
//
// Bounds. An input pair z = x[2n] + j x[2n+1] has modulus M0 < 2^20.5. A
// radix-4 stage sums four values with unit coefficients and multiplies by a
// Q15 twiddle of modulus at most 1 + 2^-15 (each part rounded to nearest),
// each part of the product carrying two roundings of at most 1/2: a stage
// maps a modulus bound M to 4 M (1 + 2^-15) + 2. After the four stages every
// value has modulus below 256 (1 + 2^-13) M0 + 200 < 2^28.6, so every part
// lies below 2^28.6, every butterfly sum below 2^30.6 < 2^31 and every
// doubled product operand below 2^31. The split sums S = Z[k] + conj Z[M-k]
// and D = Z[k] - conj Z[M-k] have parts below 2^29.6, the product P = D w
// below 2^29.6 + 2, so S +- P stays below 2^31: no sum, negation or halving
// of the front end's saturating transform and split reaches its clamp, and
// the words equal theirs.
//
// A rounded Q31 x Q15 product (a b + 2^14) >> 15 is SMMULR(2a, b 2^16) =
// (2a b 2^16 + 2^31) >> 32; c + SMMULR(-a, b) is SMMLSR(a, b, c) and
// c + SMMULR(a, b) is SMMLAR(a, b, c), so each part of a twiddle product
// (two products rounded on their own, then summed) is two instructions.
#include <cstdint>

#include "fft/fft.hpp"
#include "fixedpoint/ops.hpp"

#if TAMO_ARM_MVE
#include <arm_mve.h>
#endif

#if TAMO_ARM_DSP

namespace tamo::fft {

namespace {

using word = std::int32_t __attribute__((may_alias));

// Plain 32-bit sums: inside the bounds they are the exact ones; the gather
// forms them before its bound check has passed, so they wrap, not overflow.
[[gnu::always_inline]] inline std::int32_t add(std::int32_t a, std::int32_t b) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
[[gnu::always_inline]] inline std::int32_t sub(std::int32_t a, std::int32_t b) noexcept {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The bits of v in reverse order.
[[gnu::always_inline]] inline std::uint32_t rbit(std::uint32_t v) noexcept {
    std::uint32_t r;
    __asm__("rbit %0, %1" : "=r"(r) : "r"(v));
    return r;
}

// A Q15 twiddle's parts in the top 16 bits of a word each.
struct Halves {
    std::int32_t re, im;
};
// The imaginary half is the word with its low 16 bits cleared (BFC).
[[gnu::always_inline]] inline Halves halves(c32 w) noexcept {
    std::int32_t im = w;
    __asm__("bfc %0, #0, #16" : "+r"(im));
    return {static_cast<std::int32_t>(static_cast<std::uint32_t>(w) << 16), im};
}

// Triple b of the twiddle table: (w^2, -j w, -j w^3) for block b.
struct Triple {
    Halves w0, w1, w2;
};
[[gnu::always_inline]] inline Triple triple(const c32 *tw, int b) noexcept {
    return {halves(tw[3 * b]), halves(tw[3 * b + 1]), halves(tw[3 * b + 2])};
}

// A complex value's parts.
struct Parts {
    std::int32_t re, im;
};

[[gnu::always_inline]] inline Parts load(const word *p) noexcept { return {p[0], p[1]}; }
[[gnu::always_inline]] inline void store(word *p, Parts v) noexcept {
    p[0] = v.re;
    p[1] = v.im;
}

// Below 2^20 when both parts lie in [-2^20, 2^20).
[[gnu::always_inline]] inline std::uint32_t magnitude_bits(Parts v) noexcept {
    return static_cast<std::uint32_t>(v.re ^ (v.re >> 31)) | static_cast<std::uint32_t>(v.im ^ (v.im >> 31));
}

// (re2 + j im2) w / 2 with each of the four products rounded on its own:
// re2 and im2 are the doubled parts.
[[gnu::always_inline]] inline Parts twiddle(std::int32_t re2, std::int32_t im2, Halves w) noexcept {
    return {ops::s32_mulhi_rnd_sub(ops::s32_mulhi_rnd(re2, w.re), im2, w.im),
            ops::s32_mulhi_rnd_add(ops::s32_mulhi_rnd(im2, w.re), re2, w.im)};
}

// The qv3 butterfly of (x0, x1, x2, x3): output 0 to y0, outputs 1, 2, 3
// times w1, w0, w2 to y1, y2, y3.
[[gnu::always_inline]] inline void butterfly(Parts x0, Parts x1, Parts x2, Parts x3, word *y0, word *y1,
                                             word *y2, word *y3, Halves w0, Halves w1, Halves w2) noexcept {
    const std::int32_t ar = add(x0.re, x1.re), ai = add(x0.im, x1.im), cr = add(x2.re, x3.re),
                       ci = add(x2.im, x3.im);
    // Output 2 = a - c, output 0 = a + c = (a - c) + 2 c.
    const std::int32_t r2 = sub(ar, cr), i2 = sub(ai, ci);
    store(y0, {add(r2, cr << 1), add(i2, ci << 1)});
    store(y2, twiddle(r2 << 1, i2 << 1, w0));
    // Output 1 = j b + d, output 3 = j b - d; doubled, output 3 is
    // output 1 less 4 d.
    const std::int32_t br = sub(x0.re, x1.re), bi = sub(x0.im, x1.im), dr = sub(x2.re, x3.re),
                       di = sub(x2.im, x3.im);
    const std::int32_t r1 = sub(dr, bi) << 1, i1 = add(br, di) << 1;
    store(y1, twiddle(r1, i1, w1));
    store(y3, twiddle(sub(r1, dr << 2), sub(i1, di << 2), w2));
}

// One middle stage of span S over the 256 points in y (pairs of words).
template <int S>
[[gnu::always_inline]] inline void middle(word *y, const c32 *tw) noexcept {
    for (int b = 0; b < 256 / (4 * S); ++b) {
        const auto [w0, w1, w2] = triple(tw, b);
        word *p = y + 2 * 4 * S * b;
        for (word *end = p + 2 * S; p != end; p += 2)
            butterfly(load(p), load(p + 2 * S), load(p + 4 * S), load(p + 6 * S), p, p + 2 * S, p + 4 * S,
                      p + 6 * S, w0, w1, w2);
    }
}

#if TAMO_ARM_MVE
// Helium (M55): four butterflies of a block at once, the parts split by
// VLD2 and merged by VST2. A rounded Q31 x Q15 product (a b + 2^14) >> 15
// is VQRDMULH of a by the scalar b 2^16 ((2 a b 2^16 + 2^31) >> 32; it
// saturates only for two operands of -2^31, and b 2^16 is not), so no
// operand is doubled; a negated product takes the negated half.
struct VectorParts {
    int32x4_t re, im;
};

[[gnu::always_inline]] inline VectorParts vtwiddle(int32x4_t re, int32x4_t im, std::int32_t wr,
                                                   std::int32_t wi, std::int32_t nwi) noexcept {
    return {vaddq_s32(vqrdmulhq_n_s32(re, wr), vqrdmulhq_n_s32(im, nwi)),
            vaddq_s32(vqrdmulhq_n_s32(im, wr), vqrdmulhq_n_s32(re, wi))};
}

[[gnu::always_inline]] inline void vstore(word *p, VectorParts v) noexcept {
    int32x4x2_t pair;
    pair.val[0] = v.re;
    pair.val[1] = v.im;
    vst2q_s32(reinterpret_cast<std::int32_t *>(p), pair);
}

template <int S>
[[gnu::always_inline]] inline void middle_mve(word *y, const c32 *tw) noexcept {
    static_assert(S % 4 == 0);
    for (int b = 0; b < 256 / (4 * S); ++b) {
        const auto [w0, w1, w2] = triple(tw, b);
        word *p = y + 2 * 4 * S * b;
        for (word *end = p + 2 * S; p != end; p += 8) {
            const auto *q = reinterpret_cast<const std::int32_t *>(p);
            const int32x4x2_t x0 = vld2q_s32(q), x1 = vld2q_s32(q + 2 * S);
            const int32x4_t ar = vaddq_s32(x0.val[0], x1.val[0]), ai = vaddq_s32(x0.val[1], x1.val[1]);
            const int32x4_t br = vsubq_s32(x0.val[0], x1.val[0]), bi = vsubq_s32(x0.val[1], x1.val[1]);
            const int32x4x2_t x2 = vld2q_s32(q + 4 * S), x3 = vld2q_s32(q + 6 * S);
            const int32x4_t cr = vaddq_s32(x2.val[0], x3.val[0]), ci = vaddq_s32(x2.val[1], x3.val[1]);
            const int32x4_t dr = vsubq_s32(x2.val[0], x3.val[0]), di = vsubq_s32(x2.val[1], x3.val[1]);
            vstore(p, {vaddq_s32(ar, cr), vaddq_s32(ai, ci)});
            vstore(p + 4 * S, vtwiddle(vsubq_s32(ar, cr), vsubq_s32(ai, ci), w0.re, w0.im, -w0.im));
            // Output 1 = j b + d, output 3 = j b - d = -(bi + dr) + j (br - di).
            vstore(p + 2 * S, vtwiddle(vsubq_s32(dr, bi), vaddq_s32(br, di), w1.re, w1.im, -w1.im));
            const int32x4_t u = vaddq_s32(bi, dr), v = vsubq_s32(br, di);
            vstore(p + 6 * S, {vaddq_s32(vqrdmulhq_n_s32(u, -w2.re), vqrdmulhq_n_s32(v, -w2.im)),
                               vaddq_s32(vqrdmulhq_n_s32(v, w2.re), vqrdmulhq_n_s32(u, -w2.im))});
        }
    }
}
#endif

// Halving with ties to even of an exact 32-bit sum.
[[gnu::always_inline]] inline std::int32_t half_even(std::int32_t v) noexcept {
    return (v + ((v >> 1) & 1)) >> 1;
}

}  // namespace

bool frontend_rfft_bounded(const std::int32_t *input, const c32 *twiddles, const c32 *split,
                           c64 *output) noexcept {
    const word *in = input;
    word *y = reinterpret_cast<word *>(output);
    // The gather: groups of four bit-reversed inputs, through the butterfly
    // into the output; the bound of every input checked on the way.
    std::uint32_t any = 0;
    for (int k = 0; k < 64; ++k) {
        const word *x = in + 2 * (rbit(static_cast<std::uint32_t>(k)) >> 26);
        const Parts x0 = load(x), x1 = load(x + 256), x2 = load(x + 128), x3 = load(x + 384);
        any |= magnitude_bits(x0) | magnitude_bits(x1) | magnitude_bits(x2) | magnitude_bits(x3);
        const auto [w0, w1, w2] = triple(twiddles, k);
        word *o = y + 8 * k;
        butterfly(x0, x1, x2, x3, o, o + 2, o + 4, o + 6, w0, w1, w2);
    }
    if (any >= (1u << 20)) return false;
#if TAMO_ARM_MVE
    middle_mve<4>(y, twiddles);
    middle_mve<16>(y, twiddles);
    middle_mve<64>(y, twiddles);
#else
    middle<4>(y, twiddles);
    middle<16>(y, twiddles);
    middle<64>(y, twiddles);
#endif
    // The split: bins 0 and 256 from Z[0] unhalved, then the pairs k and
    // 256 - k, halved after the product.
    const std::int32_t r0 = y[0], i0 = y[1];
    y[0] = r0 + i0;
    y[1] = 0;
    y[512] = r0 - i0;
    y[513] = 0;
    // The pair k < 128 writes both bins; the middle bin 128 is its own
    // mirror and written once.
    const auto pair = [ y, split ](int k, bool mirror) __attribute__((always_inline)) {
        word *z = y + 2 * k, *m = y + 2 * (256 - k);
        const std::int32_t zr = z[0], zi = z[1], mr = m[0], mi = m[1];
        const std::int32_t sr = zr + mr, si = zi - mi;
        const Parts p = twiddle((zr - mr) << 1, (zi + mi) << 1, halves(split[k - 1]));
        z[0] = half_even(sr - p.re);
        z[1] = half_even(si - p.im);
        if (mirror) {
            m[0] = half_even(sr + p.re);
            m[1] = -half_even(si + p.im);
        }
    };
    for (int k = 1; k < 128; ++k) pair(k, true);
    pair(128, false);
    return true;
}

}  // namespace tamo::fft

#endif
