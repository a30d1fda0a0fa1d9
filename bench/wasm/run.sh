#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Time per feature frame under node, from the WebAssembly objects of the
# library that the vectors.wasm test leaves (run make check first); then
# the front-end transform's split-plane body over a SIMD128 toolbox
# (planes_simd128.cpp), checked against the scalar transform and timed.
#   bench/wasm/run.sh [BUILD_DIR]   (default build/release)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/release}
obj=$build/tests/vectors/wasm/obj
[ -d "$obj" ] || { echo "run.sh: no WebAssembly objects in $obj: run make check first" >&2; exit 1; }
out=$build/bench/wasm
mkdir -p "$out"
emcc -O2 -std=c99 -Wall -Wextra -Werror -I"$root/include" -c "$root/bench/wasm/frame.c" -o "$out/frame.o"
# Linked at -O0: this emscripten's JavaScript optimiser needs a node module
# Debian does not ship.
em++ -O0 "$out/frame.o" "$obj"/*.o -sENVIRONMENT=node -sEXIT_RUNTIME=1 -o "$out/frame.js"
echo "== WebAssembly (emscripten $(emcc --version | sed -n '1s/.* \([0-9][0-9.]*\).*/\1/p'), node $(node --version))"
# This emscripten loads its module with fetch wherever fetch exists.
node --no-experimental-fetch "$out/frame.js"
em++ -O2 -msimd128 -std=c++20 -fno-exceptions -fno-rtti -I"$root/include" -I"$root/src" -I"$build/generated" \
    -c "$root/bench/wasm/planes_simd128.cpp" -o "$out/planes_simd128.o"
em++ -O0 "$out/planes_simd128.o" "$obj"/*.o -sENVIRONMENT=node -sEXIT_RUNTIME=1 -o "$out/planes_simd128.js"
node --no-experimental-fetch "$out/planes_simd128.js"
