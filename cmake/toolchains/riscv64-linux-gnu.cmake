# SPDX-License-Identifier: Apache-2.0
# 64-bit RISC-V Linux with Debian's g++-riscv64-linux-gnu, run under qemu-riscv64.
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(TAMO_CROSS_TRIPLET riscv64-linux-gnu)
set(TAMO_CROSS_QEMU qemu-riscv64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
