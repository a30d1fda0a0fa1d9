#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Mutation check of the NEON bodies (platform/neon.hpp, fft/planes_neon.cpp,
the NEON product of fft/planes.inc, features/frame_neon.cpp, the format
bodies' NEON width toolbox): each planted
fault (rounding, tie direction, saturation, lane order, bounds) is built
into the AArch64 library and must make something fail under qemu-aarch64:
the conformance vectors (the plain-C runner), the suites (test_fft's
Planes.*, test_features, test_format) or the differential fuzz harness on its seeds and
fixed corpus. Prints one Markdown row per fault; exits 1 if one is missed.

    neon_mutations.py BUILD_DIR    (a release tree with its vector set, tests/vectors/work/set)

About 20-40 s per fault on 15 cores; not part of ctest.
"""
import pathlib
import re
import subprocess
import sys

import mutate

root = pathlib.Path(__file__).resolve().parents[2]
build = pathlib.Path(sys.argv[1]).resolve()
tree = build / "tests/vectors/neon-mutations"
vectors = build / "tests/vectors/work/set"
T = "src/platform/neon.hpp"
P = "src/fft/planes_neon.cpp"
I = "src/fft/planes.inc"
F = "src/features/frame_neon.cpp"
N = "src/format/simd_neon.hpp"
muts = [
    ("rounding", "product truncates (vqdmulh, no rounding)", T, "return vqrdmulhq_s32(a, w_hi);", "return vqdmulhq_s32(a, w_hi);"),
    ("lane order", "reversal keeps the 64-bit halves", T, "    const V r = vrev64q_s32(v);\n    return vextq_s32(r, r, 2);", "    return vrev64q_s32(v);"),
    ("lane order", "transpose: the second round's high halves as low", T, "return vreinterpretq_s32_s64(vzip2q_s64(", "return vreinterpretq_s32_s64(vzip1q_s64("),
    ("bounds", "front-end bound: signed maximum (-2^31 ignored)", P, "vmaxq_u32(neon::magnitude(x.val[0]), neon::magnitude(x.val[1]))", "vreinterpretq_u32_s32(vmaxq_s32(vabsq_s32(x.val[0]), vabsq_s32(x.val[1])))"),
    ("bounds", "front-end bound loosened to 2^24", P, "<= static_cast<std::uint32_t>(limit);", "<= static_cast<std::uint32_t>(limit) * 16u;"),
    ("bounds", "front-end bound from the real parts only", P, "vmaxq_u32(neon::magnitude(x.val[0]), neon::magnitude(x.val[1]))", "neon::magnitude(x.val[0])"),
    ("lane order", "split: bins one lane late", P, "p < 3 ? f[g].s[p + 1] : f[g + 1].s[0], 1);", "p < 3 ? f[g].s[p + 1] : f[g + 1].s[0], 2);"),
    ("lane order", "split: mirrors from the slice itself", P, "m = neon::reversed(f[15 - g].s[3 - p]);", "m = neon::reversed(f[15 - g].s[p]);"),
    ("lane order", "chunk transpose reads a1 for slice 2", P, "p == 1 ? a1 : p == 2 ? a2 : a3;", "p == 1 ? a1 : p == 2 ? a1 : a3;"),
    ("lane order", "mirrored store not reversed", P, "(int32x4x2_t{{neon::reversed(re), neon::reversed(im)}})", "(int32x4x2_t{{re, im}})"),
    ("lane order", "product: -wi from the (wi, wr) pair", I, "minus_wi = K::and_(w.re, high);", "minus_wi = K::and_(w.im, high);"),
    ("rounding", "product: wi at bits 15..30 (half the word)", I, "const S wi = K::template slli<16>(w.im);", "const S wi = K::template slli<15>(w.im);"),
    ("rounding", "pre-emphasis coefficient off by one", F, "vmulq_n_s32(previous, -kFirstSampleQ13)", "vmulq_n_s32(previous, 1 - kFirstSampleQ13)"),
    ("lane order", "window one coefficient late", F, "vmovl_s16(vld1_s16(window + i))", "vmovl_s16(vld1_s16(window + i - 1))"),
    ("tie direction", "window product rounded, not floored", F, "vshrn_high_n_s64(vshrn_n_s64(low, kQ13), high, kQ13)", "vrshrn_high_n_s64(vrshrn_n_s64(low, kQ13), high, kQ13)"),
    ("bounds", "vector pre-processing past the frame's end", F, "for (i = 1; i + 4 <= n; i += 4) {", "for (i = 1; i + 3 <= n; i += 4) {"),
    ("saturation", "magnitude not clamped to 32767", F, "return vminq_s32(r, vdupq_n_s32(INT16_MAX));", "return r;"),
    ("rounding", "square root: u rounded down", F, "vdupq_n_u32(1u << 15)), 16)),\n        vdupq_n_s32(INT16_MAX));", "vdupq_n_u32(0)), 16)),\n        vdupq_n_s32(INT16_MAX));"),
    ("saturation", "band not clamped to INT32_MAX", F, "vminq_u32(vaddq_u32(dl, du), vdupq_n_u32(INT32_MAX))", "vaddq_u32(dl, du)"),
    ("lane order", "running sums one step short", F, "    v = vaddq_s32(v, vextq_s32(zero, v, 2));\n", ""),
    ("bounds", "negative powers kept in the vector bands", F, "if (vminvq_s32(signs) < 0) return filter_bank_scalar(power, bands);", "if (false) return filter_bank_scalar(power, bands);"),
    ("saturation", "power sum narrowed without saturation", F, "vst1q_s32(power + k, vqmovn_high_s64(vqmovn_s64(low), high));", "vst1q_s32(power + k, vmovn_high_s64(vmovn_s64(low), high));"),
    ("bounds", "logarithm floor at 127", F, "vcltq_s32(x, vdupq_n_s32(kLogFloor))", "vcltq_s32(x, vdupq_n_s32(kLogFloor - 1))"),
    ("lane order", "logarithm: integer part of the next band", F, "vsubq_s32(k, vdupq_n_s32(7))", "vsubq_s32(k, vdupq_n_s32(6))"),
    ("rounding", "logarithm: E ln2 product truncates", F, "neon::q31x15_rnd_hi(E, vdupq_n_s32(kLn2Q14 * 65536))", "vqdmulhq_s32(E, vdupq_n_s32(kLn2Q14 * 65536))"),
    ("bounds", "cepstrum bound loosened to 40000", F, "vdupq_n_u32(36000)", "vdupq_n_u32(40000)"),
    ("lane order", "cepstrum: bands 18, 19 counted twice", F, "vcombine_s32(vdup_n_s32(0), vget_high_s32(vld1q_s32(log_bands + 18)))", "vld1q_s32(log_bands + 18)"),
    ("rounding", "lifter shift one short", F, "cepstrum[n] = ops::sat16((sum * aCepsWindowL16Q11[n]) >> kLifterShift);", "cepstrum[n] = ops::sat16((sum * aCepsWindowL16Q11[n]) >> (kLifterShift - 1));"),
    ("saturation", "format: narrowing wraps", N, "vqmovn_high_s32(vqmovn_s32(lo), hi)", "vmovn_high_s32(vmovn_s32(lo), hi)"),
    ("rounding", "format: right shift logical", N, "return vshrq_n_s32(v, -D);", "return vreinterpretq_s32_u32(vshrq_n_u32(vreinterpretq_u32_s32(v), -D));"),
    ("lane order", "format: widening takes the low half twice", N, "return vshll_high_n_s16(vreinterpretq_s16_s32(v), D);", "return vshll_n_s16(vget_low_s16(vreinterpretq_s16_s32(v)), D);"),
    ("lane order", "deinterleaving: even and odd halves swapped", N, "static V even16(V v) noexcept { return vshrq_n_s32(vshlq_n_s32(v, 16), 16); }", "static V even16(V v) noexcept { return vshrq_n_s32(v, 16); }"),
    ("lane order", "interleaving: the low frames twice", N, "second = vreinterpretq_s32_s16(vzip2q_s16(a, b));", "second = vreinterpretq_s32_s16(vzip1q_s16(a, b));"),
]


def run(cmd, **kw):
    return subprocess.run(cmd, capture_output=True, text=True, timeout=900, **kw)


def check():
    """(vectors failed, suites failed, fuzz failed, detail) of the tree as built."""
    lib = tree / "TAMOCmnModule.so.1"
    r = run(["aarch64-linux-gnu-gcc", "-std=c99", "-O2", f"-I{root / 'include'}", str(root / "vectors/run_vectors.c"),
             str(lib), f"-Wl,-rpath,{tree}", "-o", str(tree / "run_vectors")])
    if r.returncode:
        sys.exit(r.stdout + r.stderr)
    qemu = ["timeout", "300", "qemu-aarch64", "-L", "/usr/aarch64-linux-gnu"]
    v = run(qemu + [str(tree / "run_vectors"), str(vectors)])
    m = re.search(r"^total\s+(\d+)\s+(\d+)", v.stdout, re.M)
    env = {"TAMO_SOURCE_DIR": str(root), "PATH": "/usr/bin:/bin"}
    s1 = run(qemu + [str(tree / "tests/test_fft"), "--gtest_filter=Planes*"], env=env)
    s2 = run(qemu + [str(tree / "tests/test_features")], env=env)
    s3 = run(qemu + [str(tree / "tests/test_format")], env=env)
    fz = run(qemu + [str(tree / "tests/replay_vector_paths"), str(root / "fuzz/seeds/vector_paths"),
                     str(tree / "fuzz_corpus")])
    detail = f"{m.group(2)} of {m.group(1)} vectors" if m else "-"
    return v.returncode != 0, (s1.returncode | s2.returncode | s3.returncode) != 0, fz.returncode != 0, detail


def build_tree():
    r = run(["cmake", "--build", str(tree), "-j", "15", "--target", "TAMOCmnModule", "test_fft", "test_features",
             "test_format", "replay_vector_paths"])
    if r.returncode:
        return r.stdout[-2000:]
    return None


def main():
    r = run(["cmake", "-S", str(root), "-B", str(tree), f"-DCMAKE_TOOLCHAIN_FILE={root}/cmake/toolchains/aarch64-linux-gnu.cmake",
             "-DCMAKE_BUILD_TYPE=Release", "-DTAMO_BUILD_TESTS=ON", "-DTAMO_BUILD_TOOLS=OFF", "-DTAMO_BUILD_PYTHON=OFF"])
    if r.returncode:
        sys.exit(r.stdout + r.stderr)
    run(["python3", str(root / "tests/vectors/fuzz_inputs.py"), str(tree / "fuzz_corpus"), "8"])
    err = build_tree()
    if err:
        sys.exit(err)
    base = check()
    if any(base[:3]):
        sys.exit(f"the unmutated tree fails: {base}")
    print("| kind | planted fault | vectors | suites | fuzz |\n|---|---|---|---|---|", flush=True)
    missed = 0
    for kind, what, f, old, new in muts:
        with mutate.planted(root, f, old, new, what):
            err = build_tree()
            result = ("build fails", "", "", "") if err else check()
        if err:
            print(f"| {kind} | {what} | (does not build) | | |", flush=True)
            continue
        caught = any(result[:3])
        missed += not caught
        mark = lambda b: "caught" if b else "-"
        print(f"| {kind} | {what} | {mark(result[0])} ({result[3]}) | {mark(result[1])} | {mark(result[2])} |"
              + ("" if caught else " **MISSED**"), flush=True)
    build_tree()  # back to the sources as they are
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
