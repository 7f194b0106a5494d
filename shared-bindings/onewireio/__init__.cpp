// The onewireio module: the 1-Wire bus.
#include "py/objmodule.h"
#include "shared-bindings/onewireio/OneWire.h"

static const nx_rom_map_elem_t onewireio_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_onewireio)},
    {NX_ROM_QSTR(NX_QSTR_OneWire), NX_ROM_PTR(&onewireio_onewire_type)},
};
static NX_DEFINE_CONST_DICT(onewireio_module_globals, onewireio_module_globals_table);

const nx_obj_module_t nx_module_onewireio = {{&nx_type_module}, (nx_obj_dict_t *)&onewireio_module_globals};
NX_REGISTER_MODULE(builtin, 15, onewireio, nx_module_onewireio);
