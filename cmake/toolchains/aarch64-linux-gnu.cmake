# SPDX-License-Identifier: Apache-2.0
# aarch64 Linux with Debian's g++-aarch64-linux-gnu, run under qemu-aarch64.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(TAMO_CROSS_TRIPLET aarch64-linux-gnu)
set(TAMO_CROSS_QEMU qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
