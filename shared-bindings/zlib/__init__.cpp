// The zlib module's Python-facing table: decompress(data, wbits=0).
#include "shared-bindings/zlib/__init__.h"

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"

#ifndef NX_REGISTER_MODULE
#define NX_REGISTER_MODULE(table, position, name, obj)
#endif

// decompress(data, /, wbits=0): wbits is taken as an int, truncated to a
// machine word.
static nx_obj_t zlib_decompress(size_t n_args, const nx_obj_t *args, nx_map_t *kw_args) {
    enum { ARG_wbits };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_wbits, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_INT(0)}},
    };
    nx_arg_val_t vals[1];
    nx_arg_parse_all(n_args - 1, args + 1, kw_args, 1, allowed, vals);
    nx_int_t wbits = nx_obj_get_int_truncated(vals[ARG_wbits].u_obj);
    return common_hal_zlib_decompress(args[0], wbits);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(zlib_decompress_obj, 1, zlib_decompress);

static const nx_rom_map_elem_t zlib_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_zlib)},
    {NX_ROM_QSTR(NX_QSTR_decompress), NX_ROM_PTR(&zlib_decompress_obj)},
};
static NX_DEFINE_CONST_DICT(zlib_module_globals, zlib_module_globals_table);

extern const nx_obj_module_t nx_module_zlib;
const nx_obj_module_t nx_module_zlib = {{&nx_type_module}, (nx_obj_dict_t *)&zlib_module_globals};

NX_REGISTER_MODULE(builtin, 41, zlib, nx_module_zlib);
