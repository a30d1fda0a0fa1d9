// SPDX-License-Identifier: Apache-2.0
// Exact wide integers for reference models in tests.
#pragma once

#include <cstdint>

namespace tamo::test {

__extension__ typedef __int128 i128;

constexpr i128 clamp(i128 v, i128 lo, i128 hi) { return v < lo ? lo : v > hi ? hi : v; }
constexpr std::int32_t sat32_ref(i128 v) { return static_cast<std::int32_t>(clamp(v, INT32_MIN, INT32_MAX)); }
constexpr std::int16_t sat16_ref(i128 v) { return static_cast<std::int16_t>(clamp(v, INT16_MIN, INT16_MAX)); }

// floor(a / 2^k) and the halving with ties to the even neighbour, written
// without shifts of negative values.
constexpr i128 floor_div_pow2(i128 a, int k) { return a >= 0 ? a >> k : -((-a + ((i128)1 << k) - 1) >> k); }
constexpr i128 half_even_ref(i128 s) {
    const i128 q = floor_div_pow2(s, 1);
    return (s & 1) ? q + (q & 1) : q;
}

}  // namespace tamo::test
