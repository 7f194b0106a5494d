// Unary and binary operators: small-int fast paths, then the type slots with
// the in-place and reflected fallbacks.
#include <math.h>

#include "py/objcomplex.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"

// ---- Small-int helpers -------------------------------------------------------------------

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

// Both operands small ints. Returns NX_OBJ_NULL when the result needs the
// int type's big-integer arithmetic.
static inline nx_obj_t small_int_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    if (op >= NX_BINARY_OP_INPLACE_OR && op <= NX_BINARY_OP_INPLACE_POWER) {
        op = (nx_binary_op_t)(op + (NX_BINARY_OP_OR - NX_BINARY_OP_INPLACE_OR));
    }
    return nx_obj_int_small_binary_op(op, NX_OBJ_SMALL_INT_VALUE(lhs), NX_OBJ_SMALL_INT_VALUE(rhs));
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

    if (nx_obj_is_small_int(lhs)) {
        if (nx_obj_is_small_int(rhs)) {
            if (op == NX_BINARY_OP_IN) {
                // An int is no container: reported as its __contains__.
                raise_unsupported_types(NX_BINARY_OP_CONTAINS, rhs, lhs);
            }
            nx_obj_t res = small_int_binary_op(op, lhs, rhs);
            if (res != NX_OBJ_NULL) {
                return res;
            }
            // The result needs a big integer: the int type goes on from here.
        } else if ((nx_obj_is_float(rhs) || nx_obj_is_complex(rhs)) && op != NX_BINARY_OP_IN) {
            // The int type's float and complex arithmetic: it works on the
            // converted value (never a packed copy) and compares exactly.
            nx_obj_t res = nx_obj_int_binary_op(op, lhs, rhs);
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
    if (op >= NX_BINARY_OP_LESS && op <= NX_BINARY_OP_MORE_EQUAL && op != NX_BINARY_OP_EQUAL) {
        // Comparisons are not reflected: a native left operand compares with
        // an instance of a class derived from its own type through that
        // instance's native part (1 < I(2) for class I(int)).
        const nx_obj_type_t *type = nx_obj_get_type(first);
        if (!nx_obj_is_instance_type(type) && NX_OBJ_TYPE_HAS_SLOT(type, binary_op)) {
            nx_obj_t native = nx_obj_cast_to_native_base(second, NX_OBJ_FROM_PTR(type));
            if (native != NX_OBJ_NULL && native != second) {
                nx_obj_t res = NX_OBJ_TYPE_GET_SLOT(type, binary_op)(op, first, native);
                if (res != NX_OBJ_NULL) {
                    return res;
                }
            }
        }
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
