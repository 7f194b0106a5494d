// Dicts, ordered dicts and dict views (the dict record is in py/obj.h).
#pragma once

#include "py/obj.h"

extern const nx_obj_dict_t nx_const_empty_dict_obj;
extern const nx_obj_type_t nx_type_ordereddict;
extern const nx_obj_type_t nx_type_dict_view;
extern const nx_obj_type_t nx_type_dict_view_it;

typedef enum _nx_dict_view_kind_t {
    NX_DICT_VIEW_ITEMS = 0,
    NX_DICT_VIEW_KEYS = 1,
    NX_DICT_VIEW_VALUES = 2,
} nx_dict_view_kind_t;

typedef struct _nx_obj_dict_view_t {
    nx_obj_base_t base;
    nx_obj_t dict;
    nx_dict_view_kind_t kind;
} nx_obj_dict_view_t;

// An iterator over a dict or a view. It remembers the dict's shape when it
// began, its count plus its slot count: when that changed (entries added or
// removed, or the table grown and its entries moved) the next step raises
// RuntimeError. A count takes 29 bits and a table of 2^29 slots cannot exist,
// so 30 bits hold any shape and the mark of an iteration that failed.
typedef struct _nx_obj_dict_view_it_t {
    nx_obj_base_t base;
    size_t kind : 2;  // nx_dict_view_kind_t
    size_t shape : 30;
    nx_obj_t dict;  // NX_OBJ_NULL once the iteration has ended
    size_t cur;
} nx_obj_dict_view_it_t;

extern const qstr nx_dict_view_names[3];

nx_obj_t nx_obj_new_dict(size_t n_args);
void nx_obj_dict_init(nx_obj_dict_t *dict, size_t n_args);
size_t nx_obj_dict_len(nx_obj_t self_in);
// The value stored under key, or KeyError(key).
nx_obj_t nx_obj_dict_get(nx_obj_t self_in, nx_obj_t key);
// The value stored under key, or NX_OBJ_NULL.
nx_obj_t nx_obj_dict_get_maybe(nx_obj_t self_in, nx_obj_t key);
// Adds or overwrites (TypeError for a fixed dict); returns self.
nx_obj_t nx_obj_dict_store(nx_obj_t self_in, nx_obj_t key, nx_obj_t value);
// Removes key (KeyError when absent); returns self.
nx_obj_t nx_obj_dict_delete(nx_obj_t self_in, nx_obj_t key);
nx_obj_t nx_obj_dict_copy(nx_obj_t self_in);
// Exactly a dict or an OrderedDict (a user subclass answers false).
bool nx_obj_is_dict_or_ordereddict(nx_obj_t o);
// TypeError (no message) when the dict's map is a constant table.
void nx_ensure_not_fixed(const nx_obj_dict_t *dict);
// The dict record of a dict, an OrderedDict or an instance of a class
// derived from either (its native part).
nx_obj_dict_t *native_dict(nx_obj_t o);
// The next filled slot at index >= *cur, advancing *cur past it; NULL at the end.
nx_map_elem_t *dict_iter_next(nx_obj_dict_t *dict, size_t *cur);

static inline nx_map_t *nx_obj_dict_get_map(nx_obj_t dict) {
    return &((nx_obj_dict_t *)NX_OBJ_TO_PTR(dict))->map;
}
