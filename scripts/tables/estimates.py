# SPDX-License-Identifier: Apache-2.0
"""Reciprocal table of the interpolating estimates."""
from _emit import array

# Q15 values of 1/(1 + j/8), j = 0..8, each set a little below the exact value
# so that linear interpolation between them stays close to 1/x.
INVERT_TABLE = [32690, 29066, 26171, 23798, 21820, 20145, 18709, 17463, 16373]


def packed():
    """Value in the high half, slope to the next entry in the low half."""
    t = INVERT_TABLE
    return [(t[j] << 16) + (t[j] - t[j + 1]) for j in range(8)]


def generate():
    text = (
        "// Reciprocal table of the interpolating estimates: Q15 1/(1 + j/8),\n"
        "// tuned below the exact values for linear interpolation.\n"
        "#pragma once\n\n#include <cstdint>\n\nnamespace tamo::fixedpoint {\n\n"
        + array("inline constexpr std::int16_t dsplib_invert_table[9]", INVERT_TABLE)
        + "\n// Entry j: dsplib_invert_table[j] << 16 | (dsplib_invert_table[j] - dsplib_invert_table[j + 1]).\n"
        + array("inline constexpr std::uint32_t dsplib_invert_table_packed[8]", packed(), 4,
                lambda v: f"0x{v:08X}")
        + "\n}  // namespace tamo::fixedpoint\n")
    return {"src/fixedpoint/estimate_tables.hpp": text}
