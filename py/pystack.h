// The interpreter's value stack: frame storage taken and given back in strict
// last-in-first-out order; a non-local return resets it in one step.
#pragma once

#include "py/nxstate.h"

void nx_pystack_init(void *start, void *end);
void *nx_pystack_alloc(size_t n_bytes);
void nx_pystack_free(void *ptr);
static inline size_t nx_pystack_usage(void) {
    return (size_t)(NX_STATE_THREAD(pystack_cur) - NX_STATE_THREAD(pystack_start));
}
static inline size_t nx_pystack_limit(void) {
    return (size_t)(NX_STATE_THREAD(pystack_end) - NX_STATE_THREAD(pystack_start));
}
