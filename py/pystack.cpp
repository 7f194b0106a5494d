// The interpreter's value stack.
#include "py/pystack.h"

#include "py/runtime.h"

void nx_pystack_init(void *start, void *end) {
    NX_STATE_THREAD(pystack_start) = (uint8_t *)start;
    NX_STATE_THREAD(pystack_end) = (uint8_t *)end;
    NX_STATE_THREAD(pystack_cur) = (uint8_t *)start;
}

void *nx_pystack_alloc(size_t n_bytes) {
    uint8_t *cur = NX_STATE_THREAD(pystack_cur);
    size_t room = (size_t)(NX_STATE_THREAD(pystack_end) - cur);
    // Round up without wrapping: a huge request simply does not fit.
    size_t need = n_bytes > SIZE_MAX - (NIMBEX_PYSTACK_ALIGN - 1)
                      ? SIZE_MAX
                      : (n_bytes + NIMBEX_PYSTACK_ALIGN - 1) & ~(size_t)(NIMBEX_PYSTACK_ALIGN - 1);
    if (need > room) {
        nx_raise_type_arg(&nx_type_RuntimeError, NX_OBJ_NEW_QSTR(NX_QSTR_pystack_space_exhausted));
    }
    NX_STATE_THREAD(pystack_cur) = cur + need;
    return cur;
}

void nx_pystack_free(void *ptr) {
    uint8_t *p = (uint8_t *)ptr;
    // Frees happen in reverse order of allocation.
    if (p < NX_STATE_THREAD(pystack_start) || p > NX_STATE_THREAD(pystack_cur)) {
        __builtin_trap();
    }
    NX_STATE_THREAD(pystack_cur) = p;
}
