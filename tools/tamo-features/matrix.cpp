// SPDX-License-Identifier: Apache-2.0
#include "matrix.hpp"

namespace tamo_features {

// Builds column and time labels by division and remainder: column 25 has prefix 1 and remainder
// 12, giving d_c0.
std::string column_name(int k) {
    static const char *const prefix[] = {"", "d_", "dd_"};
    const int c = k % kCepstra;
    return std::string(prefix[k / kCepstra]) + "c" + std::to_string(c == 12 ? 0 : c + 1);
}

std::string format_centiseconds(std::int64_t cs) {
    // The sign is handled apart because -2 / 100 is 0 and would lose it.
    const std::int64_t a = cs < 0 ? -cs : cs;
    const std::int64_t frac = a % 100;
    return (cs < 0 ? "-" : "") + std::to_string(a / 100) + (frac < 10 ? ".0" : ".") + std::to_string(frac);
}

}  // namespace tamo_features
