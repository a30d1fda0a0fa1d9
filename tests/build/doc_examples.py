#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Compiles every C example of README.md and docs/*.md as C99 against the public
headers, so the guides cannot drift from the interface. A fragment (a block
with no function definition) is compiled as the body of a function."""
import pathlib
import re
import subprocess
import sys
import tempfile

FUNCTION = re.compile(r"^[A-Za-z_][\w \t\*]*\([^;{]*\)\s*\{", re.M)
root = pathlib.Path(sys.argv[1])
PRELUDE = "#include <stdio.h>\n#include <stdlib.h>\n#include <string.h>\n" + "".join(
    f'#include "tamo/{h.name}"\n' for h in sorted((root / "include" / "tamo").glob("*.h")))
cc = sys.argv[2] if len(sys.argv) > 2 else "cc"
failures = 0
count = 0
with tempfile.TemporaryDirectory() as tmp:
    for doc in [root / "README.md", *sorted((root / "docs").glob("*.md"))]:
        for i, block in enumerate(re.findall(r"```c\n(.*?)```", doc.read_text(), re.S)):
            src = pathlib.Path(tmp) / f"{doc.stem}_{i}.c"
            if not FUNCTION.search(block):
                block = "void example(void) {\n" + block + "\n}\n"
            src.write_text(PRELUDE + block)
            count += 1
            r = subprocess.run([cc, "-std=c99", "-pedantic", "-Wall", "-Wextra", "-Werror", "-Wno-unused-function",
                                "-Wno-unused-variable", "-Wno-unused-parameter", "-Wno-maybe-uninitialized", "-Wno-uninitialized",
                                "-I", str(root / "include"), "-c", str(src), "-o", str(src) + ".o"],
                               capture_output=True, text=True)
            if r.returncode != 0:
                failures += 1
                print(f"{doc.relative_to(root)}: C example {i + 1} does not compile:\n{r.stderr}")
print(f"{count} C examples, {failures} failing")
sys.exit(1 if failures else 0)
