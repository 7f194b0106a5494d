// Integer objects. Small integers live in the value word; larger ones are
// arbitrary-precision objects (nx_obj_int_t).
#pragma once

#include "py/obj.h"

typedef struct _nx_obj_int_t {
    nx_obj_base_t base;
    // The digits arrive with arbitrary-precision arithmetic; until then no
    // integer object is ever made (a result outside the small range raises).
} nx_obj_int_t;

// A new int for any machine value: a small int when it fits.
nx_obj_t nx_obj_new_int(nx_int_t value);
nx_obj_t nx_obj_new_int_from_uint(nx_uint_t value);
nx_obj_t nx_obj_new_int_from_ll(long long value);
nx_obj_t nx_obj_new_int_from_ull(unsigned long long value);

// Value of an int object: raises OverflowError when it does not fit.
nx_int_t nx_obj_int_get_checked(nx_const_obj_t self_in);
nx_int_t nx_obj_int_get_truncated(nx_const_obj_t self_in);
nx_float_t nx_obj_int_as_float(nx_const_obj_t self_in);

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
