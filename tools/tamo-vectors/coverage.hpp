// SPDX-License-Identifier: Apache-2.0
#pragma once

#include <cstdio>
#include <string>

namespace tamo::vectors {

// Prints the coverage table of the vector set in dir; 0 when every
// coverage rule holds, 1 otherwise.
int coverage(const std::string &dir, std::FILE *out);

}  // namespace tamo::vectors
