// Built-in function objects: argument-count checks and calls.
#include "py/objfun.h"

#include "py/nxprint.h"
#include "py/runtime.h"

void nx_arg_check_num(size_t n_args, size_t n_kw, size_t n_args_min, size_t n_args_max, bool takes_kw) {
    if (n_kw != 0 && !takes_kw) {
        nx_raise_TypeError(NX_ERROR_TEXT("function doesn't take keyword arguments"));
    }
    if (n_args_min == n_args_max) {
        if (n_args != n_args_min) {
            nx_raise_TypeError_varg(NX_ERROR_TEXT("function takes %d positional arguments but %d were given"),
                                    (int)n_args_min, (int)n_args);
        }
    } else if (n_args < n_args_min) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("function missing %d required positional arguments"),
                                (int)(n_args_min - n_args));
    } else if (n_args > n_args_max) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("function expected at most %d arguments, got %d"), (int)n_args_max,
                                (int)n_args);
    }
}

static nx_obj_t fun_builtin_0_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)args;
    nx_arg_check_num(n_args, n_kw, 0, 0, false);
    return ((nx_obj_fun_builtin_fixed_t *)NX_OBJ_TO_PTR(self_in))->fun._0();
}

static nx_obj_t fun_builtin_1_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_arg_check_num(n_args, n_kw, 1, 1, false);
    return ((nx_obj_fun_builtin_fixed_t *)NX_OBJ_TO_PTR(self_in))->fun._1(args[0]);
}

static nx_obj_t fun_builtin_2_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_arg_check_num(n_args, n_kw, 2, 2, false);
    return ((nx_obj_fun_builtin_fixed_t *)NX_OBJ_TO_PTR(self_in))->fun._2(args[0], args[1]);
}

static nx_obj_t fun_builtin_3_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_arg_check_num(n_args, n_kw, 3, 3, false);
    return ((nx_obj_fun_builtin_fixed_t *)NX_OBJ_TO_PTR(self_in))->fun._3(args[0], args[1], args[2]);
}

static nx_obj_t fun_builtin_var_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_obj_fun_builtin_var_t *self = (nx_obj_fun_builtin_var_t *)NX_OBJ_TO_PTR(self_in);
    nx_arg_check_num(n_args, n_kw, self->sig >> 17, (self->sig >> 1) & 0xffff, self->sig & 1);
    if (n_kw != 0) {
        nx_raise_NotImplementedError(NX_ERROR_TEXT("keyword arguments are not available"));
    }
    return self->fun(n_args, args);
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

typedef struct _nx_obj_bound_meth_t {
    nx_obj_base_t base;
    nx_obj_t meth;
    nx_obj_t self;
} nx_obj_bound_meth_t;

static nx_obj_t bound_meth_call(nx_obj_t self_in, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)args;
    nx_obj_bound_meth_t *self = (nx_obj_bound_meth_t *)NX_OBJ_TO_PTR(self_in);
    if (n_args == 0 && n_kw == 0) {
        return nx_call_function_n_kw(self->meth, 1, 0, &self->self);
    }
    // Bound calls with arguments go through the value stack of the interpreter.
    nx_raise_NotImplementedError(NX_ERROR_TEXT("bound method calls with arguments are not available"));
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_bound_meth, NX_QSTR_bound_method, NX_TYPE_FLAG_NONE, call, bound_meth_call);
