// Running firmware code on the simulated board's machine stack, so that
// stack addresses, depth limits and the canary behave as on the board.
#pragma once

// Calls fn(arg) with the stack pointer moved to stack_top (the stack grows
// down from there to stack_limit); returns when fn returns. Outside the
// sanitizer build a non-local return from inside to a handler outside
// restores the caller's stack by itself; the sanitizer build is told of
// both switches, so there fn must return.
void sim_call_on_stack(void *stack_top, void *stack_limit, void (*fn)(void *), void *arg);
