// Module objects, their attribute rules and the tables of built-in modules.
#include "py/objmodule.h"

#include "py/nxprint.h"
#include "py/objdict.h"
#include "py/objstr.h"
#include "py/runtime.h"

// ---- The module type ----------------------------------------------------------------

static void module_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_obj_module_t *self = (nx_obj_module_t *)NX_OBJ_TO_PTR(self_in);
    // This fallback is kept when the globals lack __name__ or hold a non-string there, so the
    // module can still be printed.
    const char *name = "";
    nx_map_elem_t *elem = nx_map_lookup(&self->globals->map, NX_OBJ_NEW_QSTR(NX_QSTR___name__), NX_MAP_LOOKUP);
    if (elem != NULL && nx_obj_is_str(elem->value)) {
        name = nx_obj_str_get_str(elem->value);
    }
    elem = nx_map_lookup(&self->globals->map, NX_OBJ_NEW_QSTR(NX_QSTR___file__), NX_MAP_LOOKUP);
    if (elem != NULL && nx_obj_is_str(elem->value)) {
        nx_printf(print, "<module '%s' from '%s'>", name, nx_obj_str_get_str(elem->value));
    } else {
        nx_printf(print, "<module '%s'>", name);
    }
}

// Stores (value non-null) or deletes a name of a module with a normal dict.
static void module_store_in_dict(nx_obj_dict_t *dict, qstr attr, nx_obj_t value) {
    if (value == NX_OBJ_NULL) {
        nx_obj_dict_delete(NX_OBJ_FROM_PTR(dict), NX_OBJ_NEW_QSTR(attr));
    } else {
        nx_obj_dict_store(NX_OBJ_FROM_PTR(dict), NX_OBJ_NEW_QSTR(attr), value);
    }
}

// Serves loads, stores and deletes through dest. A load arrives with dest[0] null and answers by
// filling it. Otherwise dest[1] holds the value to store, or null to delete, and success is
// reported by setting dest[0] to null.
static void module_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    nx_obj_module_t *self = (nx_obj_module_t *)NX_OBJ_TO_PTR(self_in);
    nx_map_t *globals = &self->globals->map;
    if (dest[0] == NX_OBJ_NULL) {
        // The module's own names come first, so a global called __dict__ hides the special case
        // below.
        nx_map_elem_t *elem = nx_map_lookup(globals, NX_OBJ_NEW_QSTR(attr), NX_MAP_LOOKUP);
        if (elem != NULL) {
            dest[0] = elem->value;
            return;
        }
        if (attr == NX_QSTR___dict__) {
            // Hands out the live dict, not a copy: for a module with a writable dict, a store
            // through it changes the module's globals.
            dest[0] = NX_OBJ_FROM_PTR(self->globals);
            return;
        }
        if (attr != NX_QSTR___getattr__) {
            elem = nx_map_lookup(globals, NX_OBJ_NEW_QSTR(NX_QSTR___getattr__), NX_MAP_LOOKUP);
            if (elem != NULL) {
                // The module-level hook gets the name as a qstr object, and its result is the
                // final answer; the sys delegation below is not tried after it.
                dest[0] = nx_call_function_1(elem->value, NX_OBJ_NEW_QSTR(attr));
                return;
            }
        }
        // sys keeps its mutable attributes outside its fixed globals, so they are tried last. If
        // nothing fills dest[0] it is still null on return, which tells the caller that the
        // attribute is missing.
        if (self == &nx_module_sys) {
            nx_module_sys_attr(self_in, attr, dest);
        }
        return;
    }
    // Store or delete.
    if (!globals->is_fixed) {
        module_store_in_dict(self->globals, attr, dest[1]);
        dest[0] = NX_OBJ_NULL;
        return;
    }
    if (self == &nx_module_builtins) {
        // builtins.x = v goes to the override dict, seen by every global lookup.
        if (NX_STATE_VM(nx_module_builtins_override_dict) == NULL) {
            // The override dict is made on first use, by a store or a delete, and is NULL until
            // then, so readers have to allow for that.
            NX_STATE_VM(nx_module_builtins_override_dict) = (nx_obj_dict_t *)NX_OBJ_TO_PTR(nx_obj_new_dict(1));
        }
        // Only the override dict is touched; the fixed table of builtins keeps its entries even
        // when a name is deleted.
        module_store_in_dict(NX_STATE_VM(nx_module_builtins_override_dict), attr, dest[1]);
        dest[0] = NX_OBJ_NULL;
        return;
    }
    if (self == &nx_module_sys) {
        nx_module_sys_attr(self_in, attr, dest);
    }
    // Other built-in modules refuse: dest[0] stays set and the store fails.
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_module, NX_QSTR_module, NX_TYPE_FLAG_NONE, print, module_print, attr, module_attr);

// ---- Creating and finding modules ---------------------------------------------------------

nx_obj_t nx_obj_new_module(qstr module_name) {
    nx_obj_t loaded = NX_OBJ_FROM_PTR(NX_STATE_VM(nx_loaded_modules_dict));
    nx_obj_t existing = nx_obj_dict_get_maybe(loaded, NX_OBJ_NEW_QSTR(module_name));
    // Asking again for a loaded name gives back the same object with its globals untouched, so
    // repeated calls cannot wipe a module's state.
    if (existing != NX_OBJ_NULL) {
        return existing;
    }
    // The module is complete before it is entered: a failure on the way
    // leaves sys.modules without an entry.
    nx_module_context_t *ctx = nx_obj_malloc(nx_module_context_t, &nx_type_module);
    // The record is a full context, not a bare module, and is later used through nx_obj_module_t
    // pointers, so module has to stay its first member.
    ctx->module.globals = (nx_obj_dict_t *)NX_OBJ_TO_PTR(nx_obj_new_dict(1));
    nx_obj_dict_store(NX_OBJ_FROM_PTR(ctx->module.globals), NX_OBJ_NEW_QSTR(NX_QSTR___name__),
                      NX_OBJ_NEW_QSTR(module_name));
    ctx->constants.qstr_table = NULL;
    ctx->constants.obj_table = NULL;
    nx_obj_dict_store(loaded, NX_OBJ_NEW_QSTR(module_name), NX_OBJ_FROM_PTR(ctx));
    return NX_OBJ_FROM_PTR(ctx);
}

nx_obj_t nx_module_get_builtin(qstr module_name, bool extensible) {
    const nx_map_t *map = extensible ? &nx_builtin_extensible_module_map : &nx_builtin_module_map;
    nx_map_elem_t *elem = nx_map_lookup((nx_map_t *)map, NX_OBJ_NEW_QSTR(module_name), NX_MAP_LOOKUP);
    if (elem == NULL || elem->value == NX_OBJ_NULL) {  // null: a board module this program does not link
        if (!extensible && module_name == NX_QSTR_usys) {
            return NX_OBJ_FROM_PTR(&nx_module_sys);
        }
        return NX_OBJ_NULL;
    }
    nx_obj_t module = elem->value;
    nx_map_elem_t *init = nx_map_lookup(&nx_obj_module_get_globals(module)->map, NX_OBJ_NEW_QSTR(NX_QSTR___init__),
                                        NX_MAP_LOOKUP);
    if (init != NULL) {
        nx_call_function_0(init->value);
    }
    return module;
}

void nx_module_generic_attr(qstr attr, nx_obj_t *dest, const uint16_t *keys, nx_obj_t *values) {
    for (size_t i = 0; keys[i] != 0; ++i) {
        if (keys[i] != attr) {
            continue;
        }
        if (dest[0] == NX_OBJ_NULL) {
            dest[0] = values[i];
        } else if (dest[1] != NX_OBJ_NULL) {
            values[i] = dest[1];
            dest[0] = NX_OBJ_NULL;
        }
        return;
    }
}

// ---- The tables of built-in modules ---------------------------------------------------------

// Both in the order their modules' registrations give (see py/objmodule.h).
#define NX_MODULE_ENTRY(name, module_object) {NX_ROM_QSTR(name), NX_ROM_PTR(&module_object)},

// Modules that files cannot shadow.
static const nx_rom_map_elem_t builtin_module_table[] = {NX_MODULEDEFS_BUILTIN(NX_MODULE_ENTRY)};
NX_DEFINE_CONST_MAP(nx_builtin_module_map, builtin_module_table);

// Modules a file of the same name on sys.path replaces.
static const nx_rom_map_elem_t builtin_extensible_module_table[] = {NX_MODULEDEFS_EXTENSIBLE(NX_MODULE_ENTRY)};
NX_DEFINE_CONST_MAP(nx_builtin_extensible_module_map, builtin_extensible_module_table);
