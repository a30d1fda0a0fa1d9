# SPDX-License-Identifier: Apache-2.0
"""Shared fixtures: the shared library through ctypes (the C functions the
package's results are checked against), the tools, the golden fixture."""

import ctypes
import os
import pathlib

import numpy as np
import pytest

from signals import speech_like  # noqa: F401 (shared with the benchmark)

SOURCE_DIR = pathlib.Path(os.environ.get("TAMO_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))


def _env_path(name):
    value = os.environ.get(name)
    if not value:
        pytest.skip(f"{name} is not set (run the tests through ctest)")
    return value


@pytest.fixture(scope="session")
def clib():
    return ctypes.CDLL(_env_path("TAMO_LIBRARY"))


@pytest.fixture(scope="session")
def features_exe():
    return _env_path("TAMO_FEATURES_EXE")


@pytest.fixture(scope="session")
def model_exe():
    return _env_path("TAMO_MODEL_EXE")


@pytest.fixture(scope="session")
def golden():
    """(samples, records): the 48000 int16 samples and, per 160-sample call
    at threshold 200000, the result code and the 39 values returned."""
    values = np.fromfile(SOURCE_DIR / "tests" / "data" / "features_golden.bin", dtype="<i2")
    samples = values[:48000].copy()
    records = values[48000:].reshape(-1, 40)
    return samples, records


def pytest_sessionfinish(session, exitstatus):
    """A run whose every case was skipped (or whose module was, so nothing
    was collected) exits 77: CTest reports the file as skipped, not passed
    or failed."""
    reporter = session.config.pluginmanager.get_plugin("terminalreporter")
    stats = reporter.stats if reporter else {}
    ran = ("passed", "failed", "error", "xfailed", "xpassed")
    if stats.get("skipped") and not any(stats.get(k) for k in ran):
        session.exitstatus = 77


def ptr(a):
    """The address of an array's data, for ctypes."""
    return ctypes.c_void_p(a.ctypes.data)
