// The nimbex module: const(), which the compiler folds in module-level
// assignments and which is the identity function at run time.
#include "py/stream.h"  // nx_identity_obj
#include "py/objmodule.h"

static const nx_rom_map_elem_t nimbex_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_nimbex)},
    {NX_ROM_QSTR(NX_QSTR_const), NX_ROM_PTR(&nx_identity_obj)},
};
static NX_DEFINE_CONST_DICT(nimbex_module_globals, nimbex_module_globals_table);

const nx_obj_module_t nx_module_nimbex = {{&nx_type_module}, (nx_obj_dict_t *)&nimbex_module_globals};
NX_REGISTER_MODULE(builtin, 13, nimbex, nx_module_nimbex);
