// The collections module: deque, OrderedDict and namedtuple.
#include "py/objdeque.h"
#include "py/objdict.h"
#include "py/objmodule.h"
#include "py/objtuple.h"

// Builds a constant module from a table that maps names to objects implemented elsewhere; the dict
// wraps the table, and the module object exposes that dict as its globals, so no code runs to set
// it up.
static const nx_rom_map_elem_t collections_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_collections)},
    {NX_ROM_QSTR(NX_QSTR_deque), NX_ROM_PTR(&nx_type_deque)},
    {NX_ROM_QSTR(NX_QSTR_OrderedDict), NX_ROM_PTR(&nx_type_ordereddict)},
    {NX_ROM_QSTR(NX_QSTR_namedtuple), NX_ROM_PTR(&nx_namedtuple_obj)},
};
static NX_DEFINE_CONST_DICT(collections_module_globals, collections_module_globals_table);

const nx_obj_module_t nx_module_collections = {{&nx_type_module}, (nx_obj_dict_t *)&collections_module_globals};
NX_REGISTER_MODULE(extensible, 2, collections, nx_module_collections);
