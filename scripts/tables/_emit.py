# SPDX-License-Identifier: Apache-2.0
"""Formatting helpers shared by the table modules."""


def array(decl: str, values, per_line: int = 10, fmt=str) -> str:
    """`decl = {v, v, ...};` wrapped at per_line values a line."""
    rows = []
    for i in range(0, len(values), per_line):
        rows.append("    " + ", ".join(fmt(v) for v in values[i:i + per_line]) + ",")
    return decl + " = {\n" + "\n".join(rows) + "\n};\n"


def hidden_aliases(namespace: str, tables) -> str:
    """Hidden aliases in namespace of the exported tables (type, name, size):
    the library reads a table through its alias, so that a host program's
    symbol of the same name cannot replace it."""
    lines = [f'extern const {t} {name}[{size}] __attribute__((alias("{name}"), visibility("hidden")));'
             for t, name, size in tables]
    return ("\n// The library reads these through hidden aliases: a host program's symbol\n"
            "// of the same name cannot replace them.\n"
            f"namespace {namespace} {{\n" + "\n".join(lines) + f"\n}}  // namespace {namespace}\n")
