// SPDX-License-Identifier: Apache-2.0
#include "writers.hpp"

#include <bit>
#include <cstdint>

namespace tamo_features {
namespace {

// HTK parameter kinds: base MFCC with the _0, _D and _A qualifiers.
constexpr std::uint16_t kMfcc = 6;
constexpr std::uint16_t kHasC0 = 0x2000;
constexpr std::uint16_t kHasDelta = 0x0100;
constexpr std::uint16_t kHasAccel = 0x0200;
constexpr std::uint32_t kPeriod100ns = 100000;  // 10 ms

}  // namespace

void write_htk(std::ostream &out, const FeatureMatrix &m, const WriteOptions &) {
    const std::uint16_t kind = m.dim == kWithDeltas ? kMfcc | kHasC0 | kHasDelta | kHasAccel : kMfcc | kHasC0;
    put_be(out, static_cast<std::uint32_t>(m.rows()));
    put_be(out, kPeriod100ns);
    put_be(out, static_cast<std::uint16_t>(4 * m.dim));
    put_be(out, kind);
    for (std::int16_t v : m.q8) put_be(out, std::bit_cast<std::uint32_t>(natural(v)));
}

}  // namespace tamo_features
