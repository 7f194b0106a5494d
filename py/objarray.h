// Mutable binary containers sharing one layout: bytearray (array and
// memoryview use the same record).
#pragma once

#include "py/obj.h"

// Internal type code of a bytearray (unsigned bytes).
#define NX_BYTEARRAY_TYPECODE (1)

typedef struct _nx_obj_array_t {
    nx_obj_base_t base;
    size_t typecode : 8;
    // bytearray/array: allocated but unused elements after len;
    // memoryview: offset of the view, in elements.
    size_t free : 24;
    size_t len;  // elements
    void *items;
} nx_obj_array_t;

nx_obj_t nx_obj_new_bytearray(size_t n, const void *items);
// The storage is the caller's heap buffer, taken as is.
nx_obj_t nx_obj_new_bytearray_by_ref(size_t n, void *items);

// The append and extend methods (receiver a bytearray).
nx_obj_t nx_obj_array_append(nx_obj_t self_in, nx_obj_t arg);
nx_obj_t nx_obj_array_extend(nx_obj_t self_in, nx_obj_t arg);
extern const struct _nx_obj_fun_builtin_fixed_t nx_obj_array_append_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_obj_array_extend_obj;
