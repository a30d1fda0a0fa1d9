#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The library and the plain-C runner built for Cortex-M4 (arm-none-eabi,
# newlib), run on the host's vectors under qemu-system-arm -M mps2-an386
# with semihosting, in 256 KiB of RAM (cortex-m/mps2.ld): the set as a
# device team would check its port, bounded in time.
#   cortex_m.sh SOURCE_DIR GENERATED_DIR BUILD_DIR VECTOR_DIR SOURCE...
set -eu
src=$1 generated=$2 build=$3 vectors=$4
shift 4
flags="-mcpu=cortex-m4 -mthumb -mfloat-abi=hard -mfpu=fpv4-sp-d16 -O2 -ffunction-sections -fdata-sections"
rm -rf "$build"
mkdir -p "$build/obj"
jobs=$(nproc 2>/dev/null || echo 2)
for s in "$@"; do echo "$s"; done | xargs -P "$jobs" -I{} sh -c \
    'o="$0/obj/$(echo "$1" | tr / _).o"; arm-none-eabi-g++ '"$flags"' -std=c++20 -fno-exceptions -fno-rtti \
     -I"$2/include" -I"$2/src" -I"$3" -c "$2/$1" -o "$o" 2>&1 || { echo "FAIL: $1 does not build for Cortex-M4"; exit 255; }' \
    "$build" {} "$src" "$generated"
arm-none-eabi-gcc $flags -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$src/include" -c "$src/vectors/run_vectors.c" \
    -o "$build/run_vectors.o"
arm-none-eabi-gcc $flags -std=c99 -c "$src/tests/vectors/cortex-m/start.c" -o "$build/start.o"
arm-none-eabi-g++ $flags --specs=rdimon.specs -T "$src/tests/vectors/cortex-m/mps2.ld" -Wl,--gc-sections \
    "$build/start.o" "$build/run_vectors.o" "$build"/obj/*.o -o "$build/run_vectors.elf" 2>"$build/link.log" ||
    { cat "$build/link.log"; exit 1; }
echo "== Cortex-M4 (arm-none-eabi-gcc, qemu-system-arm -M mps2-an386, 256 KiB of RAM, semihosting)"
exec timeout 600 qemu-system-arm -M mps2-an386 -nographic -monitor none -serial none \
    -semihosting-config enable=on,target=native,arg=run_vectors,arg="$vectors" -kernel "$build/run_vectors.elf"
