// enumerate(iterable, start=0): (count, item) pairs.
#include "py/objadaptors.h"
#include "py/objint.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// Wraps an iterator so that its items come out paired with a running count. Construction checks
// the start value and gets the source iterator; a step then pulls one item, packs it with the
// current count and advances the count last, so start=5 gives 5, 6, 7.
static nx_obj_t enumerate_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    static const nx_arg_t allowed_args[] = {
        {NX_QSTR_iterable, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_obj = NX_OBJ_NULL}},
        {NX_QSTR_start, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_INT(0)}},
    };
    nx_arg_val_t vals[NX_ARRAY_SIZE(allowed_args)];
    nx_arg_parse_all_kw_array(n_args, n_kw, args, NX_ARRAY_SIZE(allowed_args), allowed_args, vals);
    nx_obj_t start = vals[1].u_obj;
    if (!nx_obj_is_int(start)) {
        nx_raise_TypeError_int_conversion(start);
    }
    nx_obj_t iter = nx_getiter(vals[0].u_obj, NULL);
    nx_obj_enumerate_t *o = nx_obj_malloc(nx_obj_enumerate_t, &nx_type_enumerate);
    o->iter = iter;
    // A bool start is stored as small integer 1 or 0, so the first pair carries a plain number
    // instead of True or False.
    o->cur = nx_obj_is_bool(start) ? NX_OBJ_NEW_SMALL_INT(start == nx_const_true) : start;
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t enumerate_iternext(nx_obj_t self_in) {
    nx_obj_enumerate_t *self = (nx_obj_enumerate_t *)NX_OBJ_TO_PTR(self_in);
    nx_obj_t item = nx_iternext(self->iter);
    // The end is passed on before the count is touched, so an exhausted source leaves it
    // unchanged.
    if (item == NX_OBJ_STOP_ITERATION) {
        return NX_OBJ_STOP_ITERATION;
    }
    nx_obj_t pair[2] = {self->cur, item};
    nx_obj_t result = nx_obj_new_tuple(2, pair);
    // Small counts step in place; past the small range the count becomes a
    // big integer instead of wrapping.
    if (nx_obj_is_small_int(self->cur) && NX_OBJ_SMALL_INT_VALUE(self->cur) < NX_SMALL_INT_MAX) {
        self->cur = NX_OBJ_NEW_SMALL_INT(NX_OBJ_SMALL_INT_VALUE(self->cur) + 1);
    } else {
        self->cur = nx_binary_op(NX_BINARY_OP_ADD, self->cur, NX_OBJ_NEW_SMALL_INT(1));
    }
    return result;
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_enumerate, NX_QSTR_enumerate, NX_TYPE_FLAG_ITER_IS_ITERNEXT, make_new,
                         enumerate_make_new, iter, enumerate_iternext);
