// SPDX-License-Identifier: Apache-2.0
// Seeded random integers concentrated on the edges of their range: 0, +-1,
// the extremes, powers of two and their neighbours, short bit lengths.
#pragma once

#include <cstdint>
#include <limits>
#include <random>
#include <type_traits>

namespace tamo::test {

class EdgeRandom {
public:
    explicit EdgeRandom(std::uint64_t seed) : rng_(seed) {}

    // A quarter of the draws are edges (+-2^k + {-1, 0, 1}, the extremes),
    // a quarter have a random bit length, the rest are uniform.
    template <class T>
    T next() {
        static_assert(std::is_integral_v<T> && std::is_signed_v<T>);
        using U = std::make_unsigned_t<T>;
        constexpr int bits = std::numeric_limits<U>::digits;
        const std::uint64_t pick = rng_() % 8;
        const bool negative = rng_() & 1;
        U v;
        if (pick < 2) {
            const int k = static_cast<int>(rng_() % bits);
            v = static_cast<U>((U{1} << k) + static_cast<U>(static_cast<int>(rng_() % 3) - 1));
            if (rng_() % 16 == 0) v = static_cast<U>(rng_() % 2 ? std::numeric_limits<T>::max() : 0);
        } else if (pick < 4) {
            const int len = static_cast<int>(rng_() % bits);
            v = static_cast<U>(rng_() & ((std::uint64_t{1} << len) - 1));
        } else {
            return static_cast<T>(rng_());
        }
        return static_cast<T>(negative ? static_cast<U>(U{0} - v) : v);
    }

    // Uniform in lo..hi.
    std::int64_t range(std::int64_t lo, std::int64_t hi) {
        return std::uniform_int_distribution<std::int64_t>(lo, hi)(rng_);
    }

    std::mt19937_64 &engine() { return rng_; }

private:
    std::mt19937_64 rng_;
};

}  // namespace tamo::test
