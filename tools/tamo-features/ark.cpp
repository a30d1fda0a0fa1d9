// SPDX-License-Identifier: Apache-2.0
#include "ark.hpp"

#include <bit>
#include <cstring>

namespace tamo_features {

void write_ark(std::ostream &out, const FeatureMatrix &m, const WriteOptions &opt) {
    const std::uint32_t rows = static_cast<std::uint32_t>(m.rows());
    const std::uint32_t cols = rows ? static_cast<std::uint32_t>(m.dim) : 0;
    std::string entry = opt.utterance;
    entry += " ";
    entry.append("\0BFM ", 5);
    const auto int32 = [&](std::uint32_t v) {
        entry += '\4';
        for (int b = 0; b < 4; ++b) entry += static_cast<char>((v >> (8 * b)) & 0xFF);
    };
    int32(rows);
    int32(cols);
    const std::size_t head = entry.size();
    entry.resize(head + std::size_t{rows} * cols * 4);
    char *p = entry.data() + head;
    for (std::size_t i = 0; i < m.q8.size() && rows; ++i, p += 4) {
        const float v = opt.raw ? static_cast<float>(m.q8[i]) : natural(m.q8[i]);
        const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
        for (int b = 0; b < 4; ++b) p[b] = static_cast<char>((bits >> (8 * b)) & 0xFF);
    }
    out.write(entry.data(), static_cast<std::streamsize>(entry.size()));
}

std::string scp_line(const std::string &key, const std::string &archive, std::uint64_t offset) {
    return key + " " + archive + ":" + std::to_string(offset) + "\n";
}

}  // namespace tamo_features
