#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Installs the built tree into a scratch prefix (through DESTDIR, as a
# packager would) and builds a small C program against it twice: with
# CMake's find_package and with pkg-config. Both must link and run.
set -eu
build=$1
work=$2
src=$(cd "$(dirname "$0")" && pwd)/consumer
rm -rf "$work"
mkdir -p "$work"
prefix=/opt/tamo-check
DESTDIR="$work/root" cmake --install "$build" --prefix "$prefix" >/dev/null
root="$work/root$prefix"
test -f "$root/lib/TAMOCmnModule.so.1" || { echo "not installed: lib/TAMOCmnModule.so.1"; exit 1; }
test -L "$root/lib/TAMOCmnModule.so" || { echo "not installed: lib/TAMOCmnModule.so link"; exit 1; }

cmake -S "$src" -B "$work/cmake" -DCMAKE_PREFIX_PATH="$root" >/dev/null
cmake --build "$work/cmake" >/dev/null
LD_LIBRARY_PATH="$root/lib" "$work/cmake/consumer"

# The .pc file is relocatable, so the staged copy works where it lies.
cc -std=c99 -Wall -Werror -o "$work/consumer-pc" "$src/consumer.c" \
  $(PKG_CONFIG_PATH="$root/lib/pkgconfig" pkg-config --cflags --libs TAMOCmnModule)
LD_LIBRARY_PATH="$root/lib" "$work/consumer-pc"
echo "installed package works with find_package and pkg-config"
