// Machine-stack depth check and the stack canary.
#pragma once

#include "py/nxstate.h"

void nx_stack_ctrl_init(void);
void nx_stack_set_top(void *top);
void nx_stack_set_limit(size_t limit);
size_t nx_stack_usage(void);
// Raises RuntimeError "maximum recursion depth exceeded" when too deep.
void nx_stack_check(void);
NX_NORETURN void nx_raise_recursion_depth(void);
// The same check inline, measured at a local of the caller's own frame
// (every call of a bytecode function and every resumption makes it). The
// sanitizer build may keep such locals off the machine stack: it calls out.
static inline void nx_stack_check_inline(void) {
#if NIMBEX_ASAN
    nx_stack_check();
#else
    char here;
    if ((size_t)(NX_STATE_THREAD(stack_top) - &here) >= NX_STATE_THREAD(stack_limit)) {
        nx_raise_recursion_depth();
    }
#endif
}
#define nx_cstack_check() nx_stack_check_inline()

// Canary word at the lowest address of the machine stack region.
#define STACK_CANARY_VALUE (0x017829efu)
void stack_init(void);
bool stack_ok(void);
void assert_heap_ok(void);
