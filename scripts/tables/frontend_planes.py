# SPDX-License-Identifier: Apache-2.0
"""The twiddle pair rows of the split-plane front-end transform (16 lanes).

Each row holds one Q15 twiddle per lane as two 16-bit pairs: (wr, -wi)
for the real part of x w and (wi, wr) for its imaginary part, the low half
first. Rows, in order: the gather stage (vector v = 0..3, lane l holds block
k = rev6(16v + l)), the span-4 stage (lane l: block rev4(l)), the span-16
stage (lane l: block rev2(l mod 4)), each with outputs 1, 2, 3 taking triple
entries 1, 0, 2; then the split (row g, lane l: OstilLib_Wt2[16g + l]).
"""
import math

import _emit
from fft import twiddle_entries

ENTRY = (1, 0, 2)  # triple entry of butterfly outputs 1, 2, 3


def rev(v, bits):
    return int(format(v, f"0{bits}b")[::-1], 2) if bits else 0


def pair_rows(words):
    def half(v):
        return v & 0xFFFF

    rows = []
    for w in words:
        rows.append([half(re) | half(-im) << 16 for re, im in w])
        rows.append([half(im) | half(re) << 16 for re, im in w])
    return rows


def rows():
    tw = twiddle_entries()
    lanes = []
    for v in range(4):
        for e in ENTRY:
            lanes.append([tw[3 * rev(16 * v + l, 6) + e] for l in range(16)])
    for e in ENTRY:
        lanes.append([tw[3 * rev(l, 4) + e] for l in range(16)])
    for e in ENTRY:
        lanes.append([tw[3 * rev(l % 4, 2) + e] for l in range(16)])
    split = [[math.trunc(32767 * math.sin(2 * math.pi * k / 512)), math.trunc(32767 * math.cos(2 * math.pi * k / 512))]
             for k in range(1, 129)]
    for g in range(8):
        lanes.append(split[16 * g:16 * g + 16])
    return pair_rows(lanes)


def generate():
    r = rows()
    body = "".join("    {" + ", ".join(f"0x{v:08X}" for v in row) + "},\n" for row in r)
    text = ("#pragma once\n\n#include <cstdint>\n\nnamespace tamo::fft::planes {\n\n"
            f"alignas(64) inline constexpr std::uint32_t pair_rows[{len(r)}][16] = {{\n" + body
            + "};\n\n}  // namespace tamo::fft::planes\n")
    return {"src/fft/planes_tables.hpp": text}
