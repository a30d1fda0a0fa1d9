// SPDX-License-Identifier: Apache-2.0
// Rounding ties inside the complex transforms: the library's scalar
// transform engine run with its twiddle products watched, so the generator
// can make inputs whose products land exactly on the half in every twiddled
// stage, and the coverage report can count them in a vector set.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace tamo::vectors {

// The complex transforms whose twiddle products round (the Q31 family
// truncates and has no ties): the element bytes (4 c32, 8 c64) and the
// number of twiddled stages at n points, 0 for a name that is not one.
struct TiedTransform {
    unsigned element_bytes = 0;
    int stages = 0;
};
TiedTransform tied_transform(const std::string &function, std::int32_t n);

// The exact ties of each twiddled stage (0: the gather, then the middle
// stages) of one transform of n little-endian elements with the library's
// twiddle table (c32 words).
std::vector<long> stage_ties(const std::string &function, std::int32_t n, const std::uint8_t *input,
                             const std::vector<std::int32_t> &twiddles);

}  // namespace tamo::vectors
