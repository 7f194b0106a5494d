// The float type's core: printing and the operations the object core needs.
// Arithmetic arrives with the float operations.
#include "py/nxprint.h"
#include "py/runtime.h"

static void float_print(const nx_print_t *print, nx_obj_t o_in, nx_print_kind_t kind) {
    (void)kind;
    nx_float_t f = nx_obj_float_get(o_in);
    // The shortest text that reads back as the same float, with ".0" when
    // it would otherwise look like an integer.
    nx_print_float(print, f, 'g', PF_FLAG_ALWAYS_DECIMAL, '\0', 0, 99);
}

static nx_obj_t float_unary_op(nx_unary_op_t op, nx_obj_t o_in) {
    nx_float_t f = nx_obj_float_get(o_in);
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(f != 0);
        case NX_UNARY_OP_FLOAT_MAYBE:
        case NX_UNARY_OP_POSITIVE:
            return o_in;
        case NX_UNARY_OP_NEGATIVE:
            return nx_obj_new_float(-f);
        case NX_UNARY_OP_HASH: {
            // Integral floats hash as the equal integer.
            if (f == (nx_float_t)(nx_int_t)f && NX_SMALL_INT_FITS((nx_int_t)f) && f >= -1073741824.0f &&
                f < 1073741824.0f) {
                return NX_OBJ_NEW_SMALL_INT((nx_int_t)f);
            }
            return NX_OBJ_NEW_SMALL_INT((nx_int_t)(NX_OBJ_WORD(o_in) >> 2));
        }
        default:
            return NX_OBJ_NULL;
    }
}

static nx_obj_t float_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    nx_float_t r;
    if (op == NX_BINARY_OP_EQUAL && nx_obj_get_float_maybe(rhs, &r)) {
        return nx_obj_new_bool(nx_obj_float_get(lhs) == r);
    }
    return NX_OBJ_NULL;
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_float, NX_QSTR_float,
                         NX_TYPE_FLAG_EQ_NOT_REFLEXIVE | NX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | NX_TYPE_FLAG_PRINT_JSON,
                         print, float_print, unary_op, float_unary_op, binary_op, float_binary_op);
