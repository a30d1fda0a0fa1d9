# SPDX-License-Identifier: Apache-2.0
"""Tables of the table-driven square root, logarithm and exponential."""
import math

import _emit
from _emit import array

# Tuned for linear interpolation, kept as listed (no closed formula):
# Q10 30 + log2(1 + j/32), j = 0..32.
DSPLIB_LOG2_TABLE = [
    30720, 30766, 30810, 30852, 30894, 30935, 30974, 31012, 31050, 31086, 31122,
    31157, 31191, 31224, 31256, 31288, 31319, 31350, 31379, 31409, 31437, 31465,
    31493, 31520, 31547, 31573, 31599, 31624, 31649, 31673, 31697, 31721, 31744,
]
# Q15 sqrt(i/32), i = 8..32.
DSPLIB_SQRT_TABLE = [
    16389, 17382, 18322, 19215, 20069, 20888, 21676, 22437, 23172, 23885, 24578, 25251,
    25907, 26546, 27171, 27782, 28379, 28964, 29538, 30100, 30652, 31195, 31728, 32253, 32769,
]
# Q15 sqrt(8/i), i = 8..32.
DSPLIB_INV_SQRT_TABLE = [
    32738, 30870, 29290, 27930, 26743, 25696, 24762, 23924, 23165, 22474, 21841, 21259,
    20721, 20222, 19757, 19323, 18917, 18535, 18175, 17835, 17514, 17209, 16920, 16645, 16383,
]


def round_half_up(v: float) -> int:
    return math.floor(v + 0.5)


def log2_lut_table():
    return [round_half_up(1024 * (30 + math.log2(1 + j / 32))) for j in range(33)]


def inv_sqrt_table_65():
    return [0] * 16 + [min(32767, round_half_up(2 ** 17 / math.sqrt(i))) for i in range(16, 65)]


def exp_l():
    return [-1] + [n if n % 2 else n - 1 for n in range(1, 31)]


def exp_r():
    return [16 - (n + 1) // 2 for n in range(31)]


def generate():
    internal = (
        "// Internal tables of the table-driven square root and logarithms.\n"
        "#pragma once\n\n#include <cstdint>\n\nnamespace tamo::fixedpoint {\n\n"
        "// Q10 30 + log2(1 + j/32), j = 0..32, tuned for linear interpolation.\n"
        + array("inline constexpr std::int16_t dsplib_log2_table[33]", DSPLIB_LOG2_TABLE, 11)
        + "\n// round(1024 (30 + log2(1 + j/32))), j = 0..32; the first 32 entries are the\n"
        "// table of log10_fixed.\n"
        + array("inline constexpr std::int16_t log2_lut_table[33]", log2_lut_table(), 11)
        + "\n// Q15 sqrt(i/32), i = 8..32 at position i - 8, tuned for interpolation.\n"
        + array("inline constexpr std::uint16_t dsplib_sqrt_table[25]", DSPLIB_SQRT_TABLE, 13)
        + "\n// Q15 sqrt(8/i), i = 8..32 at position i - 8, tuned for interpolation.\n"
        + array("inline constexpr std::uint16_t dsplib_inv_sqrt_table[25]", DSPLIB_INV_SQRT_TABLE, 13)
        + "\n}  // namespace tamo::fixedpoint\n")
    exported = (
        '#include "fixedpoint/fixedpoint.hpp"\n#include "tamo/fixedpoint.h"\n\n'
        "// min(32767, round(2^17 / sqrt(i))) for i = 16..64, 0 below.\n"
        + array("const uint16_t inv_sqrt_table_65[65]", inv_sqrt_table_65(), 13)
        + "\n// -1 for n = 0, n for odd n, n - 1 for even n.\n"
        + array("const int16_t exp_l[31]", exp_l(), 16)
        + "\n// 16 - ceil(n / 2).\n"
        + array("const int16_t exp_r[31]", exp_r(), 16)
        + _emit.hidden_aliases("tamo::fixedpoint", [
            ("uint16_t", "inv_sqrt_table_65", 65), ("int16_t", "exp_l", 31), ("int16_t", "exp_r", 31)]))
    return {"src/fixedpoint/table_math_tables.hpp": internal,
            "src/fixedpoint/table_math_tables.cpp": exported}
