// Runtime operations the core relies on: raising, calling, method lookup,
// protected calls and jump callbacks.
#include "py/runtime.h"

#include "py/nxprint.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "supervisor/shared/translate/translate.h"

// ---- Raising --------------------------------------------------------------------

void nx_raise_msg(const nx_obj_type_t *exc_type, nx_rom_error_text_t msg) {
    if (msg == NULL) {
        nlr_raise(nx_obj_new_exception(exc_type));
    }
    nlr_raise(nx_obj_new_exception_msg(exc_type, msg));
}

void nx_raise_msg_vlist(const nx_obj_type_t *exc_type, nx_rom_error_text_t fmt, va_list args) {
    nlr_raise(nx_obj_new_exception_msg_vlist(exc_type, fmt, args));
}

void nx_raise_msg_varg(const nx_obj_type_t *exc_type, nx_rom_error_text_t fmt, ...) {
    va_list args;
    va_start(args, fmt);
    nx_raise_msg_vlist(exc_type, fmt, args);
}

#define RAISE_FAMILY(name)                                             \
    void nx_raise_##name(nx_rom_error_text_t msg) {                    \
        nx_raise_msg(&nx_type_##name, msg);                            \
    }
#define RAISE_FAMILY_VARG(name)                                        \
    void nx_raise_##name##_varg(nx_rom_error_text_t fmt, ...) {        \
        va_list args;                                                  \
        va_start(args, fmt);                                           \
        nx_raise_msg_vlist(&nx_type_##name, fmt, args);                \
    }

RAISE_FAMILY(ValueError)
RAISE_FAMILY_VARG(ValueError)
RAISE_FAMILY(TypeError)
RAISE_FAMILY_VARG(TypeError)
RAISE_FAMILY(AttributeError)
RAISE_FAMILY(RuntimeError)
RAISE_FAMILY_VARG(RuntimeError)
RAISE_FAMILY(IndexError)
RAISE_FAMILY_VARG(IndexError)
RAISE_FAMILY(NotImplementedError)
RAISE_FAMILY_VARG(NotImplementedError)

void nx_raise_OSError(int errno_) {
    nx_raise_type_arg(&nx_type_OSError, NX_OBJ_NEW_SMALL_INT(errno_));
}

void nx_raise_type_arg(const nx_obj_type_t *exc_type, nx_obj_t arg) {
    nlr_raise(nx_obj_new_exception_arg1(exc_type, arg));
}

void nx_raise_StopIteration(nx_obj_t arg) {
    if (arg == NX_OBJ_NULL) {
        nlr_raise(nx_obj_new_exception(&nx_type_StopIteration));
    }
    nx_raise_type_arg(&nx_type_StopIteration, arg);
}

void nx_raise_TypeError_int_conversion(nx_const_obj_t arg) {
    nx_raise_TypeError_varg(NX_ERROR_TEXT("can't convert %s to int"), nx_obj_get_type_str(arg));
}

void nx_raise_ZeroDivisionError(void) {
    nx_raise_msg(&nx_type_ZeroDivisionError, NX_ERROR_TEXT("division by zero"));
}

void nx_raise_recursion_depth(void) {
    nx_raise_RuntimeError(NX_ERROR_TEXT("maximum recursion depth exceeded"));
}

// ---- Calls -------------------------------------------------------------------------

nx_obj_t nx_call_function_n_kw(nx_obj_t fun, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    const nx_obj_type_t *type = nx_obj_get_type(fun);
    if (NX_OBJ_TYPE_HAS_SLOT(type, call)) {
        return NX_OBJ_TYPE_GET_SLOT(type, call)(fun, n_args, n_kw, args);
    }
    nx_raise_TypeError_varg(NX_ERROR_TEXT("'%s' object isn't callable"), nx_obj_get_type_str(fun));
}

nx_obj_t nx_call_function_0(nx_obj_t fun) {
    return nx_call_function_n_kw(fun, 0, 0, NULL);
}

nx_obj_t nx_call_function_1(nx_obj_t fun, nx_obj_t arg) {
    return nx_call_function_n_kw(fun, 1, 0, &arg);
}

// args[0] = method, args[1] = self or NX_OBJ_NULL, then the arguments.
nx_obj_t nx_call_method_n_kw(size_t n_args, size_t n_kw, const nx_obj_t *args) {
    int adjust = args[1] == NX_OBJ_NULL ? 0 : 1;
    return nx_call_function_n_kw(args[0], n_args + adjust, n_kw, args + 2 - adjust);
}

// ---- Method lookup ----------------------------------------------------------------------

// Looks attr up in the locals of type and its (single) parents.
static nx_obj_t lookup_in_type(const nx_obj_type_t *type, qstr attr) {
    while (type != NULL) {
        if (NX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
            const nx_obj_dict_t *locals = NX_OBJ_TYPE_GET_SLOT(type, locals_dict);
            nx_map_elem_t *elem = nx_map_lookup((nx_map_t *)&locals->map, NX_OBJ_NEW_QSTR(attr), NX_MAP_LOOKUP);
            if (elem != NULL) {
                return elem->value;
            }
        }
        if (!NX_OBJ_TYPE_HAS_SLOT(type, parent)) {
            break;
        }
        const nx_obj_base_t *parent = (const nx_obj_base_t *)NX_OBJ_TYPE_GET_SLOT(type, parent);
        if (parent == NULL || parent->type != &nx_type_type) {
            break;  // several bases: resolved by the class machinery
        }
        type = (const nx_obj_type_t *)parent;
    }
    return NX_OBJ_NULL;
}

void nx_load_method_maybe(nx_obj_t obj, qstr attr, nx_obj_t *dest) {
    dest[0] = NX_OBJ_NULL;
    dest[1] = NX_OBJ_NULL;
    const nx_obj_type_t *type = nx_obj_get_type(obj);
    if (type == &nx_type_type) {
        nx_obj_t member = lookup_in_type((const nx_obj_type_t *)NX_OBJ_TO_PTR(obj), attr);
        if (member != NX_OBJ_NULL) {
            dest[0] = member;
            return;
        }
    }
    nx_obj_t member = lookup_in_type(type, attr);
    if (member != NX_OBJ_NULL) {
        if (nx_obj_get_type(member)->flags & NX_TYPE_FLAG_BINDS_SELF) {
            dest[0] = member;
            dest[1] = obj;
        } else {
            dest[0] = member;
        }
        return;
    }
    if (type != &nx_type_type && NX_OBJ_TYPE_HAS_SLOT(type, attr)) {
        NX_OBJ_TYPE_GET_SLOT(type, attr)(obj, attr, dest);
    }
}

void nx_load_method_protected(nx_obj_t obj, qstr attr, nx_obj_t *dest, bool catch_all_exc) {
    (void)catch_all_exc;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_load_method_maybe(obj, attr, dest);
        nlr_pop();
    } else {
        dest[0] = NX_OBJ_NULL;
        dest[1] = NX_OBJ_NULL;
    }
}

void nx_call_function_1_protected(nx_obj_t fun, nx_obj_t arg) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_call_function_1(fun, arg);
        nlr_pop();
    } else {
        nx_obj_print_exception(&nx_plat_print, (nx_obj_t)nlr.ret_val);
    }
}

// ---- Jump callbacks ----------------------------------------------------------------------

void nx_call_function_1_from_nlr_jump_callback(void *ctx) {
    nlr_jump_callback_node_call_function_1_t *node = (nlr_jump_callback_node_call_function_1_t *)ctx;
    node->func(node->arg);
}

void nx_globals_locals_set_from_nlr_jump_callback(void *ctx) {
    nlr_jump_callback_node_globals_locals_t *node = (nlr_jump_callback_node_globals_locals_t *)ctx;
    NX_STATE_THREAD(dict_globals) = node->globals;
    NX_STATE_THREAD(dict_locals) = node->locals;
}

// ---- Background work ----------------------------------------------------------------------

void nx_handle_pending_background(void) {
    // The background queue is serviced here once the supervisor provides it.
}
