// The warnings module's Python-facing table: warn, simplefilter.
#include "shared-bindings/warnings/__init__.h"

#include "py/objexcept.h"
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/objtype.h"
#include "py/runtime.h"

// warn(message, category=Warning).
static nx_obj_t warnings_warn(size_t n_args, const nx_obj_t *args) {
    nx_obj_t message = nx_arg_validate_type_string(args[0], NX_QSTR_message);
    nx_obj_t category = n_args > 1 ? args[1] : NX_OBJ_FROM_PTR(&nx_type_Warning);
    if (!nx_obj_is_type(category, &nx_type_type) || !nx_obj_is_subclass_fast(category, &nx_type_Warning)) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("%q must be a subclass of %q"), NX_QSTR_category, NX_QSTR_Warning);
    }
    common_hal_warnings_warn(message, category);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(warnings_warn_obj, 1, 2, warnings_warn);

// simplefilter(action).
static nx_obj_t warnings_simplefilter(nx_obj_t action) {
    common_hal_warnings_simplefilter(nx_arg_validate_type_string(action, NX_QSTR_action));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(warnings_simplefilter_obj, warnings_simplefilter);

static const nx_rom_map_elem_t warnings_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_warnings)},
    {NX_ROM_QSTR(NX_QSTR_warn), NX_ROM_PTR(&warnings_warn_obj)},
    {NX_ROM_QSTR(NX_QSTR_simplefilter), NX_ROM_PTR(&warnings_simplefilter_obj)},
};
static NX_DEFINE_CONST_DICT(warnings_module_globals, warnings_module_globals_table);

extern const nx_obj_module_t nx_module_warnings;
const nx_obj_module_t nx_module_warnings = {{&nx_type_module}, (nx_obj_dict_t *)&warnings_module_globals};

NX_REGISTER_MODULE(builtin, 40, warnings, nx_module_warnings);
