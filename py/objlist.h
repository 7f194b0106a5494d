// Lists: the record and the core pieces of the list type.
#pragma once

#include "py/obj.h"

typedef struct _nx_obj_list_t {
    nx_obj_base_t base;
    size_t alloc;
    size_t len;
    nx_obj_t *items;
} nx_obj_list_t;

nx_obj_t nx_obj_new_list(size_t n, const nx_obj_t *items);
nx_obj_t nx_obj_list_append(nx_obj_t self_in, nx_obj_t arg);
void nx_obj_list_get(nx_obj_t self_in, size_t *len, nx_obj_t **items);
