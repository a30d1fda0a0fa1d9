#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Instructions per feature frame on emulated Cortex-M cores and AArch64.

For each core and optimisation level: the library and the stream firmware
(stream_firmware.c) built with the core's toolchain file, run under
qemu-system-arm on the core's board with the counting plugin
(insn_count.c) over a fixed signal (data/speech16k.wav, 490 frames), the
counts attributed to the library's functions (their symbol ranges in the
ELF) and summed per stage. The counts are exact and the same on any host;
the firmware's vector checksum must equal the host build's (bit-exact).
--aarch64 adds the same firmware as a static AArch64 Linux program under
qemu-aarch64 (-O2), once on the scalar path (the library built with
TAMO_NEON=0) and once on the NEON path, with their ratio.

    run.py [--cores m4,m7,m33,m55] [--opts Os,O2] [--build DIR] [--functions]
           [--sizes] [--jobs N] [--aarch64]

Prints a Markdown table per stage and per frame; --functions adds the
functions of the first core, --sizes the stream-only link's sizes per
subsystem and its stack.
"""
import argparse
import os
import pathlib
import re
import subprocess
import sys
import wave

ROOT = pathlib.Path(__file__).resolve().parents[2]
CORES = {  # core: (toolchain file, board)
    "m4": ("cortex-m4f", "mps2-an386"),
    "m7": ("cortex-m7", "mps2-an500"),
    "m33": ("cortex-m33", "mps2-an505"),
    "m55": ("cortex-m55", "mps3-an547"),
}
# Stage of a library function, by its demangled name; the first match wins.
# The C library's copies count with the stream that calls them.
STAGES = [
    ("gate and stream", r"extract_feature|delta_delta|accumulate\(|accumulate_differences|seed_sums|"
                        r"shift_in_samples|onset_level|mems|^(__)?mem(cpy|move|set)(_\w+)?$|ring|slot"),
    ("pre-processing", r"preprocess|compute_frame|frame_input|divide_int32|saturating_sum"),
    ("FFT", r"tamo::fft::|tamo::cx::"),
    ("power spectrum", r"power_spectrum|features::power"),
    ("magnitudes and bands", r"::bands_|filter_bank_scalar|filter_bank\(|magnitude|sqrt_compute|horner|accumulate_bands|add_bin"),
    ("logarithm", r"log_filter_bank|log_compute|log_bands"),
    ("DCT, lifter, c0", r"::dct|cepstrum_|weight_cepstrum|::c0"),
    ("shared primitives, called", r"tamo::ops::|tamo::poly::rescale"),
]


def run(cmd, **kw):
    r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, **kw)
    if r.returncode != 0:
        sys.exit(f"run.py: {' '.join(map(str, cmd))} failed:\n{r.stdout}")
    return r.stdout


def build_plugin(build):
    out = build / "insn_count.so"
    src = ROOT / "bench/arm/insn_count.c"
    if not out.exists() or out.stat().st_mtime < src.stat().st_mtime:
        run(["cc", "-O2", "-Wall", "-Wextra", "-Werror", "-shared", "-fPIC", str(src), "-o", str(out)])
    return out


def build_firmware(build, core, opt, jobs):
    tree = build / f"{core}-{opt}"
    tc = ROOT / "cmake/toolchains" / f"{CORES[core][0]}.cmake"
    run(["cmake", "-S", str(ROOT), "-B", str(tree), f"-DCMAKE_TOOLCHAIN_FILE={tc}", "-DCMAKE_BUILD_TYPE=Release",
         f"-DCMAKE_C_FLAGS_RELEASE=-{opt}", f"-DCMAKE_CXX_FLAGS_RELEASE=-{opt}", "-DTAMO_WERROR=ON",
         "-DTAMO_BUILD_TOOLS=OFF", "-DTAMO_BUILD_TESTS=OFF", "-DTAMO_BUILD_PYTHON=OFF", "-DTAMO_BUILD_BENCH=ON"])
    run(["cmake", "--build", str(tree), "-j", str(jobs), "--target", "tamo_stream_firmware"])
    return tree


def symbols(elf, tools="arm-none-eabi"):
    """(start, end, mangled, demangled, type) of every sized symbol, by address."""
    out = run([f"{tools}-nm", "-S", "--defined-only", str(elf)])
    names = []
    for line in out.splitlines():
        f = line.split()
        if len(f) == 4:
            names.append((int(f[0], 16) & ~1, int(f[1], 16), f[3], f[2]))
    dem = run([f"{tools}-c++filt"], input="\n".join(n[2] for n in names)).splitlines()
    return sorted((a, a + s, m, d, t) for (a, s, m, t), d in zip(names, dem))


def count(tree, core, plugin, raw, elf=None):
    aarch64 = core.startswith("aarch64")
    elf = elf or tree / "bench/arm/tamo_stream_firmware.elf"
    syms = symbols(elf, "aarch64-linux-gnu" if aarch64 else "arm-none-eabi")
    funcs, last = [], -1
    for a, e, m, d, t in syms:
        if t in "tTwW" and e > a and a >= last:
            funcs.append((a, e, m, d))
            last = e
    ranges = tree / "ranges.txt"
    ranges.write_text("".join(f"{a:x} {e:x} {m}\n" for a, e, m, _ in funcs))
    addr = {d: a for a, _, _, d in funcs}
    counts_file = tree / "counts.txt"
    arg = (f"{plugin},ranges={ranges},begin={addr['tamo_bench_begin']:x},end={addr['tamo_bench_end']:x},"
           f"out={counts_file}")
    if aarch64:
        out = run(["timeout", "300", "qemu-aarch64", "-plugin", arg, str(elf), str(raw)])
    else:
        out = run(["timeout", "300", "qemu-system-arm", "-M", CORES[core][1], "-nographic", "-monitor", "none",
                   "-serial", "none", "-semihosting-config", f"enable=on,target=native,arg=fw,arg={raw}",
                   "-plugin", arg, "-kernel", str(elf)])
    m = re.search(r"frames (\d+) vectors (\d+) checksum (\w+)", out)
    stack = re.search(r"stack (\d+) bytes", out) or re.search(r"(-)", "-")
    if not m:
        sys.exit(f"run.py: the firmware said:\n{out}")
    demangled = {m_: d for _, _, m_, d in funcs}
    per_function = {}
    for line in counts_file.read_text().splitlines():
        if line.startswith("#"):
            sys.exit(f"run.py: {counts_file}: {line}")
        n, name = line.split(" ", 1)
        per_function[demangled.get(name, name)] = int(n)
    return {"frames": int(m.group(1)), "checksum": m.group(3),
            "stack": int(stack.group(1)) if stack.group(1).isdigit() else "-",
            "functions": per_function, "elf": elf}


def build_aarch64(build, variant, jobs):
    """The library for AArch64 at -O2 (variant "scalar": without its NEON
    bodies) and the stream firmware linked statically against it."""
    tree = build / f"aarch64-{variant}"
    tc = ROOT / "cmake/toolchains/aarch64-linux-gnu.cmake"
    flags = "-O2" + (" -DTAMO_NEON=0" if variant == "scalar" else "")
    run(["cmake", "-S", str(ROOT), "-B", str(tree), f"-DCMAKE_TOOLCHAIN_FILE={tc}", "-DCMAKE_BUILD_TYPE=Release",
         f"-DCMAKE_C_FLAGS_RELEASE={flags}", f"-DCMAKE_CXX_FLAGS_RELEASE={flags}", "-DTAMO_WERROR=ON",
         "-DTAMO_BUILD_TOOLS=OFF", "-DTAMO_BUILD_TESTS=OFF", "-DTAMO_BUILD_PYTHON=OFF"])
    run(["cmake", "--build", str(tree), "-j", str(jobs), "--target", "TAMOCmnModule_static"])
    elf = tree / "tamo_stream_firmware"
    run(["aarch64-linux-gnu-gcc", "-O2", "-std=c99", "-static", f"-I{ROOT / 'include'}",
         str(ROOT / "bench/arm/stream_firmware.c"), str(tree / "libTAMOCmnModule.a"), "-lstdc++", "-lm",
         "-o", str(elf)])
    return tree, elf


def stage_of(name):
    if name in ("(elsewhere)", "tamo_bench_begin", "tamo_bench_end", "main"):
        return None
    for stage, pattern in STAGES:
        if re.search(pattern, name):
            return stage
    return "other: " + name


def host_checksum(build, raw):
    lib = ROOT / "build/release/libTAMOCmnModule.a"
    if not lib.exists():
        return None
    exe = build / "stream_host"
    run(["cc", "-O2", "-std=c99", f"-I{ROOT / 'include'}", str(ROOT / "bench/arm/stream_firmware.c"), str(lib),
         "-lm", "-o", str(exe)])
    return re.search(r"checksum (\w+)", run([str(exe), str(raw)])).group(1)


def sizes(tree, elf):
    """Bytes of code, constants and zeroed data per subsystem in the link."""
    owner = {}  # symbol: (subsystem, its kind in the object)
    for obj in (tree / "CMakeFiles/tamo_objects.dir/src").glob("*/*.obj"):
        for line in run(["arm-none-eabi-nm", "--defined-only", str(obj)]).splitlines():
            f = line.split()
            kind = {"t": "code", "w": "code", "r": "constants", "v": "constants", "b": "zeroed",
                    "d": "data"}.get(f[1].lower()) if len(f) == 3 else None
            if kind is not None:
                owner[f[2]] = (obj.parent.name, kind)
    table, seen = {}, set()
    for line in run(["arm-none-eabi-nm", "-S", "--defined-only", str(elf)]).splitlines():
        f = line.split()
        if len(f) != 4 or f[3] not in owner or f[0] in seen:
            continue
        seen.add(f[0])  # an alias (the hidden names of the tables) once
        sub, kind = owner[f[3]]
        row = table.setdefault(sub, {"code": 0, "constants": 0, "zeroed": 0, "data": 0})
        row[kind] += int(f[1], 16)
    return table


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cores", default="m4,m7,m33,m55")
    ap.add_argument("--opts", default="Os,O2")
    ap.add_argument("--build", default=str(ROOT / "build/bench-arm"))
    ap.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    ap.add_argument("--functions", action="store_true")
    ap.add_argument("--sizes", action="store_true")
    ap.add_argument("--aarch64", action="store_true")
    a = ap.parse_args()
    build = pathlib.Path(a.build)
    build.mkdir(parents=True, exist_ok=True)
    raw = build / "speech16k.raw"
    with wave.open(str(ROOT / "data/speech16k.wav")) as w:
        raw.write_bytes(w.readframes(w.getnframes()))
    plugin = build_plugin(build)
    cores, opts = [c for c in a.cores.split(",") if c], a.opts.split(",")
    results = {}
    for core in cores:
        for opt in opts:
            tree = build_firmware(build, core, opt, a.jobs)
            results[core, opt] = r = count(tree, core, plugin, raw)
            r["tree"] = tree
    if a.aarch64:
        for variant in ("scalar", "neon"):
            tree, elf = build_aarch64(build, variant, a.jobs)
            results[f"aarch64-{variant}", "O2"] = r = count(tree, f"aarch64-{variant}", plugin, raw, elf)
            r["tree"] = tree
    keys = list(results)
    want = host_checksum(build, raw)
    sums = {r["checksum"] for r in results.values()}
    if len(sums) != 1 or (want is not None and sums != {want}):
        sys.exit(f"run.py: the vectors differ: host {want}, cores "
                 + ", ".join(f"{c} -{o} {r['checksum']}" for (c, o), r in results.items()))
    cols = keys
    stages = {}
    for key, r in results.items():
        for name, n in r["functions"].items():
            s = stage_of(name)
            if s is not None:
                stages.setdefault(s, {}).setdefault(key, 0)
                stages[s][key] += n
    order = [s for s, _ in STAGES] + sorted(s for s in stages if s.startswith("other"))
    print(f"Instructions per feature frame ({results[cols[0]]['frames']} frames of data/speech16k.wav, "
          f"vectors checksum {sums.pop()}{' = host' if want else ''})\n")
    def title(c, o):
        return f"AArch64 {c[8:]} -{o}" if c.startswith("aarch64") else f"M{c[1:]} -{o}"

    print("| stage | " + " | ".join(title(c, o) for c, o in cols) + " |")
    print("|---|" + "---:|" * len(cols))
    total = {k: 0 for k in cols}
    for s in order:
        if s not in stages:
            continue
        row = []
        for k in cols:
            n = stages[s].get(k, 0) / results[k]["frames"]
            total[k] += n
            row.append(f"{n:,.0f}")
        print(f"| {s} | " + " | ".join(row) + " |")
    print("| **per frame** | " + " | ".join(f"**{total[k]:,.0f}**" for k in cols) + " |")
    print("| stack (bytes) | " + " | ".join(str(results[k]["stack"]) for k in cols) + " |")
    scalar, neon = ("aarch64-scalar", "O2"), ("aarch64-neon", "O2")
    if scalar in total and neon in total:
        print(f"\nAArch64: the NEON path runs {total[neon] / total[scalar]:.3f} of the scalar path's instructions "
              f"per frame ({total[scalar] / total[neon]:.2f} times fewer)")
    # The functions of the first column, and of the AArch64 NEON path.
    for k in dict.fromkeys([cols[0]] + [c for c in cols if c == neon]) if a.functions else []:
        r = results[k]
        print(f"\nFunctions, {title(*k)}, per frame\n")
        print("| instructions | function |\n|---:|---|")
        for name, n in sorted(r["functions"].items(), key=lambda x: -x[1]):
            if stage_of(name) is not None:
                print(f"| {n / r['frames']:,.0f} | `{name[:110]}` |")
    if a.sizes:
        for k in [k for k in cols if not k[0].startswith("aarch64")]:
            r = results[k]
            t = sizes(r["tree"], r["elf"])
            print(f"\nStream-only link, M{k[0][1:]} -{k[1]} (bytes, library symbols by subsystem)\n")
            print("| subsystem | code | constants | zeroed data | data |\n|---|---:|---:|---:|---:|")
            tot = {"code": 0, "constants": 0, "zeroed": 0, "data": 0}
            for sub in sorted(t):
                print(f"| {sub} | " + " | ".join(str(t[sub][c]) for c in tot) + " |")
                for c in tot:
                    tot[c] += t[sub][c]
            print("| **library** | " + " | ".join(f"**{tot[c]}**" for c in tot) + " |")
            print("\n    " + run(["arm-none-eabi-size", str(r["elf"])]).replace("\n", "\n    ").rstrip())
    return 0


if __name__ == "__main__":
    sys.exit(main())
