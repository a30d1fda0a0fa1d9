#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Mutation check of the SIMD128 front-end transform (src/fft/planes_simd128.cpp):
each planted fault (rounding, lane order, bounds) is built into the SIMD128
module and must make the conformance vectors fail under node (wasm.sh
--simd128). Prints one Markdown row per fault; exits 1 if one is missed.
The bound's own checks (a block with one sample over it must be declined)
are the suite's: Planes.EqualsScalarUnderTheBoundAndDeclinesOverIt in
suites.wasm.

    wasm_mutations.py BUILD_DIR    (a configured release tree with its vector set)

About 3 s per fault on 15 cores; not part of ctest.
"""
import pathlib
import sys

import mutate

root = pathlib.Path(__file__).resolve().parents[2]
build = pathlib.Path(sys.argv[1]).resolve()
srcs = mutate.library_sources(root)
P = "src/fft/planes_simd128.cpp"
muts = [
 ("rounding", "low products truncate (q15mulr of halved parts)", "return wasm_i16x8_q15mulr_sat(a, b);", "return wasm_i16x8_shl(wasm_i16x8_q15mulr_sat(wasm_u16x8_shr(a, 1), b), 1);"),
 ("lane order", "16-bit halves swapped in the split", "wasm_i16x8_shuffle(a, b, 0, 9, 2, 11, 4, 13, 6, 15)", "wasm_i16x8_shuffle(a, b, 8, 1, 10, 3, 12, 5, 14, 7)"),
 ("lane order", "split bins one lane early", "z = wasm_i32x4_shuffle(f[g].s[p], next, 1, 2, 3, 4);", "z = wasm_i32x4_shuffle(f[g].s[p], next, 0, 1, 2, 3);"),
 ("lane order", "mirror bins stored unreversed", "store4(w + 8 * (3 - p), reversed(re), reversed(im));", "store4(w + 8 * (3 - p), re, im);"),
 ("lane order", "imaginary parts from the even words", "im = wasm_i32x4_shuffle(a, b, 1, 3, 5, 7);", "im = wasm_i32x4_shuffle(a, b, 0, 2, 4, 6);"),
 ("lane order", "transpose: the second round's halves swapped", "return wasm_i64x2_shuffle(a, b, 0, 2);", "return wasm_i64x2_shuffle(a, b, 1, 3);"),
 ("bounds", "bound loosened to 2^24", "wasm_u32x4_le(t, wasm_i32x4_splat(limit))", "wasm_u32x4_le(t, wasm_i32x4_splat(limit << 4))"),
]
missed = mutate.run(root, [(fam, what, P, old, new) for fam, what, old, new in muts],
                    ["sh", "tests/vectors/wasm.sh", "--simd128", str(root), str(build / "generated"),
                     str(build / "tests/vectors/mutations-simd128"), str(build / "tests/vectors/work/set"), *srcs])
sys.exit(1 if missed else 0)
