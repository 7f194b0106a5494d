// Range objects and their iterator.
#pragma once

#include "py/obj.h"

typedef struct _nx_obj_range_t {
    nx_obj_base_t base;
    nx_int_t start;
    nx_int_t stop;
    nx_int_t step;
} nx_obj_range_t;

typedef struct _nx_obj_range_it_t {
    nx_obj_base_t base;
    nx_int_t cur;
    nx_int_t stop;
    nx_int_t step;
} nx_obj_range_it_t;

extern const nx_obj_type_t nx_type_range;
extern const nx_obj_type_t nx_type_range_it;

nx_obj_t nx_obj_new_range(nx_int_t start, nx_int_t stop, nx_int_t step);
// Number of values of the range (0 for an empty one).
int64_t nx_obj_range_len(const nx_obj_range_t *self);
