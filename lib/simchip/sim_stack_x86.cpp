/*
 * On 32-bit x86, runs a function on another stack, then restores the caller's.
 */
#include "lib/simchip/sim_stack.h"

#if defined(__i386__)

// Naked, so no compiler prologue shifts the ebp offsets. 12 bytes of padding plus the 4-byte
// argument keep esp 16-byte aligned at the call: 0x1008 becomes 0x1000, then 0xff0.
extern "C" __attribute__((naked, used)) void sim_call_on_stack_impl(void *, void (*)(void *), void *) {
    __asm__ volatile(
        "pushl %ebp\n"
        "movl %esp, %ebp\n"
        "pushl %ebx\n"
        "movl 8(%ebp), %eax\n"   // stack_top
        "movl 12(%ebp), %ecx\n"  // fn
        "movl 16(%ebp), %edx\n"  // arg
        "movl %esp, %ebx\n"      // the caller's stack, kept in a callee-saved register
        "movl %eax, %esp\n"
        "andl $-16, %esp\n"
        "subl $12, %esp\n"
        "pushl %edx\n"
        "call *%ecx\n"
        "movl %ebx, %esp\n"
        "popl %ebx\n"
        "popl %ebp\n"
        "ret\n");
}

void sim_call_on_stack(void *stack_top, void (*fn)(void *), void *arg) {
    sim_call_on_stack_impl(stack_top, fn, arg);
}

#endif
