# SPDX-License-Identifier: Apache-2.0
# Cortex-M7: Armv7E-M, DSP extension, double-precision FPU (arm-none-eabi, hard float), as qemu-system-arm -M mps2-an500 emulates it.
set(TAMO_CORTEX_M_CORE m7)
set(TAMO_CORTEX_M_BOARD mps2-an500)
set(TAMO_CORTEX_M_FLAGS "-mcpu=cortex-m7 -mfloat-abi=hard -mfpu=fpv5-d16")
include(${CMAKE_CURRENT_LIST_DIR}/arm-none-eabi.cmake)
