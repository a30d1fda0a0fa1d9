#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""Checks that every place the project version reaches says the same.

The version comes from project(VERSION) (passed as --version); each other
place is read the way a user reads it: the library's build records, the
pkg-config file through pkg-config, the CMake version file through CMake's
own find_package check, the major version in the SONAME, each tool's
--version, the newest release in the changelog, scripts/version and, when
given, a Python package's __version__. It also checks that every changelog
entry has its Results section."""
import argparse
import os
import re
import subprocess
import sys
import tempfile


def run(cmd, env=None):
    r = subprocess.run(cmd, capture_output=True, text=True, env=env, timeout=60)
    if r.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} exited with {r.returncode}: {r.stderr.strip()}")
    return r.stdout


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--version", required=True, help="project(VERSION)")
    ap.add_argument("--records", required=True, help="program printing the library's build records")
    ap.add_argument("--pc-dir", required=True, help="directory holding TAMOCmnModule.pc")
    ap.add_argument("--config-version", required=True, help="TAMOCmnModuleConfigVersion.cmake")
    ap.add_argument("--changelog", required=True)
    ap.add_argument("--script", required=True, help="scripts/version")
    ap.add_argument("--generated", required=True, help="<build>/generated/VERSION")
    ap.add_argument("--library", required=True, help="the shared library, whose SONAME carries the major version")
    ap.add_argument("--tool", action="append", default=[], help="a tool whose --version to check")
    ap.add_argument("--python", action="append", default=[], metavar="PATH:MODULE",
                    help="a Python package: PYTHONPATH entry and module name")
    a = ap.parse_args()
    want = a.version
    found = {}

    major_minor_patch, tarnwell = run([a.records]).split()
    found["build record shared_lib_build_property"] = major_minor_patch
    m = re.search(r"_REL-([0-9.]+)_", tarnwell)
    found["build record shared_lib_tarnwell_build_id"] = m.group(1) if m else tarnwell

    # The SONAME's number is the major version (the runtime package's name too).
    m = re.search(r"Library soname: \[TAMOCmnModule\.so\.(\d+)\]", run(["readelf", "-d", a.library]))
    soname_major = m.group(1) if m else "(no SONAME)"
    found[f"SONAME TAMOCmnModule.so.{soname_major} (the major version)"] = (
        want if soname_major == want.split(".")[0] else f"major {soname_major}")

    env = dict(os.environ, PKG_CONFIG_PATH=a.pc_dir, PKG_CONFIG_LIBDIR=a.pc_dir)
    found["pkg-config --modversion TAMOCmnModule"] = run(["pkg-config", "--modversion", "TAMOCmnModule"], env).strip()

    # What find_package(TAMOCmnModule <want> EXACT) sees.
    with tempfile.NamedTemporaryFile("w", suffix=".cmake", delete=False) as f:
        f.write(f'set(PACKAGE_FIND_VERSION "{want}")\n'
                f'string(REPLACE "." ";" parts "{want}")\n'
                'list(GET parts 0 PACKAGE_FIND_VERSION_MAJOR)\n'
                'list(GET parts 1 PACKAGE_FIND_VERSION_MINOR)\n'
                'list(GET parts 2 PACKAGE_FIND_VERSION_PATCH)\n'
                'set(PACKAGE_FIND_VERSION_COUNT 3)\n'
                f'include("{a.config_version}")\n'
                'message("${PACKAGE_VERSION} exact=${PACKAGE_VERSION_EXACT} unsuitable=${PACKAGE_VERSION_UNSUITABLE}")\n')
        script = f.name
    try:
        r = subprocess.run(["cmake", "-P", script], capture_output=True, text=True, timeout=60)
    finally:
        os.unlink(script)
    version, exact, _ = (r.stderr.strip().split() + ["", "", ""])[:3]
    found["TAMOCmnModuleConfigVersion.cmake"] = version if exact == "exact=TRUE" else f"{version} ({exact})"

    changelog = open(a.changelog, encoding="utf-8").read()
    releases = re.findall(r"^## \[(\d+\.\d+\.\d+)\]", changelog, re.MULTILINE)
    found["newest release in CHANGELOG.md"] = releases[0] if releases else "(none)"
    # Every entry says what happened to the output words, if only "None".
    entries = re.split(r"^(?=## \[)", changelog, flags=re.MULTILINE)[1:]
    no_results = [e.splitlines()[0] for e in entries if not re.search(r"^### Results\n+- \S", e, re.MULTILINE)]
    found["scripts/version"] = run([sys.executable, a.script]).strip()
    found["generated/VERSION"] = open(a.generated, encoding="utf-8").read().strip()

    for tool in a.tool:
        first = (run([tool, "--version"]).splitlines() or [""])[0]
        found[f"{os.path.basename(tool)} --version"] = first.split()[-1] if first.split() else "(empty)"

    for entry in a.python:
        path, module = entry.rsplit(":", 1)
        env = dict(os.environ, PYTHONPATH=path)
        found[f"{module}.__version__"] = run(
            [sys.executable, "-c", f"import {module}; print({module}.__version__)"], env).strip()

    bad = {k: v for k, v in found.items() if v != want}
    for heading in no_results:
        print(f"version_check: CHANGELOG.md: '{heading}' has no Results section listing the changed "
              "output words (or 'None')", file=sys.stderr)
    width = max(map(len, found))
    for k, v in found.items():
        print(f"{k:<{width}}  {v}{'' if v == want else '   <-- differs'}")
    if bad:
        print(f"version_check: expected {want} (project(VERSION) in CMakeLists.txt) everywhere; "
              f"{len(bad)} place(s) differ", file=sys.stderr)
    if bad or no_results:
        return 1
    print(f"version_check: {len(found)} places say {want}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
