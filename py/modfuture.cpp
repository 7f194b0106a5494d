// The __future__ module: there so that `from __future__ import annotations`
// succeeds.
#include "py/objmodule.h"

static const nx_rom_map_elem_t future_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR___future__)},
    {NX_ROM_QSTR(NX_QSTR_annotations), NX_ROM_TRUE},
};
static NX_DEFINE_CONST_DICT(future_module_globals, future_module_globals_table);

const nx_obj_module_t nx_module___future__ = {{&nx_type_module}, (nx_obj_dict_t *)&future_module_globals};
NX_REGISTER_MODULE(builtin, 43, __future__, nx_module___future__);
