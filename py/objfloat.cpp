// The float type: construction, printing, hashing, unary and binary
// operations, and exact comparisons with integers. All arithmetic is in
// single precision, as the board's FPU does it.
#include "py/objfloat.h"

#include <math.h>
#include <string.h>

#include "lib/mathf/mathf.h"
#include "py/mpz.h"
#include "py/nxprint.h"
#include "py/objcomplex.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/runtime.h"

// Hashes of the infinities (negated for -inf) and of NaN.
#define FLOAT_HASH_INF (314159)
#define FLOAT_HASH_NAN (0)

static inline uint32_t float_bits(nx_float_t f) {
    uint32_t u;
    memcpy(&u, &f, sizeof(u));
    return u;
}

// In-place operations behave as the plain ones (floats are immutable).
static inline nx_binary_op_t plain_op(nx_binary_op_t op) {
    if (op >= NX_BINARY_OP_INPLACE_OR && op <= NX_BINARY_OP_INPLACE_POWER) {
        return (nx_binary_op_t)(op + (NX_BINARY_OP_OR - NX_BINARY_OP_INPLACE_OR));
    }
    return op;
}

static inline bool is_comparison(nx_binary_op_t op) {
    return op == NX_BINARY_OP_LESS || op == NX_BINARY_OP_MORE || op == NX_BINARY_OP_EQUAL ||
           op == NX_BINARY_OP_LESS_EQUAL || op == NX_BINARY_OP_MORE_EQUAL;
}

static inline bool is_int_or_bool(nx_const_obj_t o) {
    return nx_obj_is_int(o) || nx_obj_is_bool(o);
}

// The answer of comparison op for an ordering c (-1, 0, 1; 2 unordered).
static nx_obj_t comparison_result(nx_binary_op_t op, int c) {
    switch (op) {
        case NX_BINARY_OP_LESS:
            return nx_obj_new_bool(c == -1);
        case NX_BINARY_OP_MORE:
            return nx_obj_new_bool(c == 1);
        case NX_BINARY_OP_EQUAL:
            return nx_obj_new_bool(c == 0);
        case NX_BINARY_OP_LESS_EQUAL:
            return nx_obj_new_bool(c == -1 || c == 0);
        default:  // NX_BINARY_OP_MORE_EQUAL
            return nx_obj_new_bool(c == 1 || c == 0);
    }
}

// ---- Hash and exact comparison ---------------------------------------------------------------

nx_int_t nx_float_hash(nx_float_t f) {
    if (isnan(f)) {
        return FLOAT_HASH_NAN;
    }
    if (isinf(f)) {
        return f > 0 ? FLOAT_HASH_INF : -FLOAT_HASH_INF;
    }
    if (f != truncf(f)) {
        // Not integral, so |f| < 2^23: the conversion is exact toward zero.
        return (nx_int_t)f;
    }
    // Integral: the low 32 bits of the magnitude, negated for a negative
    // value, which is how an int of the same value hashes.
    uint32_t u = float_bits(f);
    int be = (int)((u >> 23) & 0xff);
    if (be == 0) {
        return 0;  // zero (an integral subnormal does not exist)
    }
    uint32_t mant = (u & 0x7fffffu) | 0x800000u;
    int shift = be - 150;  // |f| = mant * 2^shift
    uint32_t low;
    if (shift < 0) {
        low = mant >> -shift;  // exact: f is integral
    } else if (shift < 32) {
        low = mant << shift;
    } else {
        low = 0;
    }
    return (u >> 31) ? (nx_int_t)(0u - low) : (nx_int_t)low;
}

int nx_float_compare_int(nx_float_t f, nx_obj_t int_in) {
    if (isnan(f)) {
        return 2;
    }
    if (isinf(f)) {
        return f > 0 ? 1 : -1;
    }
    if (nx_obj_is_bool(int_in)) {
        int_in = NX_OBJ_NEW_SMALL_INT(int_in == nx_const_true);
    }
    if (nx_obj_is_small_int(int_in)) {
        nx_int_t v = NX_OBJ_SMALL_INT_VALUE(int_in);
        if (v >= -(1 << 24) && v <= (1 << 24)) {
            // Exactly representable: a float comparison is exact.
            nx_float_t g = (nx_float_t)v;
            return f < g ? -1 : f > g ? 1 : 0;
        }
    }
    // Compare the integer part of f with the int exactly; on a tie the
    // fraction decides. The integer part of a float needs at most 128 bits,
    // and shifting its 24-bit mantissa into place at most 5 digits.
    mpz_t z_temp, t;
    mpz_dig_t z_dig[MPZ_NUM_DIG_FOR_INT], t_dig[10];
    const mpz_t *z = nx_obj_int_get_mpz(int_in, &z_temp, z_dig);
    mpz_init_fixed_from_int(&t, t_dig, NX_ARRAY_SIZE(t_dig), 0);
    mpz_set_from_float(&t, f);
    int c = mpz_cmp(&t, z);
    if (c != 0) {
        return c < 0 ? -1 : 1;
    }
    nx_float_t frac = f - truncf(f);
    return frac > 0 ? 1 : frac < 0 ? -1 : 0;
}

// ---- Arithmetic ------------------------------------------------------------------------------

void nx_obj_float_divmod(nx_float_t *x, nx_float_t *y) {
    nx_float_t dividend = *x, divisor = *y;
    nx_float_t mod = fmodf(dividend, divisor);
    nx_float_t div = (dividend - mod) / divisor;
    if (mod == 0.0f) {
        mod = copysignf(0.0f, divisor);
    } else if ((mod < 0.0f) != (divisor < 0.0f)) {
        mod += divisor;
        div -= 1.0f;
    }
    nx_float_t floordiv;
    if (div != 0.0f) {
        // div is integral up to rounding: snap it to the nearest integer.
        floordiv = floorf(div);
        if (div - floordiv > 0.5f) {
            floordiv += 1.0f;
        }
    } else {
        floordiv = copysignf(0.0f, dividend / divisor);
    }
    *x = floordiv;
    *y = mod;
}

nx_obj_t nx_float_binary_op_values(nx_binary_op_t op, nx_float_t x, nx_float_t y) {
    switch (plain_op(op)) {
        case NX_BINARY_OP_LESS:
            return nx_obj_new_bool(x < y);
        case NX_BINARY_OP_MORE:
            return nx_obj_new_bool(x > y);
        case NX_BINARY_OP_EQUAL:
            return nx_obj_new_bool(x == y);
        case NX_BINARY_OP_LESS_EQUAL:
            return nx_obj_new_bool(x <= y);
        case NX_BINARY_OP_MORE_EQUAL:
            return nx_obj_new_bool(x >= y);
        case NX_BINARY_OP_ADD:
            return nx_obj_new_float(x + y);
        case NX_BINARY_OP_SUBTRACT:
            return nx_obj_new_float(x - y);
        case NX_BINARY_OP_MULTIPLY:
            return nx_obj_new_float(x * y);
        case NX_BINARY_OP_TRUE_DIVIDE:
            if (y == 0.0f) {
                nx_raise_ZeroDivisionError();
            }
            return nx_obj_new_float(x / y);
        case NX_BINARY_OP_MODULO: {
            if (y == 0.0f) {
                nx_raise_ZeroDivisionError();
            }
            nx_float_t mod = fmodf(x, y);
            if (mod == 0.0f) {
                mod = copysignf(0.0f, y);
            } else if ((mod < 0.0f) != (y < 0.0f)) {
                mod += y;
            }
            return nx_obj_new_float(mod);
        }
        case NX_BINARY_OP_FLOOR_DIVIDE:
        case NX_BINARY_OP_DIVMOD: {
            if (y == 0.0f) {
                nx_raise_ZeroDivisionError();
            }
            nx_obj_float_divmod(&x, &y);
            if (plain_op(op) == NX_BINARY_OP_FLOOR_DIVIDE) {
                return nx_obj_new_float(x);
            }
            nx_obj_t items[2] = {nx_obj_new_float(x), nx_obj_new_float(y)};
            return nx_obj_new_tuple(2, items);
        }
        case NX_BINARY_OP_POWER:
            if (x == 0.0f && y < 0.0f && !isinf(y)) {
                nx_raise_ZeroDivisionError();
            }
            if (x < 0.0f && y != floorf(y) && !isnan(y)) {
                // A negative base to a fractional power has a complex result.
                return nx_complex_binary_op_values(NX_BINARY_OP_POWER, x, 0.0f, y, 0.0f);
            }
            return nx_obj_new_float(mathf_pow(x, y));
        default:
            return NX_OBJ_NULL;
    }
}

nx_obj_t nx_obj_float_binary_op(nx_binary_op_t op, nx_float_t lhs_value, nx_obj_t rhs) {
    if (nx_obj_is_complex(rhs)) {
        return nx_obj_complex_binary_op(op, lhs_value, 0.0f, rhs);
    }
    op = plain_op(op);
    if (is_comparison(op) && is_int_or_bool(rhs)) {
        return comparison_result(op, nx_float_compare_int(lhs_value, rhs));
    }
    if (op > NX_BINARY_OP_DIVMOD) {
        return NX_OBJ_NULL;
    }
    nx_float_t y;
    if (!nx_obj_get_float_maybe(rhs, &y)) {
        return NX_OBJ_NULL;
    }
    return nx_float_binary_op_values(op, lhs_value, y);
}

// The comparison that gives the same answer with the operands swapped.
static nx_binary_op_t swapped_comparison(nx_binary_op_t op) {
    switch (op) {
        case NX_BINARY_OP_LESS:
            return NX_BINARY_OP_MORE;
        case NX_BINARY_OP_MORE:
            return NX_BINARY_OP_LESS;
        case NX_BINARY_OP_LESS_EQUAL:
            return NX_BINARY_OP_MORE_EQUAL;
        case NX_BINARY_OP_MORE_EQUAL:
            return NX_BINARY_OP_LESS_EQUAL;
        default:
            return op;
    }
}

nx_obj_t nx_obj_float_binary_op_int_lhs(nx_binary_op_t op, nx_obj_t lhs_int, nx_obj_t rhs) {
    if (nx_obj_is_bool(lhs_int)) {
        lhs_int = NX_OBJ_NEW_SMALL_INT(lhs_int == nx_const_true);
    }
    op = plain_op(op);
    if (nx_obj_is_complex(rhs)) {
        nx_float_t rr, ri;
        nx_obj_complex_get(rhs, &rr, &ri);
        if (op == NX_BINARY_OP_EQUAL) {
            return nx_obj_new_bool(ri == 0.0f && nx_float_compare_int(rr, lhs_int) == 0);
        }
        return nx_complex_binary_op_values(op, nx_obj_int_as_float_impl(lhs_int), 0.0f, rr, ri);
    }
    if (!nx_obj_is_float(rhs)) {
        return NX_OBJ_NULL;
    }
    nx_float_t f = nx_obj_float_get(rhs);
    if (is_comparison(op)) {
        return comparison_result(swapped_comparison(op), nx_float_compare_int(f, lhs_int));
    }
    return nx_float_binary_op_values(op, nx_obj_int_as_float_impl(lhs_int), f);
}

// ---- 64-bit conversions --------------------------------------------------------------------

nx_float_t uint64_to_float(uint64_t u) {
    return (nx_float_t)u;
}

uint64_t float_to_uint64(nx_float_t f) {
    if (!(f > 0.0f)) {
        return 0;  // zero, negative or NaN
    }
    if (f >= 18446744073709551616.0f) {
        return UINT64_MAX;
    }
    return (uint64_t)f;
}

// ---- The float type --------------------------------------------------------------------------

static nx_obj_t float_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    nx_arg_check_num(n_args, n_kw, 0, 1, false);
    if (n_args == 0) {
        return nx_obj_new_float(0.0f);
    }
    nx_obj_t x = args[0];
    if (nx_obj_is_str_or_bytes(x)) {
        size_t len;
        const char *s = nx_obj_str_get_data(x, &len);
        return nx_parse_num_decimal(s, len, false, false, NULL);
    }
    if (nx_obj_is_float(x)) {
        return x;
    }
    nx_buffer_info_t bufinfo;
    if (!nx_obj_is_int(x) && nx_get_buffer(x, &bufinfo, NX_BUFFER_READ)) {
        return nx_parse_num_decimal((const char *)bufinfo.buf, bufinfo.len, false, false, NULL);
    }
    return nx_obj_new_float(nx_obj_get_float(x));
}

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
        case NX_UNARY_OP_ABS:
            return nx_obj_new_float(fabsf(f));
        case NX_UNARY_OP_HASH:
            return NX_OBJ_NEW_SMALL_INT(nx_float_hash(f));
        default:
            return NX_OBJ_NULL;
    }
}

static nx_obj_t float_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    nx_float_t x = nx_obj_float_get(lhs);
    if (op >= NX_BINARY_OP_REVERSE_OR && op <= NX_BINARY_OP_REVERSE_POWER) {
        // rhs op lhs, after rhs's own type declined.
        nx_binary_op_t plain = (nx_binary_op_t)(op - (NX_BINARY_OP_REVERSE_OR - NX_BINARY_OP_OR));
        if (is_int_or_bool(rhs)) {
            return nx_obj_float_binary_op_int_lhs(plain, rhs, lhs);
        }
        nx_float_t y;
        if (!nx_obj_is_complex(rhs) && nx_obj_get_float_maybe(rhs, &y)) {
            return nx_float_binary_op_values(plain, y, x);
        }
        return NX_OBJ_NULL;
    }
    return nx_obj_float_binary_op(op, x, rhs);
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_float, NX_QSTR_float,
                         NX_TYPE_FLAG_EQ_NOT_REFLEXIVE | NX_TYPE_FLAG_EQ_CHECKS_OTHER_TYPE | NX_TYPE_FLAG_PRINT_JSON,
                         make_new, float_make_new, print, float_print, unary_op, float_unary_op, binary_op,
                         float_binary_op);
