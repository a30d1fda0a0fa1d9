#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Time per feature frame under node, scalar and SIMD128, from the
# WebAssembly objects of the library that the vectors.wasm and
# vectors.wasm_simd128 tests leave (run make check first).
#   bench/wasm/run.sh [BUILD_DIR]   (default build/release)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
out=$build/bench/wasm
mkdir -p "$out"
emcc -O2 -std=c99 -Wall -Wextra -Werror -I"$root/include" -c "$root/bench/wasm/frame.c" -o "$out/frame.o"
echo "== WebAssembly (emscripten $(emcc --version | sed -n '1s/.* \([0-9][0-9.]*\).*/\1/p'), node $(node --version))"
for module in wasm wasm-simd128; do
    obj=$build/tests/vectors/$module/obj
    [ -d "$obj" ] || { echo "run.sh: no WebAssembly objects in $obj: run make check first" >&2; exit 1; }
    # Linked at -O0: this emscripten's JavaScript optimiser needs a node
    # module Debian does not ship.
    em++ -O0 "$out/frame.o" "$obj"/*.o -sENVIRONMENT=node -sEXIT_RUNTIME=1 -o "$out/frame-$module.js"
done
# Interleaved, so that a slow spell of a shared machine falls on both.
for round in 1 2 3; do
    for module in wasm wasm-simd128; do
        printf '%-13s ' "$module"
        # This emscripten loads its module with fetch wherever fetch exists.
        node --no-experimental-fetch "$out/frame-$module.js"
    done
done
