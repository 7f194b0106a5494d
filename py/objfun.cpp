// Built-in function objects (argument-count checks and calls), bound methods
// and the checked function that guards native methods taken from a class.
#include "py/objfun.h"

#include "py/nxprint.h"
#include "py/pystack.h"
#include "py/runtime.h"

// ---- Built-in functions --------------------------------------------------------------

static nx_obj_t fun_builtin_0_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)args;
    nx_arg_check_num_sig(n_args, n_kw, NX_OBJ_FUN_MAKE_SIG(0, 0, false));
    return ((nx_obj_fun_builtin_fixed_t *)NX_OBJ_TO_PTR(self_in))->fun._0();
}

static nx_obj_t fun_builtin_1_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_arg_check_num_sig(n_args, n_kw, NX_OBJ_FUN_MAKE_SIG(1, 1, false));
    return ((nx_obj_fun_builtin_fixed_t *)NX_OBJ_TO_PTR(self_in))->fun._1(args[0]);
}

static nx_obj_t fun_builtin_2_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_arg_check_num_sig(n_args, n_kw, NX_OBJ_FUN_MAKE_SIG(2, 2, false));
    return ((nx_obj_fun_builtin_fixed_t *)NX_OBJ_TO_PTR(self_in))->fun._2(args[0], args[1]);
}

static nx_obj_t fun_builtin_3_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_arg_check_num_sig(n_args, n_kw, NX_OBJ_FUN_MAKE_SIG(3, 3, false));
    return ((nx_obj_fun_builtin_fixed_t *)NX_OBJ_TO_PTR(self_in))->fun._3(args[0], args[1], args[2]);
}

static nx_obj_t fun_builtin_var_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_obj_fun_builtin_var_t *self = (nx_obj_fun_builtin_var_t *)NX_OBJ_TO_PTR(self_in);
    nx_arg_check_num_sig(n_args, n_kw, self->sig);
    if (self->sig & 1) {
        // The keyword pairs follow the positional values: view them as a fixed map.
        nx_map_t kw_args;
        nx_map_init_fixed_table(&kw_args, n_kw, (const nx_rom_map_elem_t *)(args + n_args));
        return self->fun.kw(n_args, args, &kw_args);
    }
    return self->fun.var(n_args, args);
}

static void fun_builtin_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_printf(print, "<built-in function at %p>", NX_OBJ_TO_PTR(self_in));
}

#define FUN_BUILTIN_FLAGS (NX_TYPE_FLAG_BINDS_SELF | NX_TYPE_FLAG_BUILTIN_FUN)
NX_DEFINE_CONST_OBJ_TYPE(nx_type_fun_builtin_0, NX_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_0_call, print,
                         fun_builtin_print, unary_op, nx_generic_unary_op);
NX_DEFINE_CONST_OBJ_TYPE(nx_type_fun_builtin_1, NX_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_1_call, print,
                         fun_builtin_print, unary_op, nx_generic_unary_op);
NX_DEFINE_CONST_OBJ_TYPE(nx_type_fun_builtin_2, NX_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_2_call, print,
                         fun_builtin_print, unary_op, nx_generic_unary_op);
NX_DEFINE_CONST_OBJ_TYPE(nx_type_fun_builtin_3, NX_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_3_call, print,
                         fun_builtin_print, unary_op, nx_generic_unary_op);
NX_DEFINE_CONST_OBJ_TYPE(nx_type_fun_builtin_var, NX_QSTR_function, FUN_BUILTIN_FLAGS, call, fun_builtin_var_call,
                         print, fun_builtin_print, unary_op, nx_generic_unary_op);

// Bytecode functions: their record and call arrive with the interpreter.
NX_DEFINE_CONST_OBJ_TYPE(nx_type_fun_bc, NX_QSTR_function, NX_TYPE_FLAG_BINDS_SELF, unary_op, nx_generic_unary_op);

// ---- Bound methods -----------------------------------------------------------------

nx_obj_t nx_call_method_self_n_kw(nx_obj_t meth, nx_obj_t self, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    size_t n_words = nx_size_mul_add(2, n_kw, n_args);
    size_t n_total = nx_size_add(n_words, 1);
    nx_obj_t *args2 = (nx_obj_t *)nx_pystack_alloc(nx_size_mul_add(sizeof(nx_obj_t), n_total, 0));
    args2[0] = self;
    if (n_words != 0) {
        memcpy(args2 + 1, args, n_words * sizeof(nx_obj_t));
    }
    nx_obj_t res = nx_call_function_n_kw(meth, n_args + 1, n_kw, args2);
    nx_pystack_free(args2);
    return res;
}

nx_obj_t nx_obj_new_bound_meth(nx_obj_t meth, nx_obj_t self) {
    nx_obj_bound_meth_t *o = nx_obj_malloc(nx_obj_bound_meth_t, &nx_type_bound_meth);
    o->meth = meth;
    o->self = self;
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t bound_meth_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_obj_bound_meth_t *self = (nx_obj_bound_meth_t *)NX_OBJ_TO_PTR(self_in);
    return nx_call_method_self_n_kw(self->meth, self->self, n_args, n_kw, args);
}

static void bound_meth_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_obj_bound_meth_t *self = (nx_obj_bound_meth_t *)NX_OBJ_TO_PTR(self_in);
    nx_printf(print, "<bound_method %p ", NX_OBJ_TO_PTR(self_in));
    nx_obj_print_helper(print, self->self, PRINT_REPR);
    nx_print_str(print, ".");
    nx_obj_print_helper(print, self->meth, PRINT_REPR);
    nx_print_str(print, ">");
}

static nx_obj_t bound_meth_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    nx_obj_bound_meth_t *self = (nx_obj_bound_meth_t *)NX_OBJ_TO_PTR(self_in);
    if (op == NX_UNARY_OP_HASH) {
        return NX_OBJ_NEW_SMALL_INT((nx_uint_t)NX_OBJ_WORD(self->meth) ^ (nx_uint_t)NX_OBJ_WORD(self->self));
    }
    return NX_OBJ_NULL;
}

static nx_obj_t bound_meth_binary_op(nx_binary_op_t op, nx_obj_t lhs_in, nx_obj_t rhs_in) {
    if (op != NX_BINARY_OP_EQUAL || !nx_obj_is_exact_type(rhs_in, &nx_type_bound_meth)) {
        return NX_OBJ_NULL;
    }
    nx_obj_bound_meth_t *lhs = (nx_obj_bound_meth_t *)NX_OBJ_TO_PTR(lhs_in);
    nx_obj_bound_meth_t *rhs = (nx_obj_bound_meth_t *)NX_OBJ_TO_PTR(rhs_in);
    return nx_obj_new_bool(lhs->meth == rhs->meth && lhs->self == rhs->self);
}

// Loads only, forwarded to the method.
static void bound_meth_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    if (dest[0] != NX_OBJ_NULL) {
        return;
    }
    nx_obj_bound_meth_t *self = (nx_obj_bound_meth_t *)NX_OBJ_TO_PTR(self_in);
    nx_load_method_maybe(self->meth, attr, dest);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_bound_meth, NX_QSTR_bound_method, NX_TYPE_FLAG_NONE, call, bound_meth_call, print,
                         bound_meth_print, unary_op, bound_meth_unary_op, binary_op, bound_meth_binary_op, attr,
                         bound_meth_attr);

// ---- Checked functions -----------------------------------------------------------------

static nx_obj_t checked_fun_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_obj_checked_fun_t *self = (nx_obj_checked_fun_t *)NX_OBJ_TO_PTR(self_in);
    if (n_args > 0) {
        const nx_obj_type_t *arg0_type = nx_obj_get_type(args[0]);
        if (arg0_type != self->type) {
            nx_raise_TypeError_varg(NX_ERROR_TEXT("%q must be of type %q, not %q"), (unsigned)NX_QSTR_self,
                                    (unsigned)self->type->name, (unsigned)arg0_type->name);
        }
    }
    return nx_call_function_n_kw(self->fun, n_args, n_kw, args);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_checked_fun, NX_QSTR_function, NX_TYPE_FLAG_BINDS_SELF, call, checked_fun_call);

nx_obj_t nx_obj_new_checked_fun(const nx_obj_type_t *type, nx_obj_t fun) {
    nx_obj_checked_fun_t *o = nx_obj_malloc(nx_obj_checked_fun_t, &nx_type_checked_fun);
    o->type = type;
    o->fun = fun;
    return NX_OBJ_FROM_PTR(o);
}
