// Generator and coroutine instances: a bytecode frame inside one heap object,
// resumed by iteration, send, throw and close.
#pragma once

#include "py/bc.h"

typedef struct _nx_obj_gen_instance_t {
    nx_obj_base_t base;
    // None while idle, null while running, or an exception queued by pend_throw.
    nx_obj_t pend_exc;
    nx_code_state_t code_state;  // with its state slots and exception blocks inline
} nx_obj_gen_instance_t;

extern const nx_obj_type_t nx_type_gen_instance;
extern const nx_obj_type_t nx_type_coro_instance;

// Resumes gen with send_value (or injects throw_value when non-null); the
// yielded value, return value or exception goes to *ret_val.
nx_vm_return_kind_t nx_obj_gen_resume(nx_obj_t self_in, nx_obj_t send_value, nx_obj_t throw_value,
                                      nx_obj_t *ret_val);
static inline bool nx_obj_is_gen_instance(nx_const_obj_t o) {
    return nx_obj_is_exact_type(o, &nx_type_gen_instance) || nx_obj_is_exact_type(o, &nx_type_coro_instance);
}
