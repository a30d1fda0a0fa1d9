# SPDX-License-Identifier: Apache-2.0
# 64-bit big-endian POWER Linux with Debian's g++-powerpc64-linux-gnu, run under qemu-ppc64.
set(CMAKE_SYSTEM_PROCESSOR ppc64)
set(TAMO_CROSS_TRIPLET powerpc64-linux-gnu)
set(TAMO_CROSS_QEMU qemu-ppc64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
