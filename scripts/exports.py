#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The exported names of TAMOCmnModule, read from the public headers.

Every public declaration carries TAMO_API. This script lists those names and
either writes the linker version script (--map OUT) or checks the dynamic
symbol table of a built shared object against them (--check SO).
"""
import argparse
import pathlib
import re
import subprocess
import sys

HEADER_DIR = pathlib.Path(__file__).resolve().parent.parent / "include" / "tamo"


def strip_comments(text: str) -> str:
    text = re.sub(r"/\*.*?\*/", " ", text, flags=re.S)
    text = re.sub(r"//[^\n]*", " ", text)
    return text


def strip_preprocessor(text: str) -> str:
    out = []
    cont = False
    for line in text.splitlines():
        if cont or line.lstrip().startswith("#"):
            cont = line.rstrip().endswith("\\")
            continue
        out.append(line)
    return "\n".join(out)


def declared_names(header_dir: pathlib.Path = HEADER_DIR) -> dict:
    """Maps each exported name to the header that declares it."""
    names = {}
    for header in sorted(header_dir.glob("*.h")):
        text = strip_preprocessor(strip_comments(header.read_text()))
        for match in re.finditer(r"\bTAMO_API\b([^;{]*)", text):
            decl = match.group(1)
            paren = decl.find("(")
            head = decl[:paren] if paren >= 0 else re.split(r"[\[=]", decl)[0]
            ids = re.findall(r"[A-Za-z_][A-Za-z0-9_]*", head)
            if not ids:
                sys.exit(f"{header.name}: cannot find the name in: TAMO_API{decl.strip()}")
            name = ids[-1]
            if name in names and names[name] != header.name:
                sys.exit(f"{header.name}: {name} is also declared in {names[name]}")
            names[name] = header.name
    return names


def write_map(path: pathlib.Path) -> None:
    names = sorted(declared_names())
    # An anonymous version node: names are exported unversioned.
    body = "".join(f"    {n};\n" for n in names)
    glob = ("  global:\n" + body) if names else ""
    text = "{\n" + glob + "  local:\n    *;\n};\n"
    if not path.exists() or path.read_text() != text:
        path.write_text(text)


def exported_symbols(so: pathlib.Path) -> set:
    out = subprocess.run(["nm", "-D", "--defined-only", str(so)],
                         check=True, capture_output=True, text=True).stdout
    syms = set()
    for line in out.splitlines():
        parts = line.split()
        if len(parts) < 3:
            continue
        kind, name = parts[-2], parts[-1]
        if kind == "A":  # version node, not a symbol
            continue
        syms.add(name.split("@")[0])
    return syms


def check(so: pathlib.Path) -> int:
    declared = declared_names()
    exported = exported_symbols(so)
    missing = sorted(set(declared) - exported)
    extra = sorted(exported - set(declared))
    for n in missing:
        print(f"{so.name}: {n} is declared in {declared[n]} but not exported")
    for n in extra:
        print(f"{so.name}: {n} is exported but declared in no public header")
    forbidden = {"memset", "memcpy", "memmove", "memscpy", "memsmove",
                 "__dravik_memcpy_likely_aligned_min32bytes_mult8bytes"}
    for n in sorted(forbidden & exported):
        print(f"{so.name}: exports the copy routine {n}")
    ok = not missing and not extra and not (forbidden & exported)
    print(f"{so.name}: {len(exported)} exported, {len(declared)} declared: "
          + ("match" if ok else "MISMATCH"))
    return 0 if ok else 1


def main() -> int:
    ap = argparse.ArgumentParser(description=__doc__)
    ap.add_argument("--map", type=pathlib.Path, help="write the linker version script")
    ap.add_argument("--check", type=pathlib.Path, help="check a shared object's exports")
    ap.add_argument("--list", action="store_true", help="print the declared names")
    args = ap.parse_args()
    if args.map:
        write_map(args.map)
    if args.list:
        for n in sorted(declared_names()):
            print(n)
    if args.check:
        return check(args.check)
    return 0


if __name__ == "__main__":
    sys.exit(main())
