#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Runs the quick-start demo as `make demo` does (from the source root, the
build's tools) and checks that README.md and docs/tamo-features.md show what it
prints, line for line; only the timing line may differ in its figures."""
import pathlib
import re
import subprocess
import sys
import tempfile

root, build = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
TIMING = re.compile(r"tamo-features: [0-9.]+ s wall on 1 worker, real-time factor [0-9.]+ \([0-9]+x faster than real time\)")

with tempfile.TemporaryDirectory() as tmp:
    out = subprocess.run(["sh", str(root / "scripts" / "demo"), str(build), f"{tmp}/demo"], cwd=root,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if out.returncode != 0:
        sys.exit(f"scripts/demo exited {out.returncode}:\n{out.stdout}")
    # Printed with the paths `make demo` passes.
    printed = out.stdout.replace(f"{tmp}/demo", "build/demo").replace(str(build), "build/release").splitlines()



def fenced_blocks(text):
    """The lines of each fenced block without an info string."""
    blocks, current, info = [], None, None
    for line in text.splitlines():
        if line.lstrip().startswith("```"):
            if current is None:
                current, info = [], line.lstrip()[3:].strip()
            else:
                if not info:
                    blocks.append(current)
                current = None
        elif current is not None:
            current.append(line)
    return blocks


failures = 0
for doc in ["README.md", "docs/tamo-features.md"]:
    blocks = [b for b in fenced_blocks((root / doc).read_text()) if b and b[0].startswith("== tamo-features: ")]
    if len(blocks) != 1:
        print(f"{doc}: {len(blocks)} demo blocks, expected 1")
        failures += 1
        continue
    shown = blocks[0]
    same = len(shown) == len(printed) and all(
        s == p or (TIMING.fullmatch(s) and TIMING.fullmatch(p)) for s, p in zip(shown, printed))
    if not same:
        failures += 1
        print(f"{doc}: the demo block is not what make demo prints:\n--- shown\n" + "\n".join(shown) +
              "\n--- printed\n" + "\n".join(printed))
print(f"demo output checked against 2 guides, {failures} differing")
sys.exit(1 if failures else 0)
