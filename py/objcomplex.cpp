// The complex type: two single-precision parts in a small heap object, with
// arithmetic, printing, hashing and the real/imag attributes.
#include "py/objcomplex.h"

#include <math.h>

#include "lib/mathf/mathf.h"
#include "py/formatfloat.h"
#include "py/nxprint.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/parsenum.h"
#include "py/runtime.h"

// Implements complex values as pairs of floats that are not changed once built, so operations
// return a new object or hand back the operand itself. complex_binary_op unpacks its operands,
// directly or through nx_obj_complex_binary_op, and the arithmetic then happens in
// nx_complex_binary_op_values on four plain floats. An operand that cannot be converted, or an
// operator with no case, gives NX_OBJ_NULL instead of an exception. Constructor, printing, unary
// operators and attributes read the parts without altering them.
nx_obj_t nx_obj_new_complex(nx_float_t real, nx_float_t imag) {
    nx_obj_complex_t *o = nx_obj_malloc(nx_obj_complex_t, &nx_type_complex);
    o->real = real;
    o->imag = imag;
    return NX_OBJ_FROM_PTR(o);
}

void nx_obj_complex_get(nx_obj_t self_in, nx_float_t *real, nx_float_t *imag) {
    const nx_obj_complex_t *self = (const nx_obj_complex_t *)NX_OBJ_TO_PTR(self_in);
    *real = self->real;
    *imag = self->imag;
}

// XOR is symmetric, so 1+2j and 2+1j hash alike; equality has to tell them apart.
nx_int_t nx_complex_hash(nx_float_t real, nx_float_t imag) {
    // hash(0.0) is 0, so a zero imaginary part leaves the real part's hash.
    return (nx_int_t)((nx_uint_t)nx_float_hash(real) ^ (nx_uint_t)nx_float_hash(imag));
}

// ---- Arithmetic ------------------------------------------------------------------------------

nx_obj_t nx_complex_binary_op_values(nx_binary_op_t op, nx_float_t ar, nx_float_t ai, nx_float_t br, nx_float_t bi) {
    if (op >= NX_BINARY_OP_INPLACE_OR && op <= NX_BINARY_OP_INPLACE_POWER) {
        op = (nx_binary_op_t)(op + (NX_BINARY_OP_OR - NX_BINARY_OP_INPLACE_OR));
    }
    nx_float_t real, imag;
    switch (op) {
        case NX_BINARY_OP_EQUAL:
            return nx_obj_new_bool(ar == br && ai == bi);
        case NX_BINARY_OP_ADD:
            real = ar + br;
            imag = ai + bi;
            break;
        case NX_BINARY_OP_SUBTRACT:
            real = ar - br;
            imag = ai - bi;
            break;
        case NX_BINARY_OP_MULTIPLY:
            real = fmaf(ar, br, -(ai * bi));
            imag = fmaf(ar, bi, ai * br);
            break;
        case NX_BINARY_OP_TRUE_DIVIDE:
            if (br == 0.0f && bi == 0.0f) {
                nx_raise_msg(&nx_type_ZeroDivisionError, NX_ERROR_TEXT("complex divide by zero"));
            }
            if (bi == 0.0f) {
                real = ar / br;
                imag = ai / br;
            } else if (br == 0.0f) {
                real = ai / bi;
                imag = -ar / bi;
            } else {
                // Multiply by the conjugate over the squared magnitude.
                nx_float_t den = fmaf(br, br, bi * bi);
                real = fmaf(ar, br, ai * bi) / den;
                imag = fmaf(ai, br, -(ar * bi)) / den;
            }
            break;
        case NX_BINARY_OP_FLOOR_DIVIDE:
            nx_raise_TypeError(NX_ERROR_TEXT("can't truncate-divide a complex number"));
        case NX_BINARY_OP_POWER:
            if (ar == 0.0f && ai == 0.0f) {
                if (bi == 0.0f && br >= 0.0f) {
                    real = br == 0.0f ? 1.0f : 0.0f;
                    imag = 0.0f;
                    break;
                }
                nx_raise_msg(&nx_type_ZeroDivisionError, NX_ERROR_TEXT("0.0 to a complex power"));
            } else {
                // exp(b * log a), with log a = log|a| + arg(a) j.
                nx_float_t log_abs = mathf_log(mathf_hypot(ar, ai));
                nx_float_t arg = mathf_atan2(ai, ar);
                nx_float_t re = fmaf(br, log_abs, -(bi * arg));
                nx_float_t im = fmaf(br, arg, bi * log_abs);
                nx_float_t mag = mathf_exp(re);
                real = mag * mathf_cos(im);
                imag = mag * mathf_sin(im);
            }
            break;
        default:
            return NX_OBJ_NULL;
    }
    return nx_obj_new_complex(real, imag);
}

nx_obj_t nx_obj_complex_binary_op(nx_binary_op_t op, nx_float_t lhs_real, nx_float_t lhs_imag, nx_obj_t rhs) {
    // This test must come before the conversion below, which would round a large int to single
    // precision and could report a false match.
    if (op == NX_BINARY_OP_EQUAL && (nx_obj_is_int(rhs) || nx_obj_is_bool(rhs))) {
        // Exact, as for floats: 2**24 + 1 is not equal to complex(2**24).
        return nx_obj_new_bool(lhs_imag == 0.0f && nx_float_compare_int(lhs_real, rhs) == 0);
    }
    nx_float_t rr, ri;
    if (!nx_obj_get_complex_maybe(rhs, &rr, &ri)) {
        return NX_OBJ_NULL;
    }
    return nx_complex_binary_op_values(op, lhs_real, lhs_imag, rr, ri);
}

// ---- The complex type ------------------------------------------------------------------------

static nx_obj_t complex_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    nx_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return nx_obj_new_complex(0.0f, 0.0f);
    }
    if (n_args == 1) {
        nx_obj_t x = args[0];
        // A value of a str subclass is read as its text.
        nx_obj_t text = nx_obj_cast_to_native_base(x, NX_OBJ_FROM_PTR(&nx_type_str));
        if (text != NX_OBJ_NULL) {
            x = text;
        }
        if (nx_obj_is_str(x)) {
            size_t len;
            const char *s = nx_obj_str_get_data(x, &len);
            return nx_parse_num_decimal(s, len, true, true, NULL);
        }
        // An existing complex is returned as is; sharing it is fine because its parts do not
        // change.
        if (nx_obj_is_complex(x)) {
            return x;
        }
        nx_float_t real, imag;
        nx_obj_get_complex(x, &real, &imag);
        return nx_obj_new_complex(real, imag);
    }
    // a + b * 1j, either part possibly complex itself.
    nx_float_t ar, ai, br, bi;
    nx_obj_get_complex(args[0], &ar, &ai);
    nx_obj_get_complex(args[1], &br, &bi);
    // Multiplying b by 1j moves its real part to the imaginary side and its negated imaginary part
    // to the real side: complex(1+2j, 3+4j) is (1-4) + (2+3)j = -3+5j.
    return nx_obj_new_complex(ar - bi, ai + br);
}

// One part in its shortest form (sign '+' or 0 for none).
static void print_part(const nx_print_t *print, nx_float_t f, char sign) {
    char buf[32];
    int len = nx_format_float(f, buf, sizeof(buf), 'g', NX_FORMAT_FLOAT_PREC_SHORTEST, sign);
    print->print_strn(print->data, buf, (size_t)len);
}

static void complex_print(const nx_print_t *print, nx_obj_t o_in, nx_print_kind_t kind) {
    (void)kind;
    nx_float_t real, imag;
    nx_obj_complex_get(o_in, &real, &imag);
    // Only a positive zero real part is left out. -0.0 also compares equal to 0.0, so signbit is
    // needed to keep its sign visible in the longer form.
    if (real == 0.0f && !signbit(real)) {
        print_part(print, imag, 0);
        nx_print_str(print, "j");
    } else {
        nx_print_str(print, "(");
        print_part(print, real, 0);
        // The forced sign separates the two parts, as in (1+2j); a negative part brings its own
        // minus.
        print_part(print, imag, '+');
        nx_print_str(print, "j)");
    }
}

static nx_obj_t complex_unary_op(nx_unary_op_t op, nx_obj_t o_in) {
    nx_float_t real, imag;
    nx_obj_complex_get(o_in, &real, &imag);
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(real != 0.0f || imag != 0.0f);
        case NX_UNARY_OP_POSITIVE:
        case NX_UNARY_OP_COMPLEX_MAYBE:
            return o_in;
        case NX_UNARY_OP_NEGATIVE:
            return nx_obj_new_complex(-real, -imag);
        case NX_UNARY_OP_HASH:
            return NX_OBJ_NEW_SMALL_INT(nx_complex_hash(real, imag));
        case NX_UNARY_OP_ABS:
            // Without overflow in the squares where the magnitude itself fits.
            return nx_obj_new_float(mathf_hypot(real, imag));
        default:
            return NX_OBJ_NULL;
    }
}

static nx_obj_t complex_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    nx_float_t real, imag;
    nx_obj_complex_get(lhs, &real, &imag);
    if (op >= NX_BINARY_OP_REVERSE_OR && op <= NX_BINARY_OP_REVERSE_POWER) {
        // rhs op lhs, after rhs's own type declined.
        nx_binary_op_t plain = (nx_binary_op_t)(op - (NX_BINARY_OP_REVERSE_OR - NX_BINARY_OP_OR));
        nx_float_t rr, ri;
        if (!nx_obj_get_complex_maybe(rhs, &rr, &ri)) {
            return NX_OBJ_NULL;
        }
        // The operands swap back here because self is the right-hand one. For 5 - 2j arriving
        // reversed, lhs is 2j and rhs is 5, so the call computes (5, 0) minus (0, 2).
        return nx_complex_binary_op_values(plain, rr, ri, real, imag);
    }
    return nx_obj_complex_binary_op(op, real, imag, rhs);
}

static void complex_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    if (dest[0] != NX_OBJ_NULL) {
        return;  // read-only
    }
    nx_float_t real, imag;
    nx_obj_complex_get(self_in, &real, &imag);
    // Any other name leaves dest[0] null, so nothing is reported as found.
    if (attr == NX_QSTR_real) {
        dest[0] = nx_obj_new_float(real);
    } else if (attr == NX_QSTR_imag) {
        dest[0] = nx_obj_new_float(imag);
    }
}

// The equality flags match the code above: a value with a NaN part is unequal to itself, and an
// int can equal a complex, as 2 equals complex(2, 0).
NX_DEFINE_CONST_OBJ_TYPE(nx_type_complex, NX_QSTR_complex,
                         NX_TYPE_FLAG_EQ_NOT_REFLEXIVE | NX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE, make_new, complex_make_new,
                         print, complex_print, unary_op, complex_unary_op, binary_op, complex_binary_op, attr,
                         complex_attr);
