// Machine-stack depth check and canary.
#include "py/stackctrl.h"

#include "py/runtime.h"

// The address of a local variable of this function: the current depth.
static __attribute__((noinline)) char *current_stack_position(void) {
    return (char *)__builtin_frame_address(0);
}

void nx_stack_ctrl_init(void) {
    NX_STATE_THREAD(stack_top) = current_stack_position();
}

void nx_stack_set_top(void *top) {
    NX_STATE_THREAD(stack_top) = (char *)top;
}

void nx_stack_set_limit(size_t limit) {
    NX_STATE_THREAD(stack_limit) = limit;
}

size_t nx_stack_usage(void) {
    return (size_t)(NX_STATE_THREAD(stack_top) - current_stack_position());
}

void nx_stack_check(void) {
    if (nx_stack_usage() >= NX_STATE_THREAD(stack_limit)) {
        nx_raise_recursion_depth();
    }
}

void stack_init(void) {
    *(volatile uint32_t *)port_stack_get_limit() = STACK_CANARY_VALUE;
}

bool stack_ok(void) {
    return *(volatile uint32_t *)port_stack_get_limit() == STACK_CANARY_VALUE;
}

void assert_heap_ok(void) {
    if (!stack_ok()) {
        reset_into_safe_mode(SAFE_MODE_STACK_OVERFLOW);
    }
}
