# SPDX-License-Identifier: Apache-2.0
# Shared part of the bare-metal Cortex-M toolchains (Debian's
# gcc-arm-none-eabi with newlib): set TAMO_CORTEX_M_CORE and
# TAMO_CORTEX_M_FLAGS, then include this. Only the static library builds
# (there is no dynamic linking); objects keep one section per function and
# per table, so a firmware's --gc-sections link keeps what it calls.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-none-eabi-gcc)
set(CMAKE_CXX_COMPILER arm-none-eabi-g++)
# A test program could not link without a start-up and a linker script.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
set(CMAKE_C_FLAGS_INIT "${TAMO_CORTEX_M_FLAGS} -mthumb -ffunction-sections -fdata-sections")
set(CMAKE_CXX_FLAGS_INIT "${TAMO_CORTEX_M_FLAGS} -mthumb -ffunction-sections -fdata-sections")
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
