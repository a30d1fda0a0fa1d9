// SPDX-License-Identifier: Apache-2.0
#include "ark.hpp"

#include <bit>

namespace tamo_features {
namespace {

// Shifting makes the byte order independent of the host: 10 is written as 0A 00 00 00.
void put_u32le(std::string &s, std::uint32_t v) {
    for (int b = 0; b < 4; ++b) s += static_cast<char>((v >> (8 * b)) & 0xFF);
}

}  // namespace

std::string ark_header(const std::string &key, std::uint32_t rows, std::uint32_t cols) {
    std::string h = key;
    h += ' ';
    // The explicit length is needed because the literal starts with a zero byte, where a C string
    // would end. ark_matrix_offset relies on exactly one space standing between the key and this
    // byte.
    h.append("\0BFM ", 5);
    h += '\4';
    put_u32le(h, rows);
    h += '\4';
    put_u32le(h, cols);
    return h;
}

void append_ark_values(std::string &out, const std::int16_t *q8, std::size_t n, bool raw) {
    for (std::size_t i = 0; i < n; ++i) {
        // Q8 / 256 and the Q8 integer are both exact in float32.
        const float v = raw ? static_cast<float>(q8[i]) : natural(q8[i]);
        // A q8 value of 256 is stored as 1.0 (00 00 80 3F), or with raw as 256.0 (00 00 80 43).
        put_u32le(out, std::bit_cast<std::uint32_t>(v));
    }
}

std::string ark_entry(const FeatureMatrix &m, const WriteOptions &opt) {
    const auto rows = static_cast<std::uint32_t>(m.rows());
    // An empty matrix is written as 0 x 0, whatever m.dim says, and has no values after its
    // header.
    std::string entry = ark_header(opt.utterance, rows, rows ? static_cast<std::uint32_t>(m.dim) : 0);
    if (rows) append_ark_values(entry, m.q8.data(), m.q8.size(), opt.raw);
    return entry;
}

void write_ark(std::ostream &out, const FeatureMatrix &m, const WriteOptions &opt) {
    const std::string entry = ark_entry(m, opt);
    out.write(entry.data(), static_cast<std::streamsize>(entry.size()));
}

std::string scp_line(const std::string &key, const std::string &archive, std::uint64_t offset) {
    return key + " " + archive + ":" + std::to_string(offset) + "\n";
}

}  // namespace tamo_features
