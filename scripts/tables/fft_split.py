# SPDX-License-Identifier: Apache-2.0
"""AudWt2_<N>: split tables of the real-input wrappers.

Entry i = (sin(2 pi (i+1)/N), cos(2 pi (i+1)/N)) in Q15: 32768 times the
value rounded to nearest (no value falls on a half), 32768 clamped to 32767.
"""
import math

import _emit

from fft import PRELUDE, c32_words

SIZES = (1024, 512, 256, 64, 32)


def q15(v):
    x = 32768.0 * v
    assert abs(x - math.floor(x) - 0.5) > 1e-6, x
    return min(32767, math.floor(x + 0.5))


def split_entries(n):
    return [[q15(math.sin(2 * math.pi * k / n)), q15(math.cos(2 * math.pi * k / n))] for k in range(1, n // 4 + 1)]


def generate():
    text = PRELUDE
    for n in SIZES:
        entries = split_entries(n)
        text += f"\nconst c32 AudWt2_{n}[{len(entries)}] = {{\n" + c32_words(entries) + "};\n"
    text += _emit.hidden_aliases("tamo::fft", [("c32", f"AudWt2_{n}", n // 4) for n in SIZES])
    return {"src/fft/split_tables.cpp": text}
