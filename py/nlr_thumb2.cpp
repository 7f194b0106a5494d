// Non-local return on Thumb-2 (Cortex-M4F): save and restore the
// callee-saved registers r4-r11 and s16-s31, the stack pointer and the
// return address.
#include "py/nlr.h"

#if defined(__thumb2__)

// Offsets into nlr_buf_t: prev 0, ret_val 4, regs from 8: lr 8, r4-r11 12,
// sp 44, s16-s31 48.
static_assert(offsetof(nlr_buf_t, regs) == 8, "nlr_buf_t layout");
static_assert(NLR_REGS_NUM == 26, "nlr_buf_t layout");

extern "C" __attribute__((naked, used)) unsigned int nlr_push(nlr_buf_t * /* nlr, in r0 */) {
    __asm__ volatile(
        "str lr, [r0, #8]\n"
        "add r1, r0, #12\n"
        "stmia r1!, {r4-r11}\n"
        "mov r2, sp\n"
        "str r2, [r1], #4\n"
        "vstmia r1, {s16-s31}\n"
        "b nlr_push_tail\n"  // links nlr and returns 0 to our caller
    );
}

extern "C" __attribute__((naked, used, noreturn)) void nlr_jump_restore(nlr_buf_t * /* nlr, in r0 */) {
    __asm__ volatile(
        "add r1, r0, #12\n"
        "ldmia r1!, {r4-r11}\n"
        "ldr r2, [r1], #4\n"
        "mov sp, r2\n"
        "vldmia r1, {s16-s31}\n"
        "ldr lr, [r0, #8]\n"
        "movs r0, #1\n"
        "bx lr\n");
}

#endif
