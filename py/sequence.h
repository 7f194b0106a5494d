// Helpers shared by the sequence types: repetition, lexicographic
// comparison, index and count, slice bounds.
#pragma once

#include "py/obj.h"
#include "py/objslice.h"

// item_sz * len, raising OverflowError "small int overflow" when the product
// does not fit a machine size.
size_t nx_seq_multiply_len(size_t item_sz, size_t len);
// Writes times copies of the len items of item_sz bytes into dest.
void nx_seq_multiply(const void *items, size_t item_sz, size_t len, size_t times, void *dest);

// Normalises slice against len; an empty selection gets stop = start. True
// when the step is 1.
bool nx_seq_get_fast_slice_indexes(size_t len, nx_obj_t slice, nx_bound_slice_t *indexes);
// A new list of the items a normalised slice selects.
nx_obj_t nx_seq_extract_slice(const nx_obj_t *seq, const nx_bound_slice_t *indexes);

// Comparisons; op is one of LESS, MORE, EQUAL, LESS_EQUAL, MORE_EQUAL.
bool nx_seq_cmp_bytes(nx_uint_t op, const uint8_t *data1, size_t len1, const uint8_t *data2, size_t len2);
bool nx_seq_cmp_objs(nx_uint_t op, const nx_obj_t *items1, size_t len1, const nx_obj_t *items2, size_t len2);

// Item arrays that user code may change while they are compared or
// searched: the helpers read the array and the length through these
// references again after every comparison (an item's __eq__ may grow,
// shrink or reallocate a list).
typedef struct _nx_seq_ref_t {
    nx_obj_t *const *items;
    const size_t *len;
} nx_seq_ref_t;

bool nx_seq_cmp_objs_ref(nx_uint_t op, nx_seq_ref_t a, nx_seq_ref_t b);
// args: the sequence, the value, then optional start and end (clamped like
// slice bounds). The index of the first item equal to the value, else
// ValueError "object not in sequence".
nx_obj_t nx_seq_index_obj(const nx_obj_t *items, size_t len, size_t n_args, const nx_obj_t *args);
nx_obj_t nx_seq_index_obj_ref(nx_seq_ref_t seq, size_t n_args, const nx_obj_t *args);
// The number of items equal to value.
nx_obj_t nx_seq_count_obj(const nx_obj_t *items, size_t len, nx_obj_t value);
nx_obj_t nx_seq_count_obj_ref(nx_seq_ref_t seq, nx_obj_t value);
// Whether some item equals value.
bool nx_seq_contains_obj_ref(nx_seq_ref_t seq, nx_obj_t value);
