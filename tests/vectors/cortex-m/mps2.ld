/* SPDX-License-Identifier: Apache-2.0 */
/* The runner on MPS2 AN386 (Cortex-M4), MPS2 AN500 (Cortex-M7) or MPS3
 * AN547 (Cortex-M55) with the RAM of a small part: code and constants from 0 (SSRAM on AN386, the
 * 512 KiB ITCM on AN547; the runner with the library is about 220 KiB),
 * data, heap and stack in 256 KiB at 0x20000000 (SSRAM, or DTCM), 16 KiB
 * of it the stack. */
MEMORY {
  CODE (rx) : ORIGIN = 0x00000000, LENGTH = 512K
  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 256K
}
INCLUDE sections.ld
