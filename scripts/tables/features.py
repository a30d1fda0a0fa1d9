# SPDX-License-Identifier: Apache-2.0
"""The MFCC front-end tables: Hamming window, mel filter bins and weights,
DCT-II rows and lifter. Every value is trunc(real value * 2^Q) except the six
listed mel weights, which the table holds one higher than the formula gives."""
import math

import _emit

MEL_WEIGHT_ONE_HIGHER = (103, 161, 197, 203, 209, 249)


def mel(f):
    return 1127.0 * math.log(1.0 + f / 700.0)


def hamming():
    return [math.trunc(8192.0 * (0.54 - 0.46 * math.cos(2.0 * math.pi * n / 479.0)))
            for n in range(480)]


def mel_bins():
    step = mel(8000.0) / 23.0
    centre = lambda j: (j + 1) * step
    index, weight = [-2], [0]
    for k in range(1, 256):
        m = mel(31.25 * k)
        j = next(j for j in range(-1, 22) if centre(j) < m <= centre(j + 1))
        w = math.trunc(32768.0 * (centre(j + 1) - m) / (centre(j + 1) - centre(j)))
        if k in MEL_WEIGHT_ONE_HIGHER:
            w += 1
        index.append(j)
        weight.append(w)
    return index, weight


def dct():
    return [math.trunc(32768.0 * math.sqrt(2.0 / 22.0) * math.cos(math.pi * n * (i + 0.5) / 22.0))
            for n in range(1, 13) for i in range(22)]


def lifter():
    return [math.trunc(2048.0 * (1.0 + 11.0 * math.sin(math.pi * n / 22.0))) for n in range(1, 13)]


def array(name, values, per_line):
    return _emit.array(f'extern "C" const int16_t {name}[{len(values)}]', values, per_line)


def generate():
    index, weight = mel_bins()
    text = ("#include \"features/features.hpp\"\n#include \"tamo/features.h\"\n\n"
            + array("aHammingTableL16Q13", hamming(), 12) + "\n"
            + array("aMelIndex", index, 16) + "\n"
            + array("aMelWeightL16Q15", weight, 12) + "\n"
            + array("aDctTableL16Q15", dct(), 11) + "\n"
            + array("aCepsWindowL16Q11", lifter(), 12)
            + _emit.hidden_aliases("tamo::features", [
                ("int16_t", "aHammingTableL16Q13", 480), ("int16_t", "aMelIndex", 256),
                ("int16_t", "aMelWeightL16Q15", 256), ("int16_t", "aDctTableL16Q15", 264),
                ("int16_t", "aCepsWindowL16Q11", 12)]))
    return {"src/features/tables.cpp": text}
