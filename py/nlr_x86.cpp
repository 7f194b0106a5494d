// Non-local return on x86-32: save and restore the callee-saved registers
// (ebx, esi, edi, ebp), the stack pointer and the return address.
#include "py/nlr.h"

#if defined(__i386__)

// Offsets into nlr_buf_t: prev 0, ret_val 4, regs from 8.
static_assert(offsetof(nlr_buf_t, regs) == 8, "nlr_buf_t layout");

extern "C" __attribute__((naked, used)) unsigned int nlr_push(nlr_buf_t *) {
    __asm__ volatile(
        "movl 4(%esp), %edx\n"  // nlr
        "movl (%esp), %eax\n"   // return address
        "movl %eax, 8(%edx)\n"
        "movl %ebp, 12(%edx)\n"
        "movl %esp, 16(%edx)\n"
        "movl %ebx, 20(%edx)\n"
        "movl %edi, 24(%edx)\n"
        "movl %esi, 28(%edx)\n"
        "jmp nlr_push_tail\n"  // links nlr and returns 0 to our caller
    );
}

extern "C" __attribute__((naked, used, noreturn)) void nlr_jump_restore(nlr_buf_t *) {
    __asm__ volatile(
        "movl 4(%esp), %edx\n"
        "movl 28(%edx), %esi\n"
        "movl 24(%edx), %edi\n"
        "movl 20(%edx), %ebx\n"
        "movl 16(%edx), %esp\n"
        "movl 12(%edx), %ebp\n"
        "movl 8(%edx), %eax\n"
        "movl %eax, (%esp)\n"  // the slot may have been reused since the push
        "movl $1, %eax\n"
        "ret\n");
}

#endif
