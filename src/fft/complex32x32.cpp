// SPDX-License-Identifier: Apache-2.0
// Complex FFT of c64 data with Q31 twiddles, its product, and builders of
// the Q31 twiddle-triple and split tables that these transforms and the
// 32x32 real wrappers read.
#include "tamo/fft.h"

#include <cfenv>
#include <cmath>
#include <numbers>
#include <utility>

#include "fft/fft.hpp"
#include "fft/simd.hpp"

namespace tamo::fft {

c64 L_cmult32x32r(int32_t zr, int32_t zi, int32_t wr, int32_t wi) noexcept {
    return tamo::cx::mul_q31(tamo::cx::pack32(zr, zi), tamo::cx::pack32(wr, wi));
}

void cmplxfft32x32(Path path, const c64 *input, int32_t N, const c64 *twiddles, c64 *output) noexcept {
    transform_on<SaturatingQ31>(path, ConstElements<c64>{input}, N, twiddles, Elements<c64>{output}, Plan::B);
}

void cmplxifft32x32_scaled(Path path, const c64 *input, int32_t N, const c64 *twiddles,
                           c64 *output) noexcept {
    transform_on<AveragingInverseQ31>(path, ConstElements<c64>{input}, N, twiddles, Elements<c64>{output},
                                      Plan::B);
}

namespace {

// Angles are held exactly as t / 2^40 of a turn. The point on the unit
// circle is formed from the sine and cosine of an angle of at most 1/8
// turn, then turned by whole quadrants, so that entries related by symmetry
// are exactly related.
constexpr int kTurnBits = 40;
constexpr std::uint64_t kQuadrant = std::uint64_t{1} << (kTurnBits - 2);

std::int32_t q31(double v) {
    const double x = std::nearbyint(v * 2147483648.0);
    return x >= 2147483647.0 ? 2147483647 : x <= -2147483647.0 ? -2147483647 : static_cast<std::int32_t>(x);
}

c64 unit_q31(std::uint64_t t) noexcept {
    t &= (std::uint64_t{1} << kTurnBits) - 1;
    const std::uint64_t u = t & (kQuadrant - 1);
    const bool upper = u > kQuadrant / 2;
    const double phi =
        2 * std::numbers::pi * std::ldexp(static_cast<double>(upper ? kQuadrant - u : u), -kTurnBits);
    double c = std::cos(phi), s = std::sin(phi);
    if (upper) std::swap(c, s);
    switch (t >> (kTurnBits - 2)) {
        case 1:
            return tamo::cx::pack32(q31(-s), q31(c));
        case 2:
            return tamo::cx::pack32(q31(-c), q31(-s));
        case 3:
            return tamo::cx::pack32(q31(s), q31(-c));
        default:
            return tamo::cx::pack32(q31(c), q31(s));
    }
}

// The tables are formed in round-to-nearest whatever rounding mode the
// caller has set; the caller's mode is restored on return. A C library
// without rounding modes (FE_TONEAREST undefined, as in newlib on bare
// Arm) always rounds to nearest.
class NearestRounding {
public:
#ifdef FE_TONEAREST
    NearestRounding() : saved_(std::fegetround()) { std::fesetround(FE_TONEAREST); }
    ~NearestRounding() { std::fesetround(saved_); }
#else
    NearestRounding() = default;
#endif
    NearestRounding(const NearestRounding &) = delete;
    NearestRounding &operator=(const NearestRounding &) = delete;

private:
#ifdef FE_TONEAREST
    int saved_;
#endif
};

std::uint64_t neg_turns(std::uint64_t t) { return (std::uint64_t{1} << kTurnBits) - t; }

}  // namespace

int32_t tamo_fft_twiddles_q31(c64 *table, int32_t triples) noexcept {
    if (table == nullptr || triples < 1 || triples > (1 << 29)) return 0;
    const NearestRounding nearest;
    for (int32_t b = 0; b < triples; ++b) {
        // w = exp(-j (pi/2) r(b)), r(b) = R / 2^30: w^2 is -R / 2^31 turns,
        // -j w is -(1 + r) / 4 and -j w^3 is -(1 + 3r) / 4.
        const std::uint64_t r = reverse_bits(static_cast<std::uint32_t>(b), 30);
        table[3 * b] = unit_q31(neg_turns(r << 9));
        table[3 * b + 1] = unit_q31(neg_turns(kQuadrant + (r << 8)));
        table[3 * b + 2] = unit_q31(neg_turns(kQuadrant + (3 * r << 8)));
    }
    return 3 * triples;
}

int32_t tamo_fft_split_q31(c64 *split, int32_t N) noexcept {
    if (split == nullptr || N < 4 || N > (1 << 30) || (N & (N - 1)) != 0) return 0;
    const NearestRounding nearest;
    // Entry k-1 = j exp(-j 2 pi k/N): 1/4 - k/N of a turn.
    const std::uint64_t step = (std::uint64_t{1} << kTurnBits) / static_cast<std::uint64_t>(N);
    for (int32_t k = 1; k <= N / 4; ++k)
        split[k - 1] = unit_q31(kQuadrant - static_cast<std::uint64_t>(k) * step);
    return N / 4;
}

}  // namespace tamo::fft
