// Lists: construction, append, printing and indexing.
#include "py/objlist.h"

#include "py/nxprint.h"
#include "py/runtime.h"

#define LIST_MIN_ALLOC (4)

nx_obj_t nx_obj_new_list(size_t n, const nx_obj_t *items) {
    nx_obj_list_t *o = nx_obj_malloc(nx_obj_list_t, &nx_type_list);
    size_t alloc = n < LIST_MIN_ALLOC ? LIST_MIN_ALLOC : n;
    o->items = m_new(nx_obj_t, alloc);
    o->alloc = alloc;
    o->len = n;
    if (items != NULL) {
        memcpy(o->items, items, n * sizeof(nx_obj_t));
    }
    return NX_OBJ_FROM_PTR(o);
}

nx_obj_t nx_obj_list_append(nx_obj_t self_in, nx_obj_t arg) {
    nx_obj_list_t *self = (nx_obj_list_t *)NX_OBJ_TO_PTR(self_in);
    if (self->len >= self->alloc) {
        size_t new_alloc = nx_size_mul_add(self->alloc, 2, 0);
        self->items = m_renew(nx_obj_t, self->items, self->alloc, new_alloc);
        self->alloc = new_alloc;
    }
    self->items[self->len++] = arg;
    return nx_const_none;
}

void nx_obj_list_get(nx_obj_t self_in, size_t *len, nx_obj_t **items) {
    nx_obj_list_t *self = (nx_obj_list_t *)NX_OBJ_TO_PTR(self_in);
    *len = self->len;
    *items = self->items;
}

static void list_print(const nx_print_t *print, nx_obj_t o_in, nx_print_kind_t kind) {
    nx_obj_list_t *o = (nx_obj_list_t *)NX_OBJ_TO_PTR(o_in);
    if ((kind & ~PRINT_EXC_SUBCLASS) != PRINT_JSON) {
        kind = PRINT_REPR;
    }
    nx_print_str(print, "[");
    // Re-read the length each time: printing an item may run user code.
    for (size_t i = 0; i < o->len; i++) {
        if (i > 0) {
            nx_print_str(print, ", ");
        }
        nx_obj_print_helper(print, o->items[i], kind);
    }
    nx_print_str(print, "]");
}

static nx_obj_t list_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    nx_obj_list_t *self = (nx_obj_list_t *)NX_OBJ_TO_PTR(self_in);
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(self->len != 0);
        case NX_UNARY_OP_LEN:
            return NX_OBJ_NEW_SMALL_INT(self->len);
        default:
            return NX_OBJ_NULL;
    }
}

static nx_obj_t list_subscr(nx_obj_t self_in, nx_obj_t index, nx_obj_t value) {
    nx_obj_list_t *self = (nx_obj_list_t *)NX_OBJ_TO_PTR(self_in);
    if (value == NX_OBJ_NULL) {
        return NX_OBJ_NULL;  // deletion arrives with the list methods
    }
    size_t i = nx_get_index(self->base.type, self->len, index, false);
    if (value == NX_OBJ_SENTINEL) {
        return self->items[i];
    }
    self->items[i] = value;
    return nx_const_none;
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_list, NX_QSTR_list, NX_TYPE_FLAG_PRINT_JSON, print, list_print, unary_op,
                         list_unary_op, subscr, list_subscr);
