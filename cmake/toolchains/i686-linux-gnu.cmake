# SPDX-License-Identifier: Apache-2.0
# 32-bit x86 Linux with Debian's g++-i686-linux-gnu (not g++-multilib, which
# cannot be installed beside the aarch64 cross compiler), run under qemu-i386.
set(CMAKE_SYSTEM_PROCESSOR i686)
set(TAMO_CROSS_TRIPLET i686-linux-gnu)
set(TAMO_CROSS_QEMU qemu-i386)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
