// The getpass module's Python-facing table: getpass.
#include "shared-bindings/getpass/__init__.h"

#include "py/nxprint.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

// getpass(prompt=None, stream=None): the prompt goes to stream when one is
// given (it must support writing), else to the console.
static nx_obj_t getpass_getpass(size_t n_args, const nx_obj_t *pos_args, nx_map_t *kw_args) {
    enum { ARG_prompt, ARG_stream };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_prompt, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_stream, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t args[2];
    nx_arg_parse_all(n_args, pos_args, kw_args, 2, allowed, args);
    nx_obj_t prompt = args[ARG_prompt].u_obj;
    if (prompt == nx_const_none) {
        prompt = nx_obj_new_str("Password: ", 10);
    }
    nx_obj_t stream = args[ARG_stream].u_obj;
    nx_print_t print;
    if (stream != nx_const_none) {
        nx_get_stream_raise(stream, NX_STREAM_OP_WRITE);
        print = {NX_OBJ_TO_PTR(stream), nx_stream_write_adaptor};
        return shared_module_getpass_getpass(prompt, &print);
    }
    return shared_module_getpass_getpass(prompt, NULL);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(getpass_getpass_obj, 0, getpass_getpass);

static const nx_rom_map_elem_t getpass_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_getpass)},
    {NX_ROM_QSTR(NX_QSTR_getpass), NX_ROM_PTR(&getpass_getpass_obj)},
};
static NX_DEFINE_CONST_DICT(getpass_module_globals, getpass_module_globals_table);

extern const nx_obj_module_t nx_module_getpass;
const nx_obj_module_t nx_module_getpass = {{&nx_type_module}, (nx_obj_dict_t *)&getpass_module_globals};

NX_REGISTER_MODULE(builtin, 9, getpass, nx_module_getpass);
