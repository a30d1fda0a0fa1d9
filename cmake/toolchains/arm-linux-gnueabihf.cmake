# SPDX-License-Identifier: Apache-2.0
# 32-bit Arm (hard float) Linux with Debian's g++-arm-linux-gnueabihf, run under qemu-arm.
set(CMAKE_SYSTEM_PROCESSOR armv7l)
set(TAMO_CROSS_TRIPLET arm-linux-gnueabihf)
set(TAMO_CROSS_QEMU qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
