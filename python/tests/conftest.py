# SPDX-License-Identifier: Apache-2.0
"""Shared fixtures: the shared library through ctypes (the C functions the
package's results are checked against), the tools, the golden fixture."""

import ctypes
import os
import pathlib

import numpy as np
import pytest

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


def ptr(a):
    """The address of an array's data, for ctypes."""
    return ctypes.c_void_p(a.ctypes.data)


def speech_like(seconds, rate=16000, seed=3):
    """A voiced-sounding test signal in [-1, 1): harmonics with a moving
    pitch under an envelope, plus a little noise."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * rate)) / rate
    pitch = 140 + 40 * np.sin(2 * np.pi * 0.7 * t)
    phase = 2 * np.pi * np.cumsum(pitch) / rate
    voice = sum(np.sin(k * phase) / k for k in range(1, 12))
    envelope = 0.5 + 0.5 * np.sin(2 * np.pi * 2.3 * t) ** 2
    return (0.25 * envelope * voice + 0.01 * rng.standard_normal(t.size)).clip(-1, 0.999)
