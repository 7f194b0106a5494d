// The bounded double-ended queue of the collections module.
#pragma once

#include "py/obj.h"

// flags bit 0: appending to a full deque raises instead of dropping an item.
#define NX_DEQUE_FLAG_CHECK_OVERFLOW (1)

// A ring of alloc = maxlen + 1 slots: the items run from i_get up to, not
// including, i_put, wrapping at alloc; i_get == i_put means empty.
typedef struct _nx_obj_deque_t {
    nx_obj_base_t base;
    size_t alloc;
    size_t i_get;
    size_t i_put;
    nx_obj_t *items;
    uint32_t flags;
} nx_obj_deque_t;

// The deque iterator, inside an iteration buffer under the polymorphic
// iterator type.
typedef struct _nx_obj_deque_it_t {
    nx_obj_base_t base;
    nx_iternext_fun_t iternext;
    nx_obj_t deque;
    size_t cur;
} nx_obj_deque_it_t;

extern const nx_obj_type_t nx_type_deque;

// The methods, also for native callers; d may be a deque or an instance of
// a subclass of deque.
nx_obj_t nx_obj_deque_append(nx_obj_t d, nx_obj_t x);
nx_obj_t nx_obj_deque_appendleft(nx_obj_t d, nx_obj_t x);
nx_obj_t nx_obj_deque_extend(nx_obj_t d, nx_obj_t iterable);
