#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Time of tamo.mfcc on one hour of 16 kHz audio against the C path and,
when installed, torchaudio.compliance.kaldi.mfcc on the same audio.

    PYTHONPATH=build/release/python /usr/bin/python3 python/bench/bench_mfcc.py \
        --tool build/release/tools/tamo-features/tamo-features --bench build/release/bench/tamo_bench

The C path is measured twice: the library's stream call alone (tamo_bench
BM_ExtractFeature, per 160-sample block, times the blocks of the hour) and
tamo-features -j 1 on the same samples as raw input, writing npy to
/dev/null. Each time is the best of --repeat runs (the machine is shared).
Not a test: it prints a table.
"""

import argparse
import os
import re
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

import tamo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests"))
from signals import speech_like  # noqa: E402


def best(repeat, fn):
    times = []
    for _ in range(repeat):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return min(times)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--seconds", type=float, default=3600)
    ap.add_argument("--repeat", type=int, default=3)
    ap.add_argument("--tool", help="tamo-features")
    ap.add_argument("--bench", help="tamo_bench (Google Benchmark)")
    a = ap.parse_args()

    x = (speech_like(a.seconds) * 32768).astype(np.int16)
    blocks = x.size // 160
    rows = []
    t = best(a.repeat, lambda: tamo.mfcc(x))
    rows.append(("tamo.mfcc (int16, 39 values)", t))
    rows.append(("tamo.mfcc (int16, 13 cepstra)", best(a.repeat, lambda: tamo.mfcc(x, deltas=False))))
    f = x.astype(np.float32) / 32768
    rows.append(("tamo.mfcc (float32 input)", best(a.repeat, lambda: tamo.mfcc(f))))
    def stream():
        s = tamo.FeatureStream()
        parts = [s.push(x[i : i + 16000]) for i in range(0, x.size, 16000)]
        return parts + [s.flush()]

    rows.append(("FeatureStream.push, 1 s chunks", best(a.repeat, stream)))

    def threads(count):
        # The hour split in COUNT parts, one stream per thread: the GIL is released while they compute.
        parts = np.array_split(x, count)
        pool = [threading.Thread(target=tamo.mfcc, args=(p,)) for p in parts]
        for t in pool:
            t.start()
        for t in pool:
            t.join()
    for count in (4, 8):
        rows.append((f"tamo.mfcc in {count} threads (a part each)", best(a.repeat, lambda: threads(count))))

    if a.bench:
        out = subprocess.run([a.bench, "--benchmark_filter=^BM_ExtractFeature(Blocks/50)?$", "--benchmark_color=false",
                              "--benchmark_repetitions=%d" % a.repeat], capture_output=True, text=True, check=True)
        text = re.sub(r"\x1b\[[0-9;]*m", "", out.stdout)
        unit = {"ns": 1e-9, "us": 1e-6, "ms": 1e-3}
        for name, per, label in [("BM_ExtractFeature", 1, "C: FeatureExtraction_extract_feature x blocks"),
                                 ("BM_ExtractFeatureBlocks/50", 50, "C: ..._extract_feature_blocks, 50 a call")]:
            found = re.findall(r"^%s\s+([\d.]+) (ns|us|ms)" % re.escape(name), text, re.MULTILINE)
            if found:
                rows.append((label, min(float(v) * unit[u] for v, u in found) / per * blocks))
    if a.tool:
        with tempfile.NamedTemporaryFile(suffix=".raw") as raw:
            x.astype("<i2").tofile(raw.name)

            def tool():
                with open(raw.name, "rb") as stdin:
                    subprocess.run([a.tool, "-q", "-j", "1", "-f", "npy", "-o", "/dev/null", "-"], stdin=stdin,
                                   check=True)
            rows.append(("C: tamo-features -j 1 (raw in, npy to /dev/null)", best(a.repeat, tool)))
    try:
        import torch
        import torchaudio

        torch.set_num_threads(1)
        wave = torch.from_numpy(f).unsqueeze(0)
        kaldi = lambda: torchaudio.compliance.kaldi.mfcc(wave, sample_frequency=16000, num_ceps=13)
        rows.append(("torchaudio kaldi.mfcc (13, 1 thread)", best(a.repeat, kaldi)))
    except ImportError:
        print("torchaudio not installed: its row is left out", file=sys.stderr)

    base = rows[0][1]
    print(f"{a.seconds / 3600:.2f} h of 16 kHz audio, best of {a.repeat}; ratio = time / tamo.mfcc time")
    print(f"| {'what':<50} | {'seconds':>8} | {'x real time':>11} | {'ratio':>6} |")
    print(f"|{'-' * 52}|{'-' * 10}|{'-' * 13}|{'-' * 8}|")
    for name, t in rows:
        print(f"| {name:<50} | {t:8.3f} | {a.seconds / t:11.0f} | {t / base:6.3f} |")


if __name__ == "__main__":
    main()
