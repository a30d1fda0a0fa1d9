/* SPDX-License-Identifier: Apache-2.0 */
/* Start-up for the runner on an emulated Cortex-M (qemu-system-arm -M
 * mps2-an386): the vector table the core reads its stack and entry from,
 * the FPU switched on, and a heap that ends where the part's RAM does. newlib's rdimon start-up
 * (_start) then takes the arguments and files from the host by
 * semihosting. */
#include <errno.h>
#include <stddef.h>

extern void _start(void);
extern char __stack_top[], __heap_start[], __heap_limit[];

static void reset(void) {
    /* The FPU (the build is hard-float): full access for CP10 and CP11. */
    *(volatile unsigned long *)0xE000ED88u |= 0xFul << 20;
    __asm__ volatile("dsb\n\tisb");
    _start();
    for (;;) {
    }
}

static void halt(void) {
    for (;;) {
    }
}

__attribute__((section(".isr_vector"), used)) void (*const vector_table[16])(void) = {
    (void (*)(void))__stack_top, reset, halt, halt, halt, halt, halt, 0, 0, 0, 0, halt, halt, 0, halt, halt};

/* malloc's memory: from the end of the data to the stack's reserve. */
void *_sbrk(ptrdiff_t n) {
    static char *brk = __heap_start;
    char *old = brk;
    if (n > __heap_limit - brk) {
        errno = ENOMEM;
        return (void *)-1;
    }
    brk += n;
    return old;
}
