#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the C consumer against the library installed under PREFIX and runs
# each build: CMake's find_package (shared and static), pkg-config (shared
# and static) and a plain cc line on the static library. C compiler only.
#   build-and-run.sh PREFIX WORK [--system-libdir]
# Programs run without LD_LIBRARY_PATH: the .pc file and CMake give them the
# run path. With --system-libdir the library was staged from a package that
# installs it into a directory the dynamic linker searches by itself, so the
# shared-library programs are run with LD_LIBRARY_PATH pointing at the stage.
set -eu
prefix=$1
work=$2
system=${3:-}
src=$(cd "$(dirname "$0")" && pwd)
pc=$(find "$prefix" -name TAMOCmnModule.pc | head -n 1)
[ -n "$pc" ] || { echo "no TAMOCmnModule.pc under $prefix"; exit 1; }
libdir=$(dirname "$(dirname "$pc")")
includedir=$prefix/include

run_shared() {
  if [ "$system" = --system-libdir ]; then LD_LIBRARY_PATH="$libdir" "$@"; else env -u LD_LIBRARY_PATH "$@"; fi
}
# A static program must not load the shared library at all.
run_static() {
  if readelf -d "$1" | grep -q 'TAMOCmnModule\.so'; then echo "$1 needs TAMOCmnModule.so"; exit 1; fi
  env -u LD_LIBRARY_PATH "$1"
}

cmake -S "$src" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
run_shared "$work/cmake/consumer"
run_static "$work/cmake/consumer_static"
run_static "$work/cmake/consumer_static_full_name"

# The .pc files are relocatable, so the staged copies work where they lie.
cflags="-std=c99 -Wall -Werror"
# shellcheck disable=SC2046,SC2086
cc $cflags -o "$work/consumer-pc" "$src/consumer.c" \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs TAMOCmnModule)
run_shared "$work/consumer-pc"
# shellcheck disable=SC2046,SC2086
cc $cflags -o "$work/consumer-pc-static" "$src/consumer.c" \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs TAMOCmnModule-static)
run_static "$work/consumer-pc-static"
# shellcheck disable=SC2086
cc $cflags -I"$includedir" -o "$work/consumer-cc-static" "$src/consumer.c" "$libdir/libTAMOCmnModule.a" -lm
run_static "$work/consumer-cc-static"
