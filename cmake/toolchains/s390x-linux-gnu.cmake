# SPDX-License-Identifier: Apache-2.0
# IBM Z (64-bit, big-endian) Linux with Debian's g++-s390x-linux-gnu, run under qemu-s390x.
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(TAMO_CROSS_TRIPLET s390x-linux-gnu)
set(TAMO_CROSS_QEMU qemu-s390x)
include(${CMAKE_CURRENT_LIST_DIR}/linux-gnu-cross.cmake)
