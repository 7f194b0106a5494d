// zip(iterable, ...): tuples of one item from each iterable, until the
// shortest ends.
#include "py/objadaptors.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Steps several iterators in lockstep: construction turns each argument into an iterator, and each
// step takes one item from every one, in argument order, into a new tuple. The first iterator to
// run out ends the step. With no arguments the step loop never runs, so the zip is exhausted at
// once.
static nx_obj_t zip_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    nx_arg_check_num(n_args, n_kw, 0, NX_OBJ_FUN_ARGS_MAX, false);
    nx_obj_zip_t *o = nx_obj_malloc_var(nx_obj_zip_t, iters, nx_obj_t, n_args, &nx_type_zip);
    o->n_iters = n_args;
    for (size_t i = 0; i < n_args; i++) {
        o->iters[i] = nx_getiter(args[i], NULL);
    }
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t zip_iternext(nx_obj_t self_in) {
    nx_obj_zip_t *self = (nx_obj_zip_t *)NX_OBJ_TO_PTR(self_in);
    nx_obj_tuple_t *tuple = NULL;
    for (size_t i = 0; i < self->n_iters; i++) {
        nx_obj_t next = nx_iternext(self->iters[i]);
        if (next == NX_OBJ_STOP_ITERATION) {
            // Items already taken from the other iterables are dropped.
            return NX_OBJ_STOP_ITERATION;
        }
        // Built only once the first iterator has given an item, so a step that ends there
        // allocates no tuple.
        if (tuple == NULL) {
            tuple = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(nx_obj_new_tuple(self->n_iters, NULL));
        }
        tuple->items[i] = next;
    }
    return tuple == NULL ? NX_OBJ_STOP_ITERATION : NX_OBJ_FROM_PTR(tuple);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_zip, NX_QSTR_zip, NX_TYPE_FLAG_ITER_IS_ITERNEXT, make_new, zip_make_new, iter,
                         zip_iternext);
