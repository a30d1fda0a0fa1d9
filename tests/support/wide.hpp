// Exact wide integers for reference models in tests.
#pragma once

#include <cstdint>

namespace tamo::test {

__extension__ typedef __int128 i128;

constexpr i128 clamp(i128 v, i128 lo, i128 hi) { return v < lo ? lo : v > hi ? hi : v; }
constexpr std::int32_t sat32_ref(i128 v) { return static_cast<std::int32_t>(clamp(v, INT32_MIN, INT32_MAX)); }
constexpr std::int16_t sat16_ref(i128 v) { return static_cast<std::int16_t>(clamp(v, INT16_MIN, INT16_MAX)); }

}  // namespace tamo::test
