// Non-local return: the architecture-independent half (handler chain, jump
// callbacks, value-stack reset). The register save/restore lives in
// nlr_<arch>.cpp.
#include "py/nlr.h"

#include "py/nxstate.h"

#if NIMBEX_ASAN
#include <sanitizer/asan_interface.h>
#endif

extern "C" unsigned int nlr_push_tail(nlr_buf_t *nlr) {
    nlr->prev = NX_STATE_THREAD(nlr_top);
    nlr->pystack = NX_STATE_THREAD(pystack_cur);
    NX_STATE_THREAD(nlr_top) = nlr;
    return 0;
}

void nlr_pop(void) {
    NX_STATE_THREAD(nlr_top) = NX_STATE_THREAD(nlr_top)->prev;
}

void nlr_jump(void *val) {
    nlr_buf_t *top = NX_STATE_THREAD(nlr_top);
    if (top == NULL) {
        nlr_jump_fail(val);
    }
    top->ret_val = val;
    nlr_call_jump_callbacks(top);
    // Everything the protected region took from the value stack goes at once.
    NX_STATE_THREAD(pystack_cur) = top->pystack;
    NX_STATE_THREAD(nlr_top) = top->prev;
#if NIMBEX_ASAN
    __asan_handle_no_return();
#endif
    nlr_jump_restore(top);
}

void nlr_push_jump_callback(nlr_jump_callback_node_t *node, void (*fun)(void *ctx)) {
    node->prev = NX_STATE_THREAD(nlr_jump_callback_top);
    node->fun = fun;
    NX_STATE_THREAD(nlr_jump_callback_top) = node;
}

void nlr_pop_jump_callback(bool run_callback) {
    nlr_jump_callback_node_t *node = NX_STATE_THREAD(nlr_jump_callback_top);
    NX_STATE_THREAD(nlr_jump_callback_top) = node->prev;
    if (run_callback) {
        node->fun(node);
    }
}

// Runs, newest first, the callbacks registered inside the region of nlr:
// they live deeper in the machine stack (at lower addresses) than nlr itself.
void nlr_call_jump_callbacks(nlr_buf_t *nlr) {
    nlr_jump_callback_node_t *top;
    while ((top = NX_STATE_THREAD(nlr_jump_callback_top)) != NULL && (uintptr_t)top < (uintptr_t)nlr) {
        NX_STATE_THREAD(nlr_jump_callback_top) = top->prev;
        top->fun(top);
    }
}
