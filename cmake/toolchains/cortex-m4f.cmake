# SPDX-License-Identifier: Apache-2.0
# Cortex-M4F: Armv7E-M, DSP extension, single-precision FPU (arm-none-eabi, hard float), as qemu-system-arm -M mps2-an386 emulates it.
set(TAMO_CORTEX_M_CORE m4)
set(TAMO_CORTEX_M_BOARD mps2-an386)
set(TAMO_CORTEX_M_FLAGS "-mcpu=cortex-m4 -mfloat-abi=hard -mfpu=fpv4-sp-d16")
include(${CMAKE_CURRENT_LIST_DIR}/arm-none-eabi.cmake)
