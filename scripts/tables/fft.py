# SPDX-License-Identifier: Apache-2.0
"""AudWtwiddles: the twiddle-triple table of the complex transforms.

Block b holds (w^2, -j w, -j w^3) with w = exp(-j (pi/2) r(b)), r(b) the
bit-reversed fraction of b. Each part is 32768 times its value, rounded to
nearest when positive, truncated towards zero when negative, clamped to
-32767..32767; six real parts are listed exceptions.
"""
import cmath
import math

import _emit

BLOCKS = 1024
# entry index -> (value the rule gives, value the table holds), real parts
EXCEPTIONS = {451: (-19681, -19680), 590: (-19681, -19680), 903: (-19681, -19680),
              673: (-1407, -1406), 1347: (-1407, -1406), 1181: (-14642, -14643)}


def bit_reversed_fraction(b, bits=10):
    return int(format(b, f"0{bits}b")[::-1], 2) / (1 << bits)


def q15(v):
    x = 32768.0 * v
    q = math.floor(x + 0.5) if x > 0 else math.trunc(x)
    return max(-32767, min(32767, q))


def twiddle_entries():
    out = []
    for b in range(BLOCKS):
        w = cmath.exp(-1j * (math.pi / 2) * bit_reversed_fraction(b))
        for z in (w * w, -1j * w, -1j * w ** 3):
            out.append([q15(z.real), q15(z.imag)])
    for i, (rule, held) in EXCEPTIONS.items():
        assert out[i][0] == rule, (i, out[i][0])
        out[i][0] = held
    return out


def c32_words(pairs, per_line=4):
    words = [f"C32({re}, {im})" for re, im in pairs]
    lines = [", ".join(words[i:i + per_line]) for i in range(0, len(words), per_line)]
    return "    " + ",\n    ".join(lines) + ",\n"


PRELUDE = """#include "tamo/fft.h"

#include "fft/fft.hpp"
#include "fixedpoint/complex_ops.hpp"

#define C32(re, im) tamo::cx::pack16(re, im)
"""


def generate():
    entries = twiddle_entries()
    text = (PRELUDE + f"\nconst c32 AudWtwiddles[{len(entries)}] = {{\n" + c32_words(entries) + "};\n"
            + _emit.hidden_aliases("tamo::fft", [("c32", "AudWtwiddles", len(entries))]))
    return {"src/fft/twiddles.cpp": text}
