# SPDX-License-Identifier: Apache-2.0
"""Formatting helpers shared by the table modules."""


def array(decl: str, values, per_line: int = 10, fmt=str) -> str:
    """`decl = {v, v, ...};` wrapped at per_line values a line."""
    rows = []
    for i in range(0, len(values), per_line):
        rows.append("    " + ", ".join(fmt(v) for v in values[i:i + per_line]) + ",")
    return decl + " = {\n" + "\n".join(rows) + "\n};\n"
