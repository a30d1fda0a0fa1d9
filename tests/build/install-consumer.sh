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

"$src/build-and-run.sh" "$root" "$work"
echo "installed package works with find_package and pkg-config, shared and static, without LD_LIBRARY_PATH"
