// Raw codes and the glue that makes function and closure objects from them.
#include "py/emitglue.h"

#include "py/objfun.h"
#include "py/runtime.h"

// Turns compiled code into callable objects in stages: a raw code starts out reserved, is given
// its function data and children, and can then be bound to a module context. Closures go through
// the function maker first, so its kind check covers them too.
nx_raw_code_t *nx_emit_glue_new_raw_code(void) {
    nx_raw_code_t *rc = m_new(nx_raw_code_t, 1);  // zeroed: both indicator bytes 0
    rc->kind = NX_CODE_RESERVED;
    return rc;
}

void nx_emit_glue_assign_bytecode(nx_raw_code_t *rc, const uint8_t *code, size_t len, nx_raw_code_t **children,
                                  size_t n_children, uint16_t scope_flags) {
    rc->kind = NX_CODE_BYTECODE;
    rc->is_generator = (scope_flags & NX_SCOPE_FLAG_GENERATOR) != 0;
    // Without the != 0, the masked value 0x10 would be cut to its low bit, 0, in this one-bit
    // field.
    rc->is_async = (scope_flags & NX_SCOPE_FLAG_ASYNC) != 0;
    // Stored by pointer, not copied: code and children must stay valid while rc is used.
    rc->fun_data = code;
    rc->fun_data_len = len;
    rc->children = children;
    rc->n_children = (uint16_t)n_children;
}

nx_obj_t nx_make_function_from_proto_fun(const nx_raw_code_t *rc, const nx_module_context_t *context,
                                         const nx_obj_t *def_args) {
    if (rc->kind != NX_CODE_BYTECODE) {
        nx_raise_NotImplementedError(NX_ERROR_TEXT("only bytecode functions can be made"));
    }
    nx_obj_t fun = nx_obj_new_fun_bc(def_args, rc->fun_data, context, rc->children);
    nx_obj_fun_bc_t *f = (nx_obj_fun_bc_t *)NX_OBJ_TO_PTR(fun);
    // Async is tested first, so flags 0x11 (async and generator) give the coroutine wrapper.
    if (rc->is_async) {
        f->base.type = &nx_type_coro_wrap;
    } else if (rc->is_generator) {
        f->base.type = &nx_type_gen_wrap;
    }
    return fun;
}

nx_obj_t nx_make_closure_from_proto_fun(const nx_raw_code_t *rc, const nx_module_context_t *context,
                                        nx_uint_t n_closed_over, const nx_obj_t *args) {
    nx_obj_t ffun;
    // For example, 0x102 means two default words, then two cells: args moves past the defaults and
    // the closure gets a count of 2.
    if (n_closed_over & 0x100) {
        ffun = nx_make_function_from_proto_fun(rc, context, args);
        args += 2;
    } else {
        ffun = nx_make_function_from_proto_fun(rc, context, NULL);
    }
    return nx_obj_new_closure(ffun, n_closed_over & 0xff, args);
}
