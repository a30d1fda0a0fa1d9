#!/usr/bin/env python3
# SPDX-License-Identifier: Apache-2.0
"""The device runner's peak heap: with its malloc counted (count_heap.c), it
checks the whole set holding one case at a time. The largest case is the
4096-point transform of c64 data with its Q31 twiddle table: input and
output (2 x 32 KiB) and the table (24 KiB). The peak must cover that case
(the count is real) and stay within it plus the 4 KiB input window and
a little for the stream's work block; a runner holding whole files or the
whole manifest would need several times more.

usage: runner_heap.py COUNTED_RUNNER VECTOR_DIR
"""
import re
import subprocess
import sys

runner, vectors = sys.argv[1:3]
p = subprocess.run([runner, vectors], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, timeout=300)
if p.returncode != 0:
    print(p.stdout, p.stderr)
    sys.exit("FAIL: the counted runner does not pass the vectors")
peak = int(re.search(r"peak heap: (\d+) bytes", p.stderr).group(1))

largest = 0  # the buffers of the largest transform case: input, output, twiddle table
with open(f"{vectors}/vectors.txt") as fh:
    for line in fh:
        f = line.split()
        if len(f) == 20 and f[2] == "fft":
            n, width, table = int(f[4]), int(f[5]), int(f[17])
            largest = max(largest, 2 * n * width + table)
print(f"peak heap {peak} bytes; largest case {largest} bytes")
if peak < largest:
    sys.exit(f"FAIL: a peak of {peak} bytes cannot hold the largest case ({largest} bytes): the count is wrong")
if peak > largest + 8192:
    sys.exit(f"FAIL: the runner holds {peak} bytes, more than the largest case ({largest}) and its window")
print("ok")
