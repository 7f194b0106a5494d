// The enumeration helper shared by every enumeration class.
#include "shared-bindings/util/kv_enum.h"

#include "py/nxprint.h"
#include "py/runtime.h"

nx_obj_t kv_enum_find(const nx_obj_type_t *type, int value) {
    if (!NX_OBJ_TYPE_HAS_SLOT(type, locals_dict)) {
        return nx_const_none;
    }
    const nx_map_t *map = &NX_OBJ_TYPE_GET_SLOT(type, locals_dict)->map;
    for (size_t i = 0; i < map->used; ++i) {
        nx_obj_t member = map->table[i].value;
        if (nx_obj_is_exact_type(member, type) &&
            ((const kv_enum_obj_t *)NX_OBJ_TO_PTR(member))->value == value) {
            return member;
        }
    }
    return nx_const_none;
}

int kv_enum_value(nx_obj_t self, const nx_obj_type_t *type, qstr arg_name) {
    nx_arg_validate_type(self, type, arg_name);
    return ((const kv_enum_obj_t *)NX_OBJ_TO_PTR(self))->value;
}

void kv_enum_obj_print_helper(qstr module, const nx_print_t *print, nx_obj_t self, nx_print_kind_t kind) {
    (void)kind;
    const kv_enum_obj_t *e = (const kv_enum_obj_t *)NX_OBJ_TO_PTR(self);
    nx_printf(print, "%q.%q.%q", module, (qstr)nx_obj_get_type(self)->name, (qstr)(uint16_t)e->name);
}

void kv_enum_obj_print_helper_nested(qstr module, qstr outer, const nx_print_t *print, nx_obj_t self,
                                     nx_print_kind_t kind) {
    (void)kind;
    const kv_enum_obj_t *e = (const kv_enum_obj_t *)NX_OBJ_TO_PTR(self);
    nx_printf(print, "%q.%q.%q.%q", module, outer, (qstr)nx_obj_get_type(self)->name, (qstr)(uint16_t)e->name);
}
