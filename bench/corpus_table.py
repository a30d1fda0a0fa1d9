#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Whole-process throughput of tamo-features on a corpus shaped like a
speech collection: mostly 8 kHz, a few seconds each, some 16 and 44.1 kHz,
mono and stereo. Made from the WAV files of installed Debian packages
(/usr/share/sounds) when there are enough, else synthesised from
data/speech16k.wav. Prints the throughput table (audio seconds per wall
second, medians of REPEATS runs; sphinx_fe beside it when installed) and
the scaling table (-j 1 to the cores, -d and one archive). A benchmark, not
a test: the figures depend on the machine and its load.

  bench/corpus_table.py [--files 1000,10000] [--hours 1] [--repeats 3] [--tool PATH] [--keep DIR]
"""

import argparse
import array
import glob
import os
import random
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SPEECH = os.path.join(ROOT, "data", "speech16k.wav")
TOOL = os.path.join(ROOT, "build", "release", "tools", "tamo-features", "tamo-features")


def speech16k():
    with wave.open(SPEECH, "rb") as w:
        base = array.array("h")
        base.frombytes(w.readframes(w.getnframes()))
    return base


def resample(x, rate):
    """16 kHz samples to RATE by linear interpolation (enough for a benchmark)."""
    if rate == 16000:
        return x
    n = len(x) * rate // 16000
    step = 16000 / rate
    out = array.array("h", bytes(2 * n))
    for i in range(n):
        p = i * step
        j = int(p)
        f = p - j
        a = x[j]
        b = x[j + 1] if j + 1 < len(x) else a
        out[i] = int(a + (b - a) * f)
    return out


def synthetic(out, files, rng):
    """FILES WAV files: 85 % 8 kHz, 10 % 16 kHz, 5 % 44.1 kHz; one in six
    stereo; 1 to 5 s each."""
    base = speech16k()
    rates = {r: resample(base, r) for r in (8000, 16000, 44100)}
    paths = []
    for i in range(files):
        u = rng.random()
        rate = 8000 if u < 0.85 else 16000 if u < 0.95 else 44100
        channels = 2 if rng.random() < 1 / 6 else 1
        src = rates[rate]
        n = int(rng.uniform(1.0, 4.5) * rate)
        off = rng.randrange(0, len(src) - 1)
        ring = src[off:] + src[:off]
        x = (ring * (n // len(ring) + 1))[:n]
        if channels == 2:
            y = array.array("h", bytes(4 * n))
            y[0::2] = x
            y[1::2] = array.array("h", (v // 2 for v in x))
            x = y
        p = os.path.join(out, f"d{i // 1000:03d}", f"f{i:05d}.wav")
        os.makedirs(os.path.dirname(p), exist_ok=True)
        with wave.open(p, "wb") as w:
            w.setnchannels(channels)
            w.setsampwidth(2)
            w.setframerate(rate)
            w.writeframes(x.tobytes())
        paths.append(p)
    return paths


def from_packages(out, files, rng):
    """FILES links to the WAV files of installed packages (repeated), or None."""
    found = sorted(glob.glob("/usr/share/sounds/**/*.wav", recursive=True))
    if len(found) < 50:
        return None
    paths = []
    for i in range(files):
        p = os.path.join(out, f"d{i // 1000:03d}", f"p{i:05d}.wav")
        os.makedirs(os.path.dirname(p), exist_ok=True)
        os.symlink(found[i % len(found)], p)
        paths.append(p)
    return paths


def audio_seconds(paths):
    total = 0.0
    for p in paths:
        with wave.open(p, "rb") as w:
            total += w.getnframes() / w.getframerate()
    return total


def long_file(path, hours, rng):
    base = speech16k().tobytes()
    piece = base * max(1, (32 << 20) // len(base))
    want = int(hours * 3600 * 16000) * 2
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        done = 0
        while done < want:
            chunk = piece[: want - done]
            w.writeframes(chunk)
            done += len(chunk)
    return hours * 3600


def run(cmd, out_paths):
    """Wall seconds and the child's rusage of one run of CMD (its page faults;
    its peak memory would include the Python process it was forked from)."""
    for p in out_paths:
        if os.path.isdir(p):
            shutil.rmtree(p)
        elif os.path.exists(p):
            os.remove(p)
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.perf_counter() - start
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if os.waitstatus_to_exitcode(status) != 0:
        sys.exit(f"failed: {' '.join(cmd)}\n{err}")
    return wall, usage


def median_run(cmd, out_paths, repeats):
    runs = [run(cmd, out_paths) for _ in range(repeats)]
    walls = sorted(r[0] for r in runs)
    return statistics.median(walls), runs[-1][1]


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--files", default="1000,10000")
    ap.add_argument("--hours", type=float, default=1.0)
    ap.add_argument("--repeats", type=int, default=3)
    ap.add_argument("--tool", default=TOOL)
    ap.add_argument("--workers", default="", help="scaling points (default 1,2,4,8,...,cores)")
    ap.add_argument("--keep", help="make the corpus in DIR and keep it (reused when there)")
    args = ap.parse_args()
    cores = len(os.sched_getaffinity(0))
    points = [int(w) for w in args.workers.split(",")] if args.workers else sorted(
        {1, 2, 4, 8, cores} | set(range(8, cores + 1, 8)))
    work = args.keep or tempfile.mkdtemp(prefix="tamo-corpus-")
    os.makedirs(work, exist_ok=True)
    sphinx = shutil.which("sphinx_fe")
    rng = random.Random(28)
    try:
        print(f"{open('/proc/cpuinfo').read().split('model name')[1].split(':')[1].splitlines()[0].strip()}, "
              f"{cores} cores, load {' '.join(open('/proc/loadavg').read().split()[:3])}")
        rows, scaling = [], []
        for files in (int(f) for f in args.files.split(",")):
            d = os.path.join(work, f"c{files}")
            lst = os.path.join(work, f"c{files}.list")
            if not os.path.exists(lst):
                paths = from_packages(d, files, rng) or synthetic(d, files, rng)
                with open(lst, "w") as f:
                    f.write("".join(p + "\n" for p in paths))
            paths = open(lst).read().split()
            audio = audio_seconds(paths)
            print(f"corpus: {files} files, {audio:.0f} s of audio")
            ark, outdir = os.path.join(work, "out.ark"), os.path.join(work, "out.d")
            for kind, extra, outs in (("archive", ["-o", ark], [ark]), ("-d", ["-f", "htk", "-d", outdir], [outdir])):
                base = None
                for j in points:
                    wall, usage = median_run([args.tool, "-q", "--no-sync", "-j", str(j), "--list", lst] + extra,
                                             outs, args.repeats)
                    base = base or wall
                    scaling.append((files, kind, j, wall, audio / wall, base / wall, base / wall / j,
                                    usage.ru_minflt / files))
                    if j in (1, cores):
                        rows.append((f"{files} files, {kind}, -j {j}", audio / wall, ""))
            if sphinx:
                # One process per file, as a shell loop would run it (xargs -P: CORES at a time).
                args_file = os.path.join(work, f"c{files}.sphinx")
                sd = os.path.join(work, "sphinx")
                os.makedirs(sd, exist_ok=True)
                with open(args_file, "w") as f:
                    for i, p in enumerate(paths):
                        with wave.open(p, "rb") as w:
                            rate, ch = w.getframerate(), w.getnchannels()
                        f.write(f"-i {p} -o {sd}/{i}.mfc -mswav yes -samprate {rate} -nchans {ch} "
                                f"-nfft {512 if rate <= 16000 else 2048} -upperf {min(6855, rate // 2 - 200)}\n")
                for j in (1, cores):
                    wall, _ = median_run(["sh", "-c", f"xargs -P {j} -L 1 sphinx_fe >/dev/null 2>&1 <{args_file}"],
                                         [], args.repeats)
                    rows.append((f"{files} files, sphinx_fe, {j} process{'es' if j > 1 else ''} at a time",
                                 audio / wall, "one process per file"))
        if args.hours > 0:
            lf = os.path.join(work, "long.wav")
            if not os.path.exists(lf):
                long_file(lf, args.hours, rng)
            secs = args.hours * 3600
            for j in (1, cores):
                wall, usage = median_run([args.tool, "-q", "--no-sync", "-j", str(j), "-f", "htk", "-o",
                                          os.path.join(work, "long.htk"), lf], [os.path.join(work, "long.htk")],
                                         args.repeats)
                rows.append((f"{args.hours:g}-hour file, -j {j}", secs / wall, ""))
        print("\n| workload | tamo-features (audio s / wall s) | note |\n|---|---|---|")
        for name, speed, note in rows:
            print(f"| {name} | {speed:,.0f} | {note} |")
        print("\n| files | output | -j | wall s | audio s / s | speed-up | per worker | page faults / file |")
        print("|---|---|---|---|---|---|---|---|")
        for files, kind, j, wall, speed, up, per, faults in scaling:
            print(f"| {files} | {kind} | {j} | {wall:.3f} | {speed:,.0f} | {up:.2f} | {per:.2f} | {faults:.1f} |")
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
