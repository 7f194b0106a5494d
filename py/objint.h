// Integer objects. Small integers live in the value word; every other
// integer is an arbitrary-precision object (nx_obj_int_t). Every integer
// result that fits the small range is returned as a small integer, so a big
// integer object never holds a small-range value.
#pragma once

#include "py/mpz.h"
#include "py/obj.h"

typedef struct _nx_obj_int_t {
    nx_obj_base_t base;
    mpz_t mpz;
} nx_obj_int_t;

// ---- Construction -----------------------------------------------------------------
// A new int for any machine value: a small int when it fits, else a big one.
nx_obj_t nx_obj_new_int(nx_int_t value);
nx_obj_t nx_obj_new_int_from_uint(nx_uint_t value);
nx_obj_t nx_obj_new_int_from_ll(long long value);
nx_obj_t nx_obj_new_int_from_ull(unsigned long long value);
// Truncated toward zero; NaN raises ValueError, an infinity OverflowError.
nx_obj_t nx_obj_new_int_from_float(nx_float_t value);
// Digits of base (2-36, '_' skipped) from *str; *str advances past them.
nx_obj_t nx_obj_new_int_from_str_len(const char **str, size_t len, bool neg, unsigned int base);
// A new big integer object holding zero (to be filled by mpz operations).
nx_obj_int_t *nx_obj_int_new_mpz(void);
// o itself, or the small integer equal to the big integer o when it fits.
nx_obj_t nx_obj_int_normalise(nx_obj_int_t *o);

// ---- Reading ----------------------------------------------------------------------
// Raises OverflowError "overflow converting long int to machine word" when
// the value does not fit a machine integer.
nx_int_t nx_obj_int_get_checked(nx_const_obj_t self_in);
// Small value, or the low 32 bits of a big one (as for the hash).
nx_int_t nx_obj_int_get_truncated(nx_const_obj_t self_in);
int nx_obj_int_sign(nx_const_obj_t self_in);  // -1, 0 or 1
nx_float_t nx_obj_int_as_float_impl(nx_const_obj_t self_in);
nx_float_t nx_obj_int_as_float(nx_const_obj_t self_in);
// The value of any int (small or big) as an mpz: small values are expanded
// into the caller's fixed digits.
const mpz_t *nx_obj_int_get_mpz(nx_const_obj_t self_in, mpz_t *temp, mpz_dig_t *temp_dig);

// ---- Operations -------------------------------------------------------------------
// The int type's slots. binary_op handles every int/int (small or big),
// int/float and int/bool combination, in-place and reflected forms included.
nx_obj_t nx_obj_int_unary_op(nx_unary_op_t op, nx_obj_t o_in);
nx_obj_t nx_obj_int_binary_op(nx_binary_op_t op, nx_obj_t lhs_in, nx_obj_t rhs_in);
nx_obj_t nx_obj_int_binary_op_extra_cases(nx_binary_op_t op, nx_obj_t lhs_in, nx_obj_t rhs_in);
// pow(base, exp, mod) for integers.
nx_obj_t nx_obj_int_pow3(nx_obj_t base, nx_obj_t exponent, nx_obj_t modulus);

// Floor division and modulo of small integers (denom, divisor non-zero).
// The results fit a machine integer but not always the small range
// (-2^30 // -1), so callers build them with nx_obj_new_int.
nx_int_t nx_small_int_floor_divide(nx_int_t num, nx_int_t denom);
nx_int_t nx_small_int_modulo(nx_int_t dividend, nx_int_t divisor);

// ---- Bytes --------------------------------------------------------------------------
// Writes the int o (small or big) as len two's complement bytes. With
// overflow_check a value that does not fit raises OverflowError; without it
// the function returns false for such a value.
bool nx_obj_int_to_bytes(nx_obj_t self_in, size_t len, uint8_t *buf, bool big_endian, bool is_signed,
                         bool overflow_check);
// The non-negative integer whose bytes are buf[0..len).
nx_obj_t nx_obj_int_from_bytes_impl(bool big_endian, size_t len, const uint8_t *buf);
// The small-integer buffer check: raises OverflowError when val cannot be
// written into len bytes (signed or unsigned).
void nx_small_int_check_bytes(nx_int_t val, size_t len, bool is_signed);

// ---- Text ---------------------------------------------------------------------------
void nx_obj_int_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind);

// Text form of an int into *buf (size *buf_size), which may be replaced by
// a larger heap buffer; *fmt_size receives the length. Returns the start of
// the text within *buf.
char *nx_obj_int_formatted(char **buf, size_t *buf_size, size_t *fmt_size, nx_const_obj_t self_in, int base,
                           const char *prefix, char base_char, char comma);
size_t nx_int_format_size(size_t num_bits, int base, const char *prefix, char comma);

// Digits of v in base 2-16 ('0'-'9', then base_char 'a' or 'A' onwards),
// written backwards so that they end just before end; with comma non-zero,
// the separator goes between every 3 digits in base 10 and every 4 in the
// other bases. Returns the first character. Needs at most 32 digits plus 7
// separators before end.
char *nx_uint_format_digits(char *end, nx_uint_t v, unsigned base, char base_char, char comma);

// Arithmetic and comparisons of two small ints; NX_OBJ_NULL when the result
// needs big integers (or op is none of those), so the caller goes on with
// the int type's binary operation.
nx_obj_t nx_obj_int_small_binary_op(nx_binary_op_t op, nx_int_t a, nx_int_t b);
