// The touchio module: capacitive touch sensing.
#include "py/objmodule.h"
#include "shared-bindings/touchio/TouchIn.h"

static const nx_rom_map_elem_t touchio_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_touchio)},
    {NX_ROM_QSTR(NX_QSTR_TouchIn), NX_ROM_PTR(&touchio_touchin_type)},
};
static NX_DEFINE_CONST_DICT(touchio_module_globals, touchio_module_globals_table);

const nx_obj_module_t nx_module_touchio = {{&nx_type_module}, (nx_obj_dict_t *)&touchio_module_globals};
NX_REGISTER_MODULE(builtin, 25, touchio, nx_module_touchio);
