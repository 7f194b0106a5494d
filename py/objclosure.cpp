// Closures (a function with the cells of its free variables) and cells.
#include "py/nxprint.h"
#include "py/objfun.h"
#include "py/pystack.h"
#include "py/runtime.h"

// Combined arguments up to this many words go on the machine stack.
#define CLOSURE_STACK_ARGS (5)

// Lets a function run with cells it captured earlier, by placing them ahead of the caller's
// arguments at call time. nx_obj_new_closure copies the cell references into the object itself, so
// the caller's array need not outlive it. A call builds one temporary list (cells, positionals,
// keyword pairs) and passes it to the wrapped function, which also supplies the printed form and
// the attributes. A cell holds a single object reference, so closures given the same cell share
// what it holds.
nx_obj_t nx_obj_new_closure(nx_obj_t fun, size_t n_closed, const nx_obj_t *closed) {
    nx_obj_closure_t *o = nx_obj_malloc_var(nx_obj_closure_t, closed, nx_obj_t, n_closed, &nx_type_closure);
    o->fun = fun;
    o->n_closed = n_closed;
    memcpy(o->closed, closed, n_closed * sizeof(nx_obj_t));
    return NX_OBJ_FROM_PTR(o);
}

// The cells are the function's first positional arguments.
static nx_obj_t closure_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_obj_closure_t *self = (nx_obj_closure_t *)NX_OBJ_TO_PTR(self_in);
    size_t n_given = nx_size_mul_add(2, n_kw, n_args);
    size_t n_total = nx_size_add(self->n_closed, n_given);
    if (n_total <= CLOSURE_STACK_ARGS) {
        // A few words: copied one by one (args may be null when nothing is passed).
        nx_obj_t args2[CLOSURE_STACK_ARGS];
        size_t n_closed = self->n_closed;
        nx_copy_words(args2, self->closed, n_closed);
        nx_copy_words(args2 + n_closed, args, n_given);
        if (nx_obj_is_exact_type(self->fun, &nx_type_fun_bc)) {
            return nx_fun_bc_call(self->fun, n_closed + n_args, n_kw, args2);
        }
        return nx_call_function_n_kw(self->fun, n_closed + n_args, n_kw, args2);
    }
    nx_obj_t *args2 = (nx_obj_t *)nx_pystack_alloc(nx_size_mul_add(sizeof(nx_obj_t), n_total, 0));
    memcpy(args2, self->closed, self->n_closed * sizeof(nx_obj_t));
    if (n_given > 0) {
        memcpy(args2 + self->n_closed, args, n_given * sizeof(nx_obj_t));
    }
    nx_obj_t res = nx_call_function_n_kw(self->fun, self->n_closed + n_args, n_kw, args2);
    nx_pystack_free(args2);
    return res;
}

static void closure_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    nx_obj_closure_t *self = (nx_obj_closure_t *)NX_OBJ_TO_PTR(self_in);
    nx_obj_print_helper(print, self->fun, kind);
}

// Attributes are those of the wrapped function.
static void closure_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    if (dest[0] != NX_OBJ_NULL) {
        return;
    }
    nx_obj_closure_t *self = (nx_obj_closure_t *)NX_OBJ_TO_PTR(self_in);
    nx_fun_bc_attr(self->fun, attr, dest);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_closure, NX_QSTR_closure, NX_TYPE_FLAG_BINDS_SELF, call, closure_call, print,
                         closure_print, attr, closure_attr, unary_op, nx_generic_unary_op);

nx_obj_t nx_obj_new_cell(nx_obj_t obj) {
    nx_obj_cell_t *o = nx_obj_malloc(nx_obj_cell_t, &nx_type_cell);
    o->obj = obj;
    return NX_OBJ_FROM_PTR(o);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_cell, NX_QSTRnull, NX_TYPE_FLAG_NONE);
