# SPDX-License-Identifier: Apache-2.0
# Cortex-M55: Armv8.1-M Mainline, DSP extension, Helium (MVE) and FPU (arm-none-eabi, hard float), as qemu-system-arm -M mps3-an547 emulates it.
set(TAMO_CORTEX_M_CORE m55)
set(TAMO_CORTEX_M_BOARD mps3-an547)
set(TAMO_CORTEX_M_FLAGS "-mcpu=cortex-m55 -mfloat-abi=hard")
include(${CMAKE_CURRENT_LIST_DIR}/arm-none-eabi.cmake)
