// SPDX-License-Identifier: Apache-2.0
// Feature vectors of one input as the stream returns them, and their naming.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace tamo_features {

inline constexpr int kSampleRate = 16000;  // the stream runs at 16 kHz
inline constexpr int kBlock = 160;         // samples per call: 10 ms
inline constexpr int kCepstra = 13;        // c1..c12 then c0
inline constexpr int kWithDeltas = 39;     // cepstra, first and second differences

// Rows of Q8 values (256 = 1.0), one row per 10 ms frame, in stream order.
struct FeatureMatrix {
    int dim = kWithDeltas;
    std::vector<std::int16_t> q8;
    // Start of the first row's 30 ms frame, in 10 ms blocks from the start of
    // the input (negative for frames that begin with the stream's zero history).
    std::int64_t first_block = 0;

    std::size_t rows() const { return q8.size() / static_cast<std::size_t>(dim); }
    const std::int16_t *row(std::size_t i) const { return q8.data() + i * static_cast<std::size_t>(dim); }
    // Frame start of row i in hundredths of a second.
    std::int64_t centiseconds(std::size_t i) const { return first_block + static_cast<std::int64_t>(i); }
};

// Q8 to natural units; exact in float.
inline float natural(std::int16_t q8) { return static_cast<float>(q8) / 256.0f; }

// Column k of a row: c1..c12, c0, then d_c1..d_c0, then dd_c1..dd_c0.
std::string column_name(int k);

// Hundredths of a second as seconds with two decimals: -0.02, 0.00, 12.34.
std::string format_centiseconds(std::int64_t cs);

}  // namespace tamo_features
