// SPDX-License-Identifier: Apache-2.0
// A page-aligned byte buffer filled with a known non-zero pattern, for
// checking that a routine writes exactly the bytes it should.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace tamo::test {

class PatternBuffer {
public:
    static constexpr std::size_t kAlign = 4096;

    explicit PatternBuffer(std::size_t size)
        : size_(size),
          bytes_(static_cast<std::uint8_t *>(
              std::aligned_alloc(kAlign, (size + kAlign - 1) / kAlign * kAlign))) {
        for (std::size_t i = 0; i < size_; ++i) bytes_.get()[i] = pattern(i);
    }

    // Never 0, so a zeroed byte always shows.
    static constexpr std::uint8_t pattern(std::size_t i) {
        return static_cast<std::uint8_t>(0x80 | (i * 37 + 11));
    }

    std::uint8_t *data() { return bytes_.get(); }
    std::uintptr_t address() const { return reinterpret_cast<std::uintptr_t>(bytes_.get()); }
    std::size_t size() const { return size_; }
    std::uint8_t operator[](std::size_t i) const { return bytes_.get()[i]; }

    // Offsets of the bytes whose content differs from the expected one:
    // zero where zeroed(i), the pattern elsewhere.
    template <class Zeroed>
    std::vector<std::size_t> mismatches(Zeroed zeroed) const {
        std::vector<std::size_t> bad;
        for (std::size_t i = 0; i < size_; ++i)
            if (bytes_.get()[i] != (zeroed(i) ? 0 : pattern(i))) bad.push_back(i);
        return bad;
    }

private:
    struct Free {
        void operator()(std::uint8_t *p) const { std::free(p); }
    };
    std::size_t size_;
    std::unique_ptr<std::uint8_t, Free> bytes_;
};

}  // namespace tamo::test
