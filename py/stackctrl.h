// Machine-stack depth check and the stack canary.
#pragma once

#include "py/nxstate.h"

void nx_stack_ctrl_init(void);
void nx_stack_set_top(void *top);
void nx_stack_set_limit(size_t limit);
size_t nx_stack_usage(void);
// Raises RuntimeError "maximum recursion depth exceeded" when too deep.
void nx_stack_check(void);
#define nx_cstack_check() nx_stack_check()

// Canary word at the lowest address of the machine stack region.
#define STACK_CANARY_VALUE (0x017829efu)
void stack_init(void);
bool stack_ok(void);
void assert_heap_ok(void);
