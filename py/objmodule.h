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

// Fixed ordered maps, name -> module.
extern const nx_map_t nx_builtin_module_map;
extern const nx_map_t nx_builtin_extensible_module_map;

// The built-in modules defined in the core.
extern const nx_obj_module_t nx_module_builtins;
extern const nx_obj_module_t nx_module_sys;
extern const nx_obj_module_t nx_module_gc;
extern const nx_obj_module_t nx_module_nimbex;
extern const nx_obj_module_t nx_module___future__;
extern const nx_obj_module_t nx_module_errno;
extern const nx_obj_module_t nx_module_collections;
// The __main__ module; its globals are NX_STATE_VM(dict_main), installed by
// nx_module_init_instance.
extern nx_obj_module_t nx_module___main__;

// Called by nx_init for every new interpreter instance.
void nx_module_init_instance(void);

// ---- Import --------------------------------------------------------------------------

// The search asks the platform what each path is (nx_import_stat, py/nxhal.h).

// Fixed size of the path buffer the import builds paths in.
#define NIMBEX_ALLOC_PATH_MAX (96)

// __import__(name, globals=None, locals=None, fromlist=(), level=0).
nx_obj_t nx_builtin___import___default(size_t n_args, const nx_obj_t *args);
extern const struct _nx_obj_fun_builtin_var_t nx_builtin___import___obj;
