// Running firmware code on the simulated board's machine stack, so that
// stack addresses, depth limits and the canary behave as on the board.
#pragma once

// Calls fn(arg) with the stack pointer moved to stack_top (the stack grows
// down from there); returns when fn returns. A non-local return from inside
// to a handler outside restores the caller's stack by itself.
void sim_call_on_stack(void *stack_top, void (*fn)(void *), void *arg);
