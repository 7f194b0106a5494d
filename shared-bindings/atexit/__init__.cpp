// The atexit module's Python-facing table: register, unregister.
#include "shared-bindings/atexit/__init__.h"

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"

// register(func, *args, **kwargs): returns func.
static nx_obj_t atexit_register(size_t n_args, const nx_obj_t *pos_args, nx_map_t *kw_args) {
    nx_obj_t func = pos_args[0];
    if (!nx_obj_is_callable(func)) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("'%q' object isn't callable"), (unsigned)nx_obj_get_type_qstr(func));
    }
    shared_module_atexit_register(func, n_args - 1, pos_args + 1, kw_args);
    return func;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(atexit_register_obj, 1, atexit_register);

static nx_obj_t atexit_unregister(nx_obj_t func) {
    shared_module_atexit_unregister(func);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(atexit_unregister_obj, atexit_unregister);

static const nx_rom_map_elem_t atexit_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_atexit)},
    {NX_ROM_QSTR(NX_QSTR_register), NX_ROM_PTR(&atexit_register_obj)},
    {NX_ROM_QSTR(NX_QSTR_unregister), NX_ROM_PTR(&atexit_unregister_obj)},
};
static NX_DEFINE_CONST_DICT(atexit_module_globals, atexit_module_globals_table);

extern const nx_obj_module_t nx_module_atexit;
const nx_obj_module_t nx_module_atexit = {{&nx_type_module}, (nx_obj_dict_t *)&atexit_module_globals};

NX_REGISTER_MODULE(builtin, 1, atexit, nx_module_atexit);
