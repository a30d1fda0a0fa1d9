# SPDX-License-Identifier: Apache-2.0
"""The loop of the mutation checks (arm_mutations.py, wasm_mutations.py):
plants each fault in its source file, runs the conformance vectors, restores
the file, and prints one Markdown row per fault. `planted` is the planting
alone, for checks that run more than the vectors (neon_mutations.py)."""
import contextlib
import re
import subprocess


def library_sources(root):
    """The library's sources, as CMakeLists.txt lists them."""
    listing = (root / "CMakeLists.txt").read_text().split("set(TAMO_SOURCES", 1)[1].split(")", 1)[0]
    return re.findall(r"src/\S+?\.cpp", listing)


@contextlib.contextmanager
def planted(root, f, old, new, what):
    """File F with its one OLD replaced by NEW, restored on every way out."""
    p = root / f
    text = p.read_text()
    assert text.count(old) == 1, what
    p.write_text(text.replace(old, new))
    try:
        yield
    finally:
        p.write_text(text)


def run(root, muts, command):
    """muts: (family, what, file, old, new); command: the vector run's argv.
    Returns how many faults the vectors missed."""
    missed = 0
    for fam, what, f, old, new in muts:
        with planted(root, f, old, new, what):
            r = subprocess.run(command, cwd=root, capture_output=True, text=True, timeout=600)
        m = re.search(r"^total\s+(\d+)\s+(\d+)", r.stdout, re.M)
        missed += r.returncode == 0
        print(f"| {fam} | {what} | {'caught' if r.returncode else 'MISSED'} "
              f"({m.group(2) if m else '-'} of {m.group(1) if m else '-'} checks fail) |", flush=True)
    return missed
