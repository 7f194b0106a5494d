// Sets and frozensets over the hash set.
#pragma once

#include "py/obj.h"

typedef struct _nx_obj_set_t {
    nx_obj_base_t base;
    nx_set_t set;
} nx_obj_set_t;

// An iterator over a set, in an iteration buffer. As the dict iterator, it
// remembers the set's count plus its slot count when it began: when that
// changed the next step raises RuntimeError.
typedef struct _nx_obj_set_it_t {
    nx_obj_base_t base;
    nx_obj_set_t *set;  // NULL once the iteration has ended
    size_t cur;
    size_t shape;
} nx_obj_set_it_t;

extern const nx_obj_type_t nx_type_set;
extern const nx_obj_type_t nx_type_frozenset;
extern const nx_obj_type_t nx_type_set_it;

// A new set with n initial slots holding the n given items.
nx_obj_t nx_obj_new_set(size_t n, const nx_obj_t *items);
void nx_obj_set_store(nx_obj_t self_in, nx_obj_t item);
// Exactly a set or a frozenset.
bool nx_obj_is_set_or_frozenset(nx_const_obj_t o);
