// Machine-stack depth check, the stack canary and the red zone below the
// stack.
#pragma once

#include "py/nxstate.h"

void nx_stack_ctrl_init(void);
void nx_stack_set_top(void *top);
void nx_stack_set_limit(size_t limit);
// The port's machine stack: its top, and a limit that keeps reserve bytes
// below the depth at which the check raises (the run loop's
// KORVANE_EXCEPTION_STACK_SIZE).
void nx_stack_use_port_stack(size_t reserve);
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
// Pattern of the red zone (the top of the heap region, from
// port_heap_get_top() up to the stack limit, which nothing may use) and of
// the unused machine stack filled for measuring.
#define STACK_FILL_VALUE (0x5a7ec0deu)
// Writes the canary and fills the red zone (once at boot). The sanitizer
// build also poisons the red zone.
void stack_init(void);
bool stack_ok(void);
void assert_heap_ok(void);
// The red zone still holds its pattern everywhere (true before stack_init).
bool stack_red_zone_ok(void);
// Resets into safe mode (stack overflow) when something wrote into the red
// zone: the machine stack overran its limit, into the heap region.
void assert_stack_red_zone_ok(void);

// Fills the machine stack below the caller's frame down to the canary with
// STACK_FILL_VALUE; nx_stack_peak_use() then tells how deep the stack went
// since, in bytes below stack_top (beyond the region when the red zone was
// reached). Both do nothing (0) off the port's machine stack.
void nx_stack_fill_unused(void);
size_t nx_stack_peak_use(void);
