// The developer tools' interpreter: the board's start-up steps, then
// interpreter instances (supervisor/shared/instance.h) whose heap lies in
// the simulated RAM and which run on the host's own stack.
#pragma once

#include <stddef.h>

#include "py/stackctrl.h"
#include "supervisor/port.h"
#include "supervisor/shared/instance.h"

// Once per process, before the first instance: the outer allocator and the
// stack canary.
static inline void tool_boot(void) {
    port_heap_init();
    stack_init();
}

// A fresh instance with a first heap area of heap_bytes. top: a variable in
// a frame that outlives the instance, the top of the stack the collector
// scans. cleanup_after_vm(NX_OBJ_NULL) ends it.
static inline void tool_start_instance(void *top, size_t heap_bytes) {
    start_nx_options_t options = {};
    options.heap_start_size = heap_bytes;
    options.stack_top = top;
    options.stack_limit = 1024 * 1024;
    start_nx(SAFE_MODE_NONE, &options);
}
