#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The library and the plain-C runner built for a Cortex-M (arm-none-eabi,
# newlib), run on the host's vectors under qemu-system-arm with
# semihosting, in 256 KiB of RAM (cortex-m/mps2.ld): the set as a device
# team would check its port, bounded in time.
#   cortex_m.sh m4|m55 SOURCE_DIR GENERATED_DIR BUILD_DIR VECTOR_DIR SOURCE...
# m4: Cortex-M4F on MPS2 AN386; m55: Cortex-M55 (Helium) on MPS3 AN547.
set -eu
cpu=$1 src=$2 generated=$3 build=$4 vectors=$5
shift 5
case $cpu in
    m4) flags="-mcpu=cortex-m4 -mfloat-abi=hard -mfpu=fpv4-sp-d16" machine=mps2-an386 ;;
    m55) flags="-mcpu=cortex-m55 -mfloat-abi=hard" machine=mps3-an547 ;;
    *) echo "cortex_m.sh: unknown core $cpu" >&2; exit 2 ;;
esac
flags="$flags -mthumb -O2 -ffunction-sections -fdata-sections"
rm -rf "$build"
mkdir -p "$build/obj"
jobs=$(nproc 2>/dev/null || echo 2)
for s in "$@"; do echo "$s"; done | xargs -P "$jobs" -I{} sh -c \
    'o="$0/obj/$(echo "$1" | tr / _).o"; arm-none-eabi-g++ '"$flags"' -std=c++20 -fno-exceptions -fno-rtti \
     -I"$2/include" -I"$2/src" -I"$3" -c "$2/$1" -o "$o" 2>&1 || { echo "FAIL: $1 does not build for this core"; exit 255; }' \
    "$build" {} "$src" "$generated"
arm-none-eabi-gcc $flags -std=c99 -Wall -Wextra -Wpedantic -Werror -I"$src/include" -c "$src/vectors/run_vectors.c" \
    -o "$build/run_vectors.o"
arm-none-eabi-gcc $flags -std=c99 -c "$src/tests/vectors/cortex-m/start.c" -o "$build/start.o"
arm-none-eabi-g++ $flags --specs=rdimon.specs -T "$src/tests/vectors/cortex-m/mps2.ld" -Wl,--gc-sections \
    "$build/start.o" "$build/run_vectors.o" "$build"/obj/*.o -o "$build/run_vectors.elf" 2>"$build/link.log" ||
    { cat "$build/link.log"; exit 1; }
echo "== Cortex-${cpu#m} (arm-none-eabi-gcc, qemu-system-arm -M $machine, 256 KiB of RAM, semihosting)"
exec timeout 600 qemu-system-arm -M "$machine" -nographic -monitor none -serial none \
    -semihosting-config enable=on,target=native,arg=run_vectors,arg="$vectors" -kernel "$build/run_vectors.elf"
