// filter(function, iterable): the items for which function (or, with None,
// the item itself) is true.
#include "py/objadaptors.h"
#include "py/runtime.h"

// Builds a lazy iterator: construction only stores the test and an iterator over the second
// argument. Each step then pulls items from that iterator until one passes, and hands back the
// item itself, not the result of the test. Rejected items are consumed within the same step, so
// one step can run the whole source to its end.
static nx_obj_t filter_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    nx_arg_check_num(n_args, n_kw, 2, 2, false);
    nx_obj_t iter = nx_getiter(args[1], NULL);
    nx_obj_filter_t *o = nx_obj_malloc(nx_obj_filter_t, &nx_type_filter);
    o->fun = args[0];
    o->iter = iter;
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t filter_iternext(nx_obj_t self_in) {
    nx_obj_filter_t *self = (nx_obj_filter_t *)NX_OBJ_TO_PTR(self_in);
    nx_obj_t item;
    while ((item = nx_iternext(self->iter)) != NX_OBJ_STOP_ITERATION) {
        nx_obj_t test = self->fun == nx_const_none ? item : nx_call_function_1(self->fun, item);
        if (nx_obj_is_true(test)) {
            return item;
        }
    }
    return NX_OBJ_STOP_ITERATION;
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_filter, NX_QSTR_filter, NX_TYPE_FLAG_ITER_IS_ITERNEXT, make_new, filter_make_new,
                         iter, filter_iternext);
