// Unary and binary operators: small-int fast paths, then the type slots with
// the in-place and reflected fallbacks.
#include <math.h>

#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

// ---- Small-int helpers -------------------------------------------------------------------

// Floor division for small ints (denom != 0); the result may leave the
// small range only for -2^30 // -1, so it is returned as a long long.
static long long small_int_floor_divide(nx_int_t num, nx_int_t denom) {
    long long q = (long long)num / denom;
    if ((num % denom != 0) && ((num < 0) != (denom < 0))) {
        q -= 1;
    }
    return q;
}

// Modulo with the sign of the divisor (divisor != 0).
static nx_int_t small_int_modulo(nx_int_t dividend, nx_int_t divisor) {
    if (divisor == -1) {
        return 0;
    }
    nx_int_t r = dividend % divisor;
    if (r != 0 && ((r < 0) != (divisor < 0))) {
        r += divisor;
    }
    return r;
}

static inline qstr op_method_name(nx_binary_op_t op) {
    return (qstr)nx_binary_op_method_name[op];
}

NX_NORETURN static void raise_unsupported_types(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    nx_raise_TypeError_varg(NX_ERROR_TEXT("unsupported types for %q: '%q', '%q'"), (unsigned)op_method_name(op),
                            (unsigned)nx_obj_get_type_qstr(lhs), (unsigned)nx_obj_get_type_qstr(rhs));
}

// ---- Unary operators -----------------------------------------------------------------------

nx_obj_t nx_unary_op(nx_unary_op_t op, nx_obj_t arg) {
    if (op == NX_UNARY_OP_NOT) {
        return nx_obj_new_bool(!nx_obj_is_true(arg));
    }
    if (nx_obj_is_small_int(arg)) {
        nx_int_t v = NX_OBJ_SMALL_INT_VALUE(arg);
        switch (op) {
            case NX_UNARY_OP_POSITIVE:
            case NX_UNARY_OP_HASH:
            case NX_UNARY_OP_INT_MAYBE:
                return arg;
            case NX_UNARY_OP_BOOL:
                return nx_obj_new_bool(v != 0);
            case NX_UNARY_OP_ABS:
                if (v >= 0) {
                    return arg;
                }
                return nx_obj_new_int_from_ll(-(long long)v);
            case NX_UNARY_OP_NEGATIVE:
                // -(-2^30) leaves the small range.
                return nx_obj_new_int_from_ll(-(long long)v);
            case NX_UNARY_OP_INVERT:
                return NX_OBJ_NEW_SMALL_INT(~v);
            default:
                // Anything else is the int type's business.
                break;
        }
    }
    if (op == NX_UNARY_OP_HASH && nx_obj_is_str_or_bytes(arg)) {
        return NX_OBJ_NEW_SMALL_INT((nx_int_t)nx_obj_str_get_hash(arg));
    }
    const nx_obj_type_t *type = nx_obj_get_type(arg);
    if (NX_OBJ_TYPE_HAS_SLOT(type, unary_op)) {
        nx_obj_t result = NX_OBJ_TYPE_GET_SLOT(type, unary_op)(op, arg);
        if (result != NX_OBJ_NULL) {
            return result;
        }
    } else if (op == NX_UNARY_OP_HASH) {
        // Identity hash.
        return NX_OBJ_NEW_SMALL_INT((nx_int_t)NX_OBJ_WORD(arg));
    }
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_const_true;
        case NX_UNARY_OP_INT_MAYBE:
        case NX_UNARY_OP_FLOAT_MAYBE:
        case NX_UNARY_OP_COMPLEX_MAYBE:
            return NX_OBJ_NULL;
        default:
            nx_raise_TypeError_varg(NX_ERROR_TEXT("unsupported type for %q: '%s'"),
                                    (unsigned)nx_unary_op_method_name[op], nx_obj_get_type_str(arg));
    }
}

// ---- Binary operators -------------------------------------------------------------------------

// Whether o may be the right operand of an exception match.
static bool exception_match_tuple(nx_obj_t lhs, nx_obj_t tuple) {
    nx_obj_tuple_t *t = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(tuple);
    for (size_t i = 0; i < t->len; ++i) {
        if (!nx_obj_is_exception_type(t->items[i])) {
            raise_unsupported_types(NX_BINARY_OP_EXCEPTION_MATCH, lhs, t->items[i]);
        }
        if (nx_obj_exception_match(lhs, t->items[i])) {
            return true;
        }
    }
    return false;
}

// a ** b for small ints with b > 0 by repeated squaring; false on overflow of
// the 32-bit arithmetic.
static bool small_int_power(nx_int_t a, nx_int_t b, nx_int_t *result) {
    int32_t acc = 1;
    int32_t base = a;
    while (true) {
        if (b & 1) {
            if (__builtin_mul_overflow(acc, base, &acc)) {
                return false;
            }
        }
        b >>= 1;
        if (b == 0) {
            break;
        }
        if (__builtin_mul_overflow(base, base, &base)) {
            return false;
        }
    }
    *result = acc;
    return true;
}

// Both operands small ints. Returns NX_OBJ_NULL when the result needs the
// int type's big-integer arithmetic.
static nx_obj_t small_int_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    nx_int_t a = NX_OBJ_SMALL_INT_VALUE(lhs);
    nx_int_t b = NX_OBJ_SMALL_INT_VALUE(rhs);
    if (op >= NX_BINARY_OP_INPLACE_OR && op <= NX_BINARY_OP_INPLACE_POWER) {
        op = (nx_binary_op_t)(op + (NX_BINARY_OP_OR - NX_BINARY_OP_INPLACE_OR));
    }
    switch (op) {
        case NX_BINARY_OP_LESS:
            return nx_obj_new_bool(a < b);
        case NX_BINARY_OP_MORE:
            return nx_obj_new_bool(a > b);
        case NX_BINARY_OP_LESS_EQUAL:
            return nx_obj_new_bool(a <= b);
        case NX_BINARY_OP_MORE_EQUAL:
            return nx_obj_new_bool(a >= b);
        case NX_BINARY_OP_OR:
            return NX_OBJ_NEW_SMALL_INT(a | b);
        case NX_BINARY_OP_XOR:
            return NX_OBJ_NEW_SMALL_INT(a ^ b);
        case NX_BINARY_OP_AND:
            return NX_OBJ_NEW_SMALL_INT(a & b);
        case NX_BINARY_OP_LSHIFT:
            if (b < 0) {
                nx_raise_ValueError(NX_ERROR_TEXT("negative shift count"));
            }
            if (a == 0) {
                return lhs;
            }
            if (b < 32) {
                // |a| < 2^30 and b < 32: the shift fits 64 bits exactly.
                return nx_obj_new_int_from_ll((long long)a * ((long long)1 << b));
            }
            return NX_OBJ_NULL;
        case NX_BINARY_OP_RSHIFT:
            if (b < 0) {
                nx_raise_ValueError(NX_ERROR_TEXT("negative shift count"));
            }
            return NX_OBJ_NEW_SMALL_INT(a >> (b > 30 ? 31 : b));
        case NX_BINARY_OP_ADD:
            return nx_obj_new_int_from_ll((long long)a + b);
        case NX_BINARY_OP_SUBTRACT:
            return nx_obj_new_int_from_ll((long long)a - b);
        case NX_BINARY_OP_MULTIPLY:
            // The product of two 31-bit values always fits 64 bits.
            return nx_obj_new_int_from_ll((long long)a * b);
        case NX_BINARY_OP_FLOOR_DIVIDE:
            if (b == 0) {
                nx_raise_ZeroDivisionError();
            }
            return nx_obj_new_int_from_ll(small_int_floor_divide(a, b));
        case NX_BINARY_OP_MODULO:
            if (b == 0) {
                nx_raise_ZeroDivisionError();
            }
            return NX_OBJ_NEW_SMALL_INT(small_int_modulo(a, b));
        case NX_BINARY_OP_TRUE_DIVIDE:
            if (b == 0) {
                nx_raise_ZeroDivisionError();
            }
            return nx_obj_new_float((nx_float_t)a / (nx_float_t)b);
        case NX_BINARY_OP_POWER: {
            if (b < 0) {
                if (a == 0) {
                    nx_raise_msg(&nx_type_ZeroDivisionError,
                                 NX_ERROR_TEXT("0.0 cannot be raised to a negative power"));
                }
                return nx_obj_new_float(powf((nx_float_t)a, (nx_float_t)b));
            }
            if (b == 0) {
                return NX_OBJ_NEW_SMALL_INT(1);
            }
            nx_int_t r;
            if (small_int_power(a, b, &r)) {
                return nx_obj_new_int(r);
            }
            return NX_OBJ_NULL;
        }
        case NX_BINARY_OP_DIVMOD: {
            if (b == 0) {
                nx_raise_ZeroDivisionError();
            }
            nx_obj_t items[2] = {nx_obj_new_int_from_ll(small_int_floor_divide(a, b)),
                                 NX_OBJ_NEW_SMALL_INT(small_int_modulo(a, b))};
            return nx_obj_new_tuple(2, items);
        }
        default:
            raise_unsupported_types(op, lhs, rhs);
    }
}

static bool is_plain_arith(nx_binary_op_t op) {
    return op >= NX_BINARY_OP_OR && op <= NX_BINARY_OP_POWER;
}

nx_obj_t nx_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    switch (op) {
        case NX_BINARY_OP_EQUAL:
        case NX_BINARY_OP_NOT_EQUAL:
            return nx_obj_equal_not_equal(op, lhs, rhs);
        case NX_BINARY_OP_IS:
            return nx_obj_new_bool(lhs == rhs);
        case NX_BINARY_OP_IS_NOT:
            return nx_obj_new_bool(lhs != rhs);
        case NX_BINARY_OP_NOT_IN:
            return nx_obj_new_bool(nx_binary_op(NX_BINARY_OP_IN, lhs, rhs) == nx_const_false);
        case NX_BINARY_OP_EXCEPTION_MATCH:
            if (nx_obj_is_exception_type(rhs)) {
                return nx_obj_new_bool(nx_obj_exception_match(lhs, rhs));
            }
            if (nx_obj_is_exact_type(rhs, &nx_type_tuple)) {
                return nx_obj_new_bool(exception_match_tuple(lhs, rhs));
            }
            raise_unsupported_types(op, lhs, rhs);
        default:
            break;
    }

    if (nx_obj_is_small_int(lhs) && op != NX_BINARY_OP_IN) {
        if (nx_obj_is_small_int(rhs)) {
            nx_obj_t res = small_int_binary_op(op, lhs, rhs);
            if (res != NX_OBJ_NULL) {
                return res;
            }
            // The result needs a big integer: the int type goes on from here.
        } else if (nx_obj_is_float(rhs)) {
            nx_obj_t lhs_f = nx_obj_new_float((nx_float_t)NX_OBJ_SMALL_INT_VALUE(lhs));
            nx_obj_t res = NX_OBJ_TYPE_GET_SLOT(&nx_type_float, binary_op)(op, lhs_f, rhs);
            if (res == NX_OBJ_NULL) {
                raise_unsupported_types(op, lhs, rhs);
            }
            return res;
        }
    }

    // General case: the left operand's slot, then the plain form of an
    // in-place operator, then the reflected form with the operands swapped.
    nx_obj_t first = lhs;
    nx_obj_t second = rhs;
    if (op == NX_BINARY_OP_IN) {
        op = NX_BINARY_OP_CONTAINS;
        first = rhs;
        second = lhs;
    }
    bool swapped = false;
    while (true) {
        const nx_obj_type_t *type = nx_obj_get_type(first);
        if (NX_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            nx_obj_t res = NX_OBJ_TYPE_GET_SLOT(type, binary_op)(op, first, second);
            if (res != NX_OBJ_NULL) {
                return res;
            }
        }
        if (op >= NX_BINARY_OP_INPLACE_OR && op <= NX_BINARY_OP_INPLACE_POWER) {
            op = (nx_binary_op_t)(op + (NX_BINARY_OP_OR - NX_BINARY_OP_INPLACE_OR));
        } else if (is_plain_arith(op) && !swapped) {
            op = (nx_binary_op_t)(op + (NX_BINARY_OP_REVERSE_OR - NX_BINARY_OP_OR));
            nx_obj_t t = first;
            first = second;
            second = t;
            swapped = true;
        } else {
            break;
        }
    }
    if (swapped) {
        op = (nx_binary_op_t)(op - (NX_BINARY_OP_REVERSE_OR - NX_BINARY_OP_OR));
        nx_obj_t t = first;
        first = second;
        second = t;
    }
    if (op == NX_BINARY_OP_CONTAINS) {
        // Fallback membership: iterate the container.
        nx_obj_iter_buf_t iter_buf;
        nx_obj_t iterable = nx_getiter(first, &iter_buf);
        nx_obj_t item;
        while ((item = nx_iternext(iterable)) != NX_OBJ_STOP_ITERATION) {
            if (nx_obj_equal(item, second)) {
                return nx_const_true;
            }
        }
        return nx_const_false;
    }
    raise_unsupported_types(op, first, second);
}
