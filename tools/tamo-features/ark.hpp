// SPDX-License-Identifier: Apache-2.0
// Kaldi's binary archive of float matrices, and the index (scp) that points
// into it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "writers.hpp"

namespace tamo_features {

// One binary archive entry is: "KEY \0BFM ", then the byte 4 and the row
// count, the byte 4 and the column count (little-endian int32), then
// rows x columns little-endian float32, row by row (FeatureWriter with
// Format::ark writes it).

// The entry up to its values.
std::string ark_header(const std::string &key, std::uint32_t rows, std::uint32_t cols);

// Offset of the matrix (its "\0B") from the start of the entry of KEY.
inline std::uint64_t ark_matrix_offset(const std::string &key) { return key.size() + 1; }

// One index line: "KEY ARCHIVE:OFFSET\n".
inline std::string scp_line(const std::string &key, const std::string &archive, std::uint64_t offset) {
    return key + " " + archive + ":" + std::to_string(offset) + "\n";
}

}  // namespace tamo_features
