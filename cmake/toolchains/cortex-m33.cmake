# SPDX-License-Identifier: Apache-2.0
# Cortex-M33: Armv8-M Mainline, DSP extension, single-precision FPU (arm-none-eabi, hard float), as qemu-system-arm -M mps2-an505 emulates it.
set(TAMO_CORTEX_M_CORE m33)
set(TAMO_CORTEX_M_BOARD mps2-an505)
set(TAMO_CORTEX_M_FLAGS "-mcpu=cortex-m33 -mfloat-abi=hard -mfpu=fpv5-sp-d16")
include(${CMAKE_CURRENT_LIST_DIR}/arm-none-eabi.cmake)
