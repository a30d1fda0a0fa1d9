# SPDX-License-Identifier: Apache-2.0
"""OstilLib_Wt2: split twiddles of the 512-point front-end real FFT.

Word k-1 = (trunc(32767 sin(2 pi k/512)), trunc(32767 cos(2 pi k/512))),
k = 1..128.
"""
import math

import _emit
from fft import PRELUDE, c32_words


def generate():
    n = 512
    pairs = [[math.trunc(32767 * math.sin(2 * math.pi * k / n)), math.trunc(32767 * math.cos(2 * math.pi * k / n))]
             for k in range(1, n // 4 + 1)]
    text = (PRELUDE + f"\nconst c32 OstilLib_Wt2[{len(pairs)}] = {{\n" + c32_words(pairs) + "};\n"
            + _emit.hidden_aliases("tamo::fft", [("c32", "OstilLib_Wt2", len(pairs))]))
    return {"src/fft/frontend_table.cpp": text}
