// Slice objects: construction, attributes, printing and normalisation.
#include "py/objslice.h"

#include "py/nxprint.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Builds slice objects, exposes their fields and resolves them against a sequence length. A slice
// keeps its bounds and step as the raw objects it was given, None included, so a bad bound or a
// zero step comes to light only at normalisation. nx_obj_slice_indices_64 does that work, choosing
// defaults and clamps by the sign of the step. nx_obj_slice_indices narrows its answer into a
// nx_bound_slice_t, which nx_bound_slice_count can turn into a number of positions, and the
// indices method hands the same three numbers back as a tuple.
nx_obj_t nx_obj_new_slice(nx_obj_t start, nx_obj_t stop, nx_obj_t step) {
    nx_obj_slice_t *o = nx_obj_malloc(nx_obj_slice_t, &nx_type_slice);
    o->start = start;
    o->stop = stop;
    o->step = step;
    return NX_OBJ_FROM_PTR(o);
}

// Clamps a bound for a negative step: below 0 after adding the length gives
// -1, the length or more gives length - 1.
static int64_t clamp_negative_step_bound(nx_obj_t bound, int64_t length) {
    int64_t v = nx_obj_get_int(bound);
    if (v < 0) {
        v += length;
        if (v < 0) {
            // The floor is -1 and not 0 because a stop of -1 is what lets a downward walk include
            // index 0. With length 5, a bound of -2 becomes 3 and -9 becomes -1.
            v = -1;
        }
    } else if (v >= length) {
        v = length - 1;
    }
    return v;
}

// Holds the result in 0 to length; length itself is allowed because it serves as an exclusive end.
// With length 5, -2 becomes 3, -9 becomes 0 and 9 becomes 5.
static int64_t clamp_positive_step_bound(nx_obj_t bound, int64_t dflt, int64_t length) {
    if (bound == nx_const_none) {
        return dflt;
    }
    int64_t v = nx_obj_get_int(bound);
    if (v < 0) {
        v += length;
    }
    if (v < 0) {
        v = 0;
    } else if (v > length) {
        v = length;
    }
    return v;
}

void nx_obj_slice_indices(nx_obj_t self_in, nx_int_t length_in, nx_bound_slice_t *result) {
    int64_t start, stop, step;
    nx_obj_slice_indices_64(self_in, length_in, &start, &stop, &step);
    // Start and stop lie between -1 and the length, and the step was read as an nx_int_t, so
    // narrowing loses nothing.
    result->start = (nx_int_t)start;
    result->stop = (nx_int_t)stop;
    result->step = (nx_int_t)step;
}

void nx_obj_slice_indices_64(nx_obj_t self_in, int64_t length, int64_t *result_start, int64_t *result_stop,
                             int64_t *result_step) {
    nx_obj_slice_t *self = (nx_obj_slice_t *)NX_OBJ_TO_PTR(self_in);
    // 64-bit arithmetic: a bound plus the length cannot wrap.
    if (length < 0) {
        length = 0;
    }
    nx_int_t step = 1;
    if (self->step != nx_const_none) {
        step = nx_obj_get_int(self->step);
        if (step == 0) {
            nx_raise_ValueError_varg(NX_ERROR_TEXT("%q step cannot be zero"), (unsigned)NX_QSTR_slice);
        }
    }
    int64_t start, stop;
    if (step > 0) {
        start = clamp_positive_step_bound(self->start, 0, length);
        stop = clamp_positive_step_bound(self->stop, length, length);
    } else {
        // The None defaults bypass the clamp on purpose: a stop of -1 passed through it would
        // count from the end and become length - 1. For length 5, [::-1] gives start 4, stop -1.
        start = self->start == nx_const_none ? length - 1 : clamp_negative_step_bound(self->start, length);
        stop = self->stop == nx_const_none ? -1 : clamp_negative_step_bound(self->stop, length);
    }
    *result_start = start;
    *result_stop = stop;
    *result_step = step;
}

size_t nx_bound_slice_count(const nx_bound_slice_t *bound) {
    int64_t start = bound->start, stop = bound->stop, step = bound->step;
    if (step > 0) {
        // Adding step - 1 rounds the division up, so a partial last step still counts: 0 to 5 by 2
        // gives (5 + 1) / 2 = 3.
        return stop > start ? (size_t)((stop - start + step - 1) / step) : 0;
    }
    if (step < 0) {
        // The same rounding for a downward walk: 5 to -1 by -2 gives (6 + 2 - 1) / 2 = 3, the
        // positions 5, 3 and 1.
        return start > stop ? (size_t)((start - stop - step - 1) / -step) : 0;
    }
    return 0;
}

// ---- The slice type -----------------------------------------------------------------

static nx_obj_t slice_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    if (type != &nx_type_slice) {
        nx_raise_NotImplementedError(NX_ERROR_TEXT("Cannot subclass slice"));
    }
    nx_arg_check_num(n_args, n_kw, 1, 3, false);
    // A lone argument is the stop, not the start.
    if (n_args == 1) {
        return nx_obj_new_slice(nx_const_none, args[0], nx_const_none);
    }
    return nx_obj_new_slice(args[0], args[1], n_args == 3 ? args[2] : nx_const_none);
}

static void slice_print(const nx_print_t *print, nx_obj_t o_in, nx_print_kind_t kind) {
    (void)kind;
    nx_obj_slice_t *o = (nx_obj_slice_t *)NX_OBJ_TO_PTR(o_in);
    nx_print_str(print, "slice(");
    nx_obj_print_helper(print, o->start, PRINT_REPR);
    nx_print_str(print, ", ");
    nx_obj_print_helper(print, o->stop, PRINT_REPR);
    nx_print_str(print, ", ");
    nx_obj_print_helper(print, o->step, PRINT_REPR);
    nx_print_str(print, ")");
}

// No length, no hash; truth is the runtime's default.
static nx_obj_t slice_unary_op(nx_unary_op_t op, nx_obj_t o_in) {
    (void)op;
    (void)o_in;
    return NX_OBJ_NULL;
}

static nx_obj_t slice_indices(nx_obj_t self_in, nx_obj_t length_obj) {
    nx_int_t length = nx_obj_get_int(length_obj);
    if (length < 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("length should not be negative"));
    }
    nx_bound_slice_t bound;
    nx_obj_slice_indices(self_in, length, &bound);
    nx_obj_t items[3] = {
        nx_obj_new_int(bound.start),
        nx_obj_new_int(bound.stop),
        nx_obj_new_int(bound.step),
    };
    return nx_obj_new_tuple(3, items);
}
static NX_DEFINE_CONST_FUN_OBJ_2(slice_indices_obj, slice_indices);

static void slice_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    if (dest[0] != NX_OBJ_NULL) {
        return;  // read-only
    }
    nx_obj_slice_t *self = (nx_obj_slice_t *)NX_OBJ_TO_PTR(self_in);
    if (attr == NX_QSTR_start) {
        dest[0] = self->start;
    } else if (attr == NX_QSTR_stop) {
        dest[0] = self->stop;
    } else if (attr == NX_QSTR_step) {
        dest[0] = self->step;
    } else if (attr == NX_QSTR_indices) {
        // A method load fills both slots, the function and the slice it is bound to; the plain
        // fields above fill only dest[0].
        dest[0] = NX_OBJ_FROM_PTR(&slice_indices_obj);
        dest[1] = self_in;
    }
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_slice, NX_QSTR_slice, NX_TYPE_FLAG_NONE, unary_op, slice_unary_op, attr, slice_attr,
                         make_new, slice_make_new, print, slice_print);
