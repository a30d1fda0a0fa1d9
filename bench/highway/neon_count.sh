#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The Highway probe built for AArch64 (NEON, Debian's cross compiler and
# Highway's headers), checked under qemu-aarch64, then its kernels'
# instructions per call counted with the TCG plugin of bench/arm.
#   bench/highway/neon_count.sh [BUILD_DIR]   (default build/highway-neon)
set -eu
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$root/build/highway-neon}
calls=200
mkdir -p "$build/include"
# Only Highway's headers: the cross compiler does not search /usr/include.
ln -sfn /usr/include/hwy "$build/include/hwy"
aarch64-linux-gnu-g++ -O2 -std=c++20 -fno-exceptions -fno-rtti -static -no-pie -Wall -Wextra -DPROBE_TIMINGS=0 \
    -I"$build/include" -I"$root/include" -I"$root/src" -I"$root/build/release/generated" \
    -I"$root/bench/highway" "$root/bench/highway/probe.cpp" "$root/bench/highway/hwy_stage.cpp" -o "$build/probe"
cc -O2 -Wall -Wextra -Werror -shared -fPIC "$root/bench/arm/insn_count.c" -o "$build/insn_count.so"
qemu-aarch64 "$build/probe" --check
# One range per kernel, from the symbol table.
nm -C --defined-only -n -S "$build/probe" | python3 -c '
import sys
for line in sys.stdin:
    f = line.split(None, 3)
    if len(f) == 4 and f[2] in "tT" and ("stage(" in f[3] or "product(" in f[3]):
        start = int(f[0], 16)
        name = f[3].replace("(anonymous namespace)::", "")
        name = name[:name.index("(")].strip()
        print(f"{start:x} {start + int(f[1], 16):x} {name}")
' >"$build/ranges"
begin=$(nm "$build/probe" | awk '$3 == "probe_begin" {print $1}')
end=$(nm "$build/probe" | awk '$3 == "probe_end" {print $1}')
qemu-aarch64 -plugin "$build/insn_count.so,ranges=$build/ranges,begin=$begin,end=$end,out=$build/counts" \
    "$build/probe" --count "$calls" >/dev/null
echo "== instructions per call of 256 elements (AArch64, -O2, qemu-aarch64)"
awk -v n="$calls" '$2 != "(elsewhere)" { c = $1; $1 = ""; printf "%10.0f %s\n", c / n, $0 }' "$build/counts"
