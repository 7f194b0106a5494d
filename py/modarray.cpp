// The array module.
#include "py/objarray.h"

// The module offers just its own name and the array type, both as constant entries.
const nx_rom_map_elem_t array_module_globals_table[2] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_array)},
    {NX_ROM_QSTR(NX_QSTR_array), NX_ROM_PTR(&nx_type_array)},
};
NX_DEFINE_CONST_DICT(array_module_globals, array_module_globals_table);
