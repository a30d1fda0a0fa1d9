#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""tamo-vectors end to end, as a user types it: generate twice (the same
bytes), into a directory named with and without a trailing slash, the
committed digest of the manifest, verify on this library (all match), the
plain-C runner printing the same table, a library with one
deliberate fault found at the right function and index, a damaged vector
file, usage errors. Leaves the vector set in WORK/set for the cross-platform
runs.

usage: vectors_test.py TOOL RUNNER FAULTY_LIB DIGEST_FILE WORK [--no-preload]
(--no-preload: the runner cannot take LD_PRELOAD, as under AddressSanitizer)
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys

tool, runner, faulty, digest_file, work = sys.argv[1:6]


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


def run(*args, want, env=None, cwd=None):
    p = subprocess.run(list(args), stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600,
                       env=env, cwd=cwd)
    if p.returncode != want:
        print(p.stdout)
        fail(f"{' '.join(args)} exited {p.returncode}, expected {want}")
    return p.stdout


def tree(d):
    out = {}
    for root, _, files in os.walk(d):
        for f in files:
            path = os.path.join(root, f)
            with open(path, "rb") as fh:
                out[os.path.relpath(path, d)] = fh.read()
    return out


def table(text):  # the verify table without the "library:" line
    return "".join(l + "\n" for l in text.splitlines() if not l.startswith("library: "))


shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
a, b = os.path.join(work, "set"), os.path.join(work, "again")

# Deterministic: two runs write the same files, byte for byte.
run(tool, "generate", a, want=0)
run(tool, "generate", b, want=0)
ta, tb = tree(a), tree(b)
if ta != tb:
    fail("two runs differ in " + ", ".join(sorted(k for k in set(ta) | set(tb) if ta.get(k) != tb.get(k))[:5]))
size = sum(len(v) for v in ta.values())
print(f"vector set: {len(ta)} files, {size} bytes")
if size > 8 << 20:
    fail(f"the vector set grew to {size} bytes")

# As a user types it, from the directory that is to hold the set: with and
# without a trailing slash, relative and absolute, onto nothing and then
# onto the older set (holding a file the new one lacks). Each time the whole
# set and nothing beside it: the temporary was made beside the target and
# renamed onto it.
typed = os.path.join(work, "typed")
os.makedirs(typed)
for spelling in ["vectors/", "vectors", "./vectors//", os.path.join(typed, "vectors") + "/"]:
    run(tool, "generate", spelling, want=0, cwd=typed)
    if tree(os.path.join(typed, "vectors")) != ta:
        fail(f"generate {spelling} did not write the set (or kept a file of the older one)")
    if os.listdir(typed) != ["vectors"]:
        fail(f"generate {spelling} left {sorted(os.listdir(typed))}")
    with open(os.path.join(typed, "vectors", "stale"), "w") as fh:
        fh.write("x")
shutil.rmtree(typed)

# The committed digest: any changed result changes the manifest's SHA-256.
with open(digest_file) as fh:
    committed = fh.read().split()[0]
got = hashlib.sha256(ta["vectors.json"]).hexdigest()
if got != committed:
    fail(f"the generated vectors changed: vectors.json has SHA-256 {got}, {digest_file} says {committed}. "
         "If the change of results is deliberate, write the new digest there and record it in the changelog.")

# This library matches every vector; the C runner prints the same table.
verified = run(tool, "verify", a, want=0)
print(verified)
if not re.search(r"^total +\d+ +0$", verified, re.M):
    fail("verify reported mismatches with exit 0")
if table(verified) != run(runner, a, want=0):
    fail("the C runner and tamo-vectors verify disagree")

# One fault (truncation in c32_mult_c32_c32): found at its first case.
# The expected index comes from the vector files and the faulty arithmetic.
entries = [l.split() for l in ta["vectors.txt"].decode().splitlines()[1:] if l and not l.startswith("#")]
entry = next(e for e in entries if e[1] == "c32_mult_c32_c32")
inputs, expected = ta[entry[12]], ta[entry[15]]


def trunc_mult(x, y):
    def parts(v):
        return struct.unpack("<hh", struct.pack("<i", v))

    (ar, ai), (br, bi) = parts(x), parts(y)
    sat = lambda v, lo, hi: max(lo, min(hi, v))
    re_ = sat(sat(2 * (ar * br - ai * bi), -2**31, 2**31 - 1) >> 16, -32768, 32767)
    im_ = sat(sat(2 * (ar * bi + ai * br), -2**31, 2**31 - 1) >> 16, -32768, 32767)
    return struct.unpack("<i", struct.pack("<hh", re_, im_))[0]


first = None
for i in range(int(entry[3])):
    x, y = struct.unpack_from("<ii", inputs, 8 * i)
    want = struct.unpack_from("<i", expected, 4 * i)[0]
    if trunc_mult(x, y) != want:
        first = (i, want, trunc_mult(x, y))
        break
if first is None:
    fail("the vectors do not tell truncation from rounding in c32_mult_c32_c32")
out = run(tool, "verify", a, "--library", faulty, want=1)
# A bare file name is the file in the working directory, as a user types it.
bare = run(tool, "verify", os.path.abspath(a), "--library", os.path.basename(faulty), want=1,
           cwd=os.path.dirname(os.path.abspath(faulty)))
if table(bare) != table(out):
    fail("verify --library NAME does not load the file NAME of the working directory")
line = f"c32_mult_c32_c32[{first[0]}] word 0: expected 0x{first[1] & 0xFFFFFFFF:08x}, got 0x{first[2] & 0xFFFFFFFF:08x}"
if not re.search(r"^complex +\d+ +[1-9]\d* +" + re.escape(line) + "$", out, re.M):
    print(out)
    fail("verify did not name " + line)
if re.search(r"^(?!complex|total|family)\S+ +\d+ +[1-9]", out, re.M):
    print(out)
    fail("a family that does not call c32_mult_c32_c32 reported a mismatch")
print(out)
# The runner, its calls interposed by the faulty library, prints the same table.
if "--no-preload" not in sys.argv[6:]:
    preload = dict(os.environ, LD_PRELOAD=faulty)
    if run(runner, a, want=1, env=preload) != table(out):
        fail("the C runner and tamo-vectors verify disagree on the faulty library")

# Generating from the faulty library changes the digest.
c = os.path.join(work, "faulty")
run(tool, "generate", c, "--library", faulty, want=0)
with open(os.path.join(c, "vectors.json"), "rb") as fh:
    if hashlib.sha256(fh.read()).hexdigest() == committed:
        fail("a changed result left the manifest digest unchanged")

# A damaged expected file: verify refuses the set (2, naming the file); the
# runner, which checks no digests, reports the changed word where it is.
d = os.path.join(work, "damaged")
shutil.copytree(a, d)
victim = os.path.join(d, "divide", "div_s.0.out")
with open(victim, "r+b") as fh:
    fh.seek(2 * 7)
    w = fh.read(2)
    fh.seek(2 * 7)
    fh.write(bytes([w[0] ^ 1, w[1]]))
out = run(tool, "verify", d, want=2)
if victim not in out:
    fail("verify did not name the damaged file: " + out)
out = run(runner, d, want=1)
if not re.search(r"^divide +\d+ +1 +div_s\[7\] word 0: ", out, re.M):
    print(out)
    fail("the runner did not name div_s[7]")

# Usage and missing files give 2, with one line naming the directory.
out = run(tool, "verify", os.path.join(work, "nowhere"), want=2)
if "nowhere" not in out:
    fail("no directory named: " + out)
run(tool, "verify", want=2)
os.makedirs(os.path.join(work, "plain"))
with open(os.path.join(work, "plain", "keep"), "w") as fh:
    fh.write("x")
out = run(tool, "generate", os.path.join(work, "plain"), want=2)
if "not overwriting" not in out or not os.path.exists(os.path.join(work, "plain", "keep")):
    fail("generate overwrote a directory that holds no vector set: " + out)
shutil.rmtree(b)
shutil.rmtree(c)
shutil.rmtree(d)
print("ok")
