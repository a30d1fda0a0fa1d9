// SPDX-License-Identifier: Apache-2.0
// Feature writers, one per output format, each in its own file.
#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "matrix.hpp"

namespace tamo_features {

enum class Format { csv, npy, htk, kaldi };

struct WriteOptions {
    bool raw = false;       // Q8 integers instead of natural units (csv, npy, kaldi)
    std::string utterance;  // Kaldi utterance id
};

// Header row "time,c1,...,c12,c0,d_c1,...,dd_c0"; one row per vector, the
// time being the frame's start in seconds.
void write_csv(std::ostream &out, const FeatureMatrix &m, const WriteOptions &opt);
// NumPy .npy, version 1.0: float32 '<f4' (or int16 '<i2' when raw), shape (rows, dim).
void write_npy(std::ostream &out, const FeatureMatrix &m, const WriteOptions &opt);
// HTK parameter file: big-endian header and float32 values, 10 ms period,
// kind MFCC_0_D_A (39 values) or MFCC_0 (13 values).
void write_htk(std::ostream &out, const FeatureMatrix &m, const WriteOptions &opt);
// One Kaldi text-archive entry: "utt  [\n  v v ... \n  ... ]\n".
void write_kaldi(std::ostream &out, const FeatureMatrix &m, const WriteOptions &opt);

struct FormatInfo {
    Format format;
    std::string_view name;
    std::string_view extension;
    bool binary;
    void (*write)(std::ostream &, const FeatureMatrix &, const WriteOptions &);
};

const FormatInfo &format_info(Format f);
std::optional<Format> parse_format(std::string_view name);
// The format whose file extension (".npy", any case) is EXT.
std::optional<Format> format_for_extension(std::string_view ext);

// Unsigned integers written byte by byte in a fixed order, whatever the host's.
template <typename U>
void put_le(std::ostream &out, U v) {
    for (std::size_t b = 0; b < sizeof v; ++b) out.put(static_cast<char>((v >> (8 * b)) & 0xFF));
}
template <typename U>
void put_be(std::ostream &out, U v) {
    for (std::size_t b = sizeof v; b-- > 0;) out.put(static_cast<char>((v >> (8 * b)) & 0xFF));
}

// A Q8 value as its exact decimal in natural units, or as the integer when RAW.
std::string format_value(std::int16_t q8, bool raw);

}  // namespace tamo_features
