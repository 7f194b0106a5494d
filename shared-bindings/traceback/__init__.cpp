// The traceback module's Python-facing table: print_exception,
// format_exception.
#include "shared-bindings/traceback/__init__.h"

#include "py/objexcept.h"
#include "py/nxprint.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

enum { ARG_exc, ARG_value, ARG_tb, ARG_limit, ARG_file, ARG_chain, N_ARGS };

// value and tb have no default: an omitted one is NX_OBJ_NULL.
static const nx_arg_t print_exception_args[] = {
    {NX_QSTR_exc, NX_ARG_OBJ | NX_ARG_REQUIRED, {.u_obj = NX_OBJ_NULL}},
    {NX_QSTR_value, NX_ARG_OBJ, {.u_obj = NX_OBJ_NULL}},
    {NX_QSTR_tb, NX_ARG_OBJ, {.u_obj = NX_OBJ_NULL}},
    {NX_QSTR_limit, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    {NX_QSTR_file, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    {NX_QSTR_chain, NX_ARG_BOOL, {.u_bool = true}},
};

// format_exception has no file argument (its fifth positional argument is
// chain); file may be named only to be None.
static const nx_arg_t format_exception_args[] = {
    {NX_QSTR_exc, NX_ARG_OBJ | NX_ARG_REQUIRED, {.u_obj = NX_OBJ_NULL}},
    {NX_QSTR_value, NX_ARG_OBJ, {.u_obj = NX_OBJ_NULL}},
    {NX_QSTR_tb, NX_ARG_OBJ, {.u_obj = NX_OBJ_NULL}},
    {NX_QSTR_limit, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    {NX_QSTR_chain, NX_ARG_BOOL, {.u_bool = true}},
    {NX_QSTR_file, NX_ARG_OBJ | NX_ARG_KW_ONLY, {.u_rom_obj = NX_ROM_NONE}},
};

// Parses either table into vals indexed by the ARG_ names.
static void parse_args(bool is_print, size_t n_args, const nx_obj_t *pos_args, nx_map_t *kw_args,
                       nx_arg_val_t *vals) {
    nx_arg_val_t parsed[N_ARGS];
    if (is_print) {
        nx_arg_parse_all(n_args, pos_args, kw_args, N_ARGS, print_exception_args, vals);
        return;
    }
    nx_arg_parse_all(n_args, pos_args, kw_args, N_ARGS, format_exception_args, parsed);
    vals[ARG_exc] = parsed[0];
    vals[ARG_value] = parsed[1];
    vals[ARG_tb] = parsed[2];
    vals[ARG_limit] = parsed[3];
    vals[ARG_chain] = parsed[4];
    vals[ARG_file] = parsed[5];
}

// Prints the report of value with its traceback replaced by new_tb (when
// not NULL) and, without chain, its context and cause left out; the
// exception is put back as it was on every way out.
static void print_changed(nx_obj_t value, const nx_print_t *print, nx_int_t limit, nx_obj_traceback_t *new_tb,
                          bool chain) {
    nx_obj_exception_t *native = nx_obj_exception_get_native(value);
    nx_obj_traceback_t *saved_tb = native->traceback;
    nx_obj_t saved_context = native->context;
    nx_obj_t saved_cause = native->cause;
    bool saved_suppress = native->suppress_context;
    if (!chain) {
        native->context = NX_OBJ_NULL;
        native->cause = NX_OBJ_NULL;
    }
    if (new_tb != NULL) {
        native->traceback = new_tb;
    }
    nlr_buf_t nlr;
    bool raised = nlr_push(&nlr) != 0;
    if (!raised) {
        shared_module_traceback_print_exception(value, print, limit);
        nlr_pop();
    }
    native->traceback = saved_tb;
    native->context = saved_context;
    native->cause = saved_cause;
    native->suppress_context = saved_suppress;
    if (raised) {
        nlr_jump(nlr.ret_val);
    }
}

// Prints the report the arguments ask for to print (NULL: the stream named
// by file, else the console).
static void traceback_exception_common(bool is_print, const nx_print_t *print, size_t n_args,
                                       const nx_obj_t *pos_args, nx_map_t *kw_args) {
    nx_arg_val_t args[N_ARGS];
    parse_args(is_print, n_args, pos_args, kw_args, args);
    nx_obj_t value = args[ARG_value].u_obj;
    nx_obj_t tb = args[ARG_tb].u_obj;
    if ((value == NX_OBJ_NULL) != (tb == NX_OBJ_NULL)) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("Supply both or neither of %q and %q"), NX_QSTR_value, NX_QSTR_tb);
    }
    if (value == NX_OBJ_NULL) {
        value = args[ARG_exc].u_obj;
    }

    nx_obj_t file = args[ARG_file].u_obj;
    nx_print_t stream_print;
    if (file != nx_const_none) {
        if (!is_print) {
            nx_raise_TypeError_varg(NX_ERROR_TEXT("unexpected keyword argument '%q'"), NX_QSTR_file);
        }
        nx_get_stream_raise(file, NX_STREAM_OP_WRITE);
        stream_print = {NX_OBJ_TO_PTR(file), nx_stream_write_adaptor};
        print = &stream_print;
    } else if (print == NULL) {
        print = &nx_plat_print;
    }

    if (!nx_obj_is_exception_instance(value)) {
        nx_raise_TypeError(NX_ERROR_TEXT("invalid exception"));
    }
    nx_obj_t limit_in = args[ARG_limit].u_obj;
    nx_int_t limit = limit_in == nx_const_none ? 0 : nx_obj_get_int(limit_in);
    nx_obj_traceback_t *new_tb = NULL;
    if (tb != NX_OBJ_NULL) {
        if (tb == nx_const_none || (limit_in != nx_const_none && limit == 0)) {
            new_tb = (nx_obj_traceback_t *)&nx_const_empty_traceback_obj;
        } else {
            new_tb = (nx_obj_traceback_t *)NX_OBJ_TO_PTR(nx_arg_validate_type(tb, &nx_type_traceback, NX_QSTR_tb));
        }
    }

    print_changed(value, print, limit, new_tb, args[ARG_chain].u_bool);
}

// format_exception(exc, /, value, tb, limit=None, chain=True): a list of one
// str, the whole report.
static nx_obj_t traceback_format_exception(size_t n_args, const nx_obj_t *pos_args, nx_map_t *kw_args) {
    vstr_t vstr;
    nx_print_t print;
    vstr_init_print(&vstr, 0, &print);
    traceback_exception_common(false, &print, n_args, pos_args, kw_args);
    nx_obj_t text = nx_obj_new_str_from_vstr(&vstr);
    return nx_obj_new_list(1, &text);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(traceback_format_exception_obj, 1, traceback_format_exception);

// print_exception(exc, /, value, tb, limit=None, file=None, chain=True).
static nx_obj_t traceback_print_exception(size_t n_args, const nx_obj_t *pos_args, nx_map_t *kw_args) {
    traceback_exception_common(true, NULL, n_args, pos_args, kw_args);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(traceback_print_exception_obj, 1, traceback_print_exception);

static const nx_rom_map_elem_t traceback_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_traceback)},
    {NX_ROM_QSTR(NX_QSTR_print_exception), NX_ROM_PTR(&traceback_print_exception_obj)},
    {NX_ROM_QSTR(NX_QSTR_format_exception), NX_ROM_PTR(&traceback_format_exception_obj)},
};
static NX_DEFINE_CONST_DICT(traceback_module_globals, traceback_module_globals_table);

extern const nx_obj_module_t nx_module_traceback;
const nx_obj_module_t nx_module_traceback = {{&nx_type_module}, (nx_obj_dict_t *)&traceback_module_globals};

NX_REGISTER_MODULE(builtin, 26, traceback, nx_module_traceback);
