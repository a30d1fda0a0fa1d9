#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The vector paths are chosen at run time, so a CPU without AVX2 must run
# the library without meeting a single AVX2 instruction: runs the feature,
# format and exact FFT suites on an emulated baseline x86-64 CPU (QEMU's
# qemu64: SSE2 and SSE3, no AVX). A stray AVX2 instruction in a shared
# path dies with SIGILL there. Arguments: qemu-x86_64, test_features,
# test_format, test_fft.
set -eu
qemu=$1
run() {
  echo "== $*"
  "$qemu" -cpu qemu64 "$@" --gtest_brief=1
}
run "$2"
run "$3"
# The accuracy sweeps are slow under emulation and add no code path.
run "$4" --gtest_filter='-*Accuracy*'
