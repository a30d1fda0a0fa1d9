#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Builds the C consumer against the library installed under PREFIX, twice:
# with CMake's find_package and with pkg-config, and runs both.
#   build-and-run.sh PREFIX WORK
set -eu
prefix=$1
work=$2
src=$(cd "$(dirname "$0")" && pwd)
pc=$(find "$prefix" -name TAMOCmnModule.pc | head -n 1)
[ -n "$pc" ] || { echo "no TAMOCmnModule.pc under $prefix"; exit 1; }
libdir=$(dirname "$(dirname "$pc")")

cmake -S "$src" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$work/cmake" >/dev/null
LD_LIBRARY_PATH="$libdir" "$work/cmake/consumer"

# The .pc file is relocatable, so the staged copy works where it lies.
cc -std=c99 -Wall -Werror -o "$work/consumer-pc" "$src/consumer.c" \
  $(PKG_CONFIG_PATH="$libdir/pkgconfig" pkg-config --cflags --libs TAMOCmnModule)
LD_LIBRARY_PATH="$libdir" "$work/consumer-pc"
