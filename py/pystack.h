// The interpreter's value stack: frame storage taken and given back in strict
// last-in-first-out order; a non-local return resets it in one step.
#pragma once

#include "py/nxstate.h"

void nx_pystack_init(void *start, void *end);
// Raises RuntimeError "pystack space exhausted".
NX_NORETURN void nx_pystack_exhausted(void);
NX_NORETURN void nx_pystack_free_fault(void);

// Inline: every call of a bytecode function takes and gives back its frame.
static inline void *nx_pystack_alloc(size_t n_bytes) {
    uint8_t *cur = NX_STATE_THREAD(pystack_cur);
    size_t room = (size_t)(NX_STATE_THREAD(pystack_end) - cur);
    // room is below SIZE_MAX - ALIGN, so the rounding after this test cannot wrap.
    if (n_bytes > room) {
        nx_pystack_exhausted();
    }
    size_t need = (n_bytes + NIMBEX_PYSTACK_ALIGN - 1) & ~(size_t)(NIMBEX_PYSTACK_ALIGN - 1);
    if (need > room) {
        nx_pystack_exhausted();
    }
    NX_STATE_THREAD(pystack_cur) = cur + need;
    return cur;
}

static inline void nx_pystack_free(void *ptr) {
    uint8_t *p = (uint8_t *)ptr;
    // Frees happen in reverse order of allocation.
    if (p < NX_STATE_THREAD(pystack_start) || p > NX_STATE_THREAD(pystack_cur)) {
        nx_pystack_free_fault();
    }
    NX_STATE_THREAD(pystack_cur) = p;
}

static inline size_t nx_pystack_usage(void) {
    return (size_t)(NX_STATE_THREAD(pystack_cur) - NX_STATE_THREAD(pystack_start));
}
static inline size_t nx_pystack_limit(void) {
    return (size_t)(NX_STATE_THREAD(pystack_end) - NX_STATE_THREAD(pystack_start));
}
