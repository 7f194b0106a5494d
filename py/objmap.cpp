// map(function, iterable, ...): function applied to one item of each
// iterable at a time, until the shortest ends.
#include "py/objadaptors.h"
#include "py/runtime.h"

// Builds and steps the map iterator. Construction stores the function and one iterator per
// iterable in a single variable-length object; each step draws one item from each, in order, and
// calls the function with them.
static nx_obj_t map_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    nx_arg_check_num(n_args, n_kw, 2, NX_OBJ_FUN_ARGS_MAX, false);
    size_t n_iters = n_args - 1;
    nx_obj_map_t *o = nx_obj_malloc_var(nx_obj_map_t, iters, nx_obj_t, n_iters, &nx_type_map);
    o->n_iters = n_iters;
    o->fun = args[0];
    for (size_t i = 0; i < n_iters; i++) {
        o->iters[i] = nx_getiter(args[i + 1], NULL);
    }
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t map_iternext(nx_obj_t self_in) {
    nx_obj_map_t *self = (nx_obj_map_t *)NX_OBJ_TO_PTR(self_in);
    // A fresh argument array is used for each step and freed on both normal exits.
    nx_obj_t *nargs = m_new(nx_obj_t, self->n_iters);
    for (size_t i = 0; i < self->n_iters; i++) {
        nx_obj_t next = nx_iternext(self->iters[i]);
        // Items already drawn from earlier iterators in this step are lost when a later one ends.
        if (next == NX_OBJ_STOP_ITERATION) {
            m_del(nx_obj_t, nargs, self->n_iters);
            return NX_OBJ_STOP_ITERATION;
        }
        nargs[i] = next;
    }
    nx_obj_t result = nx_call_function_n_kw(self->fun, self->n_iters, 0, nargs);
    m_del(nx_obj_t, nargs, self->n_iters);
    return result;
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_map, NX_QSTR_map, NX_TYPE_FLAG_ITER_IS_ITERNEXT, make_new, map_make_new, iter,
                         map_iternext);
