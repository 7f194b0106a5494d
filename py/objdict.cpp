// Dicts over the hash map: construction, item access and printing.
#include "py/objdict.h"

#include "py/nxprint.h"
#include "py/runtime.h"

const nx_obj_dict_t nx_const_empty_dict_obj = {
    {&nx_type_dict},
    {1, 1, 1, 0, 0, NULL},
};

nx_obj_t nx_obj_new_dict(size_t n_args) {
    nx_obj_dict_t *o = nx_obj_malloc(nx_obj_dict_t, &nx_type_dict);
    nx_map_init(&o->map, n_args);
    return NX_OBJ_FROM_PTR(o);
}

nx_obj_t nx_obj_dict_store(nx_obj_t self_in, nx_obj_t key, nx_obj_t value) {
    nx_obj_dict_t *self = (nx_obj_dict_t *)NX_OBJ_TO_PTR(self_in);
    if (self->map.is_fixed) {
        nx_raise_TypeError(NX_ERROR_TEXT("dict is read-only"));
    }
    nx_map_lookup(&self->map, key, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = value;
    return self_in;
}

nx_obj_t nx_obj_dict_get(nx_obj_t self_in, nx_obj_t key) {
    nx_obj_dict_t *self = (nx_obj_dict_t *)NX_OBJ_TO_PTR(self_in);
    nx_map_elem_t *elem = nx_map_lookup(&self->map, key, NX_MAP_LOOKUP);
    return elem == NULL ? NX_OBJ_NULL : elem->value;
}

static void dict_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    nx_obj_dict_t *self = (nx_obj_dict_t *)NX_OBJ_TO_PTR(self_in);
    bool json = (kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON;
    if (!json) {
        kind = PRINT_REPR;
    }
    nx_print_str(print, "{");
    bool first = true;
    for (size_t i = 0; i < self->map.alloc; i++) {
        if (!nx_map_slot_is_filled(&self->map, i)) {
            continue;
        }
        if (!first) {
            nx_print_str(print, ", ");
        }
        first = false;
        nx_obj_t key = self->map.table[i].key;
        nx_obj_t value = self->map.table[i].value;
        if (json && !nx_obj_is_str(key)) {
            nx_raise_TypeError(NX_ERROR_TEXT("JSON object keys must be strings"));
        }
        nx_obj_print_helper(print, key, kind);
        nx_print_str(print, ": ");
        nx_obj_print_helper(print, value, kind);
        // User code may have changed the table.
        if (i >= self->map.alloc) {
            break;
        }
    }
    nx_print_str(print, "}");
}

static nx_obj_t dict_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    nx_obj_dict_t *self = (nx_obj_dict_t *)NX_OBJ_TO_PTR(self_in);
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(self->map.used != 0);
        case NX_UNARY_OP_LEN:
            return NX_OBJ_NEW_SMALL_INT(self->map.used);
        default:
            return NX_OBJ_NULL;
    }
}

static nx_obj_t dict_subscr(nx_obj_t self_in, nx_obj_t index, nx_obj_t value) {
    nx_obj_dict_t *self = (nx_obj_dict_t *)NX_OBJ_TO_PTR(self_in);
    if (value == NX_OBJ_SENTINEL) {
        nx_map_elem_t *elem = nx_map_lookup(&self->map, index, NX_MAP_LOOKUP);
        if (elem == NULL) {
            nx_raise_type_arg(&nx_type_KeyError, index);
        }
        return elem->value;
    }
    if (value == NX_OBJ_NULL) {
        if (self->map.is_fixed) {
            nx_raise_TypeError(NX_ERROR_TEXT("dict is read-only"));
        }
        if (nx_map_lookup(&self->map, index, NX_MAP_LOOKUP_REMOVE_IF_FOUND) == NULL) {
            nx_raise_type_arg(&nx_type_KeyError, index);
        }
        return nx_const_none;
    }
    nx_obj_dict_store(self_in, index, value);
    return nx_const_none;
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_dict, NX_QSTR_dict, NX_TYPE_FLAG_PRINT_JSON, print, dict_print, unary_op,
                         dict_unary_op, subscr, dict_subscr);
