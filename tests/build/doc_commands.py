#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs every tool line of the sh blocks of README.md and docs/tamo-features.md
as a user types it: with /bin/sh, in a scratch directory that holds the inputs
the lines name (made from the bundled sample), the build's tools first on PATH.
Each line must exit 0, print no warning or failure, and leave every output it
names. A line that needs a program the system lacks (sox) is reported as not
run.

usage: doc_commands.py SOURCE_DIR BUILD_DIR LIBRARY_FILE"""
import os
import pathlib
import re
import shlex
import shutil
import subprocess
import sys
import tempfile

import numpy
import soundfile

root, build, library = (pathlib.Path(a) for a in sys.argv[1:4])
TOOLS = ("tamo-features", "tamo-model", "tamo-vectors")
GUIDES = ["README.md", "docs/tamo-features.md"]


def sh_lines(text):
    """The command lines of the ```sh blocks, without their trailing comments."""
    lines, inside = [], False
    for line in text.splitlines():
        if line.startswith("```"):
            inside = not inside and line[3:].strip() == "sh"
        elif inside and line.strip() and not line.startswith("#"):
            lines.append(re.sub(r"\s+#\s.*$", "", line).strip())
    return lines


def make_inputs(d):
    sample = root / "data" / "speech16k.wav"
    x, rate = soundfile.read(sample, dtype="int16")
    for name in ("speech.wav", "speech16k.wav"):
        shutil.copy(sample, d / name)
    soundfile.write(d / "speech.flac", x, rate, subtype="PCM_16")
    soundfile.write(d / "in.aiff", x, rate, subtype="PCM_16")
    paths = []
    for spk in range(4):  # four speakers, a stereo WAV and a FLAC file each
        (d / "corpus" / f"spk{spk}").mkdir(parents=True)
        stereo = d / "corpus" / f"spk{spk}" / f"s{spk}a.wav"
        part = x[: rate * (spk + 1)]
        soundfile.write(stereo, numpy.column_stack([part, part // 2]), rate, subtype="PCM_16")
        flac = d / "corpus" / f"spk{spk}" / f"s{spk}b.flac"
        soundfile.write(flac, part, rate, subtype="PCM_16")
        paths += [stereo, flac]
    (d / "files.txt").write_text("".join(f"{p.relative_to(d)}\n" for p in paths))
    (d / "data").mkdir()
    # 16 utterances: every shard of 8 has two.
    scp = [f"utt{i:02d} {p}" for i, p in enumerate(paths)]
    scp += [f"utt{i + len(paths):02d} {d / 'speech.wav'}" for i in range(16 - len(paths))]
    (d / "data" / "wav.scp").write_text("\n".join(scp) + "\n")
    shutil.copy(library, d / "port.so")  # tamo-vectors verify ... --library port.so


def outputs(line):
    """The files and directories a line names as its outputs."""
    words = shlex.split(line.replace("|", " | ").replace(">", " > "))
    named = [words[i + 1] for i, w in enumerate(words[:-1])
             if w in ("-o", "-d", "--scp-out", "--plot", "--summary", ">")]
    return named + [words[i + 2] for i, w in enumerate(words[:-2]) if w == "tamo-vectors" and words[i + 1] == "generate"]


failures = ran = 0
with tempfile.TemporaryDirectory() as tmp:
    d = pathlib.Path(tmp)
    make_inputs(d)
    env = dict(os.environ)
    env["PATH"] = os.pathsep.join(str(build / "tools" / t) for t in TOOLS) + os.pathsep + env.get("PATH", "")
    env.pop("LD_LIBRARY_PATH", None)
    for guide in GUIDES:
        for line in sh_lines((root / guide).read_text()):
            programs = {w.split("/")[-1] for w in re.findall(r"(?:^|\|)\s*(\S+)", line)}
            if not programs & set(TOOLS):
                continue
            missing = sorted(p for p in programs - set(TOOLS) if shutil.which(p) is None)
            if missing:
                print(f"{guide}: not run (no {', '.join(missing)}): {line}")
                continue
            ran += 1
            r = subprocess.run(["/bin/sh", "-c", line], cwd=d, env=env, capture_output=True, text=True, timeout=120)
            faults = []
            if r.returncode != 0:
                faults.append(f"exit status {r.returncode}")
            if re.search(r"warning|failed|error", r.stderr, re.I):
                faults.append("a warning or failure on standard error")
            faults += [f"no {o}" for o in outputs(line) if not (d / o).exists()]
            if faults:
                failures += 1
                print(f"{guide}: {line}\n  {'; '.join(faults)}\n  stderr: {r.stderr.strip()}")
            else:
                print(f"{guide}: ok: {line}")
print(f"{ran} documented tool lines run as typed, {failures} failing")
sys.exit(1 if failures or ran == 0 else 0)
