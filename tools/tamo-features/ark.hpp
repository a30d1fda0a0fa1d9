// SPDX-License-Identifier: Apache-2.0
// Kaldi's binary archive of float matrices, and the index (scp) that points
// into it.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>

#include "writers.hpp"

namespace tamo_features {

// One binary archive entry: "KEY \0BFM ", then the byte 4 and the row count,
// the byte 4 and the column count (little-endian int32), then rows x columns
// little-endian float32, row by row. Values are Q8 / 256 (or the Q8 integer
// itself when raw): both exact in float32. An empty matrix is stored as
// 0 x 0, as Kaldi writes one.
// The entry up to its values: key, space, "\0BFM ", byte 4, ROWS, byte 4, COLS.
std::string ark_header(const std::string &key, std::uint32_t rows, std::uint32_t cols);
// N values as little-endian float32: Q8 / 256, or the Q8 integer when RAW.
void append_ark_values(std::string &out, const std::int16_t *q8, std::size_t n, bool raw);
std::string ark_entry(const FeatureMatrix &m, const WriteOptions &opt);
void write_ark(std::ostream &out, const FeatureMatrix &m, const WriteOptions &opt);

// Offset of the matrix (its "\0B") from the start of the entry of KEY.
inline std::uint64_t ark_matrix_offset(const std::string &key) { return key.size() + 1; }

// One index line: "KEY ARCHIVE:OFFSET\n".
std::string scp_line(const std::string &key, const std::string &archive, std::uint64_t offset);

}  // namespace tamo_features
