# SPDX-License-Identifier: Apache-2.0
"""The tables of the 512-point front-end real FFT.

OstilLib_Wt2, its split twiddles: word k-1 = (trunc(32767 sin(2 pi k/512)),
trunc(32767 cos(2 pi k/512))), k = 1..128.

front_end_twiddles, the 64 triples its 256-point complex transform reads:
those of AudWtwiddles (blocks 0..63, whose words no exception touches), so
a firmware that runs only the front end carries 768 bytes of twiddles,
not the whole 4096-point table.
"""
import math

import _emit
from fft import EXCEPTIONS, PRELUDE, c32_words, twiddle_entries


def generate():
    n = 512
    pairs = [[math.trunc(32767 * math.sin(2 * math.pi * k / n)), math.trunc(32767 * math.cos(2 * math.pi * k / n))]
             for k in range(1, n // 4 + 1)]
    triples = 3 * (n // 2 // 4)
    assert all(i >= triples for i in EXCEPTIONS)
    own = twiddle_entries()[:triples]
    text = (PRELUDE + f"\nconst c32 OstilLib_Wt2[{len(pairs)}] = {{\n" + c32_words(pairs) + "};\n"
            + _emit.hidden_aliases("tamo::fft", [("c32", "OstilLib_Wt2", len(pairs))])
            + f"\nnamespace tamo::fft {{\nconst c32 front_end_twiddles[{len(own)}] = {{\n" + c32_words(own)
            + "};\n}  // namespace tamo::fft\n")
    return {"src/fft/frontend_table.cpp": text}
