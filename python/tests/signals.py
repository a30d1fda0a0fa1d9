# SPDX-License-Identifier: Apache-2.0
"""Test signals shared by the tests and the benchmark."""

import numpy as np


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
