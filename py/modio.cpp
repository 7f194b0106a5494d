// The io module: the in-memory streams.
#include "py/objmodule.h"
#include "py/stream.h"

static const nx_rom_map_elem_t io_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_io)},
    {NX_ROM_QSTR(NX_QSTR_StringIO), NX_ROM_PTR(&nx_type_stringio)},
    {NX_ROM_QSTR(NX_QSTR_BytesIO), NX_ROM_PTR(&nx_type_bytesio)},
};
static NX_DEFINE_CONST_DICT(io_module_globals, io_module_globals_table);

const nx_obj_module_t nx_module_io = {{&nx_type_module}, (nx_obj_dict_t *)&io_module_globals};
NX_REGISTER_MODULE(extensible, 4, io, nx_module_io);
