// The digitalio module: DigitalInOut and its enumerations.
#include "py/objmodule.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

static const nx_rom_map_elem_t digitalio_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_digitalio)},
    {NX_ROM_QSTR(NX_QSTR_DigitalInOut), NX_ROM_PTR(&digitalio_digitalinout_type)},
    {NX_ROM_QSTR(NX_QSTR_Direction), NX_ROM_PTR(&digitalio_direction_type)},
    {NX_ROM_QSTR(NX_QSTR_DriveMode), NX_ROM_PTR(&digitalio_drive_mode_type)},
    {NX_ROM_QSTR(NX_QSTR_Pull), NX_ROM_PTR(&digitalio_pull_type)},
};
static NX_DEFINE_CONST_DICT(digitalio_module_globals, digitalio_module_globals_table);

const nx_obj_module_t nx_module_digitalio = {{&nx_type_module}, (nx_obj_dict_t *)&digitalio_module_globals};
NX_REGISTER_MODULE(builtin, 7, digitalio, nx_module_digitalio);
