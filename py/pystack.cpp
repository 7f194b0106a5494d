// The interpreter's value stack.
#include "py/pystack.h"

#include "py/runtime.h"

void nx_pystack_init(void *start, void *end) {
    NX_STATE_THREAD(pystack_start) = (uint8_t *)start;
    NX_STATE_THREAD(pystack_end) = (uint8_t *)end;
    NX_STATE_THREAD(pystack_cur) = (uint8_t *)start;
}

void nx_pystack_exhausted(void) {
    nx_raise_type_arg(&nx_type_RuntimeError, NX_OBJ_NEW_QSTR(NX_QSTR_pystack_space_exhausted));
}

void nx_pystack_free_fault(void) {
    __builtin_trap();
}
