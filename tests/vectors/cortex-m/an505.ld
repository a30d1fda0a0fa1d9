/* SPDX-License-Identifier: Apache-2.0 */
/* The same program on MPS2 AN505 (Cortex-M33), which starts in the secure
 * state: code and constants in SSRAM1 at its secure alias 0x10000000 (where
 * the core reads its vector table), data, heap and stack in 256 KiB of
 * SSRAM2 at 0x38000000, 16 KiB of it the stack. */
MEMORY {
  CODE (rx) : ORIGIN = 0x10000000, LENGTH = 512K
  RAM (rwx) : ORIGIN = 0x38000000, LENGTH = 256K
}
INCLUDE sections.ld
