// Records pre-filled with a byte pattern, to see which fields a decoder wrote.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace tamo::test {

inline constexpr std::uint8_t kPattern = 0xA5;

template <class T>
T patterned() {
    T r;
    std::memset(static_cast<void *>(&r), kPattern, sizeof r);
    return r;
}

template <class T>
std::span<const std::uint8_t> bytes_of(const T &v) {
    return {reinterpret_cast<const std::uint8_t *>(&v), sizeof v};
}

inline bool is_pattern(std::span<const std::uint8_t> b) {
    for (std::uint8_t x : b)
        if (x != kPattern) return false;
    return true;
}

template <class T>
bool same_bytes(const T &a, const T &b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// An exact-size heap copy of the first len bytes, so that the address
// sanitizer reports any read past them.
inline std::vector<std::uint8_t> prefix(const std::vector<std::uint8_t> &image, std::size_t len) {
    return {image.begin(), image.begin() + static_cast<std::ptrdiff_t>(len)};
}

}  // namespace tamo::test
