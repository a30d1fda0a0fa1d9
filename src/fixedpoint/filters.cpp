// SPDX-License-Identifier: Apache-2.0
// Biquads in transposed direct form II and the DC-blocker cascade.
#include <algorithm>
#include <cstdint>

#include "fixedpoint/fixedpoint.hpp"
#include "fixedpoint/ops.hpp"
#include "tamo/fixedpoint.h"

namespace {

using namespace tamo::ops;

// Shift counts and rounding constant of the 64-bit-state biquads, qm the
// larger of qb and qa. sb and sa bring the numerator and denominator products
// to one accumulator scale, so qb and qa may differ; y := acc shifted by
// sy = qm - y_base, rounded half up by `round` when that shifts right.
struct Scale {
    int sb, sa, sy;
    std::int64_t round;
};

constexpr Scale scale(int qb, int qa, int a_extra, int y_base) {
    const int qm = std::max(qb, qa);
    const int k = y_base - 1 - qm;
    return {qb - qm - 4, qa - qm - a_extra, qm - y_base, k >= 0 && k < 63 ? std::int64_t{1} << k : 0};
}

// The state sums wrap modulo 2^64, without saturation.
constexpr std::int64_t add64(std::int64_t x, std::int64_t y) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) + static_cast<std::uint64_t>(y));
}
constexpr std::int64_t sub64(std::int64_t x, std::int64_t y) {
    return static_cast<std::int64_t>(static_cast<std::uint64_t>(x) - static_cast<std::uint64_t>(y));
}

// Runs a 64-bit-state section over n samples; emit turns y into a sample.
template <typename Sample, typename Out>
void biquad64(const Sample *in, Sample *out, std::int32_t n, const std::int32_t *b, const std::int32_t *a,
              std::int64_t *state, Scale s, Out emit) {
    if (n <= 0) return;
    std::int64_t s1 = state[0], s2 = state[1];
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int64_t x = in[i];
        const std::int64_t acc = add64(add64(s64_shl_s64(b[0] * x, s.sb), s1), s.round);
        const std::int32_t y = sat32(s64_shl_s64(acc, s.sy));
        out[i] = emit(y);
        s1 = add64(sub64(s64_shl_s64(b[1] * x, s.sb), s64_shl_s64(std::int64_t{a[0]} * y, s.sa)), s2);
        s2 = sub64(s64_shl_s64(b[2] * x, s.sb), s64_shl_s64(std::int64_t{a[1]} * y, s.sa));
    }
    state[0] = s1;
    state[1] = s2;
}

// 32 x 16-bit product without doubling or rounding.
constexpr std::int32_t p32x16(std::int32_t c, std::int16_t x) { return sat32((std::int64_t{c} * x) >> 16); }

// High 32 bits of the 64-bit product, shifted plainly by q.
constexpr std::uint32_t fb32(std::int32_t y, std::int32_t a, int q) {
    return static_cast<std::uint32_t>(s32_shl_s32(static_cast<std::int32_t>((std::int64_t{y} * a) >> 32), q));
}

}  // namespace

namespace tamo::fixedpoint {

void iirTDF2_16(const int16_t *in, int16_t *out, int32_t n, const int32_t *b, const int32_t *a,
                int64_t *state, int16_t qb, int16_t qa) {
    // y carries 13 more fraction bits than the samples.
    biquad64(in, out, n, b, a, state, scale(qb, qa, 17, 15),
             [](std::int32_t y) { return sat16(sat32(std::int64_t{y} + (1 << 12)) >> 13); });
}

void iirTDF2_32(const int32_t *in, int32_t *out, int32_t n, const int32_t *b, const int32_t *a,
                int64_t *state, int16_t qb, int16_t qa) {
    biquad64(in, out, n, b, a, state, scale(qb, qa, 4, 28), [](std::int32_t y) { return y; });
}

int32_t iirTDF2(const int16_t *in, int16_t *out, int32_t n, const int32_t *b, const int32_t *a,
                int32_t *state, int16_t qb, int16_t qa) {
    if (n <= 0) return 0;
    const int sb = qb - 3;
    // 32-bit wrapping arithmetic on the state.
    std::uint32_t s1 = static_cast<std::uint32_t>(state[0]), s2 = static_cast<std::uint32_t>(state[1]);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int16_t x = in[i];
        const auto term = [&](int k) { return static_cast<std::uint32_t>(s32_shl_s32(p32x16(b[k], x), sb)); };
        const auto y = static_cast<std::int32_t>(s1 + term(0));
        s1 = s2 + term(1) - fb32(y, a[0], qa);
        s2 = term(2) - fb32(y, a[1], qa);
        out[i] = hi16(sat32(8 * (std::int64_t{y} + (1 << 12))));
    }
    state[0] = static_cast<std::int32_t>(s1);
    state[1] = static_cast<std::int32_t>(s2);
    return 0;
}

void dc_block_init(int16_t *c, dc_block_handle *handle, int32_t fs, int32_t *prev_in, int32_t *prev_out) {
    struct Band {
        std::int32_t max_fs;
        std::int16_t pole;
    };
    static constexpr Band bands[] = {
        {8000, 29490}, {16000, 31456}, {22050, 32440}, {32000, 32570}, {48000, 32638}, {64000, 32670},
    };
    std::int16_t pole = 32702;
    for (const Band &band : bands) {
        if (fs <= band.max_fs) {
            pole = band.pole;
            break;
        }
    }
    *c = pole;
    handle->prev_in = prev_in;
    handle->prev_out = prev_out;
    prev_in[0] = prev_in[1] = 0;
    prev_out[0] = prev_out[1] = 0;
}

void dc_block(const int32_t *in, int32_t *out, int16_t c, int32_t *prev_in, int32_t *prev_out,
              int32_t sections, int32_t n) {
    for (std::int32_t i = 0; i < n; ++i) {
        std::int32_t v = in[i];
        for (std::int32_t k = 0; k < sections; ++k) {
            const std::int32_t y = sat32(std::int64_t{sat32(std::int64_t{v} - prev_in[k])} +
                                         s32_mult_s32_s16_rnd_sat(prev_out[k], c));
            prev_out[k] = y;
            prev_in[k] = v;
            v = y;
        }
        out[i] = v;
    }
}

}  // namespace tamo::fixedpoint
