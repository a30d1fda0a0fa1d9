#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The library and the plain-C runner built for WebAssembly with Debian's
# emscripten and run by node on the host's vectors (direct file access,
# NODERAWFS) in 256 KiB of linear memory that cannot grow, bounded in time.
# With --simd128 the module has SIMD128 instructions and Path::simd128.
#   wasm.sh [--simd128] SOURCE_DIR GENERATED_DIR BUILD_DIR VECTOR_DIR SOURCE...
set -eu
simd=
if [ "$1" = --simd128 ]; then
    simd=-msimd128
    shift
fi
src=$1 generated=$2 build=$3 vectors=$4
shift 4
rm -rf "$build"
mkdir -p "$build/obj"
jobs=$(nproc 2>/dev/null || echo 2)
for s in "$@"; do echo "$s"; done | xargs -P "$jobs" -I{} sh -c \
    'em++ -O2 '"$simd"' -std=c++20 -fno-exceptions -fno-rtti -I"$2/include" -I"$2/src" -I"$3" -c "$2/$1" \
         -o "$0/obj/$(echo "$1" | tr / _).o" 2>&1 || { echo "FAIL: $1 does not build for WebAssembly"; exit 255; }' \
    "$build" {} "$src" "$generated"
emcc -O2 -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$src/include" -c "$src/vectors/run_vectors.c" -o "$build/run_vectors.o"
# Linked at -O0: the code is already optimised, and the link-time JavaScript
# optimiser of this emscripten needs a node module Debian does not ship.
em++ -O0 "$build/run_vectors.o" "$build"/obj/*.o -sENVIRONMENT=node -sNODERAWFS=1 -sINITIAL_MEMORY=262144 \
    -sALLOW_MEMORY_GROWTH=0 -sTOTAL_STACK=16384 -sEXIT_RUNTIME=1 -o "$build/run_vectors.js" >"$build/link.log" 2>&1 ||
    { cat "$build/link.log"; exit 1; }
echo "== WebAssembly${simd:+ SIMD128} (emscripten $(emcc --version | sed -n '1s/.* \([0-9][0-9.]*\).*/\1/p'), node $(node --version), 256 KiB of memory)"
# This emscripten loads its module with fetch wherever fetch exists; node
# has it from version 18, but not for local files.
exec timeout 600 node --no-experimental-fetch "$build/run_vectors.js" "$vectors"
