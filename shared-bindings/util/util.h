// Helpers every hardware binding shares.
#pragma once

#include "py/obj.h"
#include "py/objfun.h"

// ValueError for any use of an object after deinit().
NX_NORETURN void raise_deinited_error(void);

// __exit__(self, exc_type, exc_value, traceback) of every hardware object:
// self.deinit(), so that `with` frees what the object holds.
extern const nx_obj_fun_builtin_var_t util_exit_deinit_obj;
