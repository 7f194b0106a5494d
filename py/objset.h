// Sets and frozensets over the hash set.
#pragma once

#include "py/obj.h"

typedef struct _nx_obj_set_t {
    nx_obj_base_t base;
    nx_set_t set;
} nx_obj_set_t;

typedef struct _nx_obj_set_it_t {
    nx_obj_base_t base;
    nx_iternext_fun_t iternext;
    nx_obj_set_t *set;
    size_t cur;
} nx_obj_set_it_t;

extern const nx_obj_type_t nx_type_set;
extern const nx_obj_type_t nx_type_frozenset;

// A new set with n initial slots holding the n given items.
nx_obj_t nx_obj_new_set(size_t n, const nx_obj_t *items);
void nx_obj_set_store(nx_obj_t self_in, nx_obj_t item);
// Exactly a set or a frozenset.
bool nx_obj_is_set_or_frozenset(nx_const_obj_t o);
