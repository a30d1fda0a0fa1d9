/* SPDX-License-Identifier: Apache-2.0 */
/* The runner on MPS2 AN386 (Cortex-M4) or MPS3 AN547 (Cortex-M55) with the
 * RAM of a small part: code and constants from 0 (SSRAM on AN386, the
 * 512 KiB ITCM on AN547; the runner with the library is about 220 KiB),
 * data, heap and stack in 256 KiB at 0x20000000 (SSRAM, or DTCM), 16 KiB
 * of it the stack. */
MEMORY {
  CODE (rx) : ORIGIN = 0x00000000, LENGTH = 512K
  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 256K
}
ENTRY(vector_table)
SECTIONS {
  .text : { KEEP(*(.isr_vector)) *(.text*) *(.rodata*) KEEP(*(.init)) KEEP(*(.fini)) . = ALIGN(8); } > CODE
  .ARM.exidx : { __exidx_start = .; *(.ARM.exidx*) __exidx_end = .; } > CODE
  .preinit_array : { PROVIDE_HIDDEN(__preinit_array_start = .); KEEP(*(.preinit_array)) PROVIDE_HIDDEN(__preinit_array_end = .); } > CODE
  .init_array : { PROVIDE_HIDDEN(__init_array_start = .); KEEP(*(SORT(.init_array.*))) KEEP(*(.init_array)) PROVIDE_HIDDEN(__init_array_end = .); } > CODE
  .fini_array : { PROVIDE_HIDDEN(__fini_array_start = .); KEEP(*(.fini_array*)) PROVIDE_HIDDEN(__fini_array_end = .); } > CODE
  /* Loaded in place by the emulator, so no copy from a load address. */
  .data : { *(.data*) . = ALIGN(8); } > RAM
  .bss (NOLOAD) : { __bss_start__ = .; *(.bss*) *(COMMON) . = ALIGN(8); __bss_end__ = .; } > RAM
  __heap_start = .;
  __end__ = .; end = .; _end = .;
  __stack_top = ORIGIN(RAM) + LENGTH(RAM);
  __heap_limit = __stack_top - 16K;
  __stack = __stack_top;
}
