// The runtime's language semantics: instance set-up, names, attributes,
// calls (with * and ** unpacking), operators, iteration, unpacking, import
// helpers, resuming, the raise family, and argument checking for native
// functions.
#pragma once

#include <stdarg.h>

#include "py/nlr.h"
#include "py/nxhal.h"
#include "py/nxstate.h"
#include "py/objexcept.h"
#include "supervisor/shared/translate/translate.h"

struct compressed_string;
typedef const struct compressed_string *nx_rom_error_text_t;

// Outcome of running or resuming code.
typedef enum {
    NX_VM_RETURN_NORMAL = 0,
    NX_VM_RETURN_YIELD = 1,
    NX_VM_RETURN_EXCEPTION = 2,
} nx_vm_return_kind_t;

// ---- Interpreter instance --------------------------------------------------------
// Sets up a fresh interpreter instance (qstr pools, pending exception,
// preallocated exceptions, sys.modules, __main__, namespaces, sys.path/argv).
void nx_init(void);
void nx_deinit(void);

// ---- Namespaces and names -----------------------------------------------------------
static inline struct _nx_obj_dict_t *nx_locals_get(void) { return NX_STATE_THREAD(dict_locals); }
static inline void nx_locals_set(struct _nx_obj_dict_t *d) { NX_STATE_THREAD(dict_locals) = d; }
static inline struct _nx_obj_dict_t *nx_globals_get(void) { return NX_STATE_THREAD(dict_globals); }
static inline void nx_globals_set(struct _nx_obj_dict_t *d) { NX_STATE_THREAD(dict_globals) = d; }

nx_obj_t nx_load_name(qstr qst);
nx_obj_t nx_load_global(qstr qst);
nx_obj_t nx_load_build_class(void);
void nx_store_name(qstr qst, nx_obj_t obj);
void nx_store_global(qstr qst, nx_obj_t obj);
void nx_delete_name(qstr qst);
void nx_delete_global(qstr qst);

// ---- Operators --------------------------------------------------------------------
nx_obj_t nx_unary_op(nx_unary_op_t op, nx_obj_t arg);
nx_obj_t nx_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs);

// ---- Attributes ---------------------------------------------------------------------
nx_obj_t nx_load_attr(nx_obj_t base, qstr attr);
// dest[0] = attribute, or dest[0] = function and dest[1] = self; raises
// AttributeError when not found.
void nx_load_method(nx_obj_t base, qstr attr, nx_obj_t *dest);
// Converts a member m found in type's table for access through self (NULL
// when looked up on the class itself) into dest.
void nx_convert_member_lookup(nx_obj_t self, const nx_obj_type_t *type, nx_obj_t member, nx_obj_t *dest);
// Stores (value non-null) or deletes (value NX_OBJ_NULL) an attribute.
void nx_store_attr(nx_obj_t base, qstr attr, nx_obj_t value);

// ---- Iteration ----------------------------------------------------------------------
// iter_buf may be NULL: a buffer is then allocated on the heap if needed.
nx_obj_t nx_getiter(nx_obj_t o, nx_obj_iter_buf_t *iter_buf);
// NX_OBJ_STOP_ITERATION at the end (value in NX_STATE_THREAD(stop_iteration_arg)).
nx_obj_t nx_iternext(nx_obj_t o);
// As nx_iternext, but a StopIteration raised by __next__ propagates.
nx_obj_t nx_iternext_allow_raise(nx_obj_t o);
// The iternext function of a type that is its own iterator, else NULL.
nx_iternext_fun_t type_get_iternext(const nx_obj_type_t *type);

// ---- Unpacking ----------------------------------------------------------------------
// items[0] receives the last value, items[num - 1] the first.
void nx_unpack_sequence(nx_obj_t seq, size_t num, nx_obj_t *items);
// num_in: bits 0-7 targets before the star, bits 8-15 targets after it.
void nx_unpack_ex(nx_obj_t seq, size_t num_in, nx_obj_t *items);

// ---- Import -------------------------------------------------------------------------
nx_obj_t nx_import_name(qstr name, nx_obj_t fromlist, nx_obj_t level);
nx_obj_t nx_import_from(nx_obj_t module, qstr name);
void nx_import_all(nx_obj_t module);

// ---- Generators and raising objects ---------------------------------------------------
// Exactly one of send_value and throw_value is non-null.
nx_vm_return_kind_t nx_resume(nx_obj_t self_in, nx_obj_t send_value, nx_obj_t throw_value, nx_obj_t *ret_val);
// An exception object for `raise o` (a TypeError object when o is unsuitable).
nx_obj_t nx_make_raise_obj(nx_obj_t o);

// ---- Executing source -----------------------------------------------------------------
struct _nx_lexer_t;
// input_kind: the parser's input kind (single, file, eval). globals NULL
// compiles only and returns the module function.
nx_obj_t nx_parse_compile_execute(struct _nx_lexer_t *lex, int input_kind, struct _nx_obj_dict_t *globals,
                                  struct _nx_obj_dict_t *locals);

// ---- Raising ------------------------------------------------------------------
NX_NORETURN void nx_raise_msg(const nx_obj_type_t *exc_type, nx_rom_error_text_t msg);
NX_NORETURN void nx_raise_msg_varg(const nx_obj_type_t *exc_type, nx_rom_error_text_t fmt, ...);
NX_NORETURN void nx_raise_msg_vlist(const nx_obj_type_t *exc_type, nx_rom_error_text_t fmt, va_list args);
NX_NORETURN void nx_raise_ValueError(nx_rom_error_text_t msg);
NX_NORETURN void nx_raise_ValueError_varg(nx_rom_error_text_t fmt, ...);
NX_NORETURN void nx_raise_TypeError(nx_rom_error_text_t msg);
NX_NORETURN void nx_raise_TypeError_varg(nx_rom_error_text_t fmt, ...);
NX_NORETURN void nx_raise_AttributeError(nx_rom_error_text_t msg);
NX_NORETURN void nx_raise_RuntimeError(nx_rom_error_text_t msg);
NX_NORETURN void nx_raise_RuntimeError_varg(nx_rom_error_text_t fmt, ...);
NX_NORETURN void nx_raise_IndexError(nx_rom_error_text_t msg);
NX_NORETURN void nx_raise_IndexError_varg(nx_rom_error_text_t fmt, ...);
NX_NORETURN void nx_raise_NotImplementedError(nx_rom_error_text_t msg);
NX_NORETURN void nx_raise_NotImplementedError_varg(nx_rom_error_text_t fmt, ...);
NX_NORETURN void nx_raise_OSError(int errno_);
NX_NORETURN void nx_raise_OSError_errno_str(int errno_, nx_obj_t str);
NX_NORETURN void nx_raise_type_arg(const nx_obj_type_t *exc_type, nx_obj_t arg);
NX_NORETURN void nx_raise_StopIteration(nx_obj_t arg);
NX_NORETURN void nx_raise_TypeError_int_conversion(nx_const_obj_t arg);
NX_NORETURN void nx_raise_ZeroDivisionError(void);
NX_NORETURN void nx_raise_recursion_depth(void);

// ---- Calls and methods ----------------------------------------------------------
nx_obj_t nx_call_function_0(nx_obj_t fun);
nx_obj_t nx_call_function_1(nx_obj_t fun, nx_obj_t arg);
nx_obj_t nx_call_function_2(nx_obj_t fun, nx_obj_t arg1, nx_obj_t arg2);
nx_obj_t nx_call_function_n_kw(nx_obj_t fun, size_t n_args, size_t n_kw, const nx_obj_t *args);
// dest[0] = method, dest[1] = self (or NX_OBJ_NULL for a plain attribute);
// dest[0] = NX_OBJ_NULL when not found. Never raises for a missing attribute.
void nx_load_method_maybe(nx_obj_t base, qstr attr, nx_obj_t *dest);
// As above, but swallows any exception raised while looking up.
void nx_load_method_protected(nx_obj_t obj, qstr attr, nx_obj_t *dest, bool catch_all_exc);
nx_obj_t nx_call_method_n_kw(size_t n_args, size_t n_kw, const nx_obj_t *args);
// Call with * and ** arguments: args = fun, [self,] n_args positional words,
// n_kw (key, value) pairs (key NX_OBJ_NULL: a mapping to unpack), then the
// star bitmap as a small int (bit i: positional word i is unpacked).
// n_args_n_kw: n_args in bits 0-7, n_kw in bits 8-15.
nx_obj_t nx_call_method_n_kw_var(bool have_self, size_t n_args_n_kw, const nx_obj_t *args);

// Calls fun(arg); an escaping exception is printed on the console with its
// traceback and the call returns normally.
void nx_call_function_1_protected(nx_obj_t fun, nx_obj_t arg);

// ---- Jump callbacks -------------------------------------------------------------
typedef struct _nlr_jump_callback_node_call_function_1_t {
    nlr_jump_callback_node_t callback;
    void (*func)(void *);
    void *arg;
} nlr_jump_callback_node_call_function_1_t;

typedef struct _nlr_jump_callback_node_globals_locals_t {
    nlr_jump_callback_node_t callback;
    struct _nx_obj_dict_t *globals;
    struct _nx_obj_dict_t *locals;
} nlr_jump_callback_node_globals_locals_t;

void nx_call_function_1_from_nlr_jump_callback(void *ctx);
void nx_globals_locals_set_from_nlr_jump_callback(void *ctx);

// ---- Pending exception and background work ----------------------------------------
// Runs queued background work (USB servicing and the like) when it is due.
// Inline: the interpreter loop runs it every few branches and returns.
static inline void nx_handle_pending_background(void) {
    background_callback_run_all();
}

// ---- Argument checking and validation ---------------------------------------------
// Signature word: min << 17 | max << 1 | takes_kw (max 0xffff = no limit).
#define NX_OBJ_FUN_ARGS_MAX (0xffff)
#define NX_OBJ_FUN_MAKE_SIG(n_args_min, n_args_max, takes_kw) \
    ((uint32_t)((((uint32_t)(n_args_min)) << 17) | (((uint32_t)(n_args_max)) << 1) | ((takes_kw) ? 1 : 0)))

typedef enum {
    NX_ARG_BOOL = 0x001,
    NX_ARG_INT = 0x002,
    NX_ARG_OBJ = 0x003,
    NX_ARG_KIND_MASK = 0x0ff,
    NX_ARG_REQUIRED = 0x100,
    NX_ARG_KW_ONLY = 0x200,
} nx_arg_flag_t;

typedef union _nx_arg_val_t {
    bool u_bool;
    nx_int_t u_int;
    nx_obj_t u_obj;
    nx_obj_t u_rom_obj;
} nx_arg_val_t;

typedef struct _nx_arg_t {
    uint16_t qst;
    uint16_t flags;
    nx_arg_val_t defval;
} nx_arg_t;

void nx_arg_check_num_sig(size_t n_args, size_t n_kw, uint32_t sig);
void nx_arg_check_num(size_t n_args, size_t n_kw, size_t n_args_min, size_t n_args_max, bool takes_kw);
// kws may be NULL. out_vals has n_allowed entries.
void nx_arg_parse_all(size_t n_pos, const nx_obj_t *pos, nx_map_t *kws, size_t n_allowed, const nx_arg_t *allowed,
                      nx_arg_val_t *out_vals);
// args: n_pos positional values followed by n_kw (key, value) pairs.
void nx_arg_parse_all_kw_array(size_t n_pos, size_t n_kw, const nx_obj_t *args, size_t n_allowed,
                               const nx_arg_t *allowed, nx_arg_val_t *out_vals);
NX_NORETURN void nx_arg_error_unimpl_kw(void);
NX_NORETURN void nx_arg_error_invalid(qstr arg_name);

nx_int_t nx_arg_validate_int(nx_int_t i, nx_int_t required_i, qstr arg_name);
nx_int_t nx_arg_validate_int_min(nx_int_t i, nx_int_t min, qstr arg_name);
nx_int_t nx_arg_validate_int_range(nx_int_t i, nx_int_t min, nx_int_t max, qstr arg_name);
size_t nx_arg_validate_length(size_t length, size_t required_length, qstr arg_name);
size_t nx_arg_validate_length_min(size_t length, size_t min, qstr arg_name);
size_t nx_arg_validate_length_max(size_t length, size_t max, qstr arg_name);
size_t nx_arg_validate_length_range(size_t length, size_t min, size_t max, qstr arg_name);
nx_int_t nx_arg_validate_index_range(nx_int_t index, nx_int_t min, nx_int_t max, qstr arg_name);
nx_obj_t nx_arg_validate_type(nx_obj_t obj, const nx_obj_type_t *type, qstr arg_name);
nx_obj_t nx_arg_validate_type_string(nx_obj_t obj, qstr arg_name);

// ---- Checked function (a native method taken from its class) -------------------------------
typedef struct _nx_obj_checked_fun_t {
    nx_obj_base_t base;
    const nx_obj_type_t *type;
    nx_obj_t fun;
} nx_obj_checked_fun_t;

extern const nx_obj_type_t nx_type_checked_fun;
nx_obj_t nx_obj_new_checked_fun(const nx_obj_type_t *type, nx_obj_t fun);
