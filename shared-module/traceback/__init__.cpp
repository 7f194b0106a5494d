// The report behind the traceback module is the interpreter's own.
#include "shared-bindings/traceback/__init__.h"

void shared_module_traceback_print_exception(nx_obj_t exc, const nx_print_t *print, nx_int_t limit) {
    nx_obj_print_exception_with_limit(print, exc, limit);
}
