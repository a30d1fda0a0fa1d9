// The dividers against exact integer arithmetic and their tables of cases.
#include <gtest/gtest.h>

#include <cstdint>

#include "support/edges.hpp"
#include "support/wide.hpp"
#include "tamo/fixedpoint.h"

using tamo::test::EdgeRandom;
using tamo::test::i128;

namespace {

struct Case2 { std::int32_t a, b, want; };

TEST(DivideInt32, Cases) {
    const Case2 cases[] = {
        {7, 2, 3}, {-7, 2, -3}, {7, -2, -3}, {-7, -2, 3}, {1, 2, 0}, {0, 5, 0},
        {INT32_MAX, 1, INT32_MAX}, {INT32_MAX, -1, -INT32_MAX}, {INT32_MAX, INT32_MAX, 1},
        {1 << 30, 3, 357913941}, {6, 6, 1},
        // Zero divisor: not detected, the steps decide.
        {5, 0, 0}, {(1 << 30) - 1, 0, 0}, {1 << 30, 0, 1}, {-(1 << 30), 0, -1}, {INT32_MAX, 0, 1}, {0, 0, 1},
    };
    for (const Case2 &c : cases) EXPECT_EQ(divide_int32(c.a, c.b), c.want) << c.a << " / " << c.b;
}

TEST(DivideInt32, RandomAgainstTruncatingDivision) {
    EdgeRandom rnd(1);
    for (int i = 0; i < 1000000; ++i) {
        const auto a = rnd.next<std::int32_t>();
        const auto b = rnd.next<std::int32_t>();
        if (a == INT32_MIN || b == INT32_MIN || b == 0) continue;
        ASSERT_EQ(divide_int32(a, b), a / b) << a << " / " << b;
    }
}

}  // namespace
