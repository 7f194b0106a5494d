#include "shared-bindings/util/util.h"

#include "py/runtime.h"

void raise_deinited_error(void) {
    nx_raise_ValueError(NX_ERROR_TEXT("Object has been deinitialized and can no longer be used. Create a new object."));
}

static nx_obj_t util_exit_deinit(size_t n_args, const nx_obj_t *args) {
    (void)n_args;
    nx_obj_t dest[2];
    nx_load_method(args[0], NX_QSTR_deinit, dest);
    return nx_call_method_n_kw(0, 0, dest);
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(util_exit_deinit_obj, 4, 4, util_exit_deinit);
