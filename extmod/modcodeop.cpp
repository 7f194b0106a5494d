// The codeop module: compile_command compiles an interactive input, or
// answers None while the input needs more lines (the REPL's rule).
#include "py/builtin.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "shared/runtime/pyexec.h"

// compile_command(source, filename="<input>", symbol="single").
static nx_obj_t codeop_compile_command(size_t n_args, const nx_obj_t *pos_args, nx_map_t *kw_args) {
    enum { ARG_source, ARG_filename, ARG_symbol };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_source, NX_ARG_OBJ | NX_ARG_REQUIRED, {.u_obj = NX_OBJ_NULL}},
        {NX_QSTR_filename, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_QSTR(NX_QSTR__lt_input_gt_)}},
        {NX_QSTR_symbol, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_QSTR(NX_QSTR_single)}},
    };
    nx_arg_val_t args[3];
    nx_arg_parse_all(n_args, pos_args, kw_args, 3, allowed, args);
    nx_obj_t source = nx_arg_validate_type_string(args[ARG_source].u_obj, NX_QSTR_source);
    size_t len;
    const char *text = nx_obj_str_get_data(source, &len);
    if (nx_repl_continue_with_input_n(text, len)) {
        return nx_const_none;
    }
    nx_obj_t compile_args[3] = {source, args[ARG_filename].u_obj, args[ARG_symbol].u_obj};
    return nx_call_function_n_kw(NX_OBJ_FROM_PTR(&nx_builtin_compile_obj), 3, 0, compile_args);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(codeop_compile_command_obj, 1, codeop_compile_command);

static const nx_rom_map_elem_t codeop_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_codeop)},
    {NX_ROM_QSTR(NX_QSTR_compile_command), NX_ROM_PTR(&codeop_compile_command_obj)},
};
static NX_DEFINE_CONST_DICT(codeop_module_globals, codeop_module_globals_table);

extern const nx_obj_module_t nx_module_codeop;
const nx_obj_module_t nx_module_codeop = {{&nx_type_module}, (nx_obj_dict_t *)&codeop_module_globals};

NX_REGISTER_MODULE(builtin, 6, codeop, nx_module_codeop);
