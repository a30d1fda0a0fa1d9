#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Mutation check of the Cortex-M forms of the primitives (fixedpoint/ops.hpp,
fixedpoint/complex_ops.hpp): each planted fault (rounding, tie direction,
saturation, lane order, bounds) is built into the library for the core and
must make the conformance vectors fail under qemu-system-arm (cortex_m.sh).
Prints one Markdown row per fault; exits 1 if one is missed.

    arm_mutations.py m4|m7|m33|m55 BUILD_DIR    (a configured release tree with its vector set)

About 2-3 s per fault on 15 cores; not part of ctest.
"""
import pathlib
import sys

import mutate

root = pathlib.Path(__file__).resolve().parents[2]
core, build = sys.argv[1], pathlib.Path(sys.argv[2]).resolve()
srcs = mutate.library_sources(root)
O = "src/fixedpoint/ops.hpp"
C = "src/fixedpoint/complex_ops.hpp"
F = "src/fft/frontend.cpp"
S = "src/features/stream.cpp"
muts = [
 ("rounding", "SMLAL product truncates (no 2^14)", O, "std::uint32_t lo = 1u << 14;", "std::uint32_t lo = 0;"),
 ("tie direction", "SMLAL product rounds ties down", O, "std::uint32_t lo = 1u << 14;", "std::uint32_t lo = (1u << 14) - 1;"),
 ("saturation", "-2^31 x -32768 wraps in the Arm product", O, "return a == INT32_MIN && b == INT16_MIN ? INT32_MAX : s32_mult_s32_s16_rnd_wrap(a, b);", "return s32_mult_s32_s16_rnd_wrap(a, b);"),
 ("saturation", "QADD replaced by a wrapping add", O, "return __qadd(a, b);", "return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));"),
 ("lane order", "QSUB operands swapped", O, "return __qsub(a, b);", "return __qsub(b, a);"),
 ("saturation", "32-bit clamp of the wrong sign", O, "return hi == lo >> 31 ? lo : (hi >> 31) ^ INT32_MAX;", "return hi == lo >> 31 ? lo : (hi >> 31) ^ INT32_MIN;"),
 ("bounds", "SSAT to 15 bits", O, "__ssat(sat32(v), 16)", "__ssat(sat32(v), 15)"),
 ("saturation", "saturating left shift never saturates", O, "return y >> n == x ? y : (x >> 31) ^ INT32_MAX;", "return y;"),
 ("bounds", "round_each fast form also for xr = -2^31, wi = -32768", C, "if (!std::is_constant_evaluated() && (xr != INT32_MIN || wi != INT16_MIN))", "if (!std::is_constant_evaluated())"),
 ("lane order", "round_each fast form: the real input in the imaginary part's second product", C, "ops::s32_mult_s32_s16_rnd_wrap(xr, wi)));", "ops::s32_mult_s32_s16_rnd_wrap(neg_sat32(xi), wi)));"),
 ("tie direction", "32-bit half-sum rounds ties up", O, "return h + ((a ^ b) & h & 1);", "return h + ((a ^ b) & 1);"),
 ("saturation", "32-bit half-difference wraps at 2^31", O, "return __qadd(h, (a ^ b) & h & 1);", "return h + ((a ^ b) & h & 1);"),
 ("rounding", "bounded front end: SMMUL truncates", F, '__asm__("smmulr %0, %1, %2"', '__asm__("smmul %0, %1, %2"'),
 ("truncation", "bounded front end: part not doubled", F, "const std::int32_t zr = 2 * cx::re32(z), zi = 2 * cx::im32(z);", "const std::int32_t zr = cx::re32(z), zi = cx::im32(z);"),
 ("lane order", "bounded front end: the real twiddle half for both", F, "static_cast<std::uint32_t>(w) & 0xFFFF0000u", "static_cast<std::uint32_t>(w) << 16"),
 ("bounds", "bounded front end taken up to 2^24", F, "return any < (1u << 20);", "return any < (1u << 24);"),
 ("index slip", "one-pass frame: pre-emphasis of the current sample", S, "const auto e = current - static_cast<std::int32_t>((std::int64_t{previous} *", "const auto e = current - static_cast<std::int32_t>((std::int64_t{current} *"),
 ("index slip", "one-pass frame: window one coefficient late", S, "input[i] = static_cast<std::int32_t>((std::int64_t{e} * window[i]) >> kQ13);", "input[i] = static_cast<std::int32_t>((std::int64_t{e} * window[i - 1]) >> kQ13);"),
 ("edge", "one-pass frame: first sample not scaled", S, "input[0] = windowed(first_sample(previous), window[0]);", "input[0] = windowed(previous, window[0]);"),
]
missed = mutate.run(root, muts, ["sh", "tests/vectors/cortex_m.sh", core, str(root), str(build / "generated"),
                                 str(build / f"tests/vectors/mutations-{core}"), str(build / "tests/vectors/work/set"),
                                 *srcs])
sys.exit(1 if missed else 0)
