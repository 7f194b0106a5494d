// Number text. Integers are accumulated in machine arithmetic while they
// stay in the small range; a longer number is read again from its first
// digit by the big-integer parser. Floats go through the decimal core of the
// float formatter, so that parsing and printing agree.
#include "py/parsenum.h"

#include <math.h>

#include "py/formatfloat.h"
#include "py/objcomplex.h"
#include "py/objint.h"
#include "py/runtime.h"

static bool is_space(char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Value of the digit c, or 99 for a character that is none.
static unsigned digit_value(char c) {
    if (c >= '0' && c <= '9') {
        return (unsigned)(c - '0');
    }
    char l = (char)(c | 0x20);
    if (l >= 'a' && l <= 'z') {
        return (unsigned)(l - 'a' + 10);
    }
    return 99;
}

size_t nx_parse_num_base(const char *str, size_t len, int *base) {
    if (len >= 2 && str[0] == '0') {
        char c = (char)(str[1] | 0x20);
        int b = c == 'x' ? 16 : c == 'o' ? 8 : c == 'b' ? 2 : 0;
        if (b != 0 && (*base == 0 || *base == b)) {
            *base = b;
            return 2;
        }
        if (*base == 0) {
            *base = 1;  // "0" followed by more zeros only
        }
        return 0;
    }
    if (*base == 0) {
        *base = len >= 1 && str[0] == '0' ? 1 : 10;
    }
    return 0;
}

NX_NORETURN static void raise_invalid(int base, struct _nx_lexer_t *lex) {
    const nx_obj_type_t *t = lex != NULL ? &nx_type_SyntaxError : &nx_type_ValueError;
    nx_raise_msg_varg(t, NX_ERROR_TEXT("invalid syntax for integer with base %d"), base == 1 ? 0 : base);
}

nx_obj_t nx_parse_num_integer(const char *str, size_t len, int base, struct _nx_lexer_t *lex) {
    if (base != 0 && (base < 2 || base > 36)) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q must be %d-%d"), (unsigned)NX_QSTR_base, 2, 36);
    }
    const char *p = str, *top = str + len;
    while (p < top && is_space(*p)) {
        ++p;
    }
    bool neg = false;
    if (p < top && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    size_t prefix = nx_parse_num_base(p, (size_t)(top - p), &base);
    p += prefix;
    // The marker base 1 accepts only the digit 0.
    unsigned ubase = base == 1 ? 1 : (unsigned)base;

    // Scan the digit run: digits below the base, each underscore between two
    // digits (or between the prefix and a digit).
    const char *digits = p;
    bool any = false, big = false;
    long long value = 0;
    while (p < top) {
        char c = *p;
        if (c == '_') {
            if ((!any && prefix == 0) || p + 1 >= top || digit_value(p[1]) >= ubase) {
                break;
            }
            ++p;
            continue;
        }
        unsigned d = digit_value(c);
        if (d >= ubase) {
            break;
        }
        any = true;
        if (!big) {
            value = value * (long long)(ubase == 1 ? 10 : ubase) + d;
            if (value > NX_SMALL_INT_MAX) {
                big = true;
            }
        }
        ++p;
    }
    const char *run_end = p;
    while (p < top && is_space(*p)) {
        ++p;
    }
    if (!any || p != top) {
        raise_invalid(base, lex);
    }
    if (!big) {
        return NX_OBJ_NEW_SMALL_INT(neg ? -(nx_int_t)value : (nx_int_t)value);
    }
    // Read the whole run again as a big integer (underscores skipped).
    const char *s = digits;
    return nx_obj_new_int_from_str_len(&s, (size_t)(run_end - digits), neg, ubase);
}

// ---- Floats ---------------------------------------------------------------------------------

// Whether the text at p (up to top) starts with the lower-case word w, in any case.
static bool starts_with_word(const char *p, const char *top, const char *w) {
    for (; *w != 0; ++p, ++w) {
        if (p >= top || (char)(*p | 0x20) != *w) {
            return false;
        }
    }
    return true;
}

// One real number at p: an optional sign, then "inf", "infinity" or "nan" in
// any case, or the decimal core. *digits tells whether a number was there
// (a bare sign leaves it false and *out a signed zero). Returns the position
// after it, or NULL for an exponent marker without digits.
static const char *parse_signed_real(const char *p, const char *top, nx_float_t *out, bool *digits) {
    bool neg = false;
    if (p < top && (*p == '+' || *p == '-')) {
        neg = *p == '-';
        ++p;
    }
    nx_float_t f = 0.0f;
    *digits = true;
    if (starts_with_word(p, top, "infinity")) {
        f = INFINITY;
        p += 8;
    } else if (starts_with_word(p, top, "inf")) {
        f = INFINITY;
        p += 3;
    } else if (starts_with_word(p, top, "nan")) {
        f = NAN;
        p += 3;
    } else {
        const char *end = nx_parse_float_internal(p, (size_t)(top - p), &f);
        if (end == NULL) {
            return NULL;
        }
        *digits = end != p;
        p = end;
    }
    *out = neg ? -f : f;
    return p;
}

static bool is_imag_marker(const char *p, const char *top) {
    return p < top && (*p == 'j' || *p == 'J');
}

NX_NORETURN static void raise_invalid_number(struct _nx_lexer_t *lex) {
    nx_raise_msg(lex != NULL ? &nx_type_SyntaxError : &nx_type_ValueError, NX_ERROR_TEXT("invalid syntax for number"));
}

nx_obj_t nx_parse_num_decimal(const char *str, size_t len, bool allow_imag, bool force_complex,
                              struct _nx_lexer_t *lex) {
    const char *p = str, *top = str + len;
    while (p < top && is_space(*p)) {
        ++p;
    }
    nx_float_t real = 0.0f, imag = 0.0f;
    bool digits;
    p = parse_signed_real(p, top, &real, &digits);
    if (p == NULL) {
        raise_invalid_number(lex);
    }
    bool is_complex = force_complex;
    if ((allow_imag || force_complex) && is_imag_marker(p, top)) {
        // Only an imaginary part; a bare "j" stands for 1j.
        imag = digits ? real : copysignf(1.0f, real);
        real = 0.0f;
        digits = true;
        is_complex = true;
        ++p;
    } else if (force_complex && digits && p < top && (*p == '+' || *p == '-')) {
        // A real part followed by a signed imaginary part.
        bool imag_digits;
        p = parse_signed_real(p, top, &imag, &imag_digits);
        if (p == NULL || !is_imag_marker(p, top)) {
            raise_invalid_number(lex);
        }
        if (!imag_digits) {
            imag = copysignf(1.0f, imag);
        }
        ++p;
    }
    while (p < top && is_space(*p)) {
        ++p;
    }
    if (!digits || p != top) {
        raise_invalid_number(lex);
    }
    if (is_complex) {
        return nx_obj_new_complex(real, imag);
    }
    return nx_obj_new_float(real);
}
