#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# Installs the built tree into a scratch prefix (through DESTDIR, as a
# packager would) and builds a small C program against it with CMake's
# find_package and with pkg-config, shared and static; each must link and
# run without LD_LIBRARY_PATH. The installed tamo-vectors, when built, runs
# with the files installed with it.
#   install-consumer.sh BUILD WORK SOURCE
set -eu
build=$1
work=$2
source=$3
here=$(cd "$(dirname "$0")" && pwd)
src=$here/consumer
rm -rf "$work"
mkdir -p "$work"
prefix=/opt/tamo-check
DESTDIR="$work/root" cmake --install "$build" --prefix "$prefix" >/dev/null
root="$work/root$prefix"
test -f "$root/lib/TAMOCmnModule.so.1" || { echo "not installed: lib/TAMOCmnModule.so.1"; exit 1; }
test -L "$root/lib/TAMOCmnModule.so" || { echo "not installed: lib/TAMOCmnModule.so link"; exit 1; }

"$src/build-and-run.sh" "$root" "$work"
if [ -x "$build/tools/tamo-vectors/tamo-vectors" ]; then
  "$here/installed-vectors.sh" "$root" "$work" "$source/vectors/vectors.sha256"
fi
echo "installed package works with find_package and pkg-config, shared and static, without LD_LIBRARY_PATH"
