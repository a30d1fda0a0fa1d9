#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Lists the tests a CTest run skipped, each with the reason it printed,
from the run's JUnit report (ctest --output-junit):

    skipped: NAME: REASON          the test did not run
    skipped in part: NAME: REASON  it passed, with some of its cases skipped

The reason is taken from the test's own output: its "SKIP: ..." lines and
pytest's "-rs" lines ("SKIPPED [n] file:line: reason"); for a test skipped
whole, also GoogleTest's message after "file:line: Skipped", else its last
line. (A test that runs other suites, as under an emulated CPU, passes with
their skipped cases inside: those are not its own.) Always exits 0: the
run's result is ctest's.

    skipped.py JUNIT_XML
"""

import os
import re
import sys
import xml.etree.ElementTree as ET

SKIP_LINE = re.compile(r"^SKIP: (.*\S)")
GTEST_SKIPPED = re.compile(r"^(\S+:\d+): Skipped$")
GTEST_END = re.compile(r"^\[  SKIPPED \] ")
PYTEST_SKIPPED = re.compile(r"^SKIPPED \[(\d+)\] (\S+:\d+): (.*\S)")


def reasons(output, gtest):
    """Every skip reason the output states, in order, each once."""
    found = []
    lines = output.splitlines()
    for i, line in enumerate(lines):
        if m := SKIP_LINE.match(line):
            found.append(m.group(1))
        elif m := PYTEST_SKIPPED.match(line):
            count = f", {m.group(1)} cases" if m.group(1) != "1" else ""
            found.append(f"{m.group(3)} ({os.path.basename(m.group(2))}{count})")
        elif gtest and (m := GTEST_SKIPPED.match(line)):
            message = []
            for follow in lines[i + 1:]:
                if not follow.strip() or GTEST_END.match(follow):
                    break
                message.append(follow.strip())
            found.append(f"{' '.join(message) or 'no message'} ({os.path.basename(m.group(1))})")
    return list(dict.fromkeys(found))


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1].strip(), file=sys.stderr)
        return 0
    try:
        cases = ET.parse(argv[1]).getroot().iter("testcase")
    except (OSError, ET.ParseError) as e:
        print(f"skipped.py: no test report to list skipped tests from: {e}", file=sys.stderr)
        return 0
    whole, part = [], []
    for case in cases:
        name = case.get("name", "?")
        output = case.findtext("system-out") or ""
        skipped = case.find("skipped")
        if skipped is not None and case.get("status") == "disabled":
            whole.append((name, "disabled"))
        elif skipped is not None and skipped.get("message", "").startswith("SKIP_"):
            last = [line.strip() for line in output.splitlines() if line.strip()][-1:]
            whole.append((name, "; ".join(reasons(output, True) or last) or "no reason printed"))
        elif case.get("status") == "run" and (found := reasons(output, False)):
            part.append((name, "; ".join(found)))
    for label, rows in (("skipped", whole), ("skipped in part", part)):
        for name, reason in sorted(rows):
            print(f"{label}: {name}: {reason}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
