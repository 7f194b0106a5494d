// Runtime operations used across the core: raising, calling and method
// lookup. The full set of operators and calls builds on these.
#pragma once

#include <stdarg.h>

#include "py/nlr.h"
#include "py/nxstate.h"
#include "py/objexcept.h"
#include "supervisor/shared/translate/translate.h"

struct compressed_string;
typedef const struct compressed_string *nx_rom_error_text_t;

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
NX_NORETURN void nx_raise_type_arg(const nx_obj_type_t *exc_type, nx_obj_t arg);
NX_NORETURN void nx_raise_StopIteration(nx_obj_t arg);
NX_NORETURN void nx_raise_TypeError_int_conversion(nx_const_obj_t arg);
NX_NORETURN void nx_raise_ZeroDivisionError(void);
NX_NORETURN void nx_raise_recursion_depth(void);

// ---- Calls and methods ----------------------------------------------------------
nx_obj_t nx_call_function_0(nx_obj_t fun);
nx_obj_t nx_call_function_1(nx_obj_t fun, nx_obj_t arg);
nx_obj_t nx_call_function_n_kw(nx_obj_t fun, size_t n_args, size_t n_kw, const nx_obj_t *args);
// dest[0] = method, dest[1] = self (or NX_OBJ_NULL for a plain attribute);
// dest[0] = NX_OBJ_NULL when not found. Never raises for a missing attribute.
void nx_load_method_maybe(nx_obj_t base, qstr attr, nx_obj_t *dest);
// As above, but swallows any exception raised while looking up.
void nx_load_method_protected(nx_obj_t obj, qstr attr, nx_obj_t *dest, bool catch_all_exc);
nx_obj_t nx_call_method_n_kw(size_t n_args, size_t n_kw, const nx_obj_t *args);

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
void nx_handle_pending_background(void);
