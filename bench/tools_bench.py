#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Whole-process figures of tamo-features, each run measured with wait4's
rusage (peak resident memory, CPU) and the wall clock.

  tools_bench.py memory [--hours 10]   peak memory of one long input (file and stdin)
  tools_bench.py plan [--inputs 10000] planning (and running) many small inputs
  tools_bench.py throughput            a corpus against sphinx_fe (sphinxbase-utils), if installed

--tool picks the binary (default: build/release's); --old another one to
compare with (LD_LIBRARY_PATH is taken from beside it). Corpora are made in
a temporary directory from data/speech16k.wav and removed afterwards.
Benchmarks, not tests: the figures depend on the machine and its load."""

import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import wave

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SPEECH = os.path.join(ROOT, "data", "speech16k.wav")


def speech_frames():
    with wave.open(SPEECH, "rb") as w:
        assert w.getframerate() == 16000 and w.getnchannels() == 1 and w.getsampwidth() == 2
        return w.readframes(w.getnframes())


def speech_like(source, seconds, rng):
    """SECONDS of 16 kHz s16le: pieces of the sample at random offsets."""
    want = int(seconds * 16000) * 2
    out = bytearray()
    while len(out) < want:
        start = rng.randrange(0, len(source) // 2 - 1600) * 2
        length = min(rng.randrange(1600, 16000) * 2, len(source) - start, want - len(out))
        out += source[start:start + length]
    return bytes(out)


def write_wav(path, pcm):
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        w.writeframes(pcm)


def write_long_wav(path, source, seconds):
    """A long WAV written piece by piece (the whole would not fit in memory)."""
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(16000)
        piece = source * max(1, (32 << 20) // len(source))
        left = int(seconds * 16000) * 2
        while left > 0:
            w.writeframes(piece[:left])
            left -= min(left, len(piece))


def env_for(tool):
    env = dict(os.environ)
    here = os.path.dirname(os.path.abspath(tool))
    if any(f.startswith("TAMOCmnModule.so") for f in os.listdir(here)):
        env["LD_LIBRARY_PATH"] = here
    return env


def run(cmd, env=None, stdin=None, stdout=subprocess.DEVNULL):
    """(wall s, peak RSS MiB, user+sys CPU s, exit status) of CMD."""
    start = time.monotonic()
    p = subprocess.Popen(cmd, env=env, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE)
    err = p.stderr.read()
    _, status, usage = os.wait4(p.pid, 0)
    p.returncode = os.waitstatus_to_exitcode(status)
    wall = time.monotonic() - start
    if p.returncode != 0:
        sys.stderr.write(f"{' '.join(cmd)}: exit {p.returncode}\n{err.decode(errors='replace')[-2000:]}\n")
    return wall, usage.ru_maxrss / 1024, usage.ru_utime + usage.ru_stime, p.returncode


def tools(args):
    out = [("tamo-features", args.tool)]
    if args.old:
        out.append(("before", args.old))
    return out


def in_child(what, *args):
    """Runs WHAT(*ARGS) of this script in a process of its own. A child's peak
    memory starts from its parent's at the fork: the corpus is made elsewhere
    so that this process stays small."""
    code = f"import sys; sys.path.insert(0, {os.path.dirname(os.path.abspath(__file__))!r}); " \
           f"import tools_bench as b; b.{what}(*{args!r})"
    subprocess.run([sys.executable, "-c", code], check=True)


def make_long(path, seconds):
    write_long_wav(path, speech_frames(), seconds)


def cmd_memory(args, work):
    long_wav = os.path.join(work, "long.wav")
    in_child("make_long", long_wav, args.hours * 3600)
    print(f"peak memory, one {args.hours} h 16 kHz WAV ({os.path.getsize(long_wav) / 2**30:.2f} GiB)")
    print(f"{'binary':<14} {'case':<32} {'wall s':>8} {'peak MiB':>9} {'CPU s':>8}")
    for name, tool in tools(args):
        env = env_for(tool)
        cases = [
            ("csv to /dev/null", [tool, "-q", "-j", "1", long_wav, "-o", "/dev/null"], None),
            ("htk to a file", [tool, "-q", "-j", "1", "-f", "htk", long_wav, "-o", os.path.join(work, "o.htk")], None),
            ("raw stdin, npy to a file", [tool, "-q", "-f", "npy", "-", "-o", os.path.join(work, "o.npy")], long_wav),
        ]
        for label, cmd, stdin_path in cases:
            with open(stdin_path or os.devnull, "rb") as stdin:
                if stdin_path:
                    stdin.seek(44)  # raw samples after the WAV header
                wall, rss, cpu, _ = run(cmd, env, stdin)
            print(f"{name:<14} {label:<32} {wall:8.1f} {rss:9.1f} {cpu:8.1f}", flush=True)
            for f in ("o.htk", "o.npy"):
                if os.path.exists(os.path.join(work, f)):
                    os.remove(os.path.join(work, f))


def cmd_plan(args, work):
    src = speech_frames()[: 2 * 800]  # 0.05 s each: the run is mostly planning
    corpus = os.path.join(work, "corpus")
    for i in range(args.inputs):
        d = os.path.join(corpus, f"spk{i // 1000:02d}")
        os.makedirs(d, exist_ok=True)
        write_wav(os.path.join(d, f"u{i:05d}.wav"), src)
    print(f"{args.inputs} inputs of 0.05 s under -r with -d (whole process: planning, then the work)")
    print(f"{'binary':<14} {'inputs':>7} {'wall s':>8} {'CPU s':>8}")
    for name, tool in tools(args):
        counts = [args.inputs] if name == "tamo-features" else [n for n in (1000, 2000) if n <= args.inputs]
        for n in counts:
            subset = os.path.join(work, f"subset{n}")
            if n == args.inputs:
                subset = corpus
            elif not os.path.exists(subset):
                os.makedirs(subset)
                for i in range(n):
                    os.symlink(os.path.join(corpus, f"spk{i // 1000:02d}", f"u{i:05d}.wav"), os.path.join(subset, f"u{i:05d}.wav"))
            inputs = [subset] if n == args.inputs else [os.path.join(subset, f) for f in sorted(os.listdir(subset))]
            out = os.path.join(work, "out")
            wall, _, cpu, _ = run([tool, "-q", "-r", *inputs, "-d", out], env_for(tool))
            shutil.rmtree(out, ignore_errors=True)
            print(f"{name:<14} {n:7d} {wall:8.2f} {cpu:8.2f}", flush=True)


def make_corpus(corpus, files, long_files, long_minutes):
    rng = random.Random(1)
    src = speech_frames()
    os.makedirs(corpus)
    for i in range(files):
        write_wav(os.path.join(corpus, f"s{i:04d}.wav"), speech_like(src, rng.uniform(1, 20), rng))
    for i in range(long_files):
        write_long_wav(os.path.join(corpus, f"long{i}.wav"), src, long_minutes * 60)


def cmd_throughput(args, work):
    corpus = os.path.join(work, "corpus")
    in_child("make_corpus", corpus, args.files, args.long_files, args.long_minutes)
    names, seconds = [], 0.0
    for f in sorted(os.listdir(corpus)):
        with wave.open(os.path.join(corpus, f), "rb") as w:
            seconds += w.getnframes() / w.getframerate()
        names.append(f[:-4])
    ctl = os.path.join(work, "corpus.ctl")
    with open(ctl, "w") as f:
        f.write("\n".join(names) + "\n")
    n = args.workers or os.cpu_count()
    print(f"corpus: {args.files} WAV files of 1-20 s and {args.long_files} of {args.long_minutes} min, "
          f"16 kHz mono s16, {seconds / 3600:.2f} h in all; audio seconds per wall second, whole process")
    print(f"{'command':<58} {'wall s':>8} {'x real time':>12} {'CPU s':>8} {'peak MiB':>9}")

    def report(label, runs):
        wall = max(r[0] for r in runs)
        cpu = sum(r[2] for r in runs)
        rss = max(r[1] for r in runs)
        print(f"{label:<58} {wall:8.2f} {seconds / wall:12.0f} {cpu:8.1f} {rss:9.1f}", flush=True)

    files = [os.path.join(corpus, f"{x}.wav") for x in names]
    for name, tool in tools(args):
        env = env_for(tool)
        for fmt, extra in (("htk", ["--mfcc-only"]), ("htk", []), ("npy", []), ("csv", [])):
            for j in (1, n):
                out = os.path.join(work, "out")
                label = f"{name} -j {j} -f {fmt}{' --mfcc-only' if extra else ''}"
                report(label, [run([tool, "-q", "-j", str(j), "-f", fmt, *extra, *files, "-d", out], env)])
                shutil.rmtree(out, ignore_errors=True)
    sphinx = shutil.which("sphinx_fe")
    if not sphinx:
        print("sphinx_fe: not installed (Debian sphinxbase-utils); no comparison")
        return
    for parts in (1, n):
        out = os.path.join(work, "sphinx")
        os.makedirs(out)
        base = [sphinx, "-c", ctl, "-di", corpus, "-do", out, "-ei", "wav", "-eo", "mfc", "-mswav", "yes"]
        start = time.monotonic()
        procs = []
        for k in range(1, parts + 1):
            cmd = base + (["-part", str(k), "-npart", str(parts)] if parts > 1 else [])
            procs.append(subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        runs = []
        for p in procs:
            _, status, usage = os.wait4(p.pid, 0)
            runs.append((time.monotonic() - start, usage.ru_maxrss / 1024, usage.ru_utime + usage.ru_stime))
        report(f"sphinx_fe, {parts} process{'es' if parts > 1 else ''} (13 cepstra)", runs)
        shutil.rmtree(out)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("what", choices=["memory", "plan", "throughput"])
    p.add_argument("--tool", default=os.path.join(ROOT, "build", "release", "tools", "tamo-features", "tamo-features"))
    p.add_argument("--old", help="another tamo-features binary to compare with")
    p.add_argument("--hours", type=float, default=10)
    p.add_argument("--inputs", type=int, default=10000)
    p.add_argument("--files", type=int, default=500)
    p.add_argument("--long-files", type=int, default=3)
    p.add_argument("--long-minutes", type=float, default=20)
    p.add_argument("--workers", type=int, default=0, help="N for -j N and N sphinx_fe parts (default: all cores)")
    p.add_argument("--dir", help="where to make the corpus (default: the system's temporary directory)")
    args = p.parse_args()
    work = tempfile.mkdtemp(prefix="tamo-bench-", dir=args.dir)
    try:
        {"memory": cmd_memory, "plan": cmd_plan, "throughput": cmd_throughput}[args.what](args, work)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
