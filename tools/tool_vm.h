// Sets up the interpreter for the developer tools: the simulated RAM, the
// stack limits, a value stack and a heap in that RAM, the interned strings
// and the exception state.
#pragma once

#include <stdint.h>
#include <stdio.h>

#include "py/gc.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"

// top: a variable in the caller's frame, the top of the machine stack.
// False (after a message on stderr) when the RAM has no room.
static inline bool tool_start_interpreter(void *top) {
    const size_t heap_bytes = 256 * 1024, pystack_bytes = 2048;
    port_heap_init();
    stack_init();
    nx_stack_set_top(top);
    nx_stack_set_limit(1024 * 1024);
    void *pystack = port_malloc(pystack_bytes, false);
    void *heap = port_malloc(heap_bytes, false);
    if (pystack == NULL || heap == NULL) {
        fprintf(stderr, "no memory for the heap\n");
        return false;
    }
    nx_pystack_init(pystack, (uint8_t *)pystack + pystack_bytes);
    gc_init(heap, (uint8_t *)heap + heap_bytes);
    qstr_init();
    nx_obj_exception_init_state();
    return true;
}
