// Tuples: the record and the pieces of the tuple type the core needs.
#pragma once

#include "py/obj.h"

typedef struct _nx_obj_tuple_t {
    nx_obj_base_t base;
    size_t len;
    nx_obj_t items[];
} nx_obj_tuple_t;

extern const nx_obj_tuple_t nx_const_empty_tuple_obj;
#define nx_const_empty_tuple (NX_OBJ_FROM_PTR(&nx_const_empty_tuple_obj))

nx_obj_t nx_obj_new_tuple(size_t n, const nx_obj_t *items);
nx_obj_t nx_obj_tuple_getiter(nx_obj_t o_in, nx_obj_iter_buf_t *iter_buf);
void nx_obj_tuple_print(const nx_print_t *print, nx_obj_t o_in, nx_print_kind_t kind);
nx_obj_t nx_obj_tuple_unary_op(nx_unary_op_t op, nx_obj_t self_in);
nx_obj_t nx_obj_tuple_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs);
nx_obj_t nx_obj_tuple_subscr(nx_obj_t base, nx_obj_t index, nx_obj_t value);
