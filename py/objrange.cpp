// Ranges: construction, length, attributes, subscription, printing and
// iteration.
#include "py/objrange.h"

#include "py/binary.h"
#include "py/nxprint.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/runtime.h"

// ---- The iterator ---------------------------------------------------------------

static nx_obj_t range_it_iternext(nx_obj_t o_in) {
    nx_obj_range_it_t *o = (nx_obj_range_it_t *)NX_OBJ_TO_PTR(o_in);
    if ((o->step > 0 && o->cur < o->stop) || (o->step < 0 && o->cur > o->stop)) {
        nx_int_t value = o->cur;
        int64_t next = (int64_t)o->cur + o->step;
        // A step past the end of the machine range ends the iteration
        // instead of wrapping round.
        o->cur = (next > INT32_MAX || next < INT32_MIN) ? o->stop : (nx_int_t)next;
        return nx_obj_new_int(value);
    }
    return NX_OBJ_STOP_ITERATION;
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_range_it, NX_QSTR_iterator, NX_TYPE_FLAG_ITER_IS_ITERNEXT, iter, range_it_iternext);

static nx_obj_t range_getiter(nx_obj_t o_in, nx_obj_iter_buf_t *iter_buf) {
    static_assert(sizeof(nx_obj_range_it_t) <= sizeof(nx_obj_iter_buf_t), "range iterator fits an iteration buffer");
    nx_obj_range_t *r = (nx_obj_range_t *)NX_OBJ_TO_PTR(o_in);
    nx_obj_range_it_t *o = (nx_obj_range_it_t *)(iter_buf != NULL ? iter_buf : m_new_obj(nx_obj_iter_buf_t));
    o->base.type = &nx_type_range_it;
    o->cur = r->start;
    o->stop = r->stop;
    o->step = r->step;
    return NX_OBJ_FROM_PTR(o);
}

// ---- The range type --------------------------------------------------------------

nx_obj_t nx_obj_new_range(nx_int_t start, nx_int_t stop, nx_int_t step) {
    nx_obj_range_t *o = nx_obj_malloc(nx_obj_range_t, &nx_type_range);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return NX_OBJ_FROM_PTR(o);
}

int64_t nx_obj_range_len(const nx_obj_range_t *self) {
    int64_t start = self->start, stop = self->stop, step = self->step;
    int64_t len;
    if (step > 0) {
        len = (stop - start + step - 1) / step;
    } else if (step < 0) {
        len = (stop - start + step + 1) / step;
    } else {
        len = 0;
    }
    return len < 0 ? 0 : len;
}

static nx_obj_t range_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    nx_arg_check_num(n_args, n_kw, 1, 3, false);
    nx_int_t start = 0, stop, step = 1;
    if (n_args == 1) {
        stop = nx_obj_get_int(args[0]);
    } else {
        start = nx_obj_get_int(args[0]);
        stop = nx_obj_get_int(args[1]);
        if (n_args == 3) {
            step = nx_obj_get_int(args[2]);
            if (step == 0) {
                nx_raise_ValueError_varg(NX_ERROR_TEXT("%q step cannot be zero"), (unsigned)NX_QSTR_range);
            }
        }
    }
    return nx_obj_new_range(start, stop, step);
}

static void range_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_obj_range_t *self = (nx_obj_range_t *)NX_OBJ_TO_PTR(self_in);
    nx_printf(print, "range(%d, %d", (int)self->start, (int)self->stop);
    if (self->step == 1) {
        nx_print_str(print, ")");
    } else {
        nx_printf(print, ", %d)", (int)self->step);
    }
}

static nx_obj_t range_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    nx_obj_range_t *self = (nx_obj_range_t *)NX_OBJ_TO_PTR(self_in);
    int64_t len = nx_obj_range_len(self);
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(len > 0);
        case NX_UNARY_OP_LEN:
            return nx_obj_new_int_from_ll(len);
        default:
            return NX_OBJ_NULL;
    }
}

// Membership of an int is arithmetic (iterating a range of a billion
// values took minutes). Any other operation, and membership of anything but
// an int, declines: other values are then found by iterating, as before, and
// equality stays identity.
static nx_obj_t range_binary_op(nx_binary_op_t op, nx_obj_t self_in, nx_obj_t item) {
    if (op != NX_BINARY_OP_CONTAINS || !nx_obj_is_int(item)) {
        return NX_OBJ_NULL;
    }
    nx_obj_range_t *self = (nx_obj_range_t *)NX_OBJ_TO_PTR(self_in);
    int64_t x;
    if (nx_obj_is_small_int(item)) {
        x = NX_OBJ_SMALL_INT_VALUE(item);
    } else {
        // A big int beyond the machine word lies outside every range (whose
        // bounds are machine integers).
        mpz_t temp;
        mpz_dig_t temp_dig[MPZ_NUM_DIG_FOR_INT];
        nx_int_t v;
        if (!mpz_as_int_checked(nx_obj_int_get_mpz(item, &temp, temp_dig), &v)) {
            return nx_const_false;
        }
        x = v;
    }
    int64_t start = self->start, stop = self->stop, step = self->step;
    bool in;
    if (step == 0) {
        in = false;  // such a range yields nothing
    } else if (step > 0) {
        in = x >= start && x < stop && (x - start) % step == 0;
    } else {
        in = x <= start && x > stop && (start - x) % -step == 0;
    }
    return nx_obj_new_bool(in);
}

static inline bool fits_int(int64_t v) {
    return v >= INT32_MIN && v <= INT32_MAX;
}

// self[slice] as a new range. Computed in 64 bits; where CPython's bounds
// would not fit a machine integer, equivalent ones that do are used (a
// stop clamped to the machine range, the original stop for an empty
// result), so the result holds exactly the selected values. A result no
// machine-integer range can hold raises OverflowError.
static nx_obj_t range_slice(const nx_obj_range_t *self, nx_obj_t slice, int64_t len) {
    int64_t s_start, s_stop, s_step;
    nx_obj_slice_indices_64(slice, len, &s_start, &s_stop, &s_step);
    int64_t count;
    if (s_step > 0) {
        count = s_stop > s_start ? (s_stop - s_start + s_step - 1) / s_step : 0;
    } else {
        count = s_start > s_stop ? (s_start - s_stop - s_step - 1) / -s_step : 0;
    }
    int64_t start = self->start, step = self->step;
    int64_t new_start = start + step * s_start;
    int64_t new_stop = start + step * s_stop;
    int64_t new_step = step * s_step;
    if (!fits_int(new_step)) {
        if (count > 1) {
            nx_raise_msg(&nx_type_OverflowError, NX_ERROR_TEXT("small int overflow"));
        }
        // At most one value: any step of the same sign selects it.
        new_step = new_step > 0 ? 1 : -1;
        new_stop = count == 0 ? new_start : new_start + new_step;
    }
    if (count == 0 && !fits_int(new_start)) {
        new_start = new_stop = self->stop;
    }
    if (!fits_int(new_stop)) {
        // The end of the machine range bounds the values just as well,
        // unless the last value is that end itself (a reversed range
        // reaching -2^31): then no machine integer can stop it.
        int64_t bound = new_step > 0 ? INT32_MAX : INT32_MIN;
        if (count > 0 && new_start + (count - 1) * new_step == bound) {
            nx_raise_msg(&nx_type_OverflowError, NX_ERROR_TEXT("small int overflow"));
        }
        new_stop = bound;
    }
    return nx_obj_new_range((nx_int_t)new_start, (nx_int_t)new_stop, (nx_int_t)new_step);
}

static nx_obj_t range_subscr(nx_obj_t self_in, nx_obj_t index, nx_obj_t value) {
    if (value != NX_OBJ_SENTINEL) {
        return NX_OBJ_NULL;
    }
    nx_obj_range_t *self = (nx_obj_range_t *)NX_OBJ_TO_PTR(self_in);
    int64_t len = nx_obj_range_len(self);
    if (nx_obj_is_slice(index)) {
        return range_slice(self, index, len);
    }
    // A range can hold more values than a machine integer counts, so the
    // index is taken in 64 bits.
    int64_t i;
    if (nx_obj_is_small_int(index)) {
        i = NX_OBJ_SMALL_INT_VALUE(index);
    } else if (nx_obj_is_exact_type(index, &nx_type_int)) {
        uint8_t buf[8];
        if (!nx_obj_int_to_bytes(index, sizeof(buf), buf, false, true, false)) {
            nx_raise_IndexError_varg(NX_ERROR_TEXT("%q out of range"), (unsigned)NX_QSTR_index);
        }
        i = nx_binary_get_int(sizeof(buf), true, false, buf);
    } else {
        i = (int64_t)nx_get_index(self->base.type, (size_t)len, index, false);
    }
    if (i < 0) {
        i += len;
    }
    if (i < 0 || i >= len) {
        nx_raise_IndexError_varg(NX_ERROR_TEXT("%q out of range"), (unsigned)NX_QSTR_index);
    }
    return nx_obj_new_int_from_ll((int64_t)self->start + i * self->step);
}

static void range_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    if (dest[0] != NX_OBJ_NULL) {
        return;  // read-only
    }
    nx_obj_range_t *self = (nx_obj_range_t *)NX_OBJ_TO_PTR(self_in);
    if (attr == NX_QSTR_start) {
        dest[0] = nx_obj_new_int(self->start);
    } else if (attr == NX_QSTR_stop) {
        dest[0] = nx_obj_new_int(self->stop);
    } else if (attr == NX_QSTR_step) {
        dest[0] = nx_obj_new_int(self->step);
    }
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_range, NX_QSTR_range, NX_TYPE_FLAG_NONE, make_new, range_make_new, attr, range_attr,
                         print, range_print, unary_op, range_unary_op, binary_op, range_binary_op, subscr, range_subscr,
                         iter, range_getiter);
