// Dicts: the core pieces of the dict type (the record is in py/obj.h).
#pragma once

#include "py/obj.h"

extern const nx_obj_dict_t nx_const_empty_dict_obj;

nx_obj_t nx_obj_new_dict(size_t n_args);
nx_obj_t nx_obj_dict_store(nx_obj_t self_in, nx_obj_t key, nx_obj_t value);
nx_obj_t nx_obj_dict_get(nx_obj_t self_in, nx_obj_t key);  // NX_OBJ_NULL when absent
static inline nx_map_t *nx_obj_dict_get_map(nx_obj_t dict) {
    return &((nx_obj_dict_t *)NX_OBJ_TO_PTR(dict))->map;
}
