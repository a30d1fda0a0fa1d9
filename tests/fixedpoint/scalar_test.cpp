// SPDX-License-Identifier: Apache-2.0
// Scalar primitives and the overflow flag: the tables of cases and the
// rounding shifts against a wide-integer model.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/edges.hpp"
#include "support/wide.hpp"
#include "tamo/fixedpoint.h"

using tamo::test::EdgeRandom;
using tamo::test::i128;
using tamo::test::sat16_ref;
using tamo::test::sat32_ref;

namespace {

// The only test that touches the flag, so the load state is still visible.
TEST(Overflow, OneDeepSaveSlot) {
    EXPECT_EQ(giOverflow, 0);
    EXPECT_EQ(giOldOverflow, 0);
    struct Step {
        int32_t (*fn)(void);
        int32_t ret, flag, saved;
    };
    // The rows form one sequence and depend on their order, since the state carries over. Each
    // call returns the flag as it was before the call. Set and clear first copy that old flag into
    // giOldOverflow; pop copies the slot back into the flag and leaves the slot alone, and
    // isOverflow changes neither.
    const Step steps[] =
        {
            {setOverflow, 0, 1, 0},   {setOverflow, 1, 1, 1}, {clearOverflow, 1, 0, 1},
            {popOverflow, 0, 1, 1},   {isOverflow, 1, 1, 1},  {clearOverflow, 1, 0, 1},
            {clearOverflow, 0, 0, 0}, {popOverflow, 0, 0, 0}, {setOverflow, 0, 1, 0},
            {popOverflow, 1, 0, 0},   {popOverflow, 0, 0, 0},  // two pops restore the same
        };
    for (const Step &s : steps) {
        // The call has to come first, because the next two checks read the globals it leaves
        // behind.
        EXPECT_EQ(s.fn(), s.ret);
        EXPECT_EQ(giOverflow, s.flag);
        EXPECT_EQ(giOldOverflow, s.saved);
    }
    // No arithmetic touches the flag.
    clearOverflow();
    // The last two of these calls do saturate (INT16_MIN << 9, and INT32_MAX + 2^31), so a flag
    // still at 0 shows that saturation does not set it.
    L_shift_r(INT32_MAX, 5);
    s16_shl_s16_sat_rnd(INT16_MIN, 9);
    s32_mac_s32_s32_s1_rnd_sat(INT32_MAX, INT32_MIN, INT32_MIN);
    EXPECT_EQ(isOverflow(), 0);
}

TEST(LeadingBits, CasesAndBitLoop) {
    // Unlike a sign-bit count, these two count one fixed bit value, so an input whose top bit is
    // the other value gives 0.
    EXPECT_EQ(s32_cl1_s64(-1), 64);
    EXPECT_EQ(s32_cl1_s64(0), 0);
    EXPECT_EQ(s32_cl1_s64(static_cast<int64_t>(0xFFFF000000000000ULL)), 16);
    EXPECT_EQ(s32_cl1_s64(INT64_MIN), 1);
    EXPECT_EQ(s32_cl0_s64(0), 64);
    EXPECT_EQ(s32_cl0_s64(1), 63);
    EXPECT_EQ(s32_cl0_s64(int64_t{1} << 32), 31);
    EXPECT_EQ(s32_cl0_s64(-1), 0);
    EdgeRandom rnd(21);
    for (int i = 0; i < 100000; ++i) {
        const auto x = rnd.next<int64_t>();
        // The bound is tested before the shift, so 63 - ones never goes negative, and the unsigned
        // cast keeps sign bits from being shifted in. One of the two counts is always 0.
        int ones = 0, zeros = 0;
        while (ones < 64 && ((static_cast<uint64_t>(x) >> (63 - ones)) & 1)) ++ones;
        while (zeros < 64 && !((static_cast<uint64_t>(x) >> (63 - zeros)) & 1)) ++zeros;
        ASSERT_EQ(s32_cl1_s64(x), ones) << x;
        ASSERT_EQ(s32_cl0_s64(x), zeros) << x;
    }
}

// x * 2^n saturated, or x / 2^k rounded half up (floor((x + 2^(k-1)) / 2^k)).
i128 shift_round_half_up(i128 x, int n) {
    // A count of 0 must take this branch, as the rounding term below would need a shift by -1.
    // Multiplying scales negative x without shifting it left.
    if (n >= 0) return x * (i128{1} << n);
    const int k = -n;
    return (x + (i128{1} << (k - 1))) >> k;
}

TEST(RoundingShifts, Cases) {
    struct C32 {
        int32_t x;
        int16_t n;
        int32_t want;
    };
    // Ties go up, also for negatives: -3 by -1 is (-3 + 1) >> 1 = -1, and -1 by -1 is 0. INT32_MAX
    // by -32 is just under one half and gives 0.
    const C32 l[] = {
        {0x40000001, -1, 0x20000001},
        {0x40000001, -2, 0x10000000},
        {0x40000001, -31, 1},
        {0x40000001, -32, 0},
        {0x40000001, 1, 0x7FFFFFFF},
        {-0x40000001, -1, -0x20000000},
        {-0x40000001, 32, INT32_MIN},
        {INT32_MIN, -64, 0},
        {INT32_MIN, -31, -1},
        {-1, -1, 0},
        {-3, -1, -1},
        {0, 63, 0},
        {INT32_MAX, -32, 0},
        {INT32_MAX, 0, INT32_MAX},
    };
    for (const C32 &c : l) EXPECT_EQ(L_shift_r(c.x, c.n), c.want) << c.x << " " << c.n;

    struct C16 {
        int16_t x, n, want;
    };
    // 0x1234 is 4660, so a count of -4 gives (4660 + 8) >> 4 = 291. INT16_MIN by -16 is exactly
    // minus one half and rounds up to 0.
    const C16 s[] = {
        {0x1234, -4, 291},   {0x1234, 3, 32767},   {-4661, -1, -2330},  {-4661, -16, 0},
        {-4661, 16, -32768}, {INT16_MIN, -15, -1}, {INT16_MIN, -16, 0}, {INT16_MAX, -15, 1},
        {-1, -1, 0},         {1, 14, 16384},       {0, 63, 0},
    };
    for (const C16 &c : s) EXPECT_EQ(s16_shl_s16_sat_rnd(c.x, c.n), c.want) << c.x << " " << c.n;
}

TEST(RoundingShifts, RandomAgainstWideModel) {
    EdgeRandom rnd(22);
    for (int i = 0; i < 500000; ++i) {
        const auto x = rnd.next<int32_t>();
        const auto n = static_cast<int16_t>(rnd.range(-64, 63));
        ASSERT_EQ(L_shift_r(x, n), sat32_ref(shift_round_half_up(x, n))) << x << " " << n;
        const auto h = rnd.next<int16_t>();
        ASSERT_EQ(s16_shl_s16_sat_rnd(h, n), sat16_ref(shift_round_half_up(h, n))) << h << " " << n;
    }
}

TEST(MacRounded, CasesAndWideModel) {
    EXPECT_EQ(s32_mac_s32_s32_s1_rnd_sat(0, 0x40000000, 1), 1);  // half rounds up
    EXPECT_EQ(s32_mac_s32_s32_s1_rnd_sat(0, 0x40000000, 3), 2);
    EXPECT_EQ(s32_mac_s32_s32_s1_rnd_sat(0x7FFFFFFF, 0x40000000, 0x40000000), 0x7FFFFFFF);
    EXPECT_EQ(s32_mac_s32_s32_s1_rnd_sat(0, INT32_MIN, INT32_MIN), INT32_MAX);
    // The product rounds to 2^31, and adding -1 gives exactly INT32_MAX. Clamping the product
    // before the addition would give INT32_MAX - 1.
    EXPECT_EQ(s32_mac_s32_s32_s1_rnd_sat(-1, INT32_MIN, INT32_MIN), INT32_MAX);  // one saturation, at the end
    // The product is exactly minus one half and rounds up to 0, so the accumulator stays at
    // INT32_MIN without clamping.
    EXPECT_EQ(s32_mac_s32_s32_s1_rnd_sat(INT32_MIN, -0x40000000, 1), INT32_MIN);
    EdgeRandom rnd(23);
    for (int i = 0; i < 300000; ++i) {
        const auto acc = rnd.next<int32_t>(), a = rnd.next<int32_t>(), b = rnd.next<int32_t>();
        ASSERT_EQ(s32_mac_s32_s32_s1_rnd_sat(acc, a, b),
                  sat32_ref(acc + ((i128{a} * b + (i128{1} << 30)) >> 31)));
    }
}

TEST(MlsMixedScale, Cases) {
    // The expected values follow high * b + ((low * b) >> 15), with a signed high half and an
    // unsigned low half. For 0x00018000 that is 0x4000 + (32768 * 16384 >> 15) = 0x8000, not the
    // 0x6000 of a plain x * b >> 16.
    EXPECT_EQ(s32_mls_s32_s16_sat(0x00010000, 0x4000), 0x4000);
    EXPECT_EQ(s32_mls_s32_s16_sat(0x00018000, 0x4000), 0x8000);
    EXPECT_EQ(s32_mls_s32_s16_sat(0x0000FFFF, INT16_MIN), -65535);  // low half is unsigned
    EXPECT_EQ(s32_mls_s32_s16_sat(-1, 1), -1 + 1);                  // high -1, low 65535 >> 15 = 1
    EXPECT_EQ(s32_mls_s32_s16_sat(INT32_MIN, INT16_MIN), 1 << 30);
    EXPECT_EQ(s32_mls_s32_s16_sat(INT32_MAX, INT16_MIN), -1073709056 - 65535);
}

TEST(Selection, Cases) {
    EXPECT_EQ(changed(5, 5), 0);
    EXPECT_EQ(changed(5, 6), 1);
    EXPECT_EQ(changed(-1, INT32_MAX), 1);
    // Only -1 means "keep the old value"; other negatives such as -2, and 0, replace it.
    EXPECT_EQ(change_if_valid(5, -1), 5);
    EXPECT_EQ(change_if_valid(5, -2), -2);
    EXPECT_EQ(change_if_valid(5, 0), 0);
    EXPECT_EQ(change_if_valid(-1, -1), -1);
}

TEST(Clip, Cases) {
    struct C {
        int32_t v, lo, hi, want, ret;
    };
    // A value equal to a bound counts as unclipped and returns 0, as long as lo <= hi.
    const C cases[] = {
        {100, 0, 50, 50, 1},
        {-100, 0, 50, 0, 1},
        {50, 0, 50, 50, 0},
        {0, 0, 50, 0, 0},
        {25, 0, 50, 25, 0},
        // lo > hi: below lo becomes lo, any other value above hi becomes hi.
        {5, 10, 0, 10, 1},
        {12, 10, 0, 0, 1},
        {10, 10, 0, 0, 1},
        {0, 10, 0, 10, 1},
        {INT16_MIN, INT16_MIN, INT16_MAX, INT16_MIN, 0},
        {INT16_MAX, -1, 1, 1, 1},
    };
    // One table drives both widths, so its values must fit in 16 bits or the casts would change
    // them. Each clip writes through its pointer, hence a fresh copy per call.
    for (const C &c : cases) {
        int16_t v16 = static_cast<int16_t>(c.v);
        EXPECT_EQ(clip_16(&v16, static_cast<int16_t>(c.lo), static_cast<int16_t>(c.hi)), c.ret) << c.v;
        EXPECT_EQ(v16, c.want) << c.v;
        int32_t v32 = c.v;
        EXPECT_EQ(clip_32(&v32, c.lo, c.hi), c.ret) << c.v;
        EXPECT_EQ(v32, c.want) << c.v;
    }
    // One unit below lo at the very end of the 32-bit range, which the shared table cannot hold.
    int32_t big = INT32_MIN;
    EXPECT_EQ(clip_32(&big, INT32_MIN + 1, INT32_MAX), 1);
    EXPECT_EQ(big, INT32_MIN + 1);
}

}  // namespace
