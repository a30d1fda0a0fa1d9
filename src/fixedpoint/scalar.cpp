// SPDX-License-Identifier: Apache-2.0
// Exported scalar primitives and the process-wide overflow flag.
#include <bit>

#include "fixedpoint/fixedpoint.hpp"
#include "fixedpoint/ops.hpp"
#include "tamo/fixedpoint.h"

using namespace tamo::ops;

// The flag and its one-deep save slot; only the four flag functions touch
// them, without locking.
int32_t giOverflow = 0;
int32_t giOldOverflow = 0;

namespace tamo::fixedpoint {

// The old flag goes to the save slot, so one popOverflow undoes this call. The slot holds a single
// value: another set or clear before the pop overwrites it.
int32_t setOverflow(void) {
    const int32_t before = giOverflow;
    giOldOverflow = before;
    giOverflow = 1;
    return before;
}

int32_t clearOverflow(void) {
    const int32_t before = giOverflow;
    giOldOverflow = before;
    giOverflow = 0;
    return before;
}

// The slot keeps its value, so a second pop in a row restores the same flag again.
int32_t popOverflow(void) {
    const int32_t before = giOverflow;
    giOverflow = giOldOverflow;
    return before;
}

int32_t isOverflow(void) { return giOverflow; }

int32_t s32_cl1_s64(int64_t x) { return std::countl_one(static_cast<uint64_t>(x)); }

int32_t s32_cl0_s64(int64_t x) { return std::countl_zero(static_cast<uint64_t>(x)); }

int32_t L_shift_r(int32_t x, int16_t n) {
    const std::int32_t shifted = s32_shl_s32_sat(x, n);
    // Round half up on a right shift: add the last bit shifted out.
    const std::int32_t r = n < 0 ? s32_shl_s32_sat(x, n + 1) & 1 : 0;
    // With x = 7 and n = -1 the shift gives 3 and the dropped bit is 1, so the result is 4; x = -7
    // gives -4 + 1 = -3.
    return sat32(std::int64_t{shifted} + r);
}

int32_t s32_mac_s32_s32_s1_rnd_sat(int32_t acc, int32_t a, int32_t b) {
    return sat32(acc + shr_rnd(std::int64_t{a} * b, 31));
}

int16_t s16_shl_s16_sat_rnd(int16_t x, int16_t n) {
    if (n >= 0) return sat16(s32_shl_s32_sat(x, n));
    // From 16 places on, even -32768 shrinks to at most half a unit, which rounds up to 0.
    if (n <= -16) return 0;
    return sat16(shr_rnd(x, -n));
}

int32_t s32_mls_s32_s16_sat(int32_t a, int16_t b) {
    const std::int64_t low = (std::int64_t{static_cast<std::uint16_t>(a)} * b) >> 15;
    const std::int64_t high = std::int64_t{hi16(a)} * b;
    return sat32(low + high);
}

int32_t changed(int32_t a, int32_t b) { return a != b; }

// A candidate of -1 means no new value, so it is never taken over.
int32_t change_if_valid(int32_t current, int32_t candidate) { return candidate == -1 ? current : candidate; }

namespace {

// Both bounds are inclusive: a value equal to one of them is left alone and reported as 0,
// unchanged.
template <class T>
int32_t clip(T *p, T lo, T hi) {
    const T v = *p;
    if (lo > v) {
        *p = lo;
        return 1;
    }
    if (v > hi) {
        *p = hi;
        return 1;
    }
    return 0;
}

}  // namespace

int32_t clip_16(int16_t *p, int16_t lo, int16_t hi) { return clip(p, lo, hi); }

int32_t clip_32(int32_t *p, int32_t lo, int32_t hi) { return clip(p, lo, hi); }

}  // namespace tamo::fixedpoint
