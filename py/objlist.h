// Lists: growable arrays of value words.
#pragma once

#include "py/obj.h"

// Slots from len to alloc are kept zero so that the collector sees no
// stale references.
typedef struct _nx_obj_list_t {
    nx_obj_base_t base;
    size_t alloc;
    size_t len;
    nx_obj_t *items;
} nx_obj_list_t;

// With items NULL the n slots are left (zeroed) for the caller to fill.
nx_obj_t nx_obj_new_list(size_t n, const nx_obj_t *items);
// Initialises a list record in caller-provided memory.
void nx_obj_list_init(nx_obj_list_t *o, size_t n);
nx_obj_t nx_obj_list_append(nx_obj_t self_in, nx_obj_t arg);
nx_obj_t nx_obj_list_insert(nx_obj_t self_in, nx_obj_t index, nx_obj_t value);
// Removes and returns the item at index (IndexError rules of sequences).
nx_obj_t nx_obj_list_pop(nx_obj_t self_in, nx_obj_t index);
nx_obj_t nx_obj_list_remove(nx_obj_t self_in, nx_obj_t value);
// sort(*, key=None, reverse=False): args[0] is the list.
nx_obj_t nx_obj_list_sort(size_t n_args, const nx_obj_t *args, nx_map_t *kwargs);
nx_obj_t nx_obj_list_clear(nx_obj_t self_in);
void nx_obj_list_get(nx_obj_t self_in, size_t *len, nx_obj_t **items);
void nx_obj_list_set_len(nx_obj_t self_in, size_t len);
void nx_obj_list_store(nx_obj_t self_in, nx_obj_t index, nx_obj_t value);

// Sorts the items first..last (inclusive) in place: ascending when
// less_result is True, descending when it is False. key_fn may be NULL.
void nx_quicksort(nx_obj_t *first, nx_obj_t *last, nx_obj_t key_fn, nx_obj_t less_result);
// Sorts items[0..len) (len > 1) in place into the order nx_quicksort gives,
// calling key_fn (may be NULL) once per item where memory allows
// (py/listsort.cpp).
void nx_list_sort_items(nx_obj_t *items, size_t len, nx_obj_t key_fn, bool descending);
