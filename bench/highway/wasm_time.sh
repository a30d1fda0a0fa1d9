#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The Highway probe built for WebAssembly with SIMD128 (Debian's emscripten
# and Highway's headers), checked under node, then each kernel timed there
# (median of interleaved rounds; pin node with taskset for steadier figures).
#   bench/highway/wasm_time.sh [BUILD_DIR]   (default build/highway-wasm)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/highway-wasm}
mkdir -p "$build/include"
# Only Highway's headers, not the host's /usr/include.
ln -sfn /usr/include/hwy "$build/include/hwy"
for f in probe hwy_stage; do
    em++ -O2 -std=c++20 -msimd128 -fno-exceptions -fno-rtti -DPROBE_TIMINGS=0 -I"$build/include" -I"$root/include" \
        -I"$root/src" -I"$root/build/release/generated" -I"$root/bench/highway" -c "$root/bench/highway/$f.cpp" \
        -o "$build/$f.o"
done
# Linked at -O0: this emscripten's JavaScript optimiser needs a node module
# Debian does not ship.
em++ -O0 "$build/probe.o" "$build/hwy_stage.o" -sENVIRONMENT=node -sEXIT_RUNTIME=1 -o "$build/probe.js"
# This emscripten loads its module with fetch wherever fetch exists.
node --no-experimental-fetch "$build/probe.js" --check
echo "== ns per call of 256 elements (WebAssembly SIMD128, node $(node --version))"
node --no-experimental-fetch "$build/probe.js" --time 2000
