// reversed(seq): the object's own __reversed__ iterator when it has one,
// else seq[len - 1], seq[len - 2], ... seq[0].
#include "py/objadaptors.h"
#include "py/objint.h"
#include "py/runtime.h"

// Produces the items of seq from last to first. Construction hands over to __reversed__ when the
// object has one; otherwise it records the length once, and each iteration step counts that index
// down and subscripts seq, so items are read from the live object.
static nx_obj_t reversed_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    nx_arg_check_num(n_args, n_kw, 1, 1, false);
    nx_obj_t seq = args[0];
    nx_obj_t dest[2];
    nx_load_method_maybe(seq, NX_QSTR___reversed__, dest);
    if (dest[0] != NX_OBJ_NULL) {
        return nx_call_method_n_kw(0, 0, dest);
    }
    // The length is required (objects without one raise the length error).
    nx_obj_t len = nx_obj_len(seq);
    nx_obj_reversed_t *o = nx_obj_malloc(nx_obj_reversed_t, &nx_type_reversed);
    o->seq = seq;
    o->cur_index = nx_obj_is_small_int(len) ? (size_t)NX_OBJ_SMALL_INT_VALUE(len) : (size_t)nx_obj_get_int_truncated(len);
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t reversed_iternext(nx_obj_t self_in) {
    nx_obj_reversed_t *self = (nx_obj_reversed_t *)NX_OBJ_TO_PTR(self_in);
    if (self->cur_index == 0) {
        return NX_OBJ_STOP_ITERATION;
    }
    // cur_index is one above the next item, so it drops before the read: length 3 reads indexes 2,
    // 1 and 0.
    self->cur_index--;
    return nx_obj_subscr(self->seq, nx_obj_new_int_from_uint(self->cur_index), NX_OBJ_SENTINEL);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_reversed, NX_QSTR_reversed, NX_TYPE_FLAG_ITER_IS_ITERNEXT, make_new,
                         reversed_make_new, iter, reversed_iternext);
