// The builtins module: its table (where global-name lookup ends) and the
// built-in functions, plus compile/eval/exec and the code object.
#pragma once

#include "py/obj.h"

// The firmware's version tag and its parts.
#define NX_FIRMWARE_VERSION "0.1.0"
#define NX_FIRMWARE_VERSION_MAJOR (0)
#define NX_FIRMWARE_VERSION_MINOR (1)
#define NX_FIRMWARE_VERSION_MICRO (0)

struct _nx_obj_fun_builtin_fixed_t;
struct _nx_obj_fun_builtin_var_t;

// The builtins module's globals (fixed, ordered).
extern const nx_obj_dict_t nx_module_builtins_globals;

// The value of a builtin name from the table, or NX_OBJ_NULL.
nx_obj_t nx_builtins_lookup(qstr name);

// Class machinery and namespaces.
extern const struct _nx_obj_fun_builtin_var_t nx_builtin___build_class___obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin___repl_print___obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_globals_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_locals_obj;

// Attributes.
extern const struct _nx_obj_fun_builtin_var_t nx_builtin_getattr_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_setattr_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_delattr_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_hasattr_obj;
extern const struct _nx_obj_fun_builtin_var_t nx_builtin_dir_obj;

// Numbers and text.
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_abs_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_hash_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_divmod_obj;
extern const struct _nx_obj_fun_builtin_var_t nx_builtin_pow_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_bin_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_oct_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_hex_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_chr_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_ord_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_repr_obj;
extern const struct _nx_obj_fun_builtin_var_t nx_builtin_round_obj;
extern const struct _nx_obj_fun_builtin_var_t nx_builtin_sum_obj;
extern const struct _nx_obj_fun_builtin_var_t nx_builtin_min_obj;
extern const struct _nx_obj_fun_builtin_var_t nx_builtin_max_obj;
extern const struct _nx_obj_fun_builtin_var_t nx_builtin_sorted_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_all_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_any_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_callable_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_iter_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_id_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_builtin_len_obj;

// Input and output.
extern const struct _nx_obj_fun_builtin_var_t nx_builtin_print_obj;
extern const struct _nx_obj_fun_builtin_var_t nx_builtin_input_obj;
extern const struct _nx_obj_fun_builtin_var_t nx_builtin_open_obj;
extern const struct _nx_obj_fun_builtin_var_t nx_builtin_help_obj;

// Evaluation.
extern const struct _nx_obj_fun_builtin_var_t nx_builtin_compile_obj;
extern const struct _nx_obj_fun_builtin_var_t nx_builtin_eval_obj;
extern const struct _nx_obj_fun_builtin_var_t nx_builtin_exec_obj;

// The code object compile() returns: the compiled module function.
typedef struct _nx_obj_code_t {
    nx_obj_base_t base;
    nx_obj_t module_fun;
} nx_obj_code_t;
extern const nx_obj_type_t nx_type_code;

// open() and input() stand on the platform's nx_builtin_open and readline
// (py/nxhal.h).
