// The exit callbacks: a heap array of registrations that grows by one per
// register call and is never compacted, run in reverse at the end.
#include "shared-module/atexit/__init__.h"

#include "py/gc.h"
#include "py/runtime.h"
#include "shared-bindings/atexit/__init__.h"
#include "shared/runtime/pyexec.h"

static atexit_callback_t *callback;
static size_t callback_len;
// The uncaught exception of the program the callbacks follow: the run loop
// keeps its report only after they have run, and they allocate.
static nx_obj_t program_exception;

void shared_module_atexit_register(nx_obj_t func, size_t n_args, const nx_obj_t *pos_args, nx_map_t *kw_args) {
    size_t n_kw = kw_args != NULL ? kw_args->used : 0;
    nx_obj_t *args = NULL;
    if (n_args + n_kw > 0) {
        size_t n = nx_size_mul_add_or_raise((int64_t)n_kw, 2 * sizeof(nx_obj_t), n_args * sizeof(nx_obj_t));
        args = (nx_obj_t *)m_malloc(n);
        for (size_t i = 0; i < n_args; i++) {
            args[i] = pos_args[i];
        }
        nx_obj_t *kw = args + n_args;
        for (size_t i = 0; i < kw_args->alloc && n_kw > 0; i++) {
            if (nx_map_slot_is_filled(kw_args, i)) {
                *kw++ = kw_args->table[i].key;
                *kw++ = kw_args->table[i].value;
            }
        }
    }
    size_t bytes = nx_size_mul_add_or_raise((int64_t)callback_len + 1, sizeof(atexit_callback_t), 0);
    callback = (atexit_callback_t *)m_realloc(callback, bytes);
    callback[callback_len++] = {n_args, n_kw, func, args};
}

void shared_module_atexit_unregister(nx_obj_t func) {
    for (size_t i = 0; i < callback_len; i++) {
        if (callback[i].func == func) {
            callback[i] = {0, 0, nx_const_none, NULL};
        }
    }
}

void shared_module_atexit_execute(pyexec_result_t *result) {
    if (callback == NULL) {
        return;
    }
    if (result != NULL) {
        program_exception = result->exception;
    }
    // By index, reading the array afresh for every entry: a callback that
    // registers another moves the array. Registrations made while the
    // callbacks run lie beyond the starting length and are not run (the
    // instance ends after these).
    for (size_t i = callback_len; i-- > 0;) {
        atexit_callback_t entry = callback[i];
        if (entry.func == nx_const_none) {
            continue;
        }
        if (result == NULL) {
            pyexec_exit_handler(&entry, NULL);
            continue;
        }
        pyexec_result_t own = {};
        pyexec_exit_handler(&entry, &own);
        if (own.return_code == PYEXEC_DEEP_SLEEP) {
            *result = own;
        }
    }
}

void atexit_reset(void) {
    m_free(callback);
    callback = NULL;
    callback_len = 0;
    program_exception = NX_OBJ_NULL;
}

void atexit_gc_collect(void) {
    gc_collect_ptr(callback);
    gc_collect_ptr(program_exception);
}
