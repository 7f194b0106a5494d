// Tuples: construction, printing, hashing, equality and indexing.
#include "py/objtuple.h"

#include "py/nxprint.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

const nx_obj_tuple_t nx_const_empty_tuple_obj = {{&nx_type_tuple}, 0, {}};

nx_obj_t nx_obj_new_tuple(size_t n, const nx_obj_t *items) {
    if (n == 0) {
        return nx_const_empty_tuple;
    }
    nx_obj_tuple_t *o = nx_obj_malloc_var(nx_obj_tuple_t, items, nx_obj_t, n, &nx_type_tuple);
    o->len = n;
    if (items != NULL) {
        memcpy(o->items, items, n * sizeof(nx_obj_t));
    }
    return NX_OBJ_FROM_PTR(o);
}

void nx_obj_tuple_print(const nx_print_t *print, nx_obj_t o_in, nx_print_kind_t kind) {
    nx_obj_tuple_t *o = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(o_in);
    bool json = (kind & ~PRINT_EXC_SUBCLASS) == PRINT_JSON;
    if (!json) {
        kind = PRINT_REPR;
    }
    nx_print_str(print, json ? "[" : "(");
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            nx_print_str(print, ", ");
        }
        nx_obj_print_helper(print, o->items[i], kind);
    }
    nx_print_str(print, json ? "]" : (o->len == 1 ? ",)" : ")"));
}

nx_obj_t nx_obj_tuple_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    nx_obj_tuple_t *self = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(self_in);
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(self->len != 0);
        case NX_UNARY_OP_LEN:
            return NX_OBJ_NEW_SMALL_INT(self->len);
        case NX_UNARY_OP_HASH: {
            nx_cstack_check();
            nx_int_t hash = (nx_int_t)self->len;
            for (size_t i = 0; i < self->len; i++) {
                hash += NX_OBJ_SMALL_INT_VALUE(nx_obj_hash(self->items[i]));
            }
            return NX_OBJ_NEW_SMALL_INT(hash);
        }
        default:
            return NX_OBJ_NULL;
    }
}

nx_obj_t nx_obj_tuple_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    if (op != NX_BINARY_OP_EQUAL || !nx_obj_is_tuple_compatible(rhs)) {
        return NX_OBJ_NULL;
    }
    nx_cstack_check();
    nx_obj_tuple_t *a = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(lhs);
    nx_obj_tuple_t *b = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(rhs);
    if (a->len != b->len) {
        return nx_const_false;
    }
    for (size_t i = 0; i < a->len; i++) {
        if (!nx_obj_equal(a->items[i], b->items[i])) {
            return nx_const_false;
        }
    }
    return nx_const_true;
}

nx_obj_t nx_obj_tuple_subscr(nx_obj_t self_in, nx_obj_t index, nx_obj_t value) {
    if (value != NX_OBJ_SENTINEL) {
        return NX_OBJ_NULL;
    }
    nx_obj_tuple_t *self = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(self_in);
    size_t i = nx_get_index(self->base.type, self->len, index, false);
    return self->items[i];
}

nx_obj_t nx_obj_tuple_getiter(nx_obj_t o_in, nx_obj_iter_buf_t *iter_buf) {
    (void)o_in;
    (void)iter_buf;
    // Iteration arrives with the iterator objects.
    nx_raise_NotImplementedError(NX_ERROR_TEXT("tuple iteration is not available"));
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_tuple, NX_QSTR_tuple, NX_TYPE_FLAG_PRINT_JSON, print, nx_obj_tuple_print, unary_op,
                         nx_obj_tuple_unary_op, binary_op, nx_obj_tuple_binary_op, subscr, nx_obj_tuple_subscr, iter,
                         nx_obj_tuple_getiter);
