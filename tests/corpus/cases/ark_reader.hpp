// SPDX-License-Identifier: Apache-2.0
// A reader of Kaldi binary float-matrix archives, written from the layout
// alone (no code of the writer), for checking what the tool writes.
#pragma once

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace ark_test {

// One matrix of the archive. Element (r, c) is values[r * cols + c]; an entry with no elements
// leaves values empty.
struct Entry {
    std::string key;
    std::size_t offset = 0;  // of the "\0B"
    std::size_t rows = 0, cols = 0;
    std::vector<double> values;  // row-major, float32 widened exactly
};

// Returns the entries in file order, and none for an empty string. Any departure from the layout
// throws std::runtime_error, so a test fails instead of comparing half-read data.
inline std::vector<Entry> parse_ark(const std::string &b) {
    std::vector<Entry> out;
    std::size_t p = 0;
    const auto need = [&](std::size_t n) {
        // p never passes b.size(), so this subtraction cannot wrap, whereas p + n could.
        if (b.size() - p < n)
            throw std::runtime_error("archive ends inside an entry at byte " + std::to_string(p));
    };
    const auto int32 = [&]() {
        need(5);
        if (b[p] != 4) throw std::runtime_error("size byte is not 4 at byte " + std::to_string(p));
        std::uint32_t v = 0;
        // Going through unsigned char stops bytes from 0x80 up from sign-extending over the higher
        // bits. Bytes 04 27 00 00 00 give 39.
        for (int i = 0; i < 4; ++i)
            v |= static_cast<std::uint32_t>(static_cast<unsigned char>(b[p + 1 + i])) << (8 * i);
        p += 5;
        return static_cast<std::int32_t>(v);
    };
    while (p < b.size()) {
        Entry e;
        const std::size_t space = b.find(' ', p);
        if (space == std::string::npos) throw std::runtime_error("key without a space");
        e.key = b.substr(p, space - p);
        p = space + 1;
        e.offset = p;
        need(5);
        // The explicit length 5 keeps the leading NUL; built from the bare literal, the string
        // would end there and be empty.
        if (b.compare(p, 5, std::string("\0BFM ", 5)) != 0)
            throw std::runtime_error("no \\0BFM  after " + e.key);
        p += 5;
        const std::int32_t rows = int32(), cols = int32();
        if (rows < 0 || cols < 0) throw std::runtime_error("negative size");
        e.rows = static_cast<std::size_t>(rows);
        e.cols = static_cast<std::size_t>(cols);
        need(e.rows * e.cols * 4);
        for (std::size_t i = 0; i < e.rows * e.cols; ++i, p += 4) {
            std::uint32_t bits = 0;
            for (int k = 0; k < 4; ++k)
                bits |=
                    static_cast<std::uint32_t>(static_cast<unsigned char>(b[p + static_cast<std::size_t>(k)]))
                    << (8 * k);
            float f;
            // The bits are assembled as an integer first, so the result does not depend on the
            // host's byte order.
            std::memcpy(&f, &bits, 4);
            e.values.push_back(f);
        }
        out.push_back(std::move(e));
    }
    return out;
}

}  // namespace ark_test
