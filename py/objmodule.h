// Module objects, the tables of built-in modules and the import entry points.
#pragma once

#include "py/emitglue.h"
#include "py/obj.h"

// The module record, nx_obj_module_t, and the compiled-module context
// (nx_module_context_t) that heap modules are allocated as, are in
// py/emitglue.h. Built-in modules are constants whose globals are fixed
// tables; modules loaded from files are heap context records.
extern const nx_obj_type_t nx_type_module;

static inline nx_obj_dict_t *nx_obj_module_get_globals(nx_obj_t module) {
    return ((nx_obj_module_t *)NX_OBJ_TO_PTR(module))->globals;
}

// The module registered under module_name in sys.modules, or a new one
// (globals holding __name__), entered there.
nx_obj_t nx_obj_new_module(qstr module_name);
// The built-in module called module_name from the main table (extensible
// false) or the extensible one (true), after calling its __init__ if it has
// one; "usys" gives sys; NX_OBJ_NULL when there is none.
nx_obj_t nx_module_get_builtin(qstr module_name, bool extensible);
// Load/store helper for a table of mutable module attributes: keys is a
// zero-terminated array of qstrs, values the parallel array of values.
// Follows the attr-slot convention (dest[0] NX_OBJ_SENTINEL: store dest[1]).
void nx_module_generic_attr(qstr attr, nx_obj_t *dest, const uint16_t *keys, nx_obj_t *values);

// Fixed ordered maps, name -> module, built from the registrations below.
extern const nx_map_t nx_builtin_module_map;
extern const nx_map_t nx_builtin_extensible_module_map;

// ---- Built-in modules ----------------------------------------------------------------
//
// A built-in module is one source file that defines its globals table and
// its module object, and registers itself with one line at the start of a
// source line:
//
//     const nx_obj_module_t nx_module_math = {{&nx_type_module}, (nx_obj_dict_t *)&math_module_globals};
//     NX_REGISTER_MODULE(builtin, 11, math, nx_module_math);
//
// The arguments: the table (builtin: files cannot shadow the module;
// extensible: a file of that name on sys.path wins), the module's position
// in that table's fixed order, its name as a C identifier (a dotted name
// with "__" between its parts: ulab__numpy is "ulab.numpy") and the module
// object. tools/make_moduledefs.py collects the lines into
// genhdr/moduledefs.generated.h, which declares every module object here
// and builds both tables in py/objmodule.cpp.
#define NX_REGISTER_MODULE(table, position, name, module_object)

#include "genhdr/moduledefs.generated.h"

// Modules that need the simulated chip are linked by the board simulator
// only: elsewhere their objects are absent and their table entries hold no
// module (import then finds no such module).
#define NX_MODULE_DECLARE_BOARD_ONLY(module_object) extern const nx_obj_module_t module_object __attribute__((weak));
NX_MODULEDEFS_BOARD_ONLY(NX_MODULE_DECLARE_BOARD_ONLY)
#undef NX_MODULE_DECLARE_BOARD_ONLY
#define NX_MODULE_DECLARE(name, module_object) extern const nx_obj_module_t module_object;
NX_MODULEDEFS_BUILTIN(NX_MODULE_DECLARE)
NX_MODULEDEFS_EXTENSIBLE(NX_MODULE_DECLARE)
#undef NX_MODULE_DECLARE

// Attribute delegation of the sys module: argv, modules and the mutable
// path (py/modsys.cpp).
void nx_module_sys_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest);

// ---- Import --------------------------------------------------------------------------

// The search asks the platform what each path is (nx_import_stat, py/nxhal.h).

// __import__(name, globals=None, locals=None, fromlist=(), level=0).
nx_obj_t nx_builtin___import___default(size_t n_args, const nx_obj_t *args);
extern const struct _nx_obj_fun_builtin_var_t nx_builtin___import___obj;
