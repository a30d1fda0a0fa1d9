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
import json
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


def table(text):  # the verify table without the lines naming the library
    return "".join(l + "\n" for l in text.splitlines() if not l.startswith(("library: ", "resolved in ")))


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
if size > 10 << 20:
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
entries = [l.split() for l in ta["vectors.txt"].decode().splitlines() if len(l.split()) == 20]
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
# verify names the library it was given, and where each name came from.
if f"library: {faulty}\n" not in out or not re.search(
        r"^resolved in \S*faulty_mult\.so: 1 name \(c32_mult_c32_c32\)$", out, re.M) or not re.search(
        r"^resolved in \S*TAMOCmnModule\.so\S*: \d+ names$", out, re.M):
    print(out)
    fail("verify did not name the library given and the files its names resolved to")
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

# A set that is not whole, or names a file outside itself or one that is no
# regular file, is refused by both checkers (2, one line naming the fault),
# even with both manifests rewritten to agree with it.
def write_set(d, lines):
    """Rewrites both manifests of d around the vector lines given."""
    head = {}
    for f in lines:
        n, c = head.get(f[0], (0, 0))
        head[f[0]] = (n + 1, c + int(f[3]))
    body = "".join(" ".join(f) + "\n" for f in lines)
    digest = hashlib.sha256(body.encode()).hexdigest()
    text = f"tamo-vectors 2\nvectors {len(lines)}\n" + "".join(
        f"family {k} {n} {c}\n" for k, (n, c) in head.items()) + f"list-sha256 {digest}\n" + body
    with open(os.path.join(d, "vectors.txt"), "w") as fh:
        fh.write(text)
    files = {}
    for f in lines:
        for name, size in zip(f[12:16], f[16:20]):
            if name == "-":
                continue
            path = os.path.join(d, name)
            sha = hashlib.sha256(open(path, "rb").read()).hexdigest() if os.path.isfile(path) else "0" * 64
            files[name] = {"bytes": int(size), "sha256": sha}
    manifest = {"format": "tamo-vectors", "version": 2, "byte_order": "little-endian",
                "families": {k: {"vectors": n, "cases": c} for k, (n, c) in head.items()}, "list_sha256": digest,
                "vectors": [{"family": f[0], "function": f[1], "shape": f[2], "cases": int(f[3]),
                             "params": [int(x) for x in f[4:12]], "input": f[12], "aux1": f[13], "aux2": f[14],
                             "expected": f[15]} for f in lines], "files": files}
    with open(os.path.join(d, "vectors.json"), "w") as fh:
        json.dump(manifest, fh)


def refused(name, edit, why, rewrite=False):
    d = os.path.join(work, "broken")
    shutil.rmtree(d, ignore_errors=True)
    shutil.copytree(a, d)
    path = os.path.join(d, "vectors.txt")
    with open(path) as fh:
        text = fh.read()
    if rewrite:
        write_set(d, edit([l.split() for l in text.splitlines() if len(l.split()) == 20], d))
    else:
        with open(path, "w") as fh:
            fh.write(edit(text))
    # verify may see the fault first as the two manifests disagreeing.
    for cmd, want in (([tool, "verify", d], why if rewrite else f"{why}|a set that is not whole"), ([runner, d], why)):
        p = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=60)
        if p.returncode != 2 or not re.search(want, p.stdout):
            print(p.stdout[-2000:])
            fail(f"{name}: {os.path.basename(cmd[0])} exited {p.returncode} (want 2, a line matching {why!r})")
    shutil.rmtree(d)


def drop_line(k):
    return lambda t: "".join(l for i, l in enumerate(t.splitlines(True)) if i != k)


lines = ta["vectors.txt"].decode().splitlines(True)
first_vector = next(i for i, l in enumerate(lines) if len(l.split()) == 20)


def swap(t):
    l = t.splitlines(True)
    l[first_vector], l[first_vector + 1] = l[first_vector + 1], l[first_vector]
    return "".join(l)


def set_field(k, v):
    def edit(ls, d):
        ls[k][12] = v(d) if callable(v) else v
        return ls
    return edit


def fifo(d):
    os.mkfifo(os.path.join(d, "fifo.in"))
    return "fifo.in"


def link_to_zero(d):
    os.symlink("/dev/zero", os.path.join(d, "zero.in"))
    return "zero.in"


outside = os.path.join(work, "outside.in")
with open(outside, "wb") as fh:
    fh.write(ta[entries[0][12]])
refused("empty manifest", lambda t: "", "not a version-2 vector manifest")
refused("head only", lambda t: "".join(lines[:first_vector]), "0 vectors, the head declares")
refused("one vector deleted", drop_line(first_vector + 5), "vectors, the head declares")
refused("the last vector deleted", drop_line(len(lines) - 1), "vectors, the head declares")
refused("one vector added", lambda t: t + lines[first_vector], "more vectors than the head declares")
refused("two vectors swapped", swap, "changed or reordered")
refused("cut inside a line", lambda t: t[:-7], "not ended by a newline")
refused("no cases", lambda t: t.replace(" 512 0 0 0", " 0 0 0 0", 1), "no cases")
refused("no cases anywhere", lambda t: re.sub(r"\nvectors \d+", "\nvectors 0", "".join(lines[:first_vector])),
        "number of vectors must be positive")
refused("a name up and out", set_field(0, "../outside.in"), "not plain and inside the set", rewrite=True)
refused("an absolute name", set_field(0, outside), "not plain and inside the set", rewrite=True)
refused("a FIFO", set_field(0, fifo), "not a regular file", rewrite=True)
refused("a link to /dev/zero", set_field(0, link_to_zero), "not a regular file", rewrite=True)
refused("a file longer than its size", lambda ls, d: [ls[0][:16] + [str(int(ls[0][16]) - 2)] + ls[0][17:]] + ls[1:],
        "longer than", rewrite=True)
refused("a family with nothing", lambda t: t.replace("\nvectors ", "\nfamily empty 1 1\nvectors ", 1),
        "family empty has 0 vectors")
refused("a family declared with no cases", lambda t: re.sub(r"\nfamily fixedpoint (\d+) \d+", r"\nfamily fixedpoint \1 0", t),
        "a family needs a new name, vectors and cases")

# The coverage rules hold, as measured on the set's own files; a set without
# its tie-making transforms, or without the front-end transform's blocks
# above the fast kernels' bound, fails them.
out = run(tool, "coverage", a, want=0)
if not out.rstrip().endswith("coverage rules: all met") or not re.search(
        r"^fft16x16 +fft +ties in (\d+) of \1 stages", out, re.M):
    print(out)
    fail("the coverage report does not show every rule met")
u = os.path.join(work, "untied")
shutil.copytree(a, u)
write_set(u, [f for f in entries if not f[12].startswith("fft/ties_")])
out = run(tool, "coverage", u, want=1)
if not re.search(r"^not covered: sfft16x16 at \d+ points: ties in \d+ of \d+ stages$", out, re.M):
    print(out)
    fail("coverage did not report the stages left without ties")
shutil.rmtree(u)
u = os.path.join(work, "unbounded")
shutil.copytree(a, u)
write_set(u, [f for f in entries if f[12] != "frontend/realft_bound.in"])
out = run(tool, "coverage", u, want=1)
for fn in ("ostilLib_realft", "ostilLib_rfft_32x16"):
    if not re.search(rf"^not covered: {fn}: block maxima meet \d of 6 octaves from 2\^19$", out, re.M):
        print(out)
        fail(f"coverage did not report {fn} without inputs above its fast kernels' bound")
shutil.rmtree(u)
# Without the blocks of one input past the bound, or the streams of odd
# frame lengths, the input check's rule and the frame lengths' rule fail.
u = os.path.join(work, "unchecked")
shutil.copytree(a, u)
write_set(u, [f for f in entries if f[12] != "frontend/realft_excursion.in" and
              not (f[2] == "stream" and int(f[5]) % 2 == 1)])
out = run(tool, "coverage", u, want=1)
for fn, what in (("ostilLib_realft", r"a lone input past the bound at \d+ of 128 places"),
                 ("ostilLib_rfft_32x16", r"a lone input past the bound at \d+ of 128 places"),
                 ("FeatureExtraction_extract_feature_mfcc_only", r"frame lengths meet 16 of 32 residues"),
                 ("FeatureExtraction_extract_feature_with_delta_delta", r"frame lengths meet 1 of 2 residues")):
    if not re.search(rf"^not covered: {fn}: {what}", out, re.M):
        print(out)
        fail(f"coverage did not report {fn} without its rule's inputs")
shutil.rmtree(u)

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
