#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the library and the plain-C runner for another platform and runs
# the runner on the vectors generated on this host, under qemu-user.
#   cross.sh aarch64|i686|s390x|ppc64|riscv64|armhf SOURCE_DIR BUILD_DIR VECTOR_DIR
#                                  (s390x and ppc64 are big-endian)
#   cross.sh qemu64 RUNNER VECTOR_DIR TOOL DIGEST_FILE
#                                  (this build on a baseline x86-64 CPU)
# Only the library target and the runner are built; a second run rebuilds
# what changed.
set -eu
target=$1
if [ "$target" = qemu64 ]; then
    # No AVX2 on QEMU's qemu64: the runtime dispatch takes the scalar path.
    # The vectors match there, and generating them there gives the same bytes.
    qemu-x86_64 -cpu qemu64 "$2" "$3"
    out=$(mktemp -d)
    trap 'rm -rf "$out"' EXIT
    qemu-x86_64 -cpu qemu64 "$4" generate "$out/set"
    got=$(sha256sum "$out/set/vectors.json" | cut -d' ' -f1)
    want=$(cut -d' ' -f1 "$5")
    [ "$got" = "$want" ] || { echo "FAIL: generated on qemu64, vectors.json has SHA-256 $got, not $want"; exit 1; }
    echo "generated on qemu64: the committed digest"
    exit 0
fi
src=$2 build=$3 vectors=$4
case $target in
    aarch64) triplet=aarch64-linux-gnu qemu=qemu-aarch64 ;;
    i686) triplet=i686-linux-gnu qemu=qemu-i386 ;;
    s390x) triplet=s390x-linux-gnu qemu=qemu-s390x ;;
    ppc64) triplet=powerpc64-linux-gnu qemu=qemu-ppc64 ;;
    riscv64) triplet=riscv64-linux-gnu qemu=qemu-riscv64 ;;
    armhf) triplet=arm-linux-gnueabihf qemu=qemu-arm ;;
    *) echo "cross.sh: unknown target $target" >&2; exit 2 ;;
esac
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S "$src" -B "$build" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchains/$triplet.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DTAMO_BUILD_TESTS=OFF -DTAMO_BUILD_TOOLS=OFF -DTAMO_WERROR=ON >"$build.log" 2>&1 ||
    { cat "$build.log"; exit 1; }
cmake --build "$build" --target TAMOCmnModule -j "$jobs" >>"$build.log" 2>&1 || { cat "$build.log"; exit 1; }
"$triplet-gcc" -std=c99 -O2 -Wall -Wextra -Wpedantic -Werror -I"$src/include" "$src/vectors/run_vectors.c" \
    "$build/TAMOCmnModule.so.1" -Wl,-rpath,"$build" -o "$build/run_vectors"
echo "== $target ($triplet-gcc, $qemu -L /usr/$triplet)"
# Bounded: a hang under emulation fails the test instead of holding CI.
exec timeout 300 "$qemu" -L "/usr/$triplet" "$build/run_vectors" "$vectors"
