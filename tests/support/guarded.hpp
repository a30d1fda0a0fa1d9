// SPDX-License-Identifier: Apache-2.0
// Guard-banded buffers for memory-safety checks.
//
// A Guarded buffer places its payload at a chosen offset from a 64-byte
// boundary, between guard bands of a known byte. Writes outside the payload
// show up as a damaged guard (in any build); the payload starts filled with
// a known byte as well, so "wrote nothing" is a comparison with fill().
// With a trailing guard of 0 the payload ends exactly where the allocation
// ends, so AddressSanitizer reports any read past the end (use it for
// inputs).
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <vector>

namespace tamo::test {

class Guarded {
public:
    static constexpr unsigned char kGuard = 0xA5;
    static constexpr unsigned char kFill = 0x5A;
    static constexpr std::size_t kAlign = 64;

    explicit Guarded(std::size_t bytes, std::size_t offset = 0, std::size_t trailing_guard = 64)
        : lead_(kAlign + offset),
          size_(bytes),
          trail_(trailing_guard),
          base_(static_cast<unsigned char *>(
              ::operator new (lead_ + size_ + trail_, std::align_val_t{kAlign}))) {
        std::memset(base_, kGuard, lead_);
        std::memset(base_ + lead_, kFill, size_);
        std::memset(base_ + lead_ + size_, kGuard, trail_);
    }
    Guarded(const Guarded &) = delete;
    Guarded &operator=(const Guarded &) = delete;
    ~Guarded() { ::operator delete (base_, std::align_val_t{kAlign}); }

    unsigned char *data() { return base_ + lead_; }
    const unsigned char *data() const { return base_ + lead_; }
    std::size_t size() const { return size_; }

    template <class T>
    T *as() {
        return reinterpret_cast<T *>(data());
    }

    // Every guard byte still holds kGuard.
    bool guards_intact() const {
        const auto ok = [](const unsigned char *p, std::size_t n) {
            return std::all_of(p, p + n, [](unsigned char b) { return b == kGuard; });
        };
        return ok(base_, lead_) && ok(base_ + lead_ + size_, trail_);
    }

    // The payload still holds kFill everywhere.
    bool untouched() const {
        return std::all_of(data(), data() + size_, [](unsigned char b) { return b == kFill; });
    }

    std::vector<unsigned char> bytes() const { return {data(), data() + size_}; }

    void set_bytes(const std::vector<unsigned char> &v) {
        if (const std::size_t n = std::min(v.size(), size_)) std::memcpy(data(), v.data(), n);
    }

    // Payload read or written as an array of T (any alignment).
    template <class T>
    std::vector<T> values() const {
        std::vector<T> v(size_ / sizeof(T));
        if (!v.empty()) std::memcpy(v.data(), data(), v.size() * sizeof(T));
        return v;
    }
    template <class T>
    void set_values(const std::vector<T> &v) {
        if (const std::size_t n = std::min(v.size() * sizeof(T), size_)) std::memcpy(data(), v.data(), n);
    }

private:
    std::size_t lead_, size_, trail_;
    unsigned char *base_;
};

}  // namespace tamo::test
