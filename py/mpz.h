// Arbitrary-precision integers: sign and magnitude, 32-bit digits, least
// significant digit first. Every "_inpl" function writes into dest, which
// may be the same record as any operand.
#pragma once

#include <stdbool.h>

#include "py/nxconfig.h"

typedef uint32_t mpz_dig_t;
typedef uint64_t mpz_dbl_dig_t;

#define MPZ_DIG_SIZE (32)
#define MPZ_DBL_DIG_SIZE (64)
#define MPZ_DIG_MASK ((mpz_dbl_dig_t)0xffffffff)
// Fixed temporaries for a machine integer have the two digits of the
// smallest array (one would do).
#define MPZ_NUM_DIG_FOR_INT (2)
#define MPZ_NUM_DIG_FOR_LL (2)
// Digit counts must fit the 30-bit alloc field.
#define MPZ_MAX_DIG ((size_t)((1u << 30) - 1))

typedef struct _mpz_t {
    size_t neg : 1;        // 1 for a negative value; always 0 for zero
    size_t fixed_dig : 1;  // dig is caller-owned storage, never reallocated or freed
    size_t alloc : 30;     // digits allocated
    size_t len;            // digits in use; 0 is the value zero; dig[len - 1] != 0
    mpz_dig_t *dig;
} mpz_t;

// ---- Storage -------------------------------------------------------------------------
void mpz_init_zero(mpz_t *z);
void mpz_init_from_int(mpz_t *z, nx_int_t val);
// z uses dig[0..alloc) (at least MPZ_NUM_DIG_FOR_INT) and never grows.
void mpz_init_fixed_from_int(mpz_t *z, mpz_dig_t *dig, size_t alloc, nx_int_t val);
void mpz_deinit(mpz_t *z);
// A heap record made by mpz_clone: its digits and the record.
void mpz_free(mpz_t *z);
mpz_t *mpz_clone(const mpz_t *src);
void mpz_set(mpz_t *dest, const mpz_t *src);
// Makes room for n digits (at least 2); the array never shrinks.
void mpz_need_dig(mpz_t *z, size_t n);

// ---- Setting -------------------------------------------------------------------------
void mpz_set_from_int(mpz_t *z, nx_int_t val);
void mpz_set_from_ll(mpz_t *z, long long val, bool is_signed);
// The integer part of src, truncated toward zero (src must be finite).
void mpz_set_from_float(mpz_t *z, nx_float_t src);
// Reads digits below base (2-36; '_' is skipped) until the first other
// character; returns the number of characters consumed.
size_t mpz_set_from_str(mpz_t *z, const char *str, size_t len, bool neg, unsigned int base);
void mpz_set_from_bytes(mpz_t *z, bool big_endian, size_t len, const uint8_t *buf);

// ---- Arithmetic ------------------------------------------------------------------------
static inline bool mpz_is_zero(const mpz_t *z) { return z->len == 0; }
static inline bool mpz_is_neg(const mpz_t *z) { return z->neg != 0; }
static inline bool mpz_is_odd(const mpz_t *z) { return z->len > 0 && (z->dig[0] & 1) != 0; }
int mpz_cmp(const mpz_t *lhs, const mpz_t *rhs);  // -1, 0 or 1
void mpz_abs_inpl(mpz_t *dest, const mpz_t *z);
void mpz_neg_inpl(mpz_t *dest, const mpz_t *z);
void mpz_not_inpl(mpz_t *dest, const mpz_t *z);  // -z - 1
void mpz_shl_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);
void mpz_shr_inpl(mpz_t *dest, const mpz_t *lhs, size_t rhs);  // rounds toward minus infinity
void mpz_add_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_sub_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_and_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_or_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_xor_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
void mpz_mul_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// lhs ** rhs; a negative rhs gives 0.
void mpz_pow_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs);
// Floor quotient and remainder (the remainder takes the divisor's sign);
// rhs must be non-zero and quo != rem.
void mpz_divmod_inpl(mpz_t *dest_quo, mpz_t *dest_rem, const mpz_t *lhs, const mpz_t *rhs);
// (lhs ** rhs) floor-modulo mod; mod must be non-zero. A negative rhs raises
// the inverse of lhs modulo |mod| to -rhs; false (dest untouched) when lhs
// has no such inverse.
bool mpz_pow3_inpl(mpz_t *dest, const mpz_t *lhs, const mpz_t *rhs, const mpz_t *mod);

// ---- Reading ---------------------------------------------------------------------------
// Low 32 bits of the magnitude, negated for negative values.
nx_int_t mpz_hash(const mpz_t *z);
// Succeeds for every value of the machine word, -2^31 .. 2^31 - 1.
bool mpz_as_int_checked(const mpz_t *z, nx_int_t *value);
// Succeeds for -2^63 .. 2^63 - 1.
bool mpz_as_ll_checked(const mpz_t *z, long long *value);
// Two's complement bytes of z into buf[0..len); false when they do not fit.
bool mpz_as_bytes(const mpz_t *z, bool big_endian, bool as_signed, size_t len, uint8_t *buf);
// The nearest float (ties to even); infinity when out of range.
nx_float_t mpz_as_float(const mpz_t *z);
// Text of z in base 2-32 into str (sized by nx_int_format_size for
// MPZ_DIG_SIZE * len bits), zero-terminated: '-', prefix, digits, with comma between
// groups of 3 (base 10) or 4 digits when non-zero. Returns the length.
size_t mpz_as_str_inpl(const mpz_t *z, unsigned int base, const char *prefix, char base_char, char comma, char *str);
// Number of bits of the magnitude (0 for zero).
size_t mpz_bit_length(const mpz_t *z);

// ---- Digit arrays ----------------------------------------------------------------------
size_t mpn_remove_trailing_zeros(const mpz_dig_t *dig, size_t len);
int mpn_cmp(const mpz_dig_t *idig, size_t ilen, const mpz_dig_t *jdig, size_t jlen);
// i = j + k; i has room for max(jlen, klen) + 1 digits and may be j or k.
size_t mpn_add(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen);
// i = j - k with j >= k; i has room for jlen digits and may be j or k.
size_t mpn_sub(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, const mpz_dig_t *kdig, size_t klen);
// i = j >> n; i may be j.
size_t mpn_shr(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n);
// i = j << n; i has room for jlen + n / MPZ_DIG_SIZE + 1 digits and may be j.
size_t mpn_shl(mpz_dig_t *idig, const mpz_dig_t *jdig, size_t jlen, size_t n);
