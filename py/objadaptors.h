// Iterator adaptors over other iterables: enumerate, filter, map, zip and
// reversed. Each object is its own iterator.
#pragma once

#include "py/obj.h"

typedef struct _nx_obj_enumerate_t {
    nx_obj_base_t base;
    nx_obj_t iter;
    nx_obj_t cur;  // the next count (an int of any size: it never wraps)
} nx_obj_enumerate_t;

typedef struct _nx_obj_filter_t {
    nx_obj_base_t base;
    nx_obj_t fun;  // None: the item's own truth
    nx_obj_t iter;
} nx_obj_filter_t;

typedef struct _nx_obj_map_t {
    nx_obj_base_t base;
    size_t n_iters;
    nx_obj_t fun;
    nx_obj_t iters[];
} nx_obj_map_t;

typedef struct _nx_obj_zip_t {
    nx_obj_base_t base;
    size_t n_iters;
    nx_obj_t iters[];
} nx_obj_zip_t;

typedef struct _nx_obj_reversed_t {
    nx_obj_base_t base;
    nx_obj_t seq;
    size_t cur_index;  // items left; the next one is seq[cur_index - 1]
} nx_obj_reversed_t;

extern const nx_obj_type_t nx_type_enumerate;
extern const nx_obj_type_t nx_type_filter;
extern const nx_obj_type_t nx_type_map;
extern const nx_obj_type_t nx_type_zip;
extern const nx_obj_type_t nx_type_reversed;
