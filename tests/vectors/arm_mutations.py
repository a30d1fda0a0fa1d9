#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Mutation check of the Cortex-M forms of the primitives (fixedpoint/ops.hpp,
fixedpoint/complex_ops.hpp, the magnitudes' root in fixedpoint/polynomial.hpp),
the bounded front end (fft/frontend_dsp.cpp) and the one-pass frame: each planted fault (rounding, tie direction,
saturation, lane order, bounds) is built into the library for the core and
must make the conformance vectors fail under qemu-system-arm (cortex_m.sh).
Prints one Markdown row per fault; exits 1 if one is missed. A fault in a
body only some cores build (Helium on the M55) names them and runs on those.

    arm_mutations.py m4|m7|m33|m55 BUILD_DIR [TEXT]   (a configured release tree with its vector
                                                      set; TEXT: only the faults whose name has it)

About 2-3 s per fault on 15 cores; not part of ctest.
"""
import pathlib
import sys

import mutate

root = pathlib.Path(__file__).resolve().parents[2]
core, build = sys.argv[1], pathlib.Path(sys.argv[2]).resolve()
only_named = sys.argv[3] if len(sys.argv) > 3 else ""
srcs = mutate.library_sources(root)
O = "src/fixedpoint/ops.hpp"
C = "src/fixedpoint/complex_ops.hpp"
D = "src/fft/frontend_dsp.cpp"
P = "src/fixedpoint/polynomial.hpp"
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
 ("rounding", "SMMULR truncates (SMMUL)", O, '__asm__("smmulr %0, %1, %2"', '__asm__("smmul %0, %1, %2"'),
 ("rounding", "SMMLAR truncates (SMMLA)", O, '__asm__("smmlar %0, %1, %2, %3"', '__asm__("smmla %0, %1, %2, %3"'),
 ("rounding", "SMMLSR truncates (SMMLS)", O, '__asm__("smmlsr %0, %1, %2, %3"', '__asm__("smmls %0, %1, %2, %3"'),
 ("truncation", "bounded front end: output 2's real part not doubled", D, "store(y2, twiddle(r2 << 1, i2 << 1, w0));", "store(y2, twiddle(r2, i2 << 1, w0));"),
 ("truncation", "bounded front end: output 0 from a - c plus c, not 2 c", D, "store(y0, {add(r2, cr << 1), add(i2, ci << 1)});", "store(y0, {add(r2, cr), add(i2, ci << 1)});"),
 ("truncation", "bounded front end: output 3 from output 1 less 2 d, not 4 d", D, "store(y3, twiddle(sub(r1, dr << 2), sub(i1, di << 2), w2));", "store(y3, twiddle(sub(r1, dr << 1), sub(i1, di << 2), w2));"),
 ("lane order", "bounded front end: the real twiddle half for both", D, '__asm__("bfc %0, #0, #16" : "+r"(im));', "im = static_cast<std::int32_t>(static_cast<std::uint32_t>(w) << 16);"),
 ("lane order", "bounded front end: outputs 1 and 3 take each other's twiddle", D, "store(y1, twiddle(r1, i1, w1));", "store(y1, twiddle(r1, i1, w2));"),
 ("lane order", "bounded front end: b rotated by -j", D, "const std::int32_t r1 = sub(dr, bi) << 1, i1 = add(br, di) << 1;", "const std::int32_t r1 = add(dr, bi) << 1, i1 = sub(di, br) << 1;"),
 ("index slip", "bounded front end: gather inputs 1 and 2 swapped", D, "x1 = load(x + 256), x2 = load(x + 128)", "x1 = load(x + 128), x2 = load(x + 256)"),
 ("index slip", "bounded front end: every stage's triple one block late", D, "return {halves(tw[3 * b]), halves(tw[3 * b + 1]), halves(tw[3 * b + 2])};", "return {halves(tw[3 * b + 3]), halves(tw[3 * b + 4]), halves(tw[3 * b + 5])};"),
 ("rounding", "Helium butterfly: the product truncates (VQDMULH)", D, "return {vaddq_s32(vqrdmulhq_n_s32(re, wr),", "return {vaddq_s32(vqdmulhq_n_s32(re, wr),", "m55"),
 ("lane order", "Helium butterfly: output 2 takes output 1's twiddle", D, "w0.re, w0.im, -w0.im", "w1.re, w1.im, -w1.im", "m55"),
 ("sign", "Helium butterfly: output 3's real part not negated", D, "vqrdmulhq_n_s32(u, -w2.re)", "vqrdmulhq_n_s32(u, w2.re)", "m55"),
 ("index slip", "Helium butterfly: the second input read at the third", D, "x1 = vld2q_s32(q + 2 * S);", "x1 = vld2q_s32(q + 4 * S);", "m55"),
 ("lane order", "Helium butterfly: b rotated by -j", D, "vtwiddle(vsubq_s32(dr, bi), vaddq_s32(br, di),", "vtwiddle(vaddq_s32(dr, bi), vsubq_s32(di, br),", "m55"),
 ("bounds", "bounded front end taken up to 2^24", D, "if (any >= (1u << 20)) return false;", "if (any >= (1u << 24)) return false;"),
 ("bounds", "bounded front end: the fourth input of a group unchecked", D, " | magnitude_bits(x3);", ";"),
 ("tie direction", "bounded split: halves round ties up", D, "return (v + ((v >> 1) & 1)) >> 1;", "return (v + 1) >> 1;"),
 ("sign", "bounded split: mirror bin not conjugated", D, "m[1] = -half_even(si + p.im);", "m[1] = half_even(si + p.im);"),
 ("edge", "bounded split: the middle pair skipped", D, "    pair(128, false);\n", "\n"),
 ("edge", "bounded split: bin 256 the sum of Z[0]'s parts", D, "y[512] = r0 - i0;", "y[512] = r0 + i0;"),
 ("rounding", "magnitude root: rescale truncates", P, "return sat16((E + ((1 << (w0 - 1)) << k)) >> (w0 + k));", "return sat16(E >> (w0 + k));"),
 ("rounding", "magnitude root: u truncated", P, "s32_add_s32_sat(t0, 1 << 15)", "t0"),
 ("bounds", "magnitude root: u + 2^15 wraps at the top", P, "s32_add_s32_sat(t0, 1 << 15)", "static_cast<std::int32_t>(static_cast<std::uint32_t>(t0) + (1u << 15))"),
 ("index slip", "magnitude root: odd mantissa shift", P, "<< (c & ~1)) >> 1);", "<< ((c + 1) & ~1)) >> 1);"),
 ("index slip", "magnitude root: output shift one short", P, "const int k = c >> 1;", "const int k = (c - 1) >> 1;"),
 ("lane order", "SMULWB takes the top half (SMULWT)", O, '__asm__("smulwb %0, %1, %2"', '__asm__("smulwt %0, %1, %2"'),
 ("index slip", "one-pass frame: pre-emphasis of the current sample", S, "8 * ops::s32_mulw_s16(previous8, kPreEmphasisQ13);", "8 * ops::s32_mulw_s16(current8, kPreEmphasisQ13);"),
 ("index slip", "one-pass frame: window one coefficient late", S, "input[i] = ops::s32_mulw_s16(e8, window[i]);", "input[i] = ops::s32_mulw_s16(e8, window[i - 1]);"),
 ("truncation", "one-pass frame: pre-emphasis term at half scale", S, "8 * ops::s32_mulw_s16(previous8, kPreEmphasisQ13);", "4 * ops::s32_mulw_s16(previous8, kPreEmphasisQ13);"),
 ("lane order", "one-pass frame: the sum skips the odd samples", S, "sum = __smlad(pair, 0x00010001, sum);", "sum = __smlad(pair, 0x00000001, sum);", "m4", "m7", "m33"),
 ("edge", "one-pass frame: the last sample of an odd frame left out of the sum", S, "if (i < n) sum += frame[i];", ""),
 ("index slip", "Helium frame: the previous samples read at the current ones", S, "vmulq_n_s32(vldrhq_s32(frame + i - 1), 8 * kFrameGain)", "vmulq_n_s32(vldrhq_s32(frame + i), 8 * kFrameGain)", "m55"),
 ("truncation", "Helium frame: the window coefficient one bit low in its word", S, "vshlq_n_s32(vldrhq_s32(window + i), 16)", "vshlq_n_s32(vldrhq_s32(window + i), 15)", "m55"),
 ("rounding", "Helium frame: the window product rounded (VRMULH)", S, "vstrwq_s32(input + i, vmulhq_s32(", "vstrwq_s32(input + i, vrmulhq_s32(", "m55"),
 ("lane order", "Helium frame sum: each block replaces the sum", S, "sum = vaddvaq_s16(sum, vldrhq_s16(frame + i));", "sum = vaddvq_s16(vldrhq_s16(frame + i));", "m55"),
 ("edge", "one-pass frame: first sample not scaled", S, "input[0] = windowed(first_sample(previous8 / 8), window[0]);", "input[0] = windowed(previous8 / 8, window[0]);"),
]
# Faults in a body this core does not build, and those not asked for, are
# left out.
muts = [m[:5] for m in muts if (len(m) == 5 or core in m[5:]) and only_named in m[1]]
missed = mutate.run(root, muts, ["sh", "tests/vectors/cortex_m.sh", core, str(root), str(build / "generated"),
                                 str(build / f"tests/vectors/mutations-{core}"), str(build / "tests/vectors/work/set"),
                                 *srcs])
sys.exit(1 if missed else 0)
