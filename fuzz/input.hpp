// SPDX-License-Identifier: Apache-2.0
// What the fuzz harnesses share: the input read as words, cycled when it is
// shorter than what a case needs, and exact-size buffers at any alignment.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace fuzz {

// The input's bytes from a position on, cycled; zeros for an empty input.
class Source {
public:
    Source(const std::uint8_t *data, std::size_t size) : data_(data), size_(size) {}
    std::uint8_t byte() { return size_ == 0 ? 0 : data_[pos_++ % size_]; }
    template <class T>
    T next() {
        unsigned char bytes[sizeof(T)];
        for (unsigned char &b : bytes) b = byte();
        T v;
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }
    template <class T>
    std::vector<T> take(std::size_t count) {
        std::vector<T> out(count);
        for (T &v : out) v = next<T>();
        return out;
    }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t pos_ = 0;
};

// Aborts, naming the harness line, unless EQUAL.
inline void same(bool equal, const char *file = __builtin_FILE(), int line = __builtin_LINE()) {
    if (equal) return;
    std::fprintf(stderr, "%s:%d: mismatch\n", file, line);
    std::abort();
}

// SIZE bytes that start SKEW bytes past a 16-byte boundary and end at the
// end of their allocation, so AddressSanitizer catches any access past the
// end; the SKEW bytes before them are a guard. Filled with FILL.
class Buffer {
public:
    Buffer(std::size_t size, unsigned skew, std::uint8_t fill)
        : store_(new std::uint8_t[size + skew]), size_(size), skew_(skew), fill_(fill) {
        std::memset(store_.get(), fill, size + skew);
    }
    std::uint8_t *data() { return store_.get() + skew_; }
    std::size_t size() const { return size_; }
    std::vector<std::uint8_t> bytes() const { return {store_.get() + skew_, store_.get() + skew_ + size_}; }
    void set(const std::vector<std::uint8_t> &b) { std::copy(b.begin(), b.end(), data()); }
    // Aborts unless the guard is untouched and the bytes are WANT.
    void expect(const std::vector<std::uint8_t> &want) const {
        for (unsigned i = 0; i < skew_; ++i) same(store_[i] == fill_);
        same(want.size() == size_ && std::equal(want.begin(), want.end(), store_.get() + skew_));
    }

private:
    std::unique_ptr<std::uint8_t[]> store_;
    std::size_t size_;
    unsigned skew_;
    std::uint8_t fill_;
};

}  // namespace fuzz
