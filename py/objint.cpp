// The int type: small integers in the value word, arbitrary-precision
// integers (mpz) for everything else. Operations on two small integers are
// done in machine arithmetic and promoted to big integers when the result
// leaves the small range; the others expand small operands into fixed
// two-digit temporaries on the stack and compute with mpz.
#include "py/objint.h"

#include <math.h>
#include <string.h>

#include "py/binary.h"
#include "py/gc.h"
#include "py/nxprint.h"
#include "py/objcomplex.h"
#include "py/objfloat.h"
#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/parsenum.h"
#include "py/runtime.h"

// ---- Construction -------------------------------------------------------------------------------

nx_obj_int_t *nx_obj_int_new_mpz(void) {
    // Starts as zero for the caller to fill in. Results that may land in the small range must then
    // pass through nx_obj_int_normalise.
    nx_obj_int_t *o = nx_obj_malloc(nx_obj_int_t, &nx_type_int);
    mpz_init_zero(&o->mpz);
    return o;
}

nx_obj_t nx_obj_int_normalise(nx_obj_int_t *o) {
    nx_int_t v;
    // Keeps the rule that a value in the small range is held in the value word, not in a record.
    // For example 2**40 - 2**40 is computed as an mpz and comes back as the small integer 0. After
    // that the pointer o is dead, so callers use only the returned object.
    if (mpz_as_int_checked(&o->mpz, &v) && NX_SMALL_INT_FITS(v)) {
        // The object was never shared: give its memory back at once.
        mpz_deinit(&o->mpz);
        // The record goes last, because mpz_deinit still needs the mpz stored inside it.
        m_del_obj(nx_obj_int_t, o);
        return NX_OBJ_NEW_SMALL_INT(v);
    }
    return NX_OBJ_FROM_PTR(o);
}

nx_obj_t nx_obj_new_int_from_ll(long long value) {
    // The small range runs from -2^30 to 2^30 - 1, so 1073741823 stays in the value word and
    // 1073741824 gets a record.
    if (value >= NX_SMALL_INT_MIN && value <= NX_SMALL_INT_MAX) {
        return NX_OBJ_NEW_SMALL_INT((nx_int_t)value);
    }
    nx_obj_int_t *o = nx_obj_int_new_mpz();
    mpz_set_from_ll(&o->mpz, value, true);
    return NX_OBJ_FROM_PTR(o);
}

nx_obj_t nx_obj_new_int_from_ull(unsigned long long value) {
    // Compared as unsigned, so that values of 2^63 and above are not mistaken for negative ones.
    if (value <= (unsigned long long)NX_SMALL_INT_MAX) {
        return NX_OBJ_NEW_SMALL_INT((nx_int_t)value);
    }
    nx_obj_int_t *o = nx_obj_int_new_mpz();
    // The cast only carries the bits; the false flag has them read as unsigned. For 2^64 - 1 the
    // argument is -1, yet the stored value is 2^64 - 1.
    mpz_set_from_ll(&o->mpz, (long long)value, false);
    return NX_OBJ_FROM_PTR(o);
}

nx_obj_t nx_obj_new_int(nx_int_t value) {
    return nx_obj_new_int_from_ll(value);
}

nx_obj_t nx_obj_new_int_from_uint(nx_uint_t value) {
    return nx_obj_new_int_from_ull(value);
}

nx_obj_t nx_obj_new_int_from_float(nx_float_t value) {
    // NaN and the infinities are turned away first, since neither has an integer value. They raise
    // different types: ValueError for NaN, OverflowError for an infinity of either sign.
    if (isnan(value)) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("can't convert %s to int"), "NaN");
    }
    if (isinf(value)) {
        nx_raise_msg_varg(&nx_type_OverflowError, NX_ERROR_TEXT("can't convert %s to int"), "inf");
    }
    // The limits are -2^30 and 2^30, both exact in single precision, whereas 2^30 - 1 is not,
    // hence the strict upper comparison. The cast drops the fraction toward zero: -2.7 becomes -2.
    if (value >= -1073741824.0f && value < 1073741824.0f) {
        return NX_OBJ_NEW_SMALL_INT((nx_int_t)value);
    }
    nx_obj_int_t *o = nx_obj_int_new_mpz();
    mpz_set_from_float(&o->mpz, value);
    return nx_obj_int_normalise(o);
}

nx_obj_t nx_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base) {
    nx_obj_int_t *o = nx_obj_int_new_mpz();
    // The number of characters used is added to *str, so the caller can see where the number ended
    // and judge what follows.
    size_t n = mpz_set_from_str(&o->mpz, *str, len, neg, base);
    *str += n;
    return nx_obj_int_normalise(o);
}

// ---- Reading ------------------------------------------------------------------------------------

static const mpz_t *int_mpz(nx_const_obj_t o) {
    // Valid only for an int record. Small integers and bools have no mpz, so callers sort those
    // out first.
    return &((const nx_obj_int_t *)o)->mpz;
}

const mpz_t *nx_obj_int_get_mpz(nx_const_obj_t self_in, mpz_t *temp, mpz_dig_t *temp_dig) {
    if (nx_obj_is_small_int(self_in)) {
        // The result then lives in the caller's temp and temp_dig, which must outlast every use of
        // it. For a record the result points into the object instead, so in both cases it is
        // read-only and not to be released by the caller.
        mpz_init_fixed_from_int(temp, temp_dig, MPZ_NUM_DIG_FOR_INT, NX_OBJ_SMALL_INT_VALUE(self_in));
        return temp;
    }
    // A bool has its own representation without an mpz and counts as 1 or 0.
    if (nx_obj_is_bool(self_in)) {
        mpz_init_fixed_from_int(temp, temp_dig, MPZ_NUM_DIG_FOR_INT, self_in == nx_const_true);
        return temp;
    }
    return int_mpz(self_in);
}

nx_int_t nx_obj_int_get_checked(nx_const_obj_t self_in) {
    if (nx_obj_is_small_int(self_in)) {
        return NX_OBJ_SMALL_INT_VALUE(self_in);
    }
    nx_int_t v;
    // Covers the values between the small range and the machine word: 2^30 has a record but still
    // fits 32 bits and is returned, while 2^31 raises.
    if (mpz_as_int_checked(int_mpz(self_in), &v)) {
        return v;
    }
    nx_raise_msg(&nx_type_OverflowError, NX_ERROR_TEXT("overflow converting long int to machine word"));
}

nx_int_t nx_obj_int_get_truncated(nx_const_obj_t self_in) {
    if (nx_obj_is_small_int(self_in)) {
        return NX_OBJ_SMALL_INT_VALUE(self_in);
    }
    // mpz_hash doubles as the conversion that keeps only a machine word, so this variant does not
    // raise on large values.
    return mpz_hash(int_mpz(self_in));
}

int nx_obj_int_sign(nx_const_obj_t self_in) {
    if (nx_obj_is_small_int(self_in)) {
        nx_int_t v = NX_OBJ_SMALL_INT_VALUE(self_in);
        return v < 0 ? -1 : v > 0 ? 1 : 0;
    }
    const mpz_t *z = int_mpz(self_in);
    // Zero is recognised by having no digits, and is tested first so that the neg flag plays no
    // part for it.
    return z->len == 0 ? 0 : z->neg ? -1 : 1;
}

nx_float_t nx_obj_int_as_float_impl(nx_const_obj_t self_in) {
    if (nx_obj_is_small_int(self_in)) {
        return (nx_float_t)NX_OBJ_SMALL_INT_VALUE(self_in);
    }
    return mpz_as_float(int_mpz(self_in));
}

nx_float_t nx_obj_int_as_float(nx_const_obj_t self_in) {
    return nx_obj_int_as_float_impl(self_in);
}

// ---- Small-integer rules --------------------------------------------------------------------------

nx_int_t nx_small_int_floor_divide(nx_int_t num, nx_int_t denom) {
    // The quotient may leave the small range: -2^30 divided by -1 is 2^30. Callers therefore box
    // the result with nx_obj_new_int.
    if (denom == -1) {
        return -num;  // num is a small int: -num cannot overflow 32 bits
    }
    // C division rounds toward zero, Python's toward minus infinity. Moving the numerator away
    // from zero by |denom| - 1 makes up the difference when the signs differ: -7 // 2 becomes -8 /
    // 2 = -4, and 7 // -2 becomes 8 / -2 = -4. Exact quotients are unaffected: 6 // -2 becomes 7 /
    // -2 = -3.
    if (num < 0 && denom > 0) {
        num = num - denom + 1;
    } else if (num >= 0 && denom < 0) {
        num = num - denom - 1;
    }
    return num / denom;
}

nx_int_t nx_small_int_modulo(nx_int_t dividend, nx_int_t divisor) {
    // Every integer is a multiple of -1, so no division is needed.
    if (divisor == -1) {
        return 0;
    }
    nx_int_t r = dividend % divisor;
    // The C remainder has the sign of the dividend, Python's that of the divisor. -7 % 3 gives -1
    // in C and is corrected to 2; 7 % -3 gives 1 and is corrected to -2.
    if (r != 0 && ((r < 0) != (divisor < 0))) {
        r += divisor;
    }
    return r;
}

// ---- Float arithmetic for int/float mixes ----------------------------------------------------------

// x op y in single precision, as the float type computes it, except that a
// zero int base with a negative exponent words its error as CPython does.
static nx_obj_t int_float_binary_op(nx_binary_op_t op, nx_float_t x, nx_float_t y) {
    // An exponent of minus infinity is excluded and left to the float routine.
    if (op == NX_BINARY_OP_POWER && x == 0.0f && y < 0.0f && !isinf(y)) {
        nx_raise_msg(&nx_type_ZeroDivisionError, NX_ERROR_TEXT("0.0 cannot be raised to a negative power"));
    }
    return nx_float_binary_op_values(op, x, y);
}

// ---- Binary operations ---------------------------------------------------------------------------

NX_NORETURN static void raise_negative_shift(void) {
    nx_raise_ValueError(NX_ERROR_TEXT("negative shift count"));
}

// a / b rounded once to the nearest float (b non-zero): the quotient is
// formed exactly to 26-27 bits plus a sticky bit, so operands beyond the
// float range still divide correctly.
static nx_float_t mpz_true_divide(const mpz_t *a, const mpz_t *b) {
    bool neg = a->neg != b->neg;
    if (a->len == 0) {
        // The sign survives a zero numerator: 0 / -5 gives -0.0.
        return neg ? -0.0f : 0.0f;
    }
    long la = (long)mpz_bit_length(a), lb = (long)mpz_bit_length(b);
    long k = lb - la + 26;  // a * 2^k / b lies in [2^25, 2^27)
    nx_float_t f;
    // With bit lengths more than 200 apart the quotient lies far outside what a single-precision
    // float can hold, at most about 2^128 and at least about 2^-149. Deciding that here also
    // avoids very large shifts.
    if (la - lb > 200) {
        f = INFINITY;
    } else if (lb - la > 200) {
        f = 0.0f;
    } else {
        mpz_t num, den, q, r;
        mpz_init_zero(&num);
        mpz_init_zero(&den);
        mpz_init_zero(&q);
        mpz_init_zero(&r);
        mpz_abs_inpl(&num, a);
        mpz_abs_inpl(&den, b);
        // The scaling always shifts one operand left, never right, so no bits are lost before the
        // division. For 1 / 3 the lengths are 1 and 2, k is 27, and 2^27 is divided by 3.
        if (k > 0) {
            mpz_shl_inpl(&num, &num, (size_t)k);
        } else if (k < 0) {
            mpz_shl_inpl(&den, &den, (size_t)-k);
        }
        mpz_divmod_inpl(&q, &r, &num, &den);
        nx_uint_t qv = (nx_uint_t)mpz_hash(&q);  // below 2^27
        // A remainder means the true quotient lies slightly above q. That is all the rounding
        // needs to know about the digits not computed.
        bool sticky = r.len != 0;
        unsigned nbits = 0;
        for (nx_uint_t t = qv; t != 0; t >>= 1) {
            ++nbits;
        }
        // nbits is 26 or 27, so drop is 2 or 3, which leaves the 24 significant bits of a
        // single-precision float.
        unsigned drop = nbits - 24;
        nx_uint_t mant = qv >> drop;
        // half is the highest dropped bit; the dropped bits below it are merged into sticky.
        bool half = (qv >> (drop - 1)) & 1;
        sticky = sticky || (qv & ((1u << (drop - 1)) - 1)) != 0;
        // Rounds to nearest, ties to even. For 1 / 3, qv is 44739242 with remainder 2, mant is
        // 11184810 and half is set; the remainder makes it more than a tie, so mant becomes
        // 11184811. A carry up to 2^24 is still exact as a float.
        if (half && (sticky || (mant & 1))) {
            ++mant;
        }
        // Undoes both scalings: drop bits were cut from the quotient, which itself was 2^k too
        // large. For 1 / 3 this is 11184811 * 2^-25, about 0.33333334.
        f = ldexpf((nx_float_t)mant, (int)drop - (int)k);
        mpz_deinit(&num);
        mpz_deinit(&den);
        mpz_deinit(&q);
        mpz_deinit(&r);
    }
    return neg ? -f : f;
}

// Both operands small. NX_OBJ_NULL when the result needs big-integer
// arithmetic or the operation is not an arithmetic or comparison one.
nx_obj_t nx_obj_int_small_binary_op(nx_binary_op_t op, nx_int_t a, nx_int_t b) {
    switch (op) {
        case NX_BINARY_OP_LESS:
            return nx_obj_new_bool(a < b);
        case NX_BINARY_OP_MORE:
            return nx_obj_new_bool(a > b);
        case NX_BINARY_OP_EQUAL:
            return nx_obj_new_bool(a == b);
        case NX_BINARY_OP_LESS_EQUAL:
            return nx_obj_new_bool(a <= b);
        case NX_BINARY_OP_MORE_EQUAL:
            return nx_obj_new_bool(a >= b);
        case NX_BINARY_OP_OR:
            // Bitwise results of two small operands stay small, because the bits above the small
            // range are copies of the sign in both operands and so also in the result.
            return NX_OBJ_NEW_SMALL_INT(a | b);
        case NX_BINARY_OP_XOR:
            return NX_OBJ_NEW_SMALL_INT(a ^ b);
        case NX_BINARY_OP_AND:
            return NX_OBJ_NEW_SMALL_INT(a & b);
        case NX_BINARY_OP_LSHIFT:
            if (b < 0) {
                raise_negative_shift();
            }
            // Multiplies by a power of two instead of shifting a, which may be negative: -3 << 4
            // is -3 * 16 = -48.
            if (b <= 32) {
                // |a| < 2^30: the product stays below 2^62.
                return nx_obj_new_int_from_ll((long long)a * ((long long)1 << b));
            }
            return NX_OBJ_NULL;  // the big-integer shift
        case NX_BINARY_OP_RSHIFT:
            if (b < 0) {
                raise_negative_shift();
            }
            // Shifting by the word width or more is undefined in C. A shift by 31 already leaves
            // only the sign, so -5 >> 100 gives -1 and 5 >> 100 gives 0.
            return NX_OBJ_NEW_SMALL_INT(a >> (b > 31 ? 31 : b));
        case NX_BINARY_OP_ADD:
            // Widening a first makes the whole calculation 64-bit. No sum, difference or product
            // of two small values can overflow that, the largest product being 2^60, and the
            // constructor then chooses between value word and record.
            return nx_obj_new_int_from_ll((long long)a + b);
        case NX_BINARY_OP_SUBTRACT:
            return nx_obj_new_int_from_ll((long long)a - b);
        case NX_BINARY_OP_MULTIPLY:
            return nx_obj_new_int_from_ll((long long)a * b);
        case NX_BINARY_OP_FLOOR_DIVIDE:
        case NX_BINARY_OP_MODULO:
        case NX_BINARY_OP_DIVMOD:
            if (b == 0) {
                nx_raise_ZeroDivisionError();
            }
            if (op == NX_BINARY_OP_FLOOR_DIVIDE) {
                // Boxed with a range check because of -2^30 // -1. The remainder is smaller in
                // magnitude than b, so it can go directly into a value word.
                return nx_obj_new_int(nx_small_int_floor_divide(a, b));
            }
            if (op == NX_BINARY_OP_MODULO) {
                return NX_OBJ_NEW_SMALL_INT(nx_small_int_modulo(a, b));
            } else {
                nx_obj_t items[2] = {nx_obj_new_int(nx_small_int_floor_divide(a, b)),
                                     NX_OBJ_NEW_SMALL_INT(nx_small_int_modulo(a, b))};
                return nx_obj_new_tuple(2, items);
            }
        case NX_BINARY_OP_TRUE_DIVIDE:
            if (b == 0) {
                nx_raise_ZeroDivisionError();
            }
            return nx_obj_new_float((nx_float_t)a / (nx_float_t)b);
        case NX_BINARY_OP_POWER: {
            // A negative exponent gives a float, as in 2 ** -1 = 0.5, or a ZeroDivisionError for a
            // zero base.
            if (b < 0) {
                return int_float_binary_op(op, (nx_float_t)a, (nx_float_t)b);
            }
            // Square and multiply with an overflow test at every step.
            long long acc = 1, x = a;
            nx_int_t e = b;
            // Each bit of e, lowest first, decides whether the current square goes into acc. For 3
            // ** 5, bits 101, acc becomes 3, x goes through 9 to 81, and acc ends as 243. An
            // exponent of 0 skips the loop and leaves 1.
            while (e != 0) {
                if ((e & 1) && __builtin_mul_overflow(acc, x, &acc)) {
                    return NX_OBJ_NULL;
                }
                e >>= 1;
                // No squaring after the last bit: the value would not be used, and its overflow
                // would reject a result that fits. In 2 ** 32, x reaches 2^32 at the last bit, and
                // one more square would not fit 64 bits.
                if (e != 0 && __builtin_mul_overflow(x, x, &x)) {
                    return NX_OBJ_NULL;
                }
            }
            return nx_obj_new_int_from_ll(acc);
        }
        default:
            return NX_OBJ_NULL;
    }
}

// base ** exp (exp >= 0) raises MemoryError at once when the result could
// never be held: it has at least (bits(base) - 1) * exp + 1 bits, and the
// last multiplication holds its two factors beside the product, so twice the
// result must fit the RAM the heap grows into. Squaring towards such a
// result would otherwise run for a long time before the allocator gives up.
static void check_power_fits(const mpz_t *base, const mpz_t *exp) {
    size_t base_bits = mpz_bit_length(base);
    if (base_bits <= 1 || exp->len == 0) {
        return;  // 0, 1 and -1 stay small; x ** 0 is 1
    }
    nx_int_t e;
    uint64_t bits;
    if (!mpz_as_int_checked(exp, &e) || __builtin_mul_overflow((uint64_t)(base_bits - 1), (uint64_t)e, &bits)) {
        bits = UINT64_MAX;
    }
    uint64_t bytes = bits / 8 + 1;
    if (bytes > gc_ram_bytes() / 2) {
        m_malloc_fail(bytes > SIZE_MAX ? SIZE_MAX : (size_t)bytes);
    }
}

// Operands are ints of any size (bool included), op a plain or comparison operation.
static nx_obj_t big_int_binary_op(nx_binary_op_t op, nx_obj_t lhs_in, nx_obj_t rhs_in) {
    mpz_t l_temp, r_temp;
    mpz_dig_t l_dig[MPZ_NUM_DIG_FOR_INT], r_dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *zl = nx_obj_int_get_mpz(lhs_in, &l_temp, l_dig);
    const mpz_t *zr = nx_obj_int_get_mpz(rhs_in, &r_temp, r_dig);

    switch (op) {
        case NX_BINARY_OP_LESS:
            return nx_obj_new_bool(mpz_cmp(zl, zr) < 0);
        case NX_BINARY_OP_MORE:
            return nx_obj_new_bool(mpz_cmp(zl, zr) > 0);
        case NX_BINARY_OP_EQUAL:
            return nx_obj_new_bool(mpz_cmp(zl, zr) == 0);
        case NX_BINARY_OP_LESS_EQUAL:
            return nx_obj_new_bool(mpz_cmp(zl, zr) <= 0);
        case NX_BINARY_OP_MORE_EQUAL:
            return nx_obj_new_bool(mpz_cmp(zl, zr) >= 0);
        case NX_BINARY_OP_TRUE_DIVIDE:
            if (mpz_is_zero(zr)) {
                nx_raise_ZeroDivisionError();
            }
            return nx_obj_new_float(mpz_true_divide(zl, zr));
        case NX_BINARY_OP_POWER:
            if (mpz_is_neg(zr)) {
                return int_float_binary_op(op, mpz_as_float(zl), mpz_as_float(zr));
            }
            check_power_fits(zl, zr);
            break;
        case NX_BINARY_OP_FLOOR_DIVIDE:
        case NX_BINARY_OP_MODULO:
        case NX_BINARY_OP_DIVMOD: {
            if (mpz_is_zero(zr)) {
                nx_raise_ZeroDivisionError();
            }
            nx_obj_int_t *quo = nx_obj_int_new_mpz();
            nx_obj_int_t *rem = nx_obj_int_new_mpz();
            mpz_divmod_inpl(&quo->mpz, &rem->mpz, zl, zr);
            if (op == NX_BINARY_OP_FLOOR_DIVIDE) {
                return nx_obj_int_normalise(quo);
            }
            if (op == NX_BINARY_OP_MODULO) {
                return nx_obj_int_normalise(rem);
            }
            nx_obj_t items[2] = {nx_obj_int_normalise(quo), nx_obj_int_normalise(rem)};
            return nx_obj_new_tuple(2, items);
        }
        case NX_BINARY_OP_LSHIFT:
        case NX_BINARY_OP_RSHIFT: {
            if (mpz_is_neg(zr)) {
                raise_negative_shift();
            }
            nx_int_t count;
            if (!mpz_as_int_checked(zr, &count)) {
                // Counts beyond a machine word: every bit goes for a right
                // shift; a left shift of a non-zero value cannot be held.
                if (op == NX_BINARY_OP_RSHIFT) {
                    return NX_OBJ_NEW_SMALL_INT(mpz_is_neg(zl) ? -1 : 0);
                }
                if (mpz_is_zero(zl)) {
                    return NX_OBJ_NEW_SMALL_INT(0);
                }
                count = nx_obj_int_get_checked(rhs_in);  // raises OverflowError
            }
            nx_obj_int_t *res = nx_obj_int_new_mpz();
            if (op == NX_BINARY_OP_LSHIFT) {
                mpz_shl_inpl(&res->mpz, zl, (size_t)count);
            } else {
                mpz_shr_inpl(&res->mpz, zl, (size_t)count);
            }
            return nx_obj_int_normalise(res);
        }
        case NX_BINARY_OP_OR:
        case NX_BINARY_OP_XOR:
        case NX_BINARY_OP_AND:
        case NX_BINARY_OP_ADD:
        case NX_BINARY_OP_SUBTRACT:
        case NX_BINARY_OP_MULTIPLY:
            break;
        default:
            return NX_OBJ_NULL;
    }

    nx_obj_int_t *res = nx_obj_int_new_mpz();
    switch (op) {
        case NX_BINARY_OP_OR:
            mpz_or_inpl(&res->mpz, zl, zr);
            break;
        case NX_BINARY_OP_XOR:
            mpz_xor_inpl(&res->mpz, zl, zr);
            break;
        case NX_BINARY_OP_AND:
            mpz_and_inpl(&res->mpz, zl, zr);
            break;
        case NX_BINARY_OP_ADD:
            mpz_add_inpl(&res->mpz, zl, zr);
            break;
        case NX_BINARY_OP_SUBTRACT:
            mpz_sub_inpl(&res->mpz, zl, zr);
            break;
        case NX_BINARY_OP_MULTIPLY:
            mpz_mul_inpl(&res->mpz, zl, zr);
            break;
        default:  // NX_BINARY_OP_POWER
            mpz_pow_inpl(&res->mpz, zl, zr);
            break;
    }
    return nx_obj_int_normalise(res);
}

static bool is_int_or_bool(nx_const_obj_t o) {
    // nx_obj_is_int does not cover bools, so code accepting both has to ask twice.
    return nx_obj_is_int(o) || nx_obj_is_bool(o);
}

static nx_float_t int_or_float_value(nx_const_obj_t o) {
    if (nx_obj_is_float(o)) {
        return nx_obj_float_get(o);
    }
    // Bools must be handled before the last line, which takes anything but a small integer for an
    // int record.
    if (nx_obj_is_bool(o)) {
        return o == nx_const_true ? 1.0f : 0.0f;
    }
    return nx_obj_int_as_float_impl(o);
}

nx_obj_t nx_obj_int_binary_op_extra_cases(nx_binary_op_t op, nx_obj_t lhs_in, nx_obj_t rhs_in) {
    if (nx_obj_is_bool(rhs_in)) {
        // Starts over with the bool as a small integer. The second pass takes the int path, so
        // this does not recurse further.
        return nx_obj_int_binary_op(op, lhs_in, NX_OBJ_NEW_SMALL_INT(rhs_in == nx_const_true));
    }
    if (op == NX_BINARY_OP_MULTIPLY || op == NX_BINARY_OP_INPLACE_MULTIPLY) {
        // int * sequence repeats the sequence: let the sequence do it.
        const nx_obj_type_t *t = nx_obj_get_type(rhs_in);
        // The str operation is recognised by its function, so every type sharing that slot
        // qualifies; tuple and list are matched by exact type. The operands are swapped, because
        // the sequence's function expects the sequence first: 3 * "ab" is handled as "ab" * 3.
        nx_binary_op_fun_t f = NX_OBJ_TYPE_GET_SLOT_OR_NULL(t, binary_op);
        if (f != NULL && (f == nx_obj_str_binary_op || t == &nx_type_tuple || t == &nx_type_list)) {
            return f(NX_BINARY_OP_MULTIPLY, rhs_in, lhs_in);
        }
    }
    return NX_OBJ_NULL;
}

nx_obj_t nx_obj_int_binary_op(nx_binary_op_t op, nx_obj_t lhs_in, nx_obj_t rhs_in) {
    // In-place forms behave as the plain ones (integers are immutable).
    if (op >= NX_BINARY_OP_INPLACE_OR && op <= NX_BINARY_OP_INPLACE_POWER) {
        // Relies on the in-place block of the enum listing its operations in the same order as the
        // plain block, so that one constant offset maps each to its partner. The reverse block
        // below depends on the same order.
        op = (nx_binary_op_t)(op + (NX_BINARY_OP_OR - NX_BINARY_OP_INPLACE_OR));
    }
    if (op >= NX_BINARY_OP_REVERSE_OR && op <= NX_BINARY_OP_REVERSE_POWER) {
        // rhs op lhs, after rhs's own type declined: handled for numbers.
        nx_binary_op_t plain = (nx_binary_op_t)(op - (NX_BINARY_OP_REVERSE_OR - NX_BINARY_OP_OR));
        if (nx_obj_is_float(rhs_in)) {
            // In a reverse operation rhs is the left operand. A reverse subtract with lhs 2 and
            // rhs 5.0 computes 5.0 - 2 = 3.0.
            return nx_float_binary_op_values(plain, nx_obj_float_get(rhs_in), int_or_float_value(lhs_in));
        }
        if (nx_obj_is_complex(rhs_in)) {
            nx_float_t rr, ri;
            nx_obj_complex_get(rhs_in, &rr, &ri);
            return nx_complex_binary_op_values(plain, rr, ri, int_or_float_value(lhs_in), 0.0f);
        }
        if (is_int_or_bool(rhs_in)) {
            // Two ints need only the plain operation with the operands exchanged.
            return nx_obj_int_binary_op(plain, rhs_in, lhs_in);
        }
        return NX_OBJ_NULL;
    }
    if (nx_obj_is_bool(lhs_in)) {
        // Done before the branches below, which expect lhs to be a small integer or an int record.
        lhs_in = NX_OBJ_NEW_SMALL_INT(lhs_in == nx_const_true);
    }
    // Power is taken out ahead of the general float branch for the sake of the separate error for
    // a zero int base.
    if (nx_obj_is_float(rhs_in) && op == NX_BINARY_OP_POWER) {
        return int_float_binary_op(op, nx_obj_int_as_float_impl(lhs_in), nx_obj_float_get(rhs_in));
    }
    if (nx_obj_is_float(rhs_in) || nx_obj_is_complex(rhs_in)) {
        // Comparisons exact, arithmetic on the int converted to float.
        return nx_obj_float_binary_op_int_lhs(op, lhs_in, rhs_in);
    }
    // Bools also go this way, since they are not ints to this test; they come back converted to
    // small integers.
    if (!nx_obj_is_int(rhs_in)) {
        return nx_obj_int_binary_op_extra_cases(op, lhs_in, rhs_in);
    }
    if (nx_obj_is_small_int(lhs_in) && nx_obj_is_small_int(rhs_in)) {
        nx_obj_t r = nx_obj_int_small_binary_op(op, NX_OBJ_SMALL_INT_VALUE(lhs_in), NX_OBJ_SMALL_INT_VALUE(rhs_in));
        // Null has two meanings here. For a left shift or a power it asks for big-integer
        // arithmetic; for any other operation it means unsupported and is passed on unchanged.
        if (r != NX_OBJ_NULL || (op != NX_BINARY_OP_LSHIFT && op != NX_BINARY_OP_POWER)) {
            return r;
        }
        // A shift or power that outgrew machine arithmetic.
    }
    return big_int_binary_op(op, lhs_in, rhs_in);
}

nx_obj_t nx_obj_int_pow3(nx_obj_t base, nx_obj_t exponent, nx_obj_t modulus) {
    if (!is_int_or_bool(base) || !is_int_or_bool(exponent) || !is_int_or_bool(modulus)) {
        nx_raise_TypeError(NX_ERROR_TEXT("pow() with 3 arguments requires integers"));
    }
    mpz_t b_temp, e_temp, m_temp;
    mpz_dig_t b_dig[MPZ_NUM_DIG_FOR_INT], e_dig[MPZ_NUM_DIG_FOR_INT], m_dig[MPZ_NUM_DIG_FOR_INT];
    const mpz_t *zb = nx_obj_int_get_mpz(base, &b_temp, b_dig);
    const mpz_t *ze = nx_obj_int_get_mpz(exponent, &e_temp, e_dig);
    const mpz_t *zm = nx_obj_int_get_mpz(modulus, &m_temp, m_dig);
    if (mpz_is_zero(zm)) {
        nx_raise_ValueError(NX_ERROR_TEXT("divide by zero"));
    }
    nx_obj_int_t *res = nx_obj_int_new_mpz();
    if (!mpz_pow3_inpl(&res->mpz, zb, ze, zm)) {
        nx_raise_ValueError(NX_ERROR_TEXT("base is not invertible for the given modulus"));
    }
    return nx_obj_int_normalise(res);
}

// ---- Unary operations -----------------------------------------------------------------------------

nx_obj_t nx_obj_int_unary_op(nx_unary_op_t op, nx_obj_t o_in) {
    if (nx_obj_is_small_int(o_in)) {
        nx_int_t v = NX_OBJ_SMALL_INT_VALUE(o_in);
        switch (op) {
            case NX_UNARY_OP_BOOL:
                return nx_obj_new_bool(v != 0);
            case NX_UNARY_OP_HASH:
            case NX_UNARY_OP_POSITIVE:
            case NX_UNARY_OP_INT_MAYBE:
                return o_in;
            case NX_UNARY_OP_NEGATIVE:
                // Widened because -(-2^30) is 2^30, just outside the small range. The same holds
                // for the absolute value below.
                return nx_obj_new_int_from_ll(-(long long)v);
            case NX_UNARY_OP_INVERT:
                // ~v equals -v - 1, which maps the small range onto itself, so no check is needed:
                // ~(-2^30) is 2^30 - 1.
                return NX_OBJ_NEW_SMALL_INT(~v);
            case NX_UNARY_OP_ABS:
                return nx_obj_new_int_from_ll(v < 0 ? -(long long)v : v);
            case NX_UNARY_OP_FLOAT_MAYBE:
                return nx_obj_new_float((nx_float_t)v);
            default:
                return NX_OBJ_NULL;
        }
    }
    // Whatever is not a small integer is taken to be an int record from here on.
    const mpz_t *z = int_mpz(o_in);
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(z->len != 0);
        case NX_UNARY_OP_HASH:
            return NX_OBJ_NEW_SMALL_INT(mpz_hash(z));
        case NX_UNARY_OP_POSITIVE:
        case NX_UNARY_OP_INT_MAYBE:
            return o_in;
        case NX_UNARY_OP_NEGATIVE: {
            nx_obj_int_t *res = nx_obj_int_new_mpz();
            mpz_neg_inpl(&res->mpz, z);
            // Negation can bring a value back into the small range: 2^30 has a record, but -2^30
            // fits the value word.
            return nx_obj_int_normalise(res);
        }
        case NX_UNARY_OP_INVERT: {
            nx_obj_int_t *res = nx_obj_int_new_mpz();
            mpz_not_inpl(&res->mpz, z);
            return nx_obj_int_normalise(res);
        }
        case NX_UNARY_OP_ABS: {
            // Integers are immutable, so a non-negative one can be returned as it is.
            if (!z->neg) {
                return o_in;
            }
            nx_obj_int_t *res = nx_obj_int_new_mpz();
            mpz_abs_inpl(&res->mpz, z);
            return nx_obj_int_normalise(res);
        }
        case NX_UNARY_OP_FLOAT_MAYBE:
            return nx_obj_new_float(mpz_as_float(z));
        default:
            return NX_OBJ_NULL;
    }
}

// ---- Printing ------------------------------------------------------------------------------------

void nx_obj_int_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    // Enough for any small integer, the longest being -1073741824 with 11 characters, so the
    // common case needs no heap.
    char stack_buf[16];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size;
    // The formatter may replace buf with a larger heap buffer and update buf_size. The text is
    // returned separately in str, so the memory is released through buf and not through str.
    char *str = nx_obj_int_formatted(&buf, &buf_size, &fmt_size, self_in, 10, NULL, 'a', '\0');
    nx_print_strn(print, str, fmt_size, 0, ' ', 0);
    // A changed pointer is the sign that a heap buffer was made, and its size is then the updated
    // buf_size.
    if (buf != stack_buf) {
        m_del(char, buf, buf_size);
    }
}

// ---- Construction from Python -------------------------------------------------------------------

static nx_obj_t int_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    nx_arg_check_num(n_args, n_kw, 0, 2, false);
    if (n_args == 0) {
        return NX_OBJ_NEW_SMALL_INT(0);
    }
    nx_obj_t x = args[0];
    // An explicit base makes sense only for text, so int(5, 10) raises TypeError, although int(5)
    // is fine.
    if (n_args == 2) {
        // A string or bytes object, also one of a class derived from str or bytes.
        nx_obj_t text = nx_obj_cast_to_native_base(x, NX_OBJ_FROM_PTR(&nx_type_str));
        if (text == NX_OBJ_NULL) {
            text = nx_obj_cast_to_native_base(x, NX_OBJ_FROM_PTR(&nx_type_bytes));
        }
        if (text == NX_OBJ_NULL || !nx_obj_is_str_or_bytes(text)) {
            nx_raise_TypeError_int_conversion(x);
        }
        size_t len;
        const char *s = nx_obj_str_get_data(text, &len);
        return nx_parse_num_integer(s, len, nx_obj_get_int(args[1]), NULL);
    }
    // The conversions are tried in order, from exact native types to general protocols, and the
    // first that applies decides.
    if (nx_obj_is_int(x)) {
        return x;
    }
    if (nx_obj_is_bool(x)) {
        return NX_OBJ_NEW_SMALL_INT(x == nx_const_true);
    }
    if (nx_obj_is_float(x)) {
        return nx_obj_new_int_from_float(nx_obj_float_get(x));
    }
    // Objects with an int conversion ("__int__").
    const nx_obj_type_t *t = nx_obj_get_type(x);
    // Text is kept out of this step so that it reaches the parser below.
    if (NX_OBJ_TYPE_HAS_SLOT(t, unary_op) && !nx_obj_is_str_or_bytes(x)) {
        nx_obj_t r = NX_OBJ_TYPE_GET_SLOT(t, unary_op)(NX_UNARY_OP_INT_MAYBE, x);
        // Null means the type offers no int conversion, and the search goes on.
        if (r != NX_OBJ_NULL) {
            return r;
        }
    }
    // A float of a class derived from float converts as that float.
    nx_obj_t native = nx_obj_native_number(x);
    if (nx_obj_is_float(native)) {
        return nx_obj_new_int_from_float(nx_obj_float_get(native));
    }
    // Text in a buffer (str, bytes, bytearray): decimal.
    if (nx_obj_is_str_or_bytes(x)) {
        size_t len;
        const char *s = nx_obj_str_get_data(x, &len);
        return nx_parse_num_integer(s, len, 10, NULL);
    }
    nx_buffer_info_t bufinfo;
    // Any other object exposing a readable buffer is parsed as decimal text too. The call returns
    // false for objects without one, which lets the last attempt run.
    if (nx_get_buffer(x, &bufinfo, NX_BUFFER_READ)) {
        return nx_parse_num_integer((const char *)bufinfo.buf, bufinfo.len, 10, NULL);
    }
    // A value of a float subclass converts as its float part.
    nx_obj_t f = nx_obj_cast_to_native_base(x, NX_OBJ_FROM_PTR(&nx_type_float));
    if (f != NX_OBJ_NULL) {
        return nx_obj_new_int_from_float(nx_obj_float_get(f));
    }
    // Reached when none of the conversions applied; it does not return.
    nx_raise_TypeError_int_conversion(x);
}

// ---- Methods --------------------------------------------------------------------------------------

// The int a method works on: the receiver, or the native part of an instance
// of a class derived from int (whose record is not an int record).
static nx_obj_t int_receiver(nx_obj_t self_in) {
    nx_obj_t native = nx_obj_cast_to_native_base(self_in, NX_OBJ_FROM_PTR(&nx_type_int));
    // A failed cast leaves the receiver as it is.
    return native != NX_OBJ_NULL ? native : self_in;
}

static nx_obj_t int_bit_length(nx_obj_t self_in) {
    self_in = int_receiver(self_in);
    if (nx_obj_is_bool(self_in)) {
        self_in = NX_OBJ_NEW_SMALL_INT(self_in == nx_const_true);
    }
    if (nx_obj_is_small_int(self_in)) {
        nx_int_t v = NX_OBJ_SMALL_INT_VALUE(self_in);
        // The magnitude is formed in unsigned arithmetic, where negation cannot overflow. -5 gives
        // 5, binary 101, and so a length of 3; zero gives 0.
        nx_uint_t mag = v < 0 ? 0u - (nx_uint_t)v : (nx_uint_t)v;
        nx_int_t n = 0;
        for (; mag != 0; mag >>= 1) {
            ++n;
        }
        return NX_OBJ_NEW_SMALL_INT(n);
    }
    return nx_obj_new_int_from_uint((nx_uint_t)mpz_bit_length(int_mpz(self_in)));
}
static NX_DEFINE_CONST_FUN_OBJ_1(int_bit_length_obj, int_bit_length);

NX_NORETURN static void raise_would_overflow(size_t len) {
    nx_raise_msg_varg(&nx_type_OverflowError, NX_ERROR_TEXT("value would overflow a %d byte buffer"), (int)len);
}

NX_NORETURN static void raise_negative_unsigned(void) {
    nx_raise_msg(&nx_type_OverflowError, NX_ERROR_TEXT("can't convert negative int to unsigned"));
}

void nx_small_int_check_bytes(nx_int_t val, size_t len, bool is_signed) {
    // Zero fits any length, even no bytes at all, so it is let through before the length is looked
    // at.
    if (val == 0) {
        return;
    }
    if (!is_signed && val < 0) {
        raise_negative_unsigned();
    }
    // Besides being a shortcut, this keeps bits at 24 or less, so the shifts below stay within the
    // word.
    if (len >= 4) {
        return;  // every small value fits
    }
    // Only non-zero values get here, and none of them fits into zero bytes. It also prevents a
    // shift by -1 in the signed case.
    if (len == 0) {
        raise_would_overflow(len);
    }
    unsigned bits = 8 * (unsigned)len;
    if (is_signed) {
        // Two's complement limits: one byte gives lim = 128 and accepts -128 to 127. Unsigned, the
        // same byte accepts 0 to 255.
        nx_int_t lim = (nx_int_t)1 << (bits - 1);
        if (val < -lim || val >= lim) {
            raise_would_overflow(len);
        }
    } else if ((nx_uint_t)val >= ((nx_uint_t)1 << bits)) {
        raise_would_overflow(len);
    }
}

bool nx_obj_int_to_bytes(nx_obj_t self_in, size_t len, uint8_t *buf, bool big_endian, bool is_signed,
                         bool overflow_check) {
    if (nx_obj_is_bool(self_in)) {
        self_in = NX_OBJ_NEW_SMALL_INT(self_in == nx_const_true);
    }
    if (nx_obj_is_small_int(self_in)) {
        nx_int_t v = NX_OBJ_SMALL_INT_VALUE(self_in);
        if (overflow_check) {
            nx_small_int_check_bytes(v, len, is_signed);
        }
        nx_binary_set_int(len, buf, sizeof(nx_int_t), v, big_endian);
        return true;
    }
    const mpz_t *z = int_mpz(self_in);
    // Checked ahead of the conversion, so a negative value is reported as such and not as too
    // large.
    if (overflow_check && !is_signed && z->neg) {
        raise_negative_unsigned();
    }
    bool fits = mpz_as_bytes(z, big_endian, is_signed, len, buf);
    // The conversion reports whether the value fitted. With overflow_check the misfit raises;
    // without it the caller learns of it from the return value.
    if (!fits && overflow_check) {
        raise_would_overflow(len);
    }
    return fits;
}

static bool is_str_equal_to(nx_obj_t o, qstr q) {
    // Interned strings are equal exactly when their qstr numbers are, so no text has to be
    // compared. Strings that are not interned take the slower comparison.
    if (nx_obj_is_qstr(o)) {
        return NX_OBJ_QSTR_VALUE(o) == q;
    }
    return nx_obj_is_str(o) && nx_obj_str_equal(o, NX_OBJ_NEW_QSTR(q));
}

// to_bytes(length=1, byteorder="big", *, signed=False)
static nx_obj_t int_to_bytes(size_t n_args, const nx_obj_t *pos_args, nx_map_t *kw_args) {
    static const nx_arg_t allowed_args[] = {
        {NX_QSTR_length, NX_ARG_INT, {.u_int = 1}},
        {NX_QSTR_byteorder, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_QSTR(NX_QSTR_big)}},
        {NX_QSTR_signed, NX_ARG_BOOL | NX_ARG_KW_ONLY, {.u_bool = false}},
    };
    nx_arg_val_t args[NX_ARRAY_SIZE(allowed_args)];
    // The receiver in pos_args[0] is skipped, so length is the first argument the parser sees.
    nx_arg_parse_all(n_args - 1, pos_args + 1, kw_args, NX_ARRAY_SIZE(allowed_args), allowed_args, args);
    nx_obj_t self_in = int_receiver(pos_args[0]);
    nx_int_t len = args[0].u_int;
    // Must come before the conversion to size_t, which would turn a negative length into an
    // enormous one.
    if (len < 0) {
        nx_raise_msg(&nx_type_ValueError, NULL);
    }
    bool big_endian = !is_str_equal_to(args[1].u_obj, NX_QSTR_little);
    bool is_signed = args[2].u_bool;
    // One byte more than the value needs, so a length of 0 still asks for a byte.
    uint8_t *data = (uint8_t *)m_malloc(nx_size_add((size_t)len, 1));
    // The result can be ignored, because with overflow_check set a value that does not fit raises.
    nx_obj_int_to_bytes(self_in, (size_t)len, data, big_endian, is_signed, true);
    return nx_obj_new_str_from_buffer(&nx_type_bytes, data, (size_t)len);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(int_to_bytes_obj, 1, int_to_bytes);

nx_obj_t nx_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf) {
    nx_int_t value = 0;
    for (size_t k = 0; k < len; ++k) {
        // Adding a byte to at most 2^22 - 1 gives at most 2^30 - 1, the largest small integer.
        // Beyond that the whole buffer is converted again as an mpz. The test looks at the value
        // and not the length, so a long buffer with leading zeros can stay small.
        if (value > (1 << 22) - 1) {
            nx_obj_int_t *o = nx_obj_int_new_mpz();
            mpz_set_from_bytes(&o->mpz, big_endian, len, buf);
            return nx_obj_int_normalise(o);
        }
        // Bytes are taken from the most significant end in either order. Little-endian 01 02 takes
        // 02 first and then 01, giving 0x0201 = 513.
        value = (value << 8) | (big_endian ? buf[k] : buf[len - 1 - k]);
    }
    // An empty buffer never enters the loop and yields 0.
    return NX_OBJ_NEW_SMALL_INT(value);
}

// from_bytes(cls, bytes, byteorder="big", *, signed=False)
static nx_obj_t int_from_bytes(size_t n_args, const nx_obj_t *pos_args, nx_map_t *kw_args) {
    static const nx_arg_t allowed_args[] = {
        {NX_QSTR_bytes, NX_ARG_OBJ | NX_ARG_REQUIRED, {.u_rom_obj = NX_OBJ_NULL}},
        {NX_QSTR_byteorder, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_QSTR(NX_QSTR_big)}},
        {NX_QSTR_signed, NX_ARG_BOOL | NX_ARG_KW_ONLY, {.u_bool = false}},
    };
    nx_arg_val_t args[NX_ARRAY_SIZE(allowed_args)];
    nx_arg_parse_all(n_args - 1, pos_args + 1, kw_args, NX_ARRAY_SIZE(allowed_args), allowed_args, args);
    // Only unsigned conversion is done here; signed=True is reported as not implemented.
    if (args[2].u_bool) {
        nx_raise_NotImplementedError_varg(NX_ERROR_TEXT("%q=%q"), (unsigned)NX_QSTR_signed, (unsigned)NX_QSTR_True);
    }
    bool big_endian;
    if (is_str_equal_to(args[1].u_obj, NX_QSTR_little)) {
        big_endian = false;
    } else if (is_str_equal_to(args[1].u_obj, NX_QSTR_big)) {
        big_endian = true;
    } else {
        // Any byte order other than the two names is refused.
        nx_raise_ValueError_varg(NX_ERROR_TEXT("Invalid %q"), (unsigned)NX_QSTR_byteorder);
    }
    nx_buffer_info_t bufinfo;
    nx_get_buffer_raise(args[0].u_obj, &bufinfo, NX_BUFFER_READ);
    return nx_obj_int_from_bytes_impl(big_endian, bufinfo.len, (const uint8_t *)bufinfo.buf);
}
// The minimum of 2 counts the class and the bytes argument, but bytes given by keyword is not
// counted as positional.
static NX_DEFINE_CONST_FUN_OBJ_KW(int_from_bytes_fun_obj, 2, int_from_bytes);

// Wrapped as a class method, so the class arrives in pos_args[0]. It is skipped when parsing, and
// the result is a plain int even when called through a derived class.
static const nx_obj_static_class_method_t int_from_bytes_obj = {{&nx_type_classmethod},
                                                                  NX_ROM_PTR(&int_from_bytes_fun_obj)};

static const nx_rom_map_elem_t int_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_bit_length), NX_ROM_PTR(&int_bit_length_obj)},
    {NX_ROM_QSTR(NX_QSTR_from_bytes), NX_ROM_PTR(&int_from_bytes_obj)},
    {NX_ROM_QSTR(NX_QSTR_to_bytes), NX_ROM_PTR(&int_to_bytes_obj)},
};
static NX_DEFINE_CONST_DICT(int_locals_dict, int_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(nx_type_int, NX_QSTR_int, NX_TYPE_FLAG_PRINT_JSON, make_new, int_make_new, print,
                         nx_obj_int_print, unary_op, nx_obj_int_unary_op, binary_op, nx_obj_int_binary_op,
                         locals_dict, &int_locals_dict);
