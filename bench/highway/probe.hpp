// SPDX-License-Identifier: Apache-2.0
// The Highway probe: the split-plane product and one radix-4 stage of the
// front-end transform, one body (stage.inc) over the hand-written AVX2 and
// AVX-512 toolboxes and over Highway's targets, checked against the scalar
// definition and timed side by side.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace probe {

constexpr std::size_t elements = 256;  // complex values, as split planes
constexpr std::size_t span = 64;       // of the radix-4 stage

struct Planes {
    alignas(64) std::int32_t re[elements], im[elements];
};
// Per element of a span, the twiddle of outputs 1..3 as the 16-bit pairs
// (wr, -wi) and (wi, wr).
struct Rows {
    alignas(64) std::uint32_t re[3][span], im[3][span];
};

using Kernel = void (*)(const Planes &, const Rows &, Planes &) noexcept;

// One implementation of both kernels. A planted fault must fail the check.
struct Variant {
    std::string name;
    Kernel product, stage;
    bool runs;     // this CPU has the instructions
    bool planted;  // a deliberate fault, for the checker's own check
};

// Highway's targets compiled here (foreach_target), with their planted
// faults: a truncating high product, the halves' lanes swapped, the low
// half's sign bit kept.
std::vector<Variant> highway_variants();

}  // namespace probe
