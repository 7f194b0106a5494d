// The array module.
#include "py/objarray.h"
#include "py/objmodule.h"

static const nx_rom_map_elem_t array_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_array)},
    {NX_ROM_QSTR(NX_QSTR_array), NX_ROM_PTR(&nx_type_array)},
};
static NX_DEFINE_CONST_DICT(array_module_globals, array_module_globals_table);

const nx_obj_module_t nx_module_array = {{&nx_type_module}, (nx_obj_dict_t *)&array_module_globals};
NX_REGISTER_MODULE(extensible, 0, array, nx_module_array);
