// Built-in (native) function objects, defined as constants.
#pragma once

#include "py/obj.h"

typedef nx_obj_t (*nx_fun_0_t)(void);
typedef nx_obj_t (*nx_fun_1_t)(nx_obj_t);
typedef nx_obj_t (*nx_fun_2_t)(nx_obj_t, nx_obj_t);
typedef nx_obj_t (*nx_fun_3_t)(nx_obj_t, nx_obj_t, nx_obj_t);
typedef nx_obj_t (*nx_fun_var_t)(size_t n, const nx_obj_t *);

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
    nx_fun_var_t fun;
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
#define NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, n_args_max, fun_name) \
    const nx_obj_fun_builtin_var_t obj_name = {                                       \
        {&nx_type_fun_builtin_var}, ((uint32_t)(n_args_min) << 17) | ((uint32_t)(n_args_max) << 1), fun_name}
#define NX_DEFINE_CONST_FUN_OBJ_VAR(obj_name, n_args_min, fun_name) \
    NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(obj_name, n_args_min, NX_OBJ_FUN_ARGS_MAX, fun_name)

void nx_arg_check_num(size_t n_args, size_t n_kw, size_t n_args_min, size_t n_args_max, bool takes_kw);
