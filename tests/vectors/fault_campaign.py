#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The port-fault campaign: every fault of port_faults.py made into a shim
library, and every shim caught by the vectors.

A shim is what a faulty port looks like from outside: it defines one
exported function, built from this library's own source with one plausible
slip, and takes every other name from the real library (DT_NEEDED). Each is
built from the objects of the static library with the faulty translation
unit recompiled in front of them, exporting only the one name. verify runs
under qemu-x86_64 -cpu qemu64, so the exported functions take their scalar
bodies, as a port's would. A fault is caught when verify exits 1, the
family of the function names it as its first mismatch and no other family
reports one.

usage: fault_campaign.py SOURCE_DIR BUILD_DIR TOOL VECTOR_DIR WORK [--table FILE]
(--table: also write the results as a Markdown table)
"""
import concurrent.futures
import json
import os
import re
import shlex
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from port_faults import FAULTS, byte_order_slips  # noqa: E402

src, build, tool, vectors, work = (os.path.abspath(p) for p in sys.argv[1:6])
table_out = sys.argv[sys.argv.index("--table") + 1] if "--table" in sys.argv else None


def fail(msg):
    print("FAIL:", msg)
    sys.exit(1)


with open(os.path.join(build, "compile_commands.json")) as fh:
    commands = {os.path.realpath(e["file"]): e for e in json.load(fh) if "tamo_objects" in e["command"]}
archive = os.path.join(build, "libTAMOCmnModule.a")
real = os.path.join(build, "TAMOCmnModule.so.1")


def compile_command(unit, tree, obj):
    """The library's own command for unit, on the copy of the sources in tree."""
    entry = commands.get(os.path.realpath(os.path.join(src, unit)))
    if entry is None:
        fail(f"{unit}: not a source of the library")
    args = shlex.split(entry["command"])
    out, skip = [], False
    for a in args:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        if a in ("-MD", "-MMD", "-Werror", "-g") or a == entry["file"]:
            continue
        out.append(a.replace(f"-I{src}/src", f"-I{tree}/src"))
    return out + ["-g0", "-o", obj, "-c", os.path.join(tree, unit)]


def build_shim(fault):
    name = fault["name"]
    d = os.path.join(work, name)
    shutil.rmtree(d, ignore_errors=True)
    tree = os.path.join(d, "tree")
    shutil.copytree(os.path.join(src, "src"), os.path.join(tree, "src"))
    for file, old, new in fault["edits"]:
        path = os.path.join(tree, file)
        with open(path) as fh:
            text = fh.read()
        found = text.count(old)
        if found != 1:
            return f"{name}: the text to change occurs {found} times in {file}, not once"
        with open(path, "w") as fh:
            fh.write(text.replace(old, new))
    objs = []
    for k, unit in enumerate(fault["compile"]):
        obj = os.path.join(d, f"{k}.o")
        p = subprocess.run(compile_command(unit, tree, obj), stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                           text=True, timeout=300)
        if p.returncode != 0:
            return f"{name}: {unit} does not compile with the fault:\n{p.stdout[-3000:]}"
        objs.append(obj)
    with open(os.path.join(d, "exports.map"), "w") as fh:
        fh.write("{ global: %s; local: *; };\n" % fault["function"])
    shim = os.path.join(d, name + ".so")
    cxx = shlex.split(commands[next(iter(commands))]["command"])[0]
    p = subprocess.run([cxx, "-shared", "-o", shim] + objs + [
        f"-Wl,-u,{fault['function']}", f"-Wl,--version-script={d}/exports.map", "-Wl,-Bsymbolic-functions",
        archive, "-Wl,--no-as-needed", real, f"-Wl,-rpath,{build}"], stdout=subprocess.PIPE,
        stderr=subprocess.STDOUT, text=True, timeout=300)
    if p.returncode != 0:
        return f"{name}: the shim does not link:\n{p.stdout[-3000:]}"
    shutil.rmtree(tree)
    return shim


def check(fault, shim):
    """(caught, cases, report): verify on the scalar path names the function."""
    p = subprocess.run(["qemu-x86_64", "-cpu", "qemu64", tool, "verify", vectors, "--library", shim],
                       stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
    rows = re.findall(r"^(\S+) +(\d+) +(\d+)  (.*)$", p.stdout, re.M)
    bad = [(fam, int(m), first) for fam, _, m, first in rows if fam not in ("family", "total") and int(m) > 0]
    fn = fault["function"]
    # The vector's function, or the other function the vector calls that the
    # first mismatch names (the flag functions, a stream's restart).
    named = [b for b in bad if re.match(r"(\S+\[\d+\] (after )?)?" + re.escape(fn) + r"[\[: ]", b[2])]
    caught = p.returncode == 1 and len(named) == 1 and len(bad) == 1
    own = re.search(r"^resolved in \S+: 1 name \(" + re.escape(fn) + r"\)$", p.stdout, re.M) is not None
    return caught and own, named[0][1] if named else 0, p.stdout


FAULTS = FAULTS + byte_order_slips(src)
os.makedirs(work, exist_ok=True)
# The control: a shim built the same way from the unchanged source, which
# every vector must pass (a campaign that "catches" it proves nothing).
CONTROL = {"name": "control", "function": "c32_mult_c32_c32", "kind": "-", "what": "no fault", "edits": [],
           "compile": ["src/fixedpoint/complex.cpp"]}
names = [f["name"] for f in FAULTS]
if len(set(names)) != len(names):
    fail("two faults share a name")
jobs = os.cpu_count() or 2
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    built = list(pool.map(build_shim, FAULTS + [CONTROL]))
errors = [b for b in built if not b.endswith(".so")]
if errors:
    fail("\n".join(errors))
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    results = list(pool.map(lambda fs: check(*fs), zip(FAULTS + [CONTROL], built)))
control = results.pop()
if control[0] or control[1] != 0 or not re.search(r"^total +\d+ +0$", control[2], re.M):
    print(control[2])
    fail("the control shim, built from the unchanged source, does not pass every vector")

lines = ["| # | fault | function | family of faults | cases catching it |", "|---|---|---|---|---|"]
missed = []
for k, (fault, (caught, cases, report)) in enumerate(zip(FAULTS, results), 1):
    lines.append(f"| {k} | {fault['what']} | `{fault['function']}` | {fault['kind']} | "
                 f"{cases if caught else 'MISSED'} |")
    if not caught:
        missed.append(f"{fault['name']} ({fault['function']}): {fault['what']}\n{report}")
print("\n".join(lines))
if table_out:
    with open(table_out, "w") as fh:
        fh.write("\n".join(lines) + "\n")
if missed:
    fail(f"{len(missed)} of {len(FAULTS)} port faults pass the vectors:\n" + "\n".join(missed))
shutil.rmtree(work)
print(f"ok: all {len(FAULTS)} port faults caught")
