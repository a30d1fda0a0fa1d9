#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The GoogleTest suites of the library's subsystems built for WebAssembly
# with Debian's emscripten (GoogleTest from Debian's sources in
# /usr/src/googletest) and run by node on the host's files (NODERAWFS),
# bounded in time. The library is compiled here as the SIMD128 vector
# runner's is (tests/vectors/wasm.sh --simd128), so that the tests of every
# path compare Path::simd128, and with threads, for the suites that run
# streams on several threads at once.
#   suites.sh SOURCE_DIR GENERATED_DIR BUILD_DIR SUITES TESTS -- SOURCE...
# SUITES: the tests/ folders, comma-separated (fixedpoint,fft,...); TESTS:
# tests left out, a GoogleTest pattern (A.b:C.d); SOURCE: the library's
# sources and the model builder's, under SOURCE_DIR.
set -eu
src=$1 generated=$2 build=$3 suites=$4 excluded=$5
shift 5
[ "$1" = -- ] && shift
gtest=/usr/src/googletest/googletest
rm -rf "$build"
mkdir -p "$build/lib" "$build/gtest"
jobs=$(nproc 2>/dev/null || echo 2)
flags="-O2 -msimd128 -std=c++20 -pthread -fno-exceptions -fno-rtti"
# One compile a line: OUTPUT SOURCE [FLAGS...], no trailing blank (xargs -L).
list=$build/compiles
: >"$list"
# The model builder throws on a malformed description: here a throw aborts.
for s in "$@"; do
    case $s in tools/*) extra=" -fexceptions -fignore-exceptions" ;; *) extra= ;; esac
    echo "$build/lib/$(echo "$s" | tr / _).o $src/$s$extra" >>"$list"
done
echo "$build/gtest/gtest-all.o $gtest/src/gtest-all.cc -I$gtest" >>"$list"
echo "$build/gtest/gtest_main.o $gtest/src/gtest_main.cc" >>"$list"
for suite in $(echo "$suites" | tr , ' ') support; do
    mkdir -p "$build/$suite"
    for f in "$src/tests/$suite"/*.cpp; do echo "$build/$suite/$(basename "$f").o $f"; done >>"$list"
done
xargs -P "$jobs" -L 1 sh -c 'out=$1 in=$2; shift 2; em++ $0 "$@" -I"'"$gtest"'/include" -I"'"$src"'/include" \
    -I"'"$src"'/src" -I"'"$src"'/tests" -I"'"$src"'/tools" -I"'"$generated"'" -DTAMO_SOURCE_DIR="\"'"$src"'\"" \
    -DTAMO_BINARY_DIR="\"'"$build"'\"" -c "$in" -o "$out" 2>&1 ||
    { echo "FAIL: $in does not build for WebAssembly"; exit 255; }' "$flags" <"$list"
echo "== WebAssembly SIMD128 (emscripten $(emcc --version | sed -n '1s/.* \([0-9][0-9.]*\).*/\1/p'), node $(node --version))"
rc=0
for suite in $(echo "$suites" | tr , ' '); do
    # Linked at -O0: the code is already optimised, and the link-time
    # JavaScript optimiser of this emscripten needs a node module Debian
    # does not ship. A worker a processor: tests start
    # hardware_concurrency() threads, and one past the pool would wait for
    # the event loop that the joining thread blocks.
    em++ -O0 -pthread "$build/$suite"/*.o "$build/support"/*.o "$build/lib"/*.o "$build/gtest"/*.o \
        -sENVIRONMENT=node -sNODERAWFS=1 -sINITIAL_MEMORY=536870912 -sPTHREAD_POOL_SIZE='require("os").cpus().length' -sEXIT_RUNTIME=1 \
        -o "$build/$suite/test.js" >"$build/$suite/link.log" 2>&1 || { cat "$build/$suite/link.log"; exit 1; }
    echo "-- $suite"
    # This emscripten loads its module with fetch wherever fetch exists;
    # node has it from version 18, but not for local files.
    TAMO_SOURCE_DIR=$src timeout 300 node --no-experimental-fetch "$build/$suite/test.js" --gtest_brief=1 \
        --gtest_filter="-$excluded" || rc=1
done
exit $rc
