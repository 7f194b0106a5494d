// String formatting: the % operator and the format method of str and bytes,
// the format-spec mini-language, and the format() builtin. Both template
// kinds are parsed here; every converted value goes through the shared
// padded printers (text, integers of any size, floats).
//
// In a str template widths and precisions count characters, not bytes, and
// a fill may be any character; in a bytes template everything counts bytes.
#include <string.h>

#include "py/nxprint.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stackctrl.h"

// The largest width, precision or field index a template may write: beyond
// any memory, and small enough that the printers' sums of widths, signs and
// prefixes never overflow.
#define FORMAT_NUM_MAX (0x3fffffff)

static bool arg_looks_integer(nx_obj_t v) {
    return nx_obj_is_int(v) || v == nx_const_true || v == nx_const_false;
}

static bool arg_looks_numeric(nx_obj_t v) {
    return arg_looks_integer(v) || nx_obj_is_float(v);
}

// An instance of a user class derived from int, float, str or bytes is
// formatted as its native part, so that the number and text rules apply to
// it as to the base type's own values.
static nx_obj_t native_value(nx_obj_t arg) {
    if (!nx_obj_is_instance_type(nx_obj_get_type(arg))) {
        return arg;
    }
    static const nx_obj_type_t *const natives[] = {&nx_type_int, &nx_type_float, &nx_type_str, &nx_type_bytes};
    for (const nx_obj_type_t *native : natives) {
        nx_obj_t sub = nx_obj_cast_to_native_base(arg, NX_OBJ_FROM_PTR(native));
        if (sub != NX_OBJ_NULL) {
            return sub;
        }
    }
    return arg;
}

static inline bool is_digit(char c) {
    return c >= '0' && c <= '9';
}

const char *str_to_int(const char *str, const char *top, int *num) {
    if (str < top && is_digit(*str)) {
        int n = 0;
        do {
            int d = *str++ - '0';
            if (n > (FORMAT_NUM_MAX - d) / 10) {
                nx_raise_ValueError(NX_ERROR_TEXT("Too many decimal digits in format string"));
            }
            n = n * 10 + d;
        } while (str < top && is_digit(*str));
        *num = n;
    }
    return str;
}

// Byte length of the UTF-8 sequence that starts with lead.
static size_t utf8_seq_len(uint8_t lead) {
    return lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 1;
}

// Bytes of the first n characters of text[0..len) (all of it when shorter).
static size_t utf8_prefix_bytes(const char *text, size_t len, size_t n) {
    const uint8_t *s = (const uint8_t *)text;
    const uint8_t *end = s + len;
    while (n > 0 && s < end) {
        s = utf8_next_char(s);
        --n;
    }
    return s < end ? (size_t)(s - (const uint8_t *)text) : len;
}

// A print sink over an existing text buffer.
static inline nx_print_t vstr_sink(vstr_t *vstr) {
    nx_print_t print = {vstr, vstr_print_strn};
    return print;
}

// ---- Characters --------------------------------------------------------------------------------------

// The code of an integer-like value for %c, at most max (compared unsigned,
// so negative codes fail too).
static nx_uint_t char_code(nx_obj_t arg, nx_uint_t max) {
    // A big integer never fits: every value within the range is a small int.
    if (!nx_obj_is_exact_type(arg, &nx_type_int)) {
        nx_uint_t c = (nx_uint_t)nx_obj_get_int(arg);
        if (c <= max) {
            return c;
        }
    }
    if (max == 0xff) {
        nx_raise_msg(&nx_type_OverflowError, NX_ERROR_TEXT("char not in range(256)"));
    }
    nx_raise_msg(&nx_type_OverflowError, NX_ERROR_TEXT("char not in range(0x110000)"));
}

int nx_print_char(const nx_print_t *print, nx_obj_t arg, unsigned int flags, char fill, int width) {
    nx_uint_t c = char_code(arg, 0x10ffff);
    VSTR_FIXED(chr, 4);
    vstr_add_char(&chr, c);
    // The width counts the character once, however many bytes it takes.
    if (width > 0) {
        width += (int)chr.len - 1;
    }
    return nx_print_strn(print, chr.buf, chr.len, flags, fill, width);
}

// %c and the c presentation type: a character of a str template, a single
// byte (0-255) of a bytes template.
static void print_code(const nx_print_t *print, nx_obj_t arg, bool is_bytes, unsigned int flags, char fill,
                       int width) {
    if (is_bytes) {
        char b = (char)char_code(arg, 0xff);
        nx_print_strn(print, &b, 1, flags, fill, width);
    } else {
        nx_print_char(print, arg, flags, fill, width);
    }
}

// ---- Padding -----------------------------------------------------------------------------------------

// Text padded to width with a one-byte fill; in a str template the width
// counts characters.
static void print_text(const nx_print_t *print, const char *text, size_t len, bool is_bytes, unsigned int flags,
                       char fill, int width) {
    if (width > 0 && !is_bytes) {
        width += (int)(len - utf8_charlen((const uint8_t *)text, len));
    }
    nx_print_strn(print, text, len, flags, fill, width);
}

// Pads the field out[start..], printed without padding, to width
// characters with a fill character of several bytes. With padding after the
// sign the first head bytes (sign and base prefix) stay in front.
static void pad_field_multibyte(vstr_t *out, size_t start, size_t head, unsigned int flags, const char *fill,
                                size_t fill_len, int width) {
    size_t chars = utf8_charlen((const uint8_t *)out->buf + start, out->len - start);
    if (width <= 0 || chars >= (size_t)width) {
        return;
    }
    size_t pad = (size_t)width - chars;
    size_t left = pad;
    size_t right = 0;
    if (flags & PF_FLAG_CENTER_ADJUST) {
        left = pad / 2;
        right = pad - left;
    } else if (flags & PF_FLAG_LEFT_ADJUST) {
        left = 0;
        right = pad;
    }
    size_t at = (flags & PF_FLAG_PAD_AFTER_SIGN) ? start + head : start;
    char *gap = vstr_ins_blank_bytes(out, at, nx_size_mul_add(left, fill_len, 0));
    for (size_t i = 0; i < left; ++i, gap += fill_len) {
        memcpy(gap, fill, fill_len);
    }
    char *tail = vstr_add_len(out, nx_size_mul_add(right, fill_len, 0));
    for (size_t i = 0; i < right; ++i, tail += fill_len) {
        memcpy(tail, fill, fill_len);
    }
}

// Bytes of sign and base prefix at the start of a printed number.
static size_t number_head_len(const char *text, size_t len, unsigned int flags, unsigned int base) {
    size_t head = 0;
    if (len > 0 && (text[0] == '-' || text[0] == '+' || text[0] == ' ')) {
        head = 1;
    }
    if ((flags & PF_FLAG_SHOW_PREFIX) && base != 10 && head + 2 <= len) {
        head += 2;
    }
    return head;
}

// ---- Template data --------------------------------------------------------------------------------------

// The bytes of a template. A bytearray template is copied first, since a
// value's printing could resize it while it is being read.
static const char *template_data(nx_obj_t pattern, size_t *len) {
    if (nx_obj_is_str_or_bytes(pattern)) {
        return nx_obj_str_get_data_no_check(pattern, len);
    }
    nx_buffer_info_t bufinfo;
    nx_get_buffer_raise(pattern, &bufinfo, NX_BUFFER_READ);
    char *copy = m_new(char, bufinfo.len + 1);
    memcpy(copy, bufinfo.buf, bufinfo.len);
    *len = bufinfo.len;
    return copy;
}

// The result: a str (interned when known), bytes or bytearray, as the
// template. A str template's output is valid UTF-8 by construction: every
// piece is whole characters.
static nx_obj_t result_of_type(const nx_obj_type_t *type, vstr_t *vstr) {
    if (type == &nx_type_str) {
        return nx_obj_new_str_from_utf8_vstr(vstr);
    }
    return nx_obj_new_str_type_from_vstr(type, vstr);
}

// ---- The % operator ------------------------------------------------------------------------------------

NX_NORETURN static void raise_incomplete_format(void) {
    nx_raise_ValueError(NX_ERROR_TEXT("incomplete format"));
}

NX_NORETURN static void raise_needs_more_args(void) {
    nx_raise_TypeError(NX_ERROR_TEXT("format string needs more arguments"));
}

// A width or precision given as '*': the next argument.
static int star_arg(const nx_obj_t *args, size_t n_args, size_t *arg_i) {
    if (*arg_i >= n_args) {
        raise_needs_more_args();
    }
    nx_int_t v = nx_obj_get_int(args[(*arg_i)++]);
    // Beyond the limit no field could be built: such a width runs out of
    // memory as it would at the limit itself.
    if (v > FORMAT_NUM_MAX) {
        v = FORMAT_NUM_MAX;
    } else if (v < -FORMAT_NUM_MAX) {
        v = -FORMAT_NUM_MAX;
    }
    return (int)v;
}

nx_obj_t nx_obj_str_modulo(nx_obj_t pattern, nx_obj_t rhs) {
    const nx_obj_type_t *type = nx_obj_get_type(pattern);
    bool is_bytes = type != &nx_type_str;
    size_t plen;
    const char *p = template_data(pattern, &plen);
    const char *str = p;
    const char *top = p + plen;

    size_t n_args;
    nx_obj_t *args;
    nx_obj_t dict = NX_OBJ_NULL;
    // A value of a tuple or dict subclass serves through its native part.
    nx_obj_t native_tuple = nx_obj_cast_to_native_base(rhs, NX_OBJ_FROM_PTR(&nx_type_tuple));
    nx_obj_t native_dict = nx_obj_cast_to_native_base(rhs, NX_OBJ_FROM_PTR(&nx_type_dict));
    if (nx_obj_is_tuple_compatible(rhs)) {
        nx_obj_tuple_get(rhs, &n_args, &args);
    } else if (native_tuple != NX_OBJ_NULL) {
        nx_obj_tuple_get(native_tuple, &n_args, &args);
    } else {
        n_args = 1;
        args = &rhs;
        if (nx_obj_is_dict_or_ordereddict(rhs)) {
            dict = rhs;
        } else if (native_dict != NX_OBJ_NULL) {
            dict = native_dict;
        }
    }
    size_t arg_i = 0;

    vstr_t vstr;
    nx_print_t print;
    vstr_init_print(&vstr, plen + 16, &print);

    while (str < top) {
        if (*str != '%') {
            const char *run = str;
            while (str < top && *str != '%') {
                ++str;
            }
            vstr_add_strn(&vstr, run, (size_t)(str - run));
            continue;
        }
        if (++str >= top) {
            raise_incomplete_format();
        }
        if (*str == '%') {
            vstr_add_byte(&vstr, '%');
            ++str;
            continue;
        }

        nx_obj_t arg = NX_OBJ_NULL;
        if (*str == '(') {
            if (dict == NX_OBJ_NULL) {
                nx_raise_TypeError(NX_ERROR_TEXT("format needs a dict"));
            }
            const char *key = ++str;
            while (str < top && *str != ')') {
                ++str;
            }
            if (str >= top) {
                nx_raise_ValueError(NX_ERROR_TEXT("incomplete format key"));
            }
            nx_obj_t key_obj = is_bytes ? nx_obj_new_bytes((const uint8_t *)key, (size_t)(str - key))
                                        : nx_obj_new_str(key, (size_t)(str - key));
            arg = nx_obj_dict_get(dict, key_obj);
            ++str;
            arg_i = 1;
        }

        unsigned int flags = 0;
        char fill = ' ';
        bool alt = false;
        for (; str < top; ++str) {
            if (*str == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*str == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*str == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*str == '#') {
                alt = true;
            } else if (*str == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }

        int width = 0;
        if (str < top && *str == '*') {
            ++str;
            width = star_arg(args, n_args, &arg_i);
            if (width < 0) {
                // As CPython does: a negative width left-adjusts.
                flags |= PF_FLAG_LEFT_ADJUST;
                width = -width;
            }
        } else {
            str = str_to_int(str, top, &width);
        }
        if (flags & PF_FLAG_LEFT_ADJUST) {
            // Zeros after a left-adjusted number would change its value:
            // '-' wins over '0'.
            flags &= ~PF_FLAG_PAD_AFTER_SIGN;
            fill = ' ';
        }
        int prec = -1;
        if (str < top && *str == '.') {
            ++str;
            prec = 0;
            if (str < top && *str == '*') {
                ++str;
                prec = star_arg(args, n_args, &arg_i);
                if (prec < 0) {
                    prec = 0;
                }
            } else {
                str = str_to_int(str, top, &prec);
            }
        }
        if (str >= top) {
            raise_incomplete_format();
        }

        if (arg == NX_OBJ_NULL) {
            if (arg_i >= n_args) {
                raise_needs_more_args();
            }
            arg = args[arg_i++];
        }

        char conv = *str;
        if (conv != 'r' && conv != 's') {
            arg = native_value(arg);
        }
        switch (conv) {
            case 'e':
            case 'E':
            case 'f':
            case 'F':
            case 'g':
            case 'G':
                nx_print_float(&print, nx_obj_get_float(arg), conv, flags, fill, width, prec);
                break;
            case 'd':
            case 'i':
            case 'u':
                if (nx_obj_is_float(arg)) {
                    arg = nx_obj_new_int_from_float(nx_obj_float_get(arg));
                }
                nx_print_nx_int(&print, arg, 10, 'a', (int)flags, fill, width, prec);
                break;
            case 'x':
            case 'X':
                nx_print_nx_int(&print, arg, 16, conv == 'x' ? 'a' : 'A', (int)(flags | (alt ? PF_FLAG_SHOW_PREFIX : 0)),
                                fill, width, prec);
                break;
            case 'o':
                nx_print_nx_int(&print, arg, 8, 'a',
                                (int)(flags | (alt ? PF_FLAG_SHOW_PREFIX | PF_FLAG_SHOW_OCTAL_LETTER : 0)), fill,
                                width, prec);
                break;
            case 'c':
                if (nx_obj_is_str_or_bytes(arg)) {
                    // Exactly one character (one byte of a bytes value).
                    size_t len;
                    const char *s = nx_obj_str_get_data_no_check(arg, &len);
                    bool one = nx_obj_is_str(arg) ? len > 0 && utf8_seq_len((uint8_t)s[0]) == len : len == 1;
                    if (!one) {
                        nx_raise_TypeError_varg(NX_ERROR_TEXT("%%c needs int or char"));
                    }
                    print_text(&print, s, len, is_bytes, flags, ' ', width);
                } else if (arg_looks_integer(arg)) {
                    print_code(&print, arg, is_bytes, flags, ' ', width);
                } else {
                    nx_raise_TypeError_varg(NX_ERROR_TEXT("%%c needs int or char"));
                }
                break;
            case 'r':
            case 's': {
                vstr_t text;
                nx_print_t text_print;
                vstr_init_print(&text, 16, &text_print);
                nx_print_kind_t kind = PRINT_STR;
                if (conv == 'r') {
                    kind = PRINT_REPR;
                } else if (is_bytes && nx_obj_is_exact_type(native_value(arg), &nx_type_bytes)) {
                    // Also the bytes part of a value of a bytes subclass.
                    kind = PRINT_RAW;
                    arg = native_value(arg);
                }
                nx_obj_print_helper(&text_print, arg, kind);
                size_t len = text.len;
                if (prec >= 0) {
                    len = is_bytes ? (len < (size_t)prec ? len : (size_t)prec)
                                   : utf8_prefix_bytes(text.buf, len, (size_t)prec);
                }
                print_text(&print, text.buf, len, is_bytes, flags, ' ', width);
                vstr_clear(&text);
                break;
            }
            default: {
                // A non-ASCII character is named by its code point.
                unsigned int code = (uint8_t)conv;
                if (!is_bytes && code >= 0x80) {
                    code = utf8_get_char((const uint8_t *)str);
                }
                nx_raise_ValueError_varg(NX_ERROR_TEXT("unsupported format character '%c' (0x%x) at index %d"),
                                         code < 0x80 ? (int)code : '?', code, (int)(str - p));
            }
        }
        ++str;
    }

    if (dict == NX_OBJ_NULL && arg_i != n_args) {
        nx_raise_TypeError(NX_ERROR_TEXT("format string didn't convert all arguments"));
    }
    return result_of_type(type, &vstr);
}

// ---- Format specs -------------------------------------------------------------------------------------

static inline bool is_float_type(char c) {
    return c != '\0' && strchr("eEfFgG", c) != NULL;
}

static inline bool is_align(char c) {
    return c == '<' || c == '>' || c == '=' || c == '^';
}

NX_NORETURN static void raise_unknown_code(char type, nx_obj_t arg) {
    nx_raise_ValueError_varg(NX_ERROR_TEXT("unknown format code '%c' for object of type '%q'"), type,
                             (unsigned)nx_obj_get_type_qstr(arg));
}

// A format spec, parsed: [[fill] align] [sign] [#] [0] [width] [grouping]
// [.precision] [type].
typedef struct _format_spec_t {
    const char *fill;  // NULL when none is written
    size_t fill_len;   // bytes of the fill character
    char align;        // '<', '>', '=', '^' or '\0'
    char sign;         // '+', '-', ' ' or '\0'
    bool alternate;    // '#'
    bool zero;         // '0' before the width
    int width;         // -1 when absent
    char sep;          // ',', '_' or '\0'
    int prec;          // -1 when absent
    char type;         // the presentation type or '\0'
} format_spec_t;

// The one parser of format specs: format(), the format method and f-strings
// all come here. Only the syntax is checked; what a value allows is checked
// by format_with_spec.
static void parse_format_spec(const char *s, size_t len, bool is_bytes, format_spec_t *spec) {
    const char *top = s + len;
    spec->fill = NULL;
    spec->fill_len = 0;
    spec->align = '\0';
    // A fill is any character before an alignment, an alignment character
    // included ("<<5" is '<' filling to the left).
    size_t first_len = is_bytes ? 1 : utf8_seq_len((uint8_t)s[0]);
    if (first_len < len && is_align(s[first_len])) {
        spec->fill = s;
        spec->fill_len = first_len;
        spec->align = s[first_len];
        s += first_len + 1;
    } else if (is_align(s[0])) {
        spec->align = *s++;
    }
    spec->sign = '\0';
    if (s < top && (*s == '+' || *s == '-' || *s == ' ')) {
        spec->sign = *s++;
    }
    spec->alternate = s < top && *s == '#';
    if (spec->alternate) {
        ++s;
    }
    // The '0' stays the width's first digit.
    spec->zero = s < top && *s == '0';
    spec->width = -1;
    s = str_to_int(s, top, &spec->width);
    spec->sep = '\0';
    if (s < top && (*s == ',' || *s == '_')) {
        spec->sep = *s++;
        if (s < top && (*s == ',' || *s == '_')) {
            if (*s != spec->sep) {
                nx_raise_ValueError(NX_ERROR_TEXT("cannot specify both ',' and '_'."));
            }
            nx_raise_ValueError_varg(NX_ERROR_TEXT("cannot specify '%c' with '%c'."), *s, *s);
        }
    }
    spec->prec = -1;
    if (s < top && *s == '.') {
        ++s;
        const char *digits = s;
        s = str_to_int(s, top, &spec->prec);
        if (s == digits) {
            nx_raise_ValueError(NX_ERROR_TEXT("format specifier missing precision"));
        }
    }
    spec->type = '\0';
    if (s < top && *s != '\0' && strchr("bcdeEfFgGnosxX%", *s) != NULL) {
        spec->type = *s++;
    }
    if (s < top) {
        nx_raise_ValueError(NX_ERROR_TEXT("invalid format specifier"));
    }
}

// Grouping is for decimal numbers, and '_' also for the binary, octal and
// hexadecimal forms (every four digits).
static void check_grouping(const format_spec_t *spec, char type) {
    if (spec->sep == '\0' || type == '\0' || strchr("deEfFgG%", type) != NULL) {
        return;
    }
    if (spec->sep == '_' && strchr("boxX", type) != NULL) {
        return;
    }
    nx_raise_ValueError_varg(NX_ERROR_TEXT("cannot specify '%c' with '%c'."), spec->sep, type);
}

// The kinds of value a spec applies to.
typedef enum { VALUE_INT, VALUE_FLOAT, VALUE_TEXT } value_kind_t;

// Formats arg by the (already expanded) spec s[0..len) into out. converted
// says that arg is the str a conversion made of the value. In a str template
// the fill may be a character of several bytes.
static void format_with_spec(vstr_t *out, nx_obj_t value, bool converted, const char *s, size_t len, bool is_bytes) {
    nx_obj_t arg = converted ? value : native_value(value);
    value_kind_t kind = arg_looks_integer(arg) ? VALUE_INT : arg_looks_numeric(arg) ? VALUE_FLOAT : VALUE_TEXT;
    bool text_like = is_bytes ? nx_obj_is_str_or_bytes(arg) : nx_obj_is_str(arg);
    if (kind == VALUE_TEXT && !converted && !text_like) {
        // No spec applies to a value that is neither a number nor text.
        nx_obj_str_bad_implicit_conversion(value);
    }

    format_spec_t spec;
    parse_format_spec(s, len, is_bytes, &spec);
    char type = spec.type;
    check_grouping(&spec, kind == VALUE_TEXT && type == '\0' ? 's' : type);

    // What the value allows, in the order of the checks: the presentation
    // type, the precision, then sign and alternate form.
    enum { AS_INT, AS_CHAR, AS_FLOAT, AS_TEXT } how;
    if (kind == VALUE_INT) {
        if (type != '\0' && strchr("bcdnoxX", type) == NULL) {
            if (!is_float_type(type) && type != '%') {
                raise_unknown_code(type, value);
            }
            how = AS_FLOAT;  // an integer in a float form
        } else {
            if (spec.prec >= 0) {
                nx_raise_ValueError(NX_ERROR_TEXT("precision not allowed in integer format specifier"));
            }
            how = AS_INT;
            if (type == 'c') {
                if (spec.sign != '\0') {
                    nx_raise_ValueError(NX_ERROR_TEXT("sign not allowed with integer format specifier 'c'"));
                }
                if (spec.alternate) {
                    nx_raise_ValueError(
                        NX_ERROR_TEXT("alternate form (#) not allowed with integer format specifier 'c'"));
                }
                how = AS_CHAR;
            }
        }
    } else if (kind == VALUE_FLOAT) {
        if (type != '\0' && type != 'n' && type != '%' && !is_float_type(type)) {
            raise_unknown_code(type, value);
        }
        how = AS_FLOAT;
    } else {
        if (type != '\0' && type != 's') {
            raise_unknown_code(type, value);
        }
        if (spec.sign != '\0') {
            nx_raise_ValueError(NX_ERROR_TEXT("sign not allowed in string format specifier"));
        }
        if (spec.alternate) {
            nx_raise_ValueError(NX_ERROR_TEXT("alternate form (#) not allowed in string format specifier"));
        }
        if (spec.align == '=') {
            nx_raise_ValueError(NX_ERROR_TEXT("'=' alignment not allowed in string format specifier"));
        }
        how = AS_TEXT;
    }

    // A '0' before the width pads with zeros, after the sign for numbers.
    const char *fill_text = spec.fill;
    size_t fill_len = spec.fill_len;
    char align = spec.align;
    if (spec.zero) {
        if (align == '\0' && how != AS_TEXT) {
            align = '=';
        }
        if (fill_text == NULL) {
            fill_text = "0";
            fill_len = 1;
        }
    }
    if (align == '\0') {
        align = how == AS_TEXT ? '<' : '>';
    }
    unsigned int flags = 0;
    if (spec.sign == '+') {
        flags |= PF_FLAG_SHOW_SIGN;
    } else if (spec.sign == ' ') {
        flags |= PF_FLAG_SPACE_SIGN;
    }
    if (spec.alternate) {
        flags |= PF_FLAG_SHOW_PREFIX;
    }
    if (align == '=') {
        flags |= PF_FLAG_PAD_AFTER_SIGN;
    } else if (align == '^') {
        flags |= PF_FLAG_CENTER_ADJUST;
    } else if (align == '<') {
        flags |= PF_FLAG_LEFT_ADJUST;
    }
    flags |= (unsigned int)(uint8_t)spec.sep << PF_FLAG_SEP_POS;

    // A fill of several bytes: the field is printed unpadded and padded
    // afterwards with the whole character.
    int width = spec.width;
    int prec = spec.prec;
    bool multibyte = fill_len > 1;
    char fill = fill_len == 1 ? fill_text[0] : ' ';
    int print_width = multibyte ? -1 : width;
    size_t start = out->len;
    nx_print_t print = vstr_sink(out);

    if (how != AS_TEXT) {
        size_t head = 0;
        if (how == AS_INT) {
            unsigned int base = 10;
            char base_char = 'a';
            if (type == 'x' || type == 'X') {
                base = 16;
                base_char = type == 'x' ? 'a' : 'A';
            } else if (type == 'b') {
                base = 2;
            } else if (type == 'o') {
                base = 8;
                if (flags & PF_FLAG_SHOW_PREFIX) {
                    flags |= PF_FLAG_SHOW_OCTAL_LETTER;
                }
            }
            nx_print_nx_int(&print, arg, base, base_char, (int)flags, fill, print_width, 0);
            head = number_head_len(out->buf + start, out->len - start, flags, base);
        } else if (how == AS_CHAR) {
            print_code(&print, arg, is_bytes, flags, fill, print_width);
        } else {
            nx_float_t f = nx_obj_get_float(arg);
            char fmt = type;
            if (type == '\0' || type == 'n') {
                fmt = 'g';
            } else if (type == '%') {
                f *= 100;
                fmt = 'f';
                flags |= PF_FLAG_ADD_PERCENT;
            }
            nx_print_float(&print, f, fmt, flags, fill, print_width, prec);
            head = number_head_len(out->buf + start, out->len - start, flags, 10);
        }
        if (multibyte) {
            pad_field_multibyte(out, start, head, flags, fill_text, fill_len, width);
        }
        return;
    }

    // Text: a str (or, in a bytes template, bytes), cut to the precision.
    size_t text_len;
    const char *text = nx_obj_str_get_data_no_check(arg, &text_len);
    if (prec >= 0) {
        text_len = is_bytes ? (text_len < (size_t)prec ? text_len : (size_t)prec)
                            : utf8_prefix_bytes(text, text_len, (size_t)prec);
    }
    if (multibyte) {
        vstr_add_strn(out, text, text_len);
        pad_field_multibyte(out, start, 0, flags, fill_text, fill_len, width);
    } else {
        print_text(&print, text, text_len, is_bytes, flags, fill, width);
    }
}

// ---- Values that format themselves ----------------------------------------------------------------

// An instance of a user class whose class defines __format__ formats itself:
// the method gets the format specifier, and its result, which must be a
// str, is added to out. False when the value has no such method (it is then
// formatted by the rules above, or printed when the specifier is empty).
static bool format_by_method(vstr_t *out, nx_obj_t value, const char *spec, size_t spec_len) {
    const nx_obj_type_t *type = nx_obj_get_type(value);
    if (!nx_obj_is_instance_type(type)) {
        return false;
    }
    // Looked up on the class, as operators are: instance members and
    // __getattr__ take no part.
    nx_obj_t dest[3] = {NX_OBJ_NULL, NX_OBJ_NULL, NX_OBJ_NULL};
    class_lookup_data lookup = {value, NX_QSTR___format__, 0, dest, false};
    nx_obj_class_lookup(&lookup, type);
    if (dest[0] == NX_OBJ_NULL) {
        return false;
    }
    nx_obj_member_get(value, dest);
    dest[2] = nx_obj_new_str(spec, spec_len);
    nx_obj_t result = nx_call_method_n_kw(1, 0, dest);
    if (!nx_obj_is_str(result)) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("__format__ must return a str, not %s"), nx_obj_get_type_str(result));
    }
    size_t len;
    const char *text = nx_obj_str_get_data_no_check(result, &len);
    vstr_add_strn(out, text, len);
    return true;
}

// ---- The format method --------------------------------------------------------------------------------

NX_NORETURN static void raise_unmatched(char brace) {
    nx_raise_ValueError_varg(NX_ERROR_TEXT("unmatched '%c' in format"), brace);
}

// The positional argument of a field index (args[0] is the template).
static nx_obj_t positional_arg(int index, size_t n_args, const nx_obj_t *args) {
    if ((size_t)index >= n_args - 1) {
        nx_raise_IndexError_varg(NX_ERROR_TEXT("%q index out of range"), (unsigned)NX_QSTR_tuple);
    }
    return args[index + 1];
}

void nx_obj_str_format_helper(vstr_t *vstr, const char *str, const char *top, int *arg_i, size_t n_args,
                              const nx_obj_t *args, nx_map_t *kwargs) {
    bool is_bytes = !nx_obj_is_str(native_value(args[0]));
    nx_print_t print = vstr_sink(vstr);

    while (str < top) {
        if (*str == '}') {
            if (str + 1 < top && str[1] == '}') {
                vstr_add_byte(vstr, '}');
                str += 2;
                continue;
            }
            raise_unmatched('}');
        }
        if (*str != '{') {
            const char *run = str;
            while (str < top && *str != '{' && *str != '}') {
                ++str;
            }
            vstr_add_strn(vstr, run, (size_t)(str - run));
            continue;
        }
        ++str;
        if (str < top && *str == '{') {
            vstr_add_byte(vstr, '{');
            ++str;
            continue;
        }

        // "{" field_name ["!" conversion] [":" format_spec] "}"
        const char *field = str;
        while (str < top && *str != '!' && *str != ':' && *str != '}') {
            ++str;
        }
        const char *field_end = str;
        if (str >= top) {
            raise_unmatched('{');
        }
        char conversion = '\0';
        if (*str == '!') {
            if (++str >= top) {
                raise_unmatched('{');
            }
            if (*str != 'r' && *str != 's') {
                nx_raise_ValueError(NX_ERROR_TEXT("bad conversion specifier"));
            }
            conversion = *str++;
            if (str >= top) {
                raise_unmatched('{');
            }
            if (*str != ':' && *str != '}') {
                nx_raise_ValueError(NX_ERROR_TEXT("expected ':' after format specifier"));
            }
        }
        const char *spec = NULL;
        const char *spec_end = NULL;
        if (*str == ':') {
            spec = ++str;
            int depth = 1;
            for (; str < top; ++str) {
                if (*str == '{') {
                    ++depth;
                } else if (*str == '}' && --depth == 0) {
                    break;
                }
            }
            if (str >= top) {
                raise_unmatched('{');
            }
            spec_end = str;
        }
        ++str;  // the closing '}'

        // The value.
        nx_obj_t arg;
        if (field == field_end) {
            if (*arg_i < 0) {
                nx_raise_ValueError(
                    NX_ERROR_TEXT("can't switch from manual field specification to automatic field numbering"));
            }
            int index = (*arg_i)++;
            arg = positional_arg(index, n_args, args);
        } else if (is_digit(*field)) {
            if (*arg_i > 0) {
                nx_raise_ValueError(
                    NX_ERROR_TEXT("can't switch from automatic field numbering to manual field specification"));
            }
            int index = 0;
            const char *end = str_to_int(field, field_end, &index);
            if (end != field_end) {
                nx_raise_NotImplementedError(NX_ERROR_TEXT("attributes not supported"));
            }
            *arg_i = -1;
            arg = positional_arg(index, n_args, args);
        } else {
            const char *end = field;
            while (end < field_end && *end != '.' && *end != '[') {
                ++end;
            }
            if (end != field_end) {
                nx_raise_NotImplementedError(NX_ERROR_TEXT("attributes not supported"));
            }
            size_t name_len = (size_t)(end - field);
            qstr name = qstr_find_strn(field, name_len);
            nx_map_elem_t *elem = NULL;
            if (name != 0 && kwargs != NULL) {
                elem = nx_map_lookup(kwargs, NX_OBJ_NEW_QSTR(name), NX_MAP_LOOKUP);
            }
            if (elem == NULL) {
                nx_obj_t key = unicode_encoding_check(NX_ENCODING_UTF8, (const uint8_t *)field, name_len)
                                   ? nx_obj_new_str(field, name_len)
                                   : nx_obj_new_bytes((const uint8_t *)field, name_len);
                nx_raise_type_arg(&nx_type_KeyError, key);
            }
            arg = elem->value;
        }

        bool has_spec = spec != NULL && spec_end > spec;
        nx_print_kind_t kind = conversion == 'r' ? PRINT_REPR : PRINT_STR;
        if (!has_spec) {
            if (is_bytes || conversion != '\0' || !format_by_method(vstr, arg, "", 0)) {
                nx_obj_print_helper(&print, arg, kind);
            }
            continue;
        }
        bool converted = conversion != '\0';
        if (converted) {
            vstr_t text;
            nx_print_t text_print;
            vstr_init_print(&text, 16, &text_print);
            nx_obj_print_helper(&text_print, arg, kind);
            arg = nx_obj_new_str_from_utf8_vstr(&text);
        }

        // Fields inside the format specifier (a width taken from an argument) are
        // expanded first, with the same arguments and numbering.
        size_t spec_len = (size_t)(spec_end - spec);
        if (memchr(spec, '{', spec_len) != NULL) {
            nx_cstack_check();
            // Grown as needed: sized by the specifier text, nested levels would
            // hold memory quadratic in the depth.
            vstr_t expanded;
            vstr_init(&expanded, 16);
            nx_obj_str_format_helper(&expanded, spec, spec_end, arg_i, n_args, args, kwargs);
            if (!is_bytes && !converted && format_by_method(vstr, arg, expanded.buf, expanded.len)) {
                // formatted by the value's own method
            } else if (expanded.len == 0) {
                nx_obj_print_helper(&print, arg, kind);
            } else {
                format_with_spec(vstr, arg, converted, expanded.buf, expanded.len, is_bytes);
            }
            vstr_clear(&expanded);
        } else if (is_bytes || converted || !format_by_method(vstr, arg, spec, spec_len)) {
            format_with_spec(vstr, arg, converted, spec, spec_len, is_bytes);
        }
    }
}

nx_obj_t nx_obj_str_format(size_t n_args, const nx_obj_t *args, nx_map_t *kwargs) {
    // The template of a str or bytes subclass is its native part.
    nx_obj_t template_obj = native_value(args[0]);
    const nx_obj_type_t *type = nx_obj_get_type(template_obj);
    size_t len;
    const char *str = template_data(template_obj, &len);
    vstr_t vstr;
    vstr_init(&vstr, len + 16);
    int arg_i = 0;
    nx_obj_str_format_helper(&vstr, str, str + len, &arg_i, n_args, args, kwargs);
    return result_of_type(type, &vstr);
}

// ---- format(value[, spec]) --------------------------------------------------------------------------------

static nx_obj_t builtin_format(size_t n_args, const nx_obj_t *args) {
    nx_obj_t value = args[0];
    vstr_t vstr;
    nx_print_t print;
    vstr_init_print(&vstr, 16, &print);
    size_t spec_len = 0;
    const char *spec = "";
    if (n_args > 1) {
        nx_obj_t spec_obj = native_value(args[1]);  // also the text of a str subclass
        if (!nx_obj_is_str(spec_obj)) {
            nx_obj_str_bad_implicit_conversion(args[1]);
        }
        spec = nx_obj_str_get_data_no_check(spec_obj, &spec_len);
    }
    if (format_by_method(&vstr, value, spec, spec_len)) {
        // formatted by the value's own method
    } else if (spec_len == 0) {
        nx_obj_print_helper(&print, value, PRINT_STR);
    } else {
        format_with_spec(&vstr, value, false, spec, spec_len, false);
    }
    return nx_obj_new_str_from_utf8_vstr(&vstr);
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_builtin_format_obj, 1, 2, builtin_format);
