// Built-in (native) function objects, defined as constants, and bound methods.
#pragma once

#include "py/obj.h"

typedef nx_obj_t (*nx_fun_0_t)(void);
typedef nx_obj_t (*nx_fun_1_t)(nx_obj_t);
typedef nx_obj_t (*nx_fun_2_t)(nx_obj_t, nx_obj_t);
typedef nx_obj_t (*nx_fun_3_t)(nx_obj_t, nx_obj_t, nx_obj_t);
typedef nx_obj_t (*nx_fun_var_t)(size_t n, const nx_obj_t *);
// Keyword-taking: positional values and a fixed map of the keyword pairs.
typedef nx_obj_t (*nx_fun_kw_t)(size_t n, const nx_obj_t *, nx_map_t *);

typedef struct _nx_obj_fun_builtin_fixed_t {
    nx_obj_base_t base;
    union {
        nx_fun_0_t _0;
        nx_fun_1_t _1;
        nx_fun_2_t _2;
        nx_fun_3_t _3;
    } fun;
} nx_obj_fun_builtin_fixed_t;

typedef struct _nx_obj_fun_builtin_var_t {
    nx_obj_base_t base;
    uint32_t sig;  // n_args_min << 17 | n_args_max << 1 | takes_kw
    union {
        nx_fun_var_t var;
        nx_fun_kw_t kw;
    } fun;
} nx_obj_fun_builtin_var_t;

#define NX_DEFINE_CONST_FUN_OBJ_0(obj_name, fun_name) \
    const nx_obj_fun_builtin_fixed_t obj_name = {{&nx_type_fun_builtin_0}, {._0 = fun_name}}
#define NX_DEFINE_CONST_FUN_OBJ_1(obj_name, fun_name) \
    const nx_obj_fun_builtin_fixed_t obj_name = {{&nx_type_fun_builtin_1}, {._1 = fun_name}}
#define NX_DEFINE_CONST_FUN_OBJ_2(obj_name, fun_name) \
    const nx_obj_fun_builtin_fixed_t obj_name = {{&nx_type_fun_builtin_2}, {._2 = fun_name}}
#define NX_DEFINE_CONST_FUN_OBJ_3(obj_name, fun_name) \
    const nx_obj_fun_builtin_fixed_t obj_name = {{&nx_type_fun_builtin_3}, {._3 = fun_name}}
#define NX_OBJ_FUN_ARGS_MAX (0xffff)
#define NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name)                          \
    const nx_obj_fun_builtin_var_t obj_name = {{&nx_type_fun_builtin_var},                                      \
                                               ((uint32_t)(n_args_min) << 17) | ((uint32_t)(n_args_max) << 1), \
                                               {.var = fun_name}}
#define NX_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name) \
    NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, NX_OBJ_FUN_ARGS_MAX, fun_name)
// A function taking at least n_args_min positional arguments and any
// keywords: fun_name(n_args, pos_args, kw_args) with kw_args a fixed map of
// the keyword pairs (parse them with nx_arg_parse_all).
#define NX_DEFINE_CONST_FUN_OBJ_KW(obj_name, n_args_min, fun_name)                                                \
    const nx_obj_fun_builtin_var_t obj_name = {                                                                   \
        {&nx_type_fun_builtin_var}, ((uint32_t)(n_args_min) << 17) | ((uint32_t)NX_OBJ_FUN_ARGS_MAX << 1) | 1u, \
        {.kw = fun_name}}

void nx_arg_check_num(size_t n_args, size_t n_kw, size_t n_args_min, size_t n_args_max, bool takes_kw);

// ---- Bound methods ----------------------------------------------------------------
typedef struct _nx_obj_bound_meth_t {
    nx_obj_base_t base;
    nx_obj_t meth;
    nx_obj_t self;
} nx_obj_bound_meth_t;

nx_obj_t nx_obj_new_bound_meth(nx_obj_t meth, nx_obj_t self);
// Calls meth with self prepended to the n_args positional values and n_kw pairs.
nx_obj_t nx_call_method_self_n_kw(nx_obj_t meth, nx_obj_t self, size_t n_args, size_t n_kw, const nx_obj_t *args);

// The built-in next(iterator[, default]); also what __next__ gives on native iterators.
extern const nx_obj_fun_builtin_var_t nx_builtin_next_obj;
