// The traceback module: the uncaught-exception report of any exception,
// printed or as text.
#pragma once

#include "py/obj.h"

// Prints the report of exc (its chain, its traceback entries as limit
// selects: 0 all, n > 0 the outermost n, n < 0 the innermost -n) to print.
void shared_module_traceback_print_exception(nx_obj_t exc, const nx_print_t *print, nx_int_t limit);
