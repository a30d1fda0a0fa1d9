#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks that no code of the library calls an exported function or reads
an exported table by its exported name.

Arguments: the shared object, then the library's object files. The exported
names are the defined symbols of the shared object's dynamic symbol table;
every object other than an exports.cpp leaf file must leave none of them
undefined (nm -u), since such a reference would reach a host program's
function or table of the same name. -Bsymbolic-functions alone would hide
the PLT slots without removing the calls. The tables are read through
hidden aliases; the overflow flag is used only where it is defined.
"""
import pathlib
import subprocess
import sys


def symbols(*args):
    out = subprocess.run(["nm", *args], check=True, capture_output=True, text=True).stdout
    return [line.split() for line in out.splitlines() if line.strip()]


def main() -> int:
    shared, objects = sys.argv[1], sys.argv[2:]
    exported = {f[2] for f in symbols("-D", "--defined-only", shared) if len(f) == 3 and f[1] in "TtRrDdBb"}
    if not exported:
        print(f"{shared}: no exported names found")
        return 1
    checked, bad = 0, []
    for obj in objects:
        if pathlib.Path(obj).name.startswith("exports."):
            continue
        checked += 1
        for fields in symbols("-u", obj):
            if fields[-1] in exported:
                bad.append(f"{obj}: refers to {fields[-1]}")
    if not checked:
        print("no internal objects given")
        return 1
    for line in bad:
        print(line)
    if not bad:
        print(f"{checked} objects, none refers to one of the {len(exported)} exported names")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
