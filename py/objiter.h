// Allocation-free iterators: the polymorphic iterator (a header plus an
// iternext function, then the owner's words, all inside a caller's
// iteration buffer) and the fallback iterator over __getitem__.
#pragma once

#include "py/obj.h"

// base, iternext, then up to two words of the owner's state.
typedef struct _nx_obj_polymorph_iter_t {
    nx_obj_base_t base;
    nx_iternext_fun_t iternext;
} nx_obj_polymorph_iter_t;

// As above with a finaliser run by __del__ (for iterators that hold a
// resource, such as an open directory); one word of owner state fits.
typedef struct _nx_obj_polymorph_iter_with_finaliser_t {
    nx_obj_base_t base;
    nx_iternext_fun_t iternext;
    nx_obj_t (*finaliser)(nx_obj_t self);
} nx_obj_polymorph_iter_with_finaliser_t;

// The __getitem__ iterator: (method, self) of the bound __getitem__ and the
// next index as a small int.
typedef struct _nx_obj_getitem_iter_t {
    nx_obj_base_t base;
    nx_obj_t args[3];
} nx_obj_getitem_iter_t;

// The owner words of the sequence iterators that live in a polymorphic
// iterator: the sequence and the next position.
typedef struct _nx_obj_seq_it_t {
    nx_obj_base_t base;
    nx_iternext_fun_t iternext;
    nx_obj_t seq;
    size_t cur;
} nx_obj_seq_it_t;

static_assert(sizeof(nx_obj_seq_it_t) <= sizeof(nx_obj_iter_buf_t), "sequence iterator fits an iteration buffer");
static_assert(sizeof(nx_obj_getitem_iter_t) <= sizeof(nx_obj_iter_buf_t), "getitem iterator fits an iteration buffer");

extern const nx_obj_type_t nx_type_polymorph_iter;
extern const nx_obj_type_t nx_type_polymorph_iter_with_finaliser;
extern const nx_obj_type_t nx_type_it;

// The iternext of the polymorphic iterator types: calls self->iternext(self).
nx_obj_t polymorph_it_iternext(nx_obj_t self_in);
// Builds the __getitem__ iterator in iter_buf (allocated when NULL); args
// are the method and self of a method lookup. The index starts at 0.
nx_obj_t nx_obj_new_getitem_iter(const nx_obj_t *args, nx_obj_iter_buf_t *iter_buf);
// The __del__ method of an iterator with a finaliser.
nx_obj_t nx_obj_polymorph_iter_del(nx_obj_t self_in);
