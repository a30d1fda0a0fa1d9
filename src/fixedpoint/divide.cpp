// Dividers: bit-serial restoring dividers, the normalising dividers with a
// 16-bit mantissa and an exponent, and the Newton-Raphson dividers.
#include "fixedpoint/ops.hpp"
#include "tamo/fixedpoint.h"

using namespace tamo::ops;

namespace {

// |x| with 32-bit negation: the most negative value stays negative.
constexpr std::int32_t abs_wrap(std::int32_t x) { return x < 0 ? wrap32(-std::int64_t{x}) : x; }

// |x| saturated: the most negative value becomes 0x7FFFFFFF.
constexpr std::int32_t abs_sat(std::int32_t x) { return x < 0 ? sat32(-std::int64_t{x}) : x; }

constexpr bool signs_differ(std::int64_t a, std::int64_t b) { return (a < 0) != (b < 0); }

}  // namespace

int32_t divide_int32(int32_t a, int32_t b) {
    const std::int32_t A = abs_wrap(a);
    const std::int32_t B = abs_wrap(b);
    if (B > A) return 0;
    const std::int32_t nA = s32_norm_s32(A);
    const std::int32_t nB = s32_norm_s32(B);
    const std::int16_t steps = wrap16(nB - nA + 1);
    if (steps <= 0) return 0;
    // Both operands aligned to [2^30, 2^31); one quotient bit per step.
    const std::int64_t d = std::int64_t{B} * (std::int64_t{1} << nB);
    std::int64_t r = std::int64_t{A} * (std::int64_t{1} << nA);
    std::int32_t q = 0;
    for (int i = 0; i < steps; ++i) {
        q = sat32(2 * std::int64_t{q});
        if (r >= d) {
            r -= d;
            q = sat32(std::int64_t{q} + 1);
        }
        r *= 2;
    }
    return signs_differ(a, b) ? wrap32(-std::int64_t{q}) : q;
}
