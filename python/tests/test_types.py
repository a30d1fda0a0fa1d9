# SPDX-License-Identifier: Apache-2.0
"""Types: the stubs of the compiled modules match them, mypy --strict
accepts the package's own Python and a user's script (and catches a wrong
use), inspect.signature works on the main functions."""

import inspect
import os
import pathlib
import subprocess
import sys

import pytest

import tamo
from conftest import SOURCE_DIR

PACKAGE_DIR = pathlib.Path(tamo.__file__).resolve().parent


@pytest.fixture(scope="module")
def mypy(tmp_path_factory):
    """Runs mypy --strict with the package's settings; one cache for the
    module's runs, so NumPy's stubs are read once."""
    pytest.importorskip("mypy")
    cache = tmp_path_factory.mktemp("mypy-cache")

    def run(*args):
        env = dict(os.environ, MYPYPATH=str(PACKAGE_DIR.parent))
        return subprocess.run([sys.executable, "-m", "mypy", "--config-file",
                               str(SOURCE_DIR / "python" / "mypy.ini"), "--cache-dir", str(cache), *args],
                              capture_output=True, text=True, env=env, cwd=PACKAGE_DIR.parent, timeout=240)

    return run


USER_SCRIPT = '''
from typing import Optional

import numpy as np
import numpy.typing as npt
import tamo
from tamo import fft, fixedpoint

x: npt.NDArray[np.int16] = tamo.load("speech.wav")
f: npt.NDArray[np.float32] = tamo.mfcc(x, 16000, deltas=False)
timed: tamo.Features = tamo.mfcc(x, threshold=200, info=True)
arithmetic = tamo.mfcc(x, report=True).report
saturated: int = arithmetic["saturated"]["power"] if arithmetic is not None else 0
start: float = float(timed.times()[0, 0])
onset: Optional[int] = timed.onset_sample
batch = tamo.mfcc_batch(np.zeros((2, 16000), np.int16), workers=2)
s = tamo.FeatureStream(threshold=100, raw=True)
rows: int = s.rows
s.reset()
spectrum = fft.rfft(np.arange(64, dtype=np.int32))
q = fixedpoint.divide_qx(1, np.array([3, 4]), 15)
stages = tamo.frame_stages(x[:480])
model = tamo.read_model(b"\\x01\\x36\\x78\\x54", kind="kw")
'''

WRONG_SCRIPT = '''
import tamo
name: str = tamo.mfcc([0, 1, 2])
tamo.FeatureStream(threshhold=5)
'''


def test_the_stubs_are_those_of_the_built_module():
    r = subprocess.run([sys.executable, str(SOURCE_DIR / "scripts" / "python-stubs"), "--package",
                        str(PACKAGE_DIR.parent), "--check", str(SOURCE_DIR / "python" / "tamo")],
                       capture_output=True, text=True)
    assert r.returncode == 0, r.stderr
    for name in ("_core", "fft", "fixedpoint", "format", "stages"):
        assert (PACKAGE_DIR / f"{name}.pyi").exists()
    assert (PACKAGE_DIR / "py.typed").exists()


def test_mypy_strict_accepts_the_package_and_a_user_script(mypy, tmp_path):
    script = tmp_path / "user.py"
    script.write_text(USER_SCRIPT)
    r = mypy(str(PACKAGE_DIR), str(script))
    assert r.returncode == 0, r.stdout + r.stderr


def test_mypy_sees_real_types_not_any(mypy, tmp_path):
    script = tmp_path / "wrong.py"
    script.write_text(WRONG_SCRIPT)
    r = mypy(str(script))
    assert r.returncode == 1
    assert 'Incompatible types in assignment (expression has type "ndarray' in r.stdout
    assert 'Unexpected keyword argument "threshhold"' in r.stdout


# (function, its parameters as inspect shows them)
SIGNATURES = [
    (tamo.mfcc, "(samples, sample_rate=16000, *, deltas=True, threshold=0, raw=False, channel=0, scale=None, "
                "info=False, report=False)"),
    (tamo.mfcc_batch, "(batch, sample_rate=16000, *, deltas=True, threshold=0, raw=False, scale=None, info=False, "
                      "workers=None)"),
    (tamo.FeatureStream, "(deltas=True, threshold=0, *, raw=False, sample_rate=16000, channels=1, scale=None)"),
    (tamo.features_from_file, "(path, *, deltas=True, threshold=0, raw=False, channel=0, strict=False, "
                              "info=False, report=False)"),
    (tamo.load, "(path, *, channel=0, strict=False)"),
    (tamo.frame_times, "(rows, *, deltas=True, onset_block=0, first_row=0)"),
    (tamo.frame_stages, "(frame)"),
]


@pytest.mark.parametrize("function,expected", SIGNATURES, ids=[f.__name__ for f, _ in SIGNATURES])
def test_inspect_signature_works_on_the_main_functions(function, expected):
    signature = inspect.signature(function)
    assert str(signature.replace(parameters=[p.replace(annotation=p.empty) for p in signature.parameters.values()],
                                 return_annotation=inspect.Signature.empty)) == expected
    assert function.__qualname__ == function.__name__
    assert function.__doc__


def test_star_import_keeps_the_builtins_and_modules_show_their_own_names():
    namespace = {}
    exec("from tamo import *", namespace)
    assert namespace.get("format", format) is format and "mfcc" in namespace
    for module in (tamo.audio, tamo.features, tamo.model, tamo._errors, tamo):
        assert all(hasattr(module, name) for name in module.__all__), module.__name__
        assert not {"os", "np", "json", "warnings", "builtins"} & set(module.__all__)
    for module in (tamo.audio, tamo.features, tamo.model, tamo._errors):
        assert dir(module) == sorted(module.__all__), module.__name__
    for module in (tamo.fft, tamo.fixedpoint, tamo.format, tamo.stages):
        assert module.__all__ and all(hasattr(module, name) for name in module.__all__)


def test_the_build_uses_the_cpus_the_process_may_use():
    import ast
    source = (SOURCE_DIR / "python" / "setup.py").read_text()
    tree = ast.parse(source)
    function = next(n for n in tree.body if isinstance(n, ast.FunctionDef) and n.name == "build_jobs")
    program = ("import os\n" + ast.get_source_segment(source, function) +
               "\nos.sched_setaffinity(0, {sorted(os.sched_getaffinity(0))[0]})\nprint(build_jobs())")
    env = {k: v for k, v in os.environ.items() if k != "CMAKE_BUILD_PARALLEL_LEVEL"}
    assert subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, env=env,
                          check=True).stdout.strip() == "1"
    env["CMAKE_BUILD_PARALLEL_LEVEL"] = "3"
    assert subprocess.run([sys.executable, "-c", program], capture_output=True, text=True, env=env,
                          check=True).stdout.strip() == "3"
