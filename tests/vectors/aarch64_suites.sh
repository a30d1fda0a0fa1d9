#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the GoogleTest suites and the differential fuzz harness for
# AArch64 (GoogleTest from Debian's sources, cross-compiled) and runs them
# under qemu-aarch64: there fastest_path() is Path::neon, so every test
# that compares a vector path with the scalar one compares NEON.
#   aarch64_suites.sh SOURCE_DIR BUILD_DIR
# A second run rebuilds what changed. Each run is bounded in time.
set -eu
src=$1 build=$2
triplet=aarch64-linux-gnu
jobs=$(nproc 2>/dev/null || echo 2)
suites="test_fft test_features test_format test_fixedpoint test_model test_platform"
cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchains/$triplet.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTAMO_BUILD_TESTS=ON -DTAMO_BUILD_TOOLS=OFF -DTAMO_BUILD_PYTHON=OFF \
    -DTAMO_WERROR=ON >"$build.log" 2>&1 || { cat "$build.log"; exit 1; }
# shellcheck disable=SC2086
cmake --build "$build" --target $suites replay_vector_paths -j "$jobs" >>"$build.log" 2>&1 ||
    { tail -50 "$build.log"; exit 1; }
run() {
    timeout 300 qemu-aarch64 -L "/usr/$triplet" "$@"
}
rc=0
for s in $suites; do
    echo "== $s (qemu-aarch64)"
    TAMO_SOURCE_DIR=$src run "$build/tests/$s" --gtest_brief=1 || rc=1
done
echo "== replay_vector_paths (qemu-aarch64): the fuzz seeds, regressions and a fixed corpus, scalar against NEON"
python3 "$src/tests/vectors/fuzz_inputs.py" "$build/fuzz_corpus" 8
inputs="$src/fuzz/seeds/vector_paths $build/fuzz_corpus"
[ -d "$src/fuzz/regressions/vector_paths" ] && inputs="$inputs $src/fuzz/regressions/vector_paths"
# shellcheck disable=SC2086
run "$build/tests/replay_vector_paths" $inputs || rc=1
exit $rc
