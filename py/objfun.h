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

// ---- Bytecode functions, closures and cells ------------------------------------------
struct _nx_module_context_t;
struct _nx_raw_code_t;

typedef struct _nx_obj_fun_bc_t {
    nx_obj_base_t base;
    const struct _nx_module_context_t *context;  // globals and the qstr and object tables
    struct _nx_raw_code_t *const *child_table;  // raw codes of nested functions
    const uint8_t *bytecode;  // the function data (prelude, code info, cells, instructions)
    // The positional default values in order, then the keyword-defaults dict
    // when the function has keyword-only defaults.
    nx_obj_t extra_args[];
} nx_obj_fun_bc_t;

// def_args: null or two words (positional-defaults tuple or null, keyword-defaults dict or null).
nx_obj_t nx_obj_new_fun_bc(const nx_obj_t *def_args, const uint8_t *bytecode,
                           const struct _nx_module_context_t *context, struct _nx_raw_code_t *const *child_table);
qstr nx_obj_fun_bc_get_name(nx_obj_t fun);
// The call slot of bytecode functions; the interpreter calls it directly.
nx_obj_t nx_fun_bc_call(nx_obj_t fun, size_t n_args, size_t n_kw, const nx_obj_t *args);
// The simple name of a function's data, through the context's qstr table.
qstr nx_obj_fun_bc_get_name_of(const uint8_t *bytecode, const struct _nx_module_context_t *context);
// The print and attr slots of bytecode functions (shared by the generator
// and coroutine function types).
void nx_fun_bc_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind);
void nx_fun_bc_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest);

// The generator and coroutine function types share the bytecode function record.
extern const nx_obj_type_t nx_type_gen_wrap;
extern const nx_obj_type_t nx_type_coro_wrap;
extern const nx_obj_type_t nx_type_closure;
extern const nx_obj_type_t nx_type_cell;

typedef struct _nx_obj_closure_t {
    nx_obj_base_t base;
    nx_obj_t fun;
    size_t n_closed;
    nx_obj_t closed[];
} nx_obj_closure_t;

typedef struct _nx_obj_cell_t {
    nx_obj_base_t base;
    nx_obj_t obj;  // null when empty
} nx_obj_cell_t;

nx_obj_t nx_obj_new_closure(nx_obj_t fun, size_t n_closed, const nx_obj_t *closed);
nx_obj_t nx_obj_new_cell(nx_obj_t obj);
static inline nx_obj_t nx_obj_cell_get(nx_obj_t self_in) { return ((nx_obj_cell_t *)NX_OBJ_TO_PTR(self_in))->obj; }
static inline void nx_obj_cell_set(nx_obj_t self_in, nx_obj_t obj) { ((nx_obj_cell_t *)NX_OBJ_TO_PTR(self_in))->obj = obj; }
