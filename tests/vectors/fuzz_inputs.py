#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
"""Writes a fixed corpus for the differential harness fuzz/vector_paths.cpp:
every real-transform size with the library's tables and fuzzed ones, and
every right shift of the data 0..24, so that the no-saturation kernels meet
inputs under, at and over their bounds; then complex transforms of every
family and size, and the feature stages. The same files on every run (a seeded generator).

    fuzz_inputs.py OUT_DIR [PER_CASE]
"""
import pathlib
import random
import sys


def main():
    out = pathlib.Path(sys.argv[1])
    per_case = int(sys.argv[2]) if len(sys.argv) > 2 else 2
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("case-*"):
        old.unlink()
    rng = random.Random(27)
    count = 0

    def write(select_byte, size_byte, length):
        nonlocal count
        body = bytes([select_byte, size_byte]) + rng.randbytes(length)
        (out / f"case-{count:05d}").write_bytes(body)
        count += 1

    # Byte 0: select (mod 5) 3 = real transforms, own tables when /5 is odd,
    # shift /10; byte 1: size 2^(5 + b mod 9) samples.
    for shift in range(25):
        for own in (0, 1):
            for bits in range(9):
                for _ in range(per_case):
                    write(10 * shift + 5 * own + 3, bits, rng.choice((512, 4096, 40000)))
    # Complex families (select 0, 1, 2), every family index and size.
    for select in (0, 1, 2):
        for size_byte in range(45):
            write(select + 5 * rng.randrange(2) + 10 * rng.randrange(25), size_byte, 4096)
    # The feature stages (select 4): every frame length 16..515 the size
    # byte gives.
    for size_byte in range(0, 256, 3):
        write(4 + 5 * rng.randrange(50), size_byte, rng.choice((64, 2048)))
    print(f"{count} inputs in {out}")


if __name__ == "__main__":
    main()
