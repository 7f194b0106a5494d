// Slice objects and the normalisation of a slice against a length.
#pragma once

#include "py/obj.h"

typedef struct _nx_obj_slice_t {
    nx_obj_base_t base;
    nx_obj_t start;
    nx_obj_t stop;
    nx_obj_t step;
} nx_obj_slice_t;

// A slice normalised against a length.
typedef struct _nx_bound_slice_t {
    nx_int_t start;
    nx_int_t stop;
    nx_int_t step;
} nx_bound_slice_t;

extern const nx_obj_type_t nx_type_slice;

nx_obj_t nx_obj_new_slice(nx_obj_t start, nx_obj_t stop, nx_obj_t step);
// Normalises slice for a sequence of the given length (0 or more).
void nx_obj_slice_indices(nx_obj_t self_in, nx_int_t length, nx_bound_slice_t *result);
// The same for lengths beyond the machine integers (a range can hold up to
// 2^32 - 1 values): start, stop and step in 64 bits.
void nx_obj_slice_indices_64(nx_obj_t self_in, int64_t length, int64_t *start, int64_t *stop, int64_t *step);
// Number of positions a normalised slice selects (computed without
// stepping, so huge steps cannot overflow).
size_t nx_bound_slice_count(const nx_bound_slice_t *bound);

static inline bool nx_obj_is_slice(nx_const_obj_t o) {
    return nx_obj_is_exact_type(o, &nx_type_slice);
}
