// reversed(seq): the object's own __reversed__ iterator when it has one,
// else seq[len - 1], seq[len - 2], ... seq[0], ending early when the
// sequence has shrunk below the next position.
#include "py/objadaptors.h"
#include "py/objexcept.h"
#include "py/objint.h"
#include "py/objlist.h"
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

// Ends the iteration for good, letting the sequence go.
static nx_obj_t reversed_end(nx_obj_reversed_t *self) {
    self->cur_index = 0;
    self->seq = nx_const_none;
    return NX_OBJ_STOP_ITERATION;
}

static nx_obj_t reversed_iternext(nx_obj_t self_in) {
    nx_obj_reversed_t *self = (nx_obj_reversed_t *)NX_OBJ_TO_PTR(self_in);
    if (self->cur_index == 0) {
        return NX_OBJ_STOP_ITERATION;
    }
    size_t index = self->cur_index - 1;
    if (nx_obj_is_exact_type(self->seq, &nx_type_list)) {
        // A list that shrank below the position has nothing more to give.
        const nx_obj_list_t *list = (const nx_obj_list_t *)NX_OBJ_TO_PTR(self->seq);
        if (index >= list->len) {
            return reversed_end(self);
        }
        self->cur_index = index;
        return list->items[index];
    }
    // Any other sequence may have shrunk too: an IndexError (or
    // StopIteration) from its subscript ends the iteration.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_obj_t item = nx_obj_subscr(self->seq, nx_obj_new_int_from_uint(index), NX_OBJ_SENTINEL);
        nlr_pop();
        self->cur_index = index;
        return item;
    }
    nx_obj_t exc = (nx_obj_t)nlr.ret_val;
    if (nx_obj_exception_match(exc, NX_OBJ_FROM_PTR(&nx_type_IndexError)) ||
        nx_obj_exception_match(exc, NX_OBJ_FROM_PTR(&nx_type_StopIteration))) {
        return reversed_end(self);
    }
    nlr_jump(nlr.ret_val);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_reversed, NX_QSTR_reversed, NX_TYPE_FLAG_ITER_IS_ITERNEXT, make_new,
                         reversed_make_new, iter, reversed_iternext);
