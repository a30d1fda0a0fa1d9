#!/bin/sh
# SPDX-License-Identifier: Apache-2.0
# The library alone for each Cortex-M toolchain (cmake/toolchains): a fresh
# configure with the tools, tests and Python off builds the static library
# and nothing else, with -Werror, -fno-exceptions and -fno-rtti, and its
# objects hold no initialised data, no static constructors and no reference
# to the C++ run-time's exception or type machinery.
#   cortex_m_build.sh SOURCE_DIR WORK_DIR
set -eu
src=$1 work=$2
if ! command -v arm-none-eabi-gcc >/dev/null || ! command -v arm-none-eabi-g++ >/dev/null; then
    echo "SKIP: arm-none-eabi-gcc/g++ are not installed (Debian gcc-arm-none-eabi, libstdc++-arm-none-eabi-newlib)"
    exit 77
fi
jobs=$(( $(nproc 2>/dev/null || echo 2) / 2 ))
[ "$jobs" -ge 1 ] || jobs=1
rm -rf "$work"
mkdir -p "$work"
for core in cortex-m4f cortex-m7 cortex-m33 cortex-m55; do
    dir=$work/$core
    cmake -S "$src" -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchains/$core.cmake" \
        -DCMAKE_BUILD_TYPE=MinSizeRel -DTAMO_WERROR=ON -DTAMO_BUILD_TOOLS=OFF -DTAMO_BUILD_TESTS=OFF \
        -DTAMO_BUILD_PYTHON=OFF >"$dir.configure.log" 2>&1 || { cat "$dir.configure.log"; exit 1; }
    cmake --build "$dir" -j "$jobs" >"$dir.build.log" 2>&1 || { cat "$dir.build.log"; exit 1; }
    lib=$dir/libTAMOCmnModule.a
    [ -f "$lib" ] || { echo "FAIL: $core: no libTAMOCmnModule.a"; exit 1; }
    others=$(find "$dir" -name '*.a' ! -path "$lib" -o -name '*.so*' -type f | tr '\n' ' ')
    [ -z "$others" ] || { echo "FAIL: $core: built more than the library: $others"; exit 1; }
    grep -q -- '-fno-exceptions -fno-rtti' "$dir/compile_commands.json" ||
        { echo "FAIL: $core: the objects are not built -fno-exceptions -fno-rtti"; exit 1; }
    data=$(arm-none-eabi-size -A "$lib" | awk '$1 ~ /^\.(data|init_array|ctors)/ { n += $2 } END { print n + 0 }')
    [ "$data" = 0 ] || { echo "FAIL: $core: $data bytes of .data or static constructors"; exit 1; }
    if arm-none-eabi-nm -u "$lib" | grep -E '__cxa_|__gxx_personality|_ZTI|_Unwind_' >/dev/null; then
        echo "FAIL: $core: the library refers to the C++ run-time:"
        arm-none-eabi-nm -u "$lib" | grep -E '__cxa_|__gxx_personality|_ZTI|_Unwind_' | sort -u
        exit 1
    fi
    echo "$core: $(arm-none-eabi-size -t "$lib" | tail -1 | awk '{ print $1 " bytes of code and constants, " $3 " of zeroed data" }')"
done
