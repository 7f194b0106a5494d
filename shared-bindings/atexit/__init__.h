// The atexit module: functions to call when the program ends.
#pragma once

#include "py/obj.h"

struct _pyexec_result_t;

// Records func(*pos_args, **kw_args) (kw_args may be NULL).
void shared_module_atexit_register(nx_obj_t func, size_t n_args, const nx_obj_t *pos_args, nx_map_t *kw_args);
// Disables every registration of func (identity).
void shared_module_atexit_unregister(nx_obj_t func);
// Runs the registered callbacks, the last registered first (called by the
// run loop after the main program). Each runs like a program: an exception
// is reported and the next one runs. result NULL: the outcomes are
// dropped; otherwise result is overwritten only by a callback whose result
// is PYEXEC_DEEP_SLEEP.
void shared_module_atexit_execute(struct _pyexec_result_t *result);
