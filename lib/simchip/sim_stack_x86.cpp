#include "lib/simchip/sim_stack.h"

#include <stddef.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/common_interface_defs.h>
#endif

#if defined(__i386__)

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

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer keeps the bounds of the stack it runs on (to clear the
// poison of abandoned frames when a non-local return skips them): it is
// told of the switch there and of the one back.
struct switch_t {
    void (*fn)(void *);
    void *arg;
    const void *host_bottom;
    size_t host_size;
};

static void run_switched(void *p) {
    switch_t *s = (switch_t *)p;
    __sanitizer_finish_switch_fiber(NULL, &s->host_bottom, &s->host_size);
    s->fn(s->arg);
    __sanitizer_start_switch_fiber(NULL, s->host_bottom, s->host_size);
}

void sim_call_on_stack(void *stack_top, void *stack_limit, void (*fn)(void *), void *arg) {
    switch_t s = {fn, arg, NULL, 0};
    __sanitizer_start_switch_fiber(NULL, stack_limit, (size_t)((char *)stack_top - (char *)stack_limit));
    sim_call_on_stack_impl(stack_top, run_switched, &s);
    __sanitizer_finish_switch_fiber(NULL, NULL, NULL);
}
#else
void sim_call_on_stack(void *stack_top, void *stack_limit, void (*fn)(void *), void *arg) {
    (void)stack_limit;
    sim_call_on_stack_impl(stack_top, fn, arg);
}
#endif

#endif
