// SPDX-License-Identifier: Apache-2.0
// Biquads and the DC blocker: worked cases, block-split equivalence, and
// long runs of standard designs against a double-precision model.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

#include "support/edges.hpp"
#include "support/wide.hpp"
#include "tamo/fixedpoint.h"

namespace {

using Coeffs = std::vector<std::int32_t>;

// A coefficient c in a format with qb integer bits, sign included, stands for c * 2^(qb - 32), so
// 1 << 30 is 1.0 when qb is 2. The vector a holds a1 and a2 for a leading coefficient of 1, and
// the feedback is subtracted.
struct Design {
    const char *name;
    Coeffs b, a;
    std::int16_t qb, qa;
};

// Biquad with the quantised coefficients, in double precision.
struct Reference {
    double b[3], a[2];
    double s1 = 0, s2 = 0;
    explicit Reference(const Design &d) {
        // Converting back from the stored integers keeps the quantisation of the coefficients out
        // of the comparison, which then measures the arithmetic alone. With qb = 2, 1 << 29
        // becomes 0.5.
        for (int k = 0; k < 3; ++k) b[k] = std::ldexp(d.b[k], d.qb - 32);
        for (int k = 0; k < 2; ++k) a[k] = std::ldexp(d.a[k], d.qa - 32);
    }
    // Transposed direct form II: the output needs just s1, and the two states carry what later
    // samples will receive from this one.
    double step(double x) {
        const double y = b[0] * x + s1;
        // s1 must take the old s2, so s2 is updated after it; swapping the two lines would lose
        // one sample of delay.
        s1 = b[1] * x - a[0] * y + s2;
        s2 = b[2] * x - a[1] * y;
        return y;
    }
    // Sum of |h| of 1/A(z): the gain from an error injected into y to the output.
    double feedback_l1() const {
        double y1 = 0, y2 = 0, sum = 0;
        // The loop length stands in for an infinite sum, which converges only if the poles lie
        // inside the unit circle. The slowest design here has a pole radius of about 0.996, so its
        // response has vanished long before the end.
        for (int i = 0; i < 200000; ++i) {
            const double y = (i == 0 ? 1.0 : 0.0) - a[0] * y1 - a[1] * y2;
            sum += std::abs(y);
            y2 = y1;
            y1 = y;
        }
        return sum;
    }
};

// Quantises v to a 32-bit integer with int_bits integer bits, so v must lie in [-2^(int_bits - 1),
// 2^(int_bits - 1)). For example q(0.5, 2) is 2^29, while 1.0 would not fit with int_bits = 1.
std::int32_t q(double v, int int_bits) {
    return static_cast<std::int32_t>(std::lround(std::ldexp(v, 32 - int_bits)));
}

// Audio-cookbook designs at 16 kHz: (b0, b1, b2) / a0 and (a1, a2) / a0.
Design cookbook(const char *name, double b0, double b1, double b2, double a0, double a1, double a2, int qb,
                int qa) {
    // Dividing through by a0 makes the leading denominator coefficient 1, which is why it is not
    // stored.
    return {name,
            {q(b0 / a0, qb), q(b1 / a0, qb), q(b2 / a0, qb)},
            {q(a1 / a0, qa), q(a2 / a0, qa)},
            static_cast<std::int16_t>(qb),
            static_cast<std::int16_t>(qa)};
}

std::vector<Design> standard_designs() {
    const double fs = 16000;
    const auto w = [&](double f) { return 2 * std::numbers::pi * f / fs; };
    std::vector<Design> out;
    {  // low-pass, 200 Hz, Q 0.707: poles close to z = 1
        const double w0 = w(200), al = std::sin(w0) / (2 * 0.7071), c = std::cos(w0);
        // a1 / a0 is about -1.89 here, beyond the [-1, 1) range of a single integer bit, so the
        // denominator needs qa = 2.
        out.push_back(cookbook("lowpass", (1 - c) / 2, 1 - c, (1 - c) / 2, 1 + al, -2 * c, 1 - al, 2, 2));
    }
    {  // high-pass, 1 kHz, Q 0.707
        const double w0 = w(1000), al = std::sin(w0) / (2 * 0.7071), c = std::cos(w0);
        // The middle numerator coefficient is about -1.51, so qb must be 2 as well.
        out.push_back(cookbook("highpass", (1 + c) / 2, -(1 + c), (1 + c) / 2, 1 + al, -2 * c, 1 - al, 2, 2));
    }
    {  // resonator: band-pass at 1 kHz with Q 50, numerator in Q31
        const double w0 = w(1000), al = std::sin(w0) / (2 * 50), c = std::cos(w0);
        // The numerator values are about 0.004 and fit one integer bit, while a1 still needs two.
        // This is the design with different formats for b and a.
        out.push_back(cookbook("resonator", al, 0, -al, 1 + al, -2 * c, 1 - al, 1, 2));
    }
    return out;
}

// Noise for `loud` samples, then silence for `quiet` samples.
template <typename T>
std::vector<T> burst(std::size_t loud, std::size_t quiet, double amplitude, unsigned seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(-amplitude, amplitude);
    // The zero fill supplies the silent tail, as the loop below writes just the first `loud`
    // samples.
    std::vector<T> x(loud + quiet, 0);
    for (std::size_t i = 0; i < loud; ++i) x[i] = static_cast<T>(std::lround(u(rng)));
    return x;
}

using Biquad16 = void (*)(const int16_t *, int16_t *, int32_t, const int32_t *, const int32_t *, int64_t *,
                          int16_t, int16_t);

// Adapter that gives iirTDF2, which keeps 32-bit states, the 64-bit state signature of iirTDF2_16.
// The states are narrowed on entry and widened on return, so the incoming values must fit 32 bits.
int32_t iir16_state32(const int16_t *in, int16_t *out, int32_t n, const int32_t *b, const int32_t *a,
                      int64_t *state, int16_t qb, int16_t qa) {
    int32_t s[2] = {static_cast<int32_t>(state[0]), static_cast<int32_t>(state[1])};
    const int32_t r = iirTDF2(in, out, n, b, a, s, qb, qa);
    state[0] = s[0];
    state[1] = s[1];
    return r;
}
// Drops the return value to fit the Biquad16 pointer type, checking on the way that it is 0.
void iir16_state32_void(const int16_t *in, int16_t *out, int32_t n, const int32_t *b, const int32_t *a,
                        int64_t *state, int16_t qb, int16_t qa) {
    EXPECT_EQ(iir16_state32(in, out, n, b, a, state, qb, qa), 0);
}

TEST(Filters, BiquadWorkedCases) {
    struct Case {
        std::int16_t qb, qa;
        Coeffs b, a;
        std::vector<std::int16_t> in, want16, want32;  // want32: iirTDF2_32 on the same values
    };
    const std::vector<std::int16_t> pulse = {1000, 0, 0, 0, 0, 0};
    // y[n] = x[n] + y[n-1]/2 in three formats; 62.5 rounds up to 63. The 32-bit
    // variant rounds y itself every step, so 31.5 rounds up too.
    const std::vector<std::int16_t> halves = {1000, 500, 250, 125, 63, 31};
    const std::vector<std::int16_t> halves32 = {1000, 500, 250, 125, 63, 32};
    // The first three rows encode the same filter, b0 = 1 and a1 = -0.5, in different formats: 1
    // << 30 with qb = 2 and 1 << 28 with qb = 4 both mean 1.0. Equal answers show that mixed
    // formats are aligned correctly.
    const Case cases[] = {
        {2, 2, {1 << 30, 0, 0}, {-(1 << 29), 0}, pulse, halves, halves32},
        {4, 4, {1 << 28, 0, 0}, {-(1 << 27), 0}, pulse, halves, halves32},
        {4, 2, {1 << 28, 0, 0}, {-(1 << 29), 0}, pulse, halves, halves32},
        // Average of two samples.
        {2, 2, {1 << 29, 1 << 29, 0}, {0, 0}, {1000, 0, 0}, {500, 500, 0}, {500, 500, 0}},
    };
    for (const Case &c : cases) {
        const auto n = static_cast<std::int32_t>(c.in.size());
        for (const Biquad16 f : {&iirTDF2_16, &iir16_state32_void}) {
            std::vector<std::int16_t> out(c.in.size());
            // The state starts from zero for each variant; left over from the previous one, it
            // would add a tail to the first outputs.
            std::int64_t state[2] = {0, 0};
            f(c.in.data(), out.data(), n, c.b.data(), c.a.data(), state, c.qb, c.qa);
            EXPECT_EQ(out, c.want16) << "qb " << c.qb << " qa " << c.qa
                                     << (f == &iirTDF2_16 ? " 64-bit state" : "");
        }
        const std::vector<std::int32_t> in32(c.in.begin(), c.in.end());
        std::vector<std::int32_t> out32(c.in.size());
        std::int64_t state[2] = {0, 0};
        iirTDF2_32(in32.data(), out32.data(), n, c.b.data(), c.a.data(), state, c.qb, c.qa);
        EXPECT_EQ(out32, std::vector<std::int32_t>(c.want32.begin(), c.want32.end()))
            << "qb " << c.qb << " qa " << c.qa;
    }
}

// A gain of (almost) 2 drives y past the sample range: the output saturates.
TEST(Filters, BiquadOutputSaturates) {
    // INT32_MAX with qb = 2 is just below 2. With b1, b2 and the feedback zero, each output
    // depends on its own sample: 30000 becomes nearly 60000 and clips at 32767, while 100 rounds
    // to 200.
    const Coeffs b = {INT32_MAX, 0, 0}, a = {0, 0};
    const std::int16_t in16[3] = {30000, -30000, 100};
    const std::vector<std::int16_t> want16 = {32767, -32768, 200};
    std::vector<std::int16_t> out(3), out2(3);
    std::int64_t s64[2] = {};
    std::int32_t s32[2] = {};
    iirTDF2_16(in16, out.data(), 3, b.data(), a.data(), s64, 2, 2);
    EXPECT_EQ(iirTDF2(in16, out2.data(), 3, b.data(), a.data(), s32, 2, 2), 0);
    EXPECT_EQ(out, want16);
    EXPECT_EQ(out2, want16);
    const std::int32_t in32[4] = {INT32_MAX, INT32_MIN, 30000, -30000};
    std::vector<std::int32_t> out32(4);
    std::int64_t state[2] = {};
    iirTDF2_32(in32, out32.data(), 4, b.data(), a.data(), state, 2, 2);
    EXPECT_EQ(out32, (std::vector<std::int32_t>{INT32_MAX, INT32_MIN, 60000, -60000}));
}

TEST(Filters, EmptyBlockLeavesEverything) {
    const Coeffs b = {1 << 29, 1 << 29, 0}, a = {-(1 << 29), 0};
    const std::int16_t in16[1] = {1000};
    const std::int32_t in32[1] = {1000};
    // Zero and negative lengths must both act as an empty block, down to INT32_MIN.
    for (const std::int32_t n : {0, -1, INT32_MIN}) {
        // The 77s and the nonzero states are markers: a stray write, or a state cleared or
        // advanced without samples, changes one of them.
        std::int16_t out16[1] = {77};
        std::int32_t out32[1] = {77};
        std::int64_t s64[2] = {123, -456};
        std::int32_t s32[2] = {123, -456};
        iirTDF2_16(in16, out16, n, b.data(), a.data(), s64, 2, 2);
        iirTDF2_32(in32, out32, n, b.data(), a.data(), s64, 2, 2);
        EXPECT_EQ(iirTDF2(in16, out16, n, b.data(), a.data(), s32, 2, 2), 0);
        std::int32_t prev_in[2] = {5, 6}, prev_out[2] = {7, 8};
        dc_block(in32, out32, 31456, prev_in, prev_out, 2, n);
        EXPECT_EQ(out16[0], 77);
        EXPECT_EQ(out32[0], 77);
        EXPECT_EQ(s64[0], 123);
        EXPECT_EQ(s64[1], -456);
        EXPECT_EQ(s32[0], 123);
        EXPECT_EQ(s32[1], -456);
        EXPECT_EQ(prev_in[1], 6);
        EXPECT_EQ(prev_out[1], 8);
    }
}

// Filtering consecutive blocks with one state equals one call on the whole
// signal, and filtering in place equals filtering into another buffer.
TEST(Filters, BlockSplitAndInPlace) {
    std::mt19937 rng(11);
    const auto designs = standard_designs();
    const std::size_t len = 3000;
    const auto x16 = burst<std::int16_t>(len, 0, 8000, 1);
    const auto x32 = burst<std::int32_t>(len, 0, 1 << 28, 2);
    const auto cuts = [&] {
        std::vector<std::size_t> c = {0};
        while (c.back() < len) c.push_back(std::min(len, c.back() + rng() % 700));  // empty blocks included
        // The list runs from 0 to exactly len because the last step is clipped, so the blocks
        // cover the signal without gap or overlap. A step of 0 yields two equal cuts and so an
        // empty block.
        return c;
    }();
    // The state argument is taken by value, but an array passed here decays to a pointer, so the
    // filter updates the caller's array and it can be compared after the run.
    const auto run = [&](auto filter, const auto &x, auto state, bool split, bool in_place) {
        std::remove_cvref_t<decltype(x)> out(x.size());
        if (in_place) out = x;
        // For the in-place run the input was copied into out first, so source and destination are
        // the same buffer.
        const auto *src = in_place ? out.data() : x.data();
        if (!split) {
            filter(src, out.data(), static_cast<std::int32_t>(len), state);
        } else {
            for (std::size_t k = 0; k + 1 < cuts.size(); ++k)
                filter(src + cuts[k], out.data() + cuts[k], static_cast<std::int32_t>(cuts[k + 1] - cuts[k]),
                       state);
        }
        return out;
    };
    for (const Design &d : designs) {
        SCOPED_TRACE(d.name);
        const auto f16 = [&](const std::int16_t *i, std::int16_t *o, std::int32_t n, std::int64_t *s) {
            iirTDF2_16(i, o, n, d.b.data(), d.a.data(), s, d.qb, d.qa);
        };
        const auto f32 = [&](const std::int32_t *i, std::int32_t *o, std::int32_t n, std::int64_t *s) {
            iirTDF2_32(i, o, n, d.b.data(), d.a.data(), s, d.qb, d.qa);
        };
        const auto f16s = [&](const std::int16_t *i, std::int16_t *o, std::int32_t n, std::int32_t *s) {
            iirTDF2(i, o, n, d.b.data(), d.a.data(), s, d.qb, d.qa);
        };
        for (const bool in_place : {false, true}) {
            // Separate states for the whole run and the split run; sharing them would start the
            // second run where the first one ended.
            std::int64_t a1[2] = {}, a2[2] = {}, b1[2] = {}, b2[2] = {};
            std::int32_t c1[2] = {}, c2[2] = {};
            EXPECT_EQ(run(f16, x16, a1, false, false), run(f16, x16, a2, true, in_place));
            EXPECT_EQ(run(f32, x32, b1, false, false), run(f32, x32, b2, true, in_place));
            EXPECT_EQ(run(f16s, x16, c1, false, false), run(f16s, x16, c2, true, in_place));
            // Equal outputs could still hide a difference that shows up only later, so a final
            // state value is compared as well.
            EXPECT_EQ(a1[0], a2[0]);
            EXPECT_EQ(b1[1], b2[1]);
            EXPECT_EQ(c1[0], c2[0]);
        }
    }
    for (const bool in_place : {false, true}) {
        std::int32_t p1[3] = {}, q1[3] = {}, p2[3] = {}, q2[3] = {};
        // Binds the two history arrays into a filter of the shape run expects. The fourth
        // parameter is ignored, which is why a plain 0 is passed as the state below.
        const auto dc = [](std::int32_t *p, std::int32_t *qq) {
            return [p, qq](const std::int32_t *i, std::int32_t *o, std::int32_t n, int) {
                dc_block(i, o, 32440, p, qq, 3, n);
            };
        };
        EXPECT_EQ(run(dc(p1, q1), x32, 0, false, false), run(dc(p2, q2), x32, 0, true, in_place));
        EXPECT_EQ(q1[2], q2[2]);
    }
}

// Noise and then silence through standard designs, all three variants
// against the double-precision biquad over a long run. Each bound is the
// variant's rounding: the error it injects per sample into y (and into the
// states), times the gain of 1/A(z) from there to the output, plus the
// output rounding.
TEST(Filters, StandardDesignsTrackDoublePrecision) {
    const std::size_t loud = 1 << 18, quiet = 1 << 15;
    for (const Design &d : standard_designs()) {
        SCOPED_TRACE(d.name);
        const double l1 = Reference(d).feedback_l1();
        // The 64-bit accumulator carries 28 - max(qb, qa) fractional bits in sample units, so one
        // unit is 2^-26 for these designs. The model further down derives the same alignment.
        const double acc_lsb = std::ldexp(1.0, -(28 - std::max(d.qb, d.qa)));
        // Keep the largest output well inside s16.
        const double amp16 = d.name[0] == 'r' ? 3000 : 12000;

        const auto x16 = burst<std::int16_t>(loud, quiet, amp16, 3);
        std::vector<std::int16_t> y64(x16.size()), y32(x16.size());
        std::int64_t s64[2] = {};
        std::int32_t s32[2] = {};
        iirTDF2_16(x16.data(), y64.data(), static_cast<std::int32_t>(x16.size()), d.b.data(), d.a.data(), s64,
                   d.qb, d.qa);
        iirTDF2(x16.data(), y32.data(), static_cast<std::int32_t>(x16.size()), d.b.data(), d.a.data(), s32,
                d.qb, d.qa);
        // y is kept with 13 fractional bits, so rounding it costs half a unit, 2^-14. The 3 *
        // acc_lsb covers the truncated products, and the leading 0.5 is the final rounding to s16.
        const double bound64 = 0.5 + l1 * (std::ldexp(1.0, -14) + 3 * acc_lsb);
        // A forward product keeps 16 - qb fractional bits and a feedback product 13 - qa, so
        // truncating three of the first and two of the second costs at most these units per
        // sample.
        const double bound32 = 0.5 + l1 * (3 * std::ldexp(1.0, d.qb - 16) + 2 * std::ldexp(1.0, d.qa - 13));
        Reference r16(d);
        double worst64 = 0, worst32 = 0;
        for (std::size_t i = 0; i < x16.size(); ++i) {
            const double want = r16.step(x16[i]);
            // The reference does not saturate, so the comparison holds only while the signal stays
            // clear of the s16 limits.
            ASSERT_LT(std::abs(want), 32000) << i;
            worst64 = std::max(worst64, std::abs(y64[i] - want));
            worst32 = std::max(worst32, std::abs(y32[i] - want));
        }
        EXPECT_LE(worst64, bound64);
        EXPECT_LE(worst32, bound32);
        // After the silence the 64-bit state variant must have decayed to exact zeros, without a
        // small residual oscillation kept alive by rounding.
        for (std::size_t i = x16.size() - 1000; i < x16.size(); ++i) EXPECT_EQ(y64[i], 0) << i;

        // Scaling by 65536 puts the same signal level at the top of 32 bits: 12000 * 65536 is
        // about 7.9e8, well under 2^31.
        const auto x32 = burst<std::int32_t>(loud, quiet, amp16 * 65536, 4);
        std::vector<std::int32_t> y(x32.size());
        std::int64_t s[2] = {};
        iirTDF2_32(x32.data(), y.data(), static_cast<std::int32_t>(x32.size()), d.b.data(), d.a.data(), s,
                   d.qb, d.qa);
        Reference r32(d);
        double worst = 0;
        for (std::size_t i = 0; i < x32.size(); ++i)
            worst = std::max(worst, std::abs(y[i] - r32.step(x32[i])));
        // There is no separate output term here: the rounded output is the value fed back, so its
        // half unit is already multiplied by l1.
        EXPECT_LE(worst, l1 * (0.5 + 3 * acc_lsb));
        RecordProperty(std::string(d.name) + "_l1_worst16_worst16s32_worst32",
                       std::to_string(l1) + " " + std::to_string(worst64) + " " + std::to_string(worst32) +
                           " " + std::to_string(worst));
    }
}

// Exact model of the three biquads: every product and sum in i128, wrapped
// to the state width only where the state arithmetic wraps, shifts as
// multiplications and floor divisions.
namespace model {

using tamo::test::floor_div_pow2;
using tamo::test::i128;
using tamo::test::sat16_ref;
using tamo::test::sat32_ref;

// Two's complement reduction to the given width. The remainder takes the sign of v, so negative
// ones are lifted by m before the upper half is mapped down: with 4 bits, 9 becomes -7.
i128 wrap(i128 v, int bits) {
    const i128 m = i128{1} << bits;
    v %= m;
    if (v < 0) v += m;
    return v >= m / 2 ? v - m : v;
}
// x * 2^n for n >= 0 (wrapped to `bits`), floor(x / 2^-n) otherwise.
i128 shift(i128 x, int n, int bits) {
    // The product has to fit i128. The widest use here shifts a 64-bit accumulator left by 16, at
    // qm = 31 and base = 15, giving 80 bits.
    return n >= 0 ? wrap(x * (i128{1} << n), bits) : floor_div_pow2(x, -n);
}

// iirTDF2_16 (sixteen) and iirTDF2_32: 64-bit state.
template <typename Sample>
std::vector<Sample> biquad64(const std::vector<Sample> &x, const std::int32_t *b, const std::int32_t *a,
                             std::int64_t *state, int qb, int qa, bool sixteen) {
    const int qm = std::max(qb, qa), base = sixteen ? 15 : 28;
    // These shifts bring forward and feedback products to 28 - qm fractional bits. A product b * x
    // has 32 - qb, and moving it right by qm + 4 - qb leaves 28 - qm. In the 16-bit variant y has
    // 13 fractional bits of its own, hence 17 instead of 4.
    const int sb = qb - qm - 4, sa = qa - qm - (sixteen ? 17 : 4), sy = qm - base;
    // Half a unit of the right shift that follows. Once qm reaches base that shift is zero or goes
    // left, so there is nothing to round.
    const i128 r = qm < base ? i128{1} << (base - 1 - qm) : 0;
    i128 s1 = state[0], s2 = state[1];
    std::vector<Sample> out;
    for (const Sample xv : x) {
        const i128 acc = wrap(shift(i128{b[0]} * xv, sb, 64) + s1 + r, 64);
        // The accumulator wraps at 64 bits, but y saturates, and this saturated y is what both
        // feedback products use.
        const i128 y = sat32_ref(shift(acc, sy, 64));
        out.push_back(sixteen ? static_cast<Sample>(sat16_ref(floor_div_pow2(sat32_ref(y + 4096), 13)))
                              : static_cast<Sample>(y));
        // Held in a temporary because it needs the old s2, which the next statement overwrites.
        const i128 t1 = wrap(shift(i128{b[1]} * xv, sb, 64) - shift(i128{a[0]} * y, sa, 64) + s2, 64);
        s2 = wrap(shift(i128{b[2]} * xv, sb, 64) - shift(i128{a[1]} * y, sa, 64), 64);
        s1 = t1;
    }
    state[0] = static_cast<std::int64_t>(s1);
    state[1] = static_cast<std::int64_t>(s2);
    return out;
}

// iirTDF2: 32-bit state, truncating 32 x 16-bit products.
std::vector<std::int16_t> biquad32(const std::vector<std::int16_t> &x, const std::int32_t *b,
                                   const std::int32_t *a, std::int32_t *state, int qb, int qa) {
    // The product shifted down by 16 has 16 - qb fractional bits, and a further shift left by qb -
    // 3 leaves 13. For qb below 3 this is a right shift that drops bits.
    const int sb = qb - 3;
    const auto p = [&](int k, std::int16_t xv) {
        return shift(sat32_ref(floor_div_pow2(i128{b[k]} * xv, 16)), sb, 32);
    };
    // The shift left comes after the product was floored, so the discarded bits do not return;
    // this is the 2^(qa - 13) term in the precision bound.
    const auto fb = [&](int k, i128 y) { return shift(floor_div_pow2(y * a[k], 32), qa, 32); };
    i128 s1 = state[0], s2 = state[1];
    std::vector<std::int16_t> out;
    for (const std::int16_t xv : x) {
        // Unlike the 64-bit variants, y wraps at 32 bits instead of saturating; saturation comes
        // in when the output is formed.
        const i128 y = wrap(s1 + p(0, xv), 32);
        s1 = wrap(s2 + p(1, xv) - fb(0, y), 32);
        s2 = wrap(p(2, xv) - fb(1, y), 32);
        // Adds half a unit of the 13 fractional bits, then reaches s16 through a saturating
        // multiply by 8 and a shift by 16. For 62.5, y is 512000, and 8 * 516096 / 65536 = 63.
        out.push_back(static_cast<std::int16_t>(floor_div_pow2(sat32_ref(8 * (y + 4096)), 16)));
    }
    state[0] = static_cast<std::int32_t>(s1);
    state[1] = static_cast<std::int32_t>(s2);
    return out;
}

}  // namespace model

// Arbitrary coefficients, formats 0..31 (rounding constant present or zero,
// output shift either way), states and samples: outputs and states bit-exact,
// the state sums wrapping.
TEST(Filters, BiquadsEqualExactModel) {
    tamo::test::EdgeRandom rnd(31);
    for (int trial = 0; trial < 3000; ++trial) {
        // Odd trials stay with formats 0 to 5, while even ones span the full range, where large
        // shifts and a zero rounding constant occur.
        const int qb = static_cast<int>(rnd.range(0, trial % 2 ? 5 : 31));
        const int qa = static_cast<int>(rnd.range(0, trial % 2 ? 5 : 31));
        const std::size_t n = static_cast<std::size_t>(rnd.range(1, 24));
        SCOPED_TRACE(testing::Message() << "trial " << trial << " qb " << qb << " qa " << qa);
        std::int32_t b[3], a[2];
        for (auto &c : b) c = rnd.next<std::int32_t>();
        for (auto &c : a) c = rnd.next<std::int32_t>();
        std::vector<std::int16_t> x16(n);
        std::vector<std::int32_t> x32(n);
        for (auto &v : x16) v = rnd.next<std::int16_t>();
        for (auto &v : x32) v = rnd.next<std::int32_t>();
        const std::int64_t s64[2] = {rnd.next<std::int64_t>(), rnd.next<std::int64_t>()};
        const std::int32_t s32[2] = {rnd.next<std::int32_t>(), rnd.next<std::int32_t>()};
        const auto qb16 = static_cast<std::int16_t>(qb), qa16 = static_cast<std::int16_t>(qa);
        const auto len = static_cast<std::int32_t>(n);

        // Both copies start from the same random state, and the model advances want in place just
        // as the filter advances got, so the final states can be compared.
        std::int64_t got[2] = {s64[0], s64[1]}, want[2] = {s64[0], s64[1]};
        std::vector<std::int16_t> y16(n);
        iirTDF2_16(x16.data(), y16.data(), len, b, a, got, qb16, qa16);
        ASSERT_EQ(y16, model::biquad64(x16, b, a, want, qb, qa, true));
        ASSERT_EQ(got[0], want[0]);
        ASSERT_EQ(got[1], want[1]);

        std::int64_t got32[2] = {s64[0], s64[1]}, want32[2] = {s64[0], s64[1]};
        std::vector<std::int32_t> y32(n);
        iirTDF2_32(x32.data(), y32.data(), len, b, a, got32, qb16, qa16);
        ASSERT_EQ(y32, model::biquad64(x32, b, a, want32, qb, qa, false));
        ASSERT_EQ(got32[0], want32[0]);
        ASSERT_EQ(got32[1], want32[1]);

        std::int32_t gs[2] = {s32[0], s32[1]}, ws[2] = {s32[0], s32[1]};
        ASSERT_EQ(iirTDF2(x16.data(), y16.data(), len, b, a, gs, qb16, qa16), 0);
        ASSERT_EQ(y16, model::biquad32(x16, b, a, ws, qb, qa));
        ASSERT_EQ(gs[0], ws[0]);
        ASSERT_EQ(gs[1], ws[1]);
    }
}

TEST(Filters, DcBlockPoleBySampleRate) {
    // The rates sit on both sides of each step: a limit belongs to the lower bracket, so 8000
    // gives 29490 and 8001 gives 31456. Zero and negative rates fall into the lowest bracket.
    const struct {
        std::int32_t fs;
        std::int16_t c;
    } cases[] = {
        {INT32_MIN, 29490}, {0, 29490},     {8000, 29490},  {8001, 31456},  {16000, 31456},
        {16001, 32440},     {22050, 32440}, {22051, 32570}, {32000, 32570}, {32001, 32638},
        {48000, 32638},     {48001, 32670}, {64000, 32670}, {64001, 32702}, {INT32_MAX, 32702},
    };
    for (const auto &k : cases) {
        std::int16_t c = 0;
        std::int32_t prev_in[3] = {1, 2, 3}, prev_out[3] = {4, 5, 6};
        dc_block_handle h{nullptr, nullptr};
        dc_block_init(&c, &h, k.fs, prev_in, prev_out);
        EXPECT_EQ(c, k.c) << k.fs;
        // The handle refers to the caller's arrays and holds no copy, so they must outlive it.
        EXPECT_EQ(h.prev_in, prev_in);
        EXPECT_EQ(h.prev_out, prev_out);
        // Two sections cleared, nothing beyond.
        EXPECT_EQ(prev_in[0] | prev_in[1] | prev_out[0] | prev_out[1], 0);
        EXPECT_EQ(prev_in[2], 3);
        EXPECT_EQ(prev_out[2], 6);
    }
}

TEST(Filters, DcBlockWithoutSectionsCopies) {
    const std::int32_t in[4] = {INT32_MIN, -1, 0, INT32_MAX};
    std::int32_t out[4] = {};
    std::int32_t p[1] = {9}, qq[1] = {9};
    // With zero sections the samples pass through unchanged, extremes included, and the history is
    // not touched.
    dc_block(in, out, 31456, p, qq, 0, 4);
    EXPECT_EQ(std::vector<std::int32_t>(out, out + 4), std::vector<std::int32_t>(in, in + 4));
    EXPECT_EQ(p[0], 9);
}

// A 2^28 offset with a 1 kHz tone at 16 kHz through the two-section cascade:
// the output follows the ideal filter within its rounding, the offset is gone
// and the tone passes with the filter's gain at 1 kHz.
TEST(Filters, DcBlockRemovesOffsetPassesTone) {
    std::int16_t c = 0;
    // Left uninitialised on purpose of the call below: dc_block_init clears the two sections, and
    // must run before dc_block reads them.
    std::int32_t prev_in[2], prev_out[2];
    dc_block_handle h;
    dc_block_init(&c, &h, 16000, prev_in, prev_out);
    const double w = 2 * std::numbers::pi * 1000 / 16000, amp = 1 << 26;
    const std::size_t len = 16000;
    std::vector<std::int32_t> x(len), y(len);
    for (std::size_t i = 0; i < len; ++i)
        x[i] = (1 << 28) + static_cast<std::int32_t>(std::lround(amp * std::sin(w * i)));
    dc_block(x.data(), y.data(), c, h.prev_in, h.prev_out, 2, static_cast<std::int32_t>(len));

    // The coefficient is in Q15; 31456 for 16 kHz is a pole at about 0.96.
    const double cd = c / 32768.0;
    double xi[2] = {}, yo[2] = {}, worst = 0, mean = 0, power = 0;
    const std::size_t settle = 4000;
    for (std::size_t i = 0; i < len; ++i) {
        double v = x[i];
        for (int k = 0; k < 2; ++k) {
            // One section is y[n] = x[n] - x[n-1] + c * y[n-1]. Its output becomes the input of
            // the next section, so v has to be stored in xi before it is replaced.
            const double out = v - xi[k] + cd * yo[k];
            xi[k] = v;
            yo[k] = out;
            v = out;
        }
        worst = std::max(worst, std::abs(y[i] - v));
        // The start is skipped because the offset enters as a step whose transient would dominate
        // both sums; with a pole near 0.96 it has long died out after 4000 samples.
        if (i >= settle) {
            mean += y[i];
            power += double(y[i]) * y[i];
        }
    }
    // Rounding of c y[n-1] (half an LSB) through 1/(1 - c z^-1), per section.
    const double bound = 2 * 0.5 / (1 - cd) + 1;
    EXPECT_LE(worst, bound);
    // The 12000 samples are 750 periods of 16, so the tone contributes nothing to the mean and its
    // mean square is amp^2 / 2.
    const double count = len - settle;  // a whole number of tone periods
    EXPECT_LT(std::abs(mean / count), bound);
    // With the negative angle this is the one-sample delay z^-1 at 1 kHz, which is how it enters
    // the formula below.
    const std::complex<double> z = std::polar(1.0, -w);
    // std::norm is the squared magnitude, so this is the power gain of one section; the two in
    // cascade give gain * gain in the check that follows.
    const double gain = std::norm((1.0 - z) / (1.0 - cd * z));
    EXPECT_NEAR(power / count / (amp * amp / 2) / (gain * gain), 1.0, 1e-4);
}

}  // namespace
