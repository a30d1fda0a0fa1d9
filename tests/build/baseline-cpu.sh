#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The vector paths are chosen at run time, so each CPU must run the library
# on the widest path it has without meeting a wider instruction: runs the
# feature, format and exact FFT suites on an emulated x86-64 CPU. With
# QEMU's qemu64 (SSE2 and SSE3, no AVX) a stray AVX2 instruction in a
# shared path dies with SIGILL; with its max model less AVX-512 the
# exported functions take the AVX2 path, as on a CPU without AVX-512.
# Arguments: qemu-x86_64, the CPU model, test_features, test_format,
# test_fft.
set -eu
qemu=$1
cpu=$2
run() {
  echo "== $cpu: $*"
  "$qemu" -cpu "$cpu" "$@" --gtest_brief=1
}
run "$3"
run "$4"
# The accuracy sweeps are slow under emulation and add no code path.
run "$5" --gtest_filter='-*Accuracy*'
