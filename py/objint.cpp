// The int type for values in the small range. Results that leave the
// 31-bit range need arbitrary-precision integers; until those exist such an
// operation raises OverflowError instead of wrapping.
#include "py/objint.h"

#include "py/nxprint.h"
#include "py/runtime.h"

NX_NORETURN static void raise_too_large(void) {
    nx_raise_msg(&nx_type_OverflowError, NX_ERROR_TEXT("small int overflow"));
}

nx_obj_t nx_obj_new_int(nx_int_t value) {
    if (NX_SMALL_INT_FITS(value)) {
        return NX_OBJ_NEW_SMALL_INT(value);
    }
    raise_too_large();
}

nx_obj_t nx_obj_new_int_from_uint(nx_uint_t value) {
    if ((value & ~(nx_uint_t)NX_SMALL_INT_MAX) == 0) {
        return NX_OBJ_NEW_SMALL_INT(value);
    }
    raise_too_large();
}

nx_obj_t nx_obj_new_int_from_ll(long long value) {
    if (value >= NX_SMALL_INT_MIN && value <= NX_SMALL_INT_MAX) {
        return NX_OBJ_NEW_SMALL_INT((nx_int_t)value);
    }
    raise_too_large();
}

nx_obj_t nx_obj_new_int_from_ull(unsigned long long value) {
    if (value <= (unsigned long long)NX_SMALL_INT_MAX) {
        return NX_OBJ_NEW_SMALL_INT((nx_int_t)value);
    }
    raise_too_large();
}

nx_int_t nx_obj_int_get_checked(nx_const_obj_t self_in) {
    if (nx_obj_is_small_int(self_in)) {
        return NX_OBJ_SMALL_INT_VALUE(self_in);
    }
    raise_too_large();
}

nx_int_t nx_obj_int_get_truncated(nx_const_obj_t self_in) {
    return nx_obj_int_get_checked(self_in);
}

nx_float_t nx_obj_int_as_float(nx_const_obj_t self_in) {
    return (nx_float_t)nx_obj_int_get_checked(self_in);
}

void nx_obj_int_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size;
    char *str = nx_obj_int_formatted(&buf, &buf_size, &fmt_size, self_in, 10, NULL, 'a', '\0');
    nx_print_strn(print, str, fmt_size, 0, ' ', 0);
    if (buf != stack_buf) {
        m_del(char, buf, buf_size);
    }
}

static nx_obj_t int_unary_op(nx_unary_op_t op, nx_obj_t o_in) {
    if (!nx_obj_is_small_int(o_in)) {
        return NX_OBJ_NULL;
    }
    nx_int_t v = NX_OBJ_SMALL_INT_VALUE(o_in);
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(v != 0);
        case NX_UNARY_OP_HASH:
        case NX_UNARY_OP_POSITIVE:
        case NX_UNARY_OP_INT_MAYBE:
            return o_in;
        case NX_UNARY_OP_NEGATIVE:
            return nx_obj_new_int_from_ll(-(long long)v);
        case NX_UNARY_OP_INVERT:
            return NX_OBJ_NEW_SMALL_INT(~v);
        case NX_UNARY_OP_ABS:
            return nx_obj_new_int_from_ll(v < 0 ? -(long long)v : v);
        case NX_UNARY_OP_FLOAT_MAYBE:
            return nx_obj_new_float((nx_float_t)v);
        default:
            return NX_OBJ_NULL;
    }
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_int, NX_QSTR_int, NX_TYPE_FLAG_PRINT_JSON, print, nx_obj_int_print, unary_op,
                         int_unary_op);
