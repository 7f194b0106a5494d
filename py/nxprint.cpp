// Print sinks and the formatted-print engine: padding, integers of any
// size, floats, and nx_printf with the firmware's own directives (%q for
// interned strings, %S for compressed texts, %b for booleans). The engine
// itself needs no heap: machine integers are formatted on the stack.
#include "py/nxprint.h"

#include <assert.h>
#include <limits.h>
#include <string.h>

#include "py/formatfloat.h"
#include "py/objint.h"
#include "py/runtime.h"
#include "supervisor/shared/translate/translate.h"

// ---- Sinks -----------------------------------------------------------------------

static void plat_print_strn(void *env, const char *str, size_t len) {
    (void)env;
    nx_hal_stdout_tx_strn_cooked(str, len);
}

const nx_print_t nx_plat_print = {NULL, plat_print_strn};
// sys.stdout is the console until stream objects exist.
const nx_print_t nx_sys_stdout_print = {NULL, plat_print_strn};

// Sends str with every "\n" that does not directly follow "\r" turned into
// "\r\n". The text goes out in runs; whether the last byte was "\r" is only
// tracked within one call.
void nx_hal_stdout_tx_strn_cooked(const char *str, size_t len) {
    const char *run = str;
    const char *end = str + len;
    bool prev_cr = false;
    for (const char *p = str; p < end; ++p) {
        if (*p == '\n' && !prev_cr) {
            if (p > run) {
                nx_hal_stdout_tx_strn(run, (size_t)(p - run));
            }
            nx_hal_stdout_tx_strn("\r", 1);
            run = p;  // the next run starts with this "\n"
        }
        prev_cr = *p == '\r';
    }
    if (end > run) {
        nx_hal_stdout_tx_strn(run, (size_t)(end - run));
    }
}

void nx_hal_stdout_tx_str(const char *str) {
    nx_hal_stdout_tx_strn(str, strlen(str));
}

// ---- Padding ---------------------------------------------------------------------

#define PAD_RUN (16)
static const char pad_spaces[PAD_RUN + 1] = "                ";
static const char pad_zeros[PAD_RUN + 1] = "0000000000000000";

static inline char flags_separator(unsigned int flags) {
    return (char)((flags >> PF_FLAG_SEP_POS) & 0xff);
}

static void write_run(const nx_print_t *print, const char *pattern, int pattern_len, int n) {
    while (n > 0) {
        int k = n < pattern_len ? n : pattern_len;
        print->print_strn(print->data, pattern, (size_t)k);
        n -= k;
    }
}

// Writes head then str as one padded field of width characters. group is
// the digit-group size of a zero padding with separator (3 or 4; 0 when the
// text holds no grouped digits); tail is the number of characters at the end
// of the text after its last digit group (".5" of a float), so that the
// padding continues the grouping of the digits.
static int print_padded(const nx_print_t *print, const char *head, size_t head_len, const char *str, size_t len,
                        unsigned int flags, char fill, int width, int group, size_t tail) {
    size_t total = head_len + len;
    int left = 0;
    int right = 0;
    const char *pattern = pad_spaces;
    int pattern_len = PAD_RUN;
    char own[5 * 4];
    if (width > 0 && total < (size_t)width) {
        int pad = width - (int)total;
        char sep = flags_separator(flags);
        if (fill == ' ' || fill == '\0') {
            pattern = pad_spaces;
        } else if (fill == '0' && (sep == '\0' || group == 0 ||
                                   (flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST)))) {
            // Zeros after the digits (left or centred text) cannot continue
            // their groups: separators there would make the digits read as a
            // different number, so such padding is plain zeros.
            pattern = pad_zeros;
        } else if (fill == '0') {
            // Zero padding that goes on with the digit groups: the unit is
            // group zeros and a separator, started at the phase that makes
            // the grouped part of the field end with a complete group.
            int p = group + 1;
            int w = width - (int)tail;
            if (w % p == 0) {
                // The field would start with a separator: one more zero.
                ++w;
                ++pad;
            }
            int start = p - 1 - w % p;
            pattern_len = 4 * p;
            for (int i = 0; i < pattern_len; ++i) {
                own[i] = (start + i) % p == p - 1 ? sep : '0';
            }
            pattern = own;
        } else {
            memset(own, fill, PAD_RUN);
            pattern = own;
        }
        if (flags & PF_FLAG_CENTER_ADJUST) {
            left = pad / 2;
            right = pad - left;
        } else if (flags & PF_FLAG_LEFT_ADJUST) {
            right = pad;
        } else {
            left = pad;
        }
    }
    write_run(print, pattern, pattern_len, left);
    if (head_len > 0) {
        print->print_strn(print->data, head, head_len);
    }
    if (len > 0) {
        print->print_strn(print->data, str, len);
    }
    write_run(print, pattern, pattern_len, right);
    return left + (int)total + right;
}

int nx_print_str(const nx_print_t *print, const char *str) {
    size_t len = strlen(str);
    if (len > 0) {
        print->print_strn(print->data, str, len);
    }
    return (int)len;
}

int nx_print_strn(const nx_print_t *print, const char *str, size_t len, unsigned int flags, char fill, int width) {
    // Without knowing the base, "_" is taken to group by 4 and "," by 3.
    char sep = flags_separator(flags);
    return print_padded(print, NULL, 0, str, len, flags, fill, width, sep == '_' ? 4 : 3, 0);
}

// ---- Integers ----------------------------------------------------------------------

int nx_print_nx_int(const nx_print_t *print, nx_obj_t x, unsigned int base, int base_char, int flags, char fill,
                    int width, int prec) {
    assert(base == 2 || base == 8 || base == 10 || base == 16);
    if (!nx_obj_is_int(x)) {
        // bool and objects with an int conversion.
        x = nx_obj_new_int(nx_obj_get_int(x));
    }

    if ((flags & (PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST)) == 0 && fill == '0') {
        if (prec > width) {
            width = prec;
        }
        prec = 0;
    }

    char comma = flags_separator((unsigned int)flags);
    // Large enough for every machine integer in every base, grouped: small
    // integers never touch the heap.
    char stack_buf[48];
    char *buf = stack_buf;
    size_t buf_size = sizeof(stack_buf);
    size_t fmt_size = 0;
    char *digits = nx_obj_int_formatted(&buf, &buf_size, &fmt_size, x, (int)base, NULL, (char)base_char, comma);
    bool neg = digits[0] == '-';
    if (neg) {
        ++digits;
        --fmt_size;
    }

    // Sign, then the base prefix.
    char head[4];
    size_t head_len = 0;
    char sign = '\0';
    if (neg) {
        sign = '-';
    } else if (flags & PF_FLAG_SHOW_SIGN) {
        sign = '+';
    } else if (flags & PF_FLAG_SPACE_SIGN) {
        sign = ' ';
    }
    if (sign) {
        head[head_len++] = sign;
    }
    const char *prefix = head + head_len;
    if (flags & PF_FLAG_SHOW_PREFIX) {
        if (base == 2) {
            head[head_len++] = '0';
            head[head_len++] = (char)(base_char + ('b' - 'a'));
        } else if (base == 8) {
            head[head_len++] = '0';
            if (flags & PF_FLAG_SHOW_OCTAL_LETTER) {
                head[head_len++] = (char)(base_char + ('o' - 'a'));
            }
        } else if (base == 16) {
            head[head_len++] = '0';
            head[head_len++] = (char)(base_char + ('x' - 'a'));
        }
    }
    int prefix_len = (int)(head + head_len - prefix);

    if (prec > 1) {
        flags |= PF_FLAG_PAD_AFTER_SIGN;
    }
    int group = base == 10 ? 3 : 4;

    int spaces_before = 0;
    int spaces_after = 0;
    if (prec > 1) {
        // The digits take at least prec places, zero-padded; spaces make up
        // the rest of the width.
        int n = ((int)fmt_size > prec ? (int)fmt_size : prec) + (sign ? 1 : 0) + prefix_len;
        if (n < width) {
            if (flags & PF_FLAG_LEFT_ADJUST) {
                spaces_after = width - n;
            } else {
                spaces_before = width - n;
            }
        }
        // The zeros go in front of the digits whatever the alignment.
        fill = '0';
        flags &= ~(PF_FLAG_LEFT_ADJUST | PF_FLAG_CENTER_ADJUST);
    }

    int chrs = 0;
    write_run(print, pad_spaces, PAD_RUN, spaces_before);
    chrs += spaces_before;
    if (flags & PF_FLAG_PAD_AFTER_SIGN) {
        if (sign) {
            print->print_strn(print->data, &sign, 1);
            ++chrs;
            --width;
        }
        if (prefix_len > 0) {
            print->print_strn(print->data, prefix, (size_t)prefix_len);
            chrs += prefix_len;
            width -= prefix_len;
        }
        chrs += print_padded(print, NULL, 0, digits, fmt_size, (unsigned int)flags, fill, prec > 1 ? prec : width,
                             group, 0);
    } else {
        chrs += print_padded(print, head, head_len, digits, fmt_size, (unsigned int)flags, fill, width, group, 0);
    }
    write_run(print, pad_spaces, PAD_RUN, spaces_after);
    chrs += spaces_after;

    if (buf != stack_buf) {
        m_del(char, buf, buf_size);
    }
    return chrs;
}

// A machine integer for nx_printf: digits on the stack; with the "0" flag the
// sign and prefix come first and only the digits are zero-padded.
static int print_machine_int(const nx_print_t *print, nx_uint_t v, bool is_signed, unsigned int base, char base_char,
                             const char *prefix, unsigned int flags, char fill, int width) {
    char sign = '\0';
    if (is_signed) {
        if ((nx_int_t)v < 0) {
            sign = '-';
            v = 0u - v;
        } else if (flags & PF_FLAG_SHOW_SIGN) {
            sign = '+';
        } else if (flags & PF_FLAG_SPACE_SIGN) {
            sign = ' ';
        }
    }
    char buf[16];
    char *end = buf + sizeof(buf);
    char *digits = nx_uint_format_digits(end, v, base, base_char, '\0');
    char head[3];
    size_t head_len = 0;
    if (sign) {
        head[head_len++] = sign;
    }
    if (prefix) {
        head[head_len++] = prefix[0];
        head[head_len++] = prefix[1];
    }
    int chrs = 0;
    if ((flags & PF_FLAG_PAD_AFTER_SIGN) && head_len > 0) {
        print->print_strn(print->data, head, head_len);
        chrs += (int)head_len;
        width -= (int)head_len;
        head_len = 0;
    }
    return chrs + print_padded(print, head, head_len, digits, (size_t)(end - digits), flags, fill, width, 0, 0);
}

// ---- Floats ----------------------------------------------------------------------

int nx_print_float(const nx_print_t *print, nx_float_t f, char fmt, unsigned int flags, char fill, int width,
                   int prec) {
    // 33 characters from the formatter, ".0" and "%", and room to group
    // every digit of the integer part.
    char buf[48];
    char sign = '\0';
    if (flags & PF_FLAG_SHOW_SIGN) {
        sign = '+';
    } else if (flags & PF_FLAG_SPACE_SIGN) {
        sign = ' ';
    }
    int len = nx_format_float(f, buf, 34, fmt, prec, sign);

    if (flags & PF_FLAG_ALWAYS_DECIMAL) {
        // Not for a text with a point or an exponent, nor for inf and nan.
        bool plain = true;
        for (int i = 0; i < len; ++i) {
            char c = (char)(buf[i] | 0x20);
            if (buf[i] == '.' || c == 'e' || c == 'n') {
                plain = false;
                break;
            }
        }
        if (plain) {
            buf[len++] = '.';
            buf[len++] = '0';
        }
    }
    if (flags & PF_FLAG_ADD_PERCENT) {
        buf[len++] = '%';
    }

    // Grouping separators go into the integer part, by thousands.
    char sep = flags_separator(flags);
    int group = 0;
    size_t tail = 0;
    if (sep) {
        group = 3;
        int start = (len > 0 && buf[0] < '0') ? 1 : 0;
        int stop = start;
        while (stop < len && buf[stop] >= '0' && buf[stop] <= '9') {
            ++stop;
        }
        int n = stop - start;
        int nsep = n > 0 ? (n - 1) / 3 : 0;
        if (nsep > 0) {
            memmove(buf + stop + nsep, buf + stop, (size_t)(len - stop));
            // Move the digits right, from the last one, putting a separator
            // before each complete group of three.
            int src = stop - 1;
            int dst = stop + nsep - 1;
            for (int k = 1; src >= start; ++k) {
                buf[dst--] = buf[src--];
                if (k % 3 == 0 && src >= start) {
                    buf[dst--] = sep;
                }
            }
            len += nsep;
        }
        tail = (size_t)(len - (stop + nsep));
    }

    int chrs = 0;
    const char *s = buf;
    if ((flags & PF_FLAG_PAD_AFTER_SIGN) && len > 0 && buf[0] < '0') {
        print->print_strn(print->data, buf, 1);
        ++chrs;
        --width;
        ++s;
        --len;
    }
    return chrs + print_padded(print, NULL, 0, s, (size_t)len, flags, fill, width, group, tail);
}

// ---- Formatted print ---------------------------------------------------------------

// Expands a compressed text into a stack buffer (kept out of nx_vprintf's
// own frame) and prints at most prec bytes of it, padded.
__attribute__((noinline)) static int print_compressed(const nx_print_t *print, const compressed_string *msg, int prec,
                                                      unsigned int flags, char fill, int width) {
    if (msg == NULL) {
        return print_padded(print, NULL, 0, "(null)", prec >= 0 && prec < 6 ? (size_t)prec : 6, flags, fill, width, 0,
                            0);
    }
    // Sized by the text: raising runs where the machine stack may be short.
    char text[decompress_length(msg)];
    decompress(msg, text);
    size_t len = strlen(text);
    if (prec >= 0 && (size_t)prec < len) {
        len = (size_t)prec;
    }
    return print_padded(print, NULL, 0, text, len, flags, fill, width, 0, 0);
}

static inline int add_digit(int n, char c) {
    // Saturates instead of overflowing on absurd widths.
    return n > (INT_MAX - 9) / 10 ? INT_MAX / 10 : n * 10 + (c - '0');
}

int nx_vprintf(const nx_print_t *print, const char *fmt, va_list args) {
    int chrs = 0;
    for (;;) {
        const char *f = fmt;
        while (*f != '\0' && *f != '%') {
            ++f;
        }
        if (f > fmt) {
            print->print_strn(print->data, fmt, (size_t)(f - fmt));
            chrs += (int)(f - fmt);
            fmt = f;
        }
        if (*fmt == '\0') {
            break;
        }
        ++fmt;  // the '%'

        unsigned int flags = 0;
        char fill = ' ';
        for (;; ++fmt) {
            if (*fmt == '-') {
                flags |= PF_FLAG_LEFT_ADJUST;
            } else if (*fmt == '+') {
                flags |= PF_FLAG_SHOW_SIGN;
            } else if (*fmt == ' ') {
                flags |= PF_FLAG_SPACE_SIGN;
            } else if (*fmt == '0') {
                flags |= PF_FLAG_PAD_AFTER_SIGN;
                fill = '0';
            } else {
                break;
            }
        }
        if ((flags & PF_FLAG_LEFT_ADJUST) && fill == '0') {
            // Zeros after a left-adjusted number would change its value:
            // "-" wins over "0".
            fill = ' ';
            flags &= ~PF_FLAG_PAD_AFTER_SIGN;
        }
        int width = 0;
        while (*fmt >= '0' && *fmt <= '9') {
            width = add_digit(width, *fmt++);
        }
        int prec = -1;
        if (*fmt == '.') {
            ++fmt;
            if (*fmt == '*') {
                ++fmt;
                prec = va_arg(args, int);
                if (prec < 0) {
                    prec = 0;
                }
            } else {
                prec = 0;
                while (*fmt >= '0' && *fmt <= '9') {
                    prec = add_digit(prec, *fmt++);
                }
            }
        }
        if (*fmt == 'l') {
            // Every argument is 32 bits wide.
            ++fmt;
        }
        if (*fmt == '\0') {
            break;
        }

        switch (*fmt) {
            case '%':
                chrs += print_padded(print, NULL, 0, "%", 1, flags, fill, width, 0, 0);
                break;
            case 'b': {
                bool b = va_arg(args, int) != 0;
                chrs += print_padded(print, NULL, 0, b ? "true" : "false", b ? 4 : 5, flags, fill, width, 0, 0);
                break;
            }
            case 'c': {
                char c = (char)va_arg(args, int);
                chrs += print_padded(print, NULL, 0, &c, 1, flags, fill, width, 0, 0);
                break;
            }
            case 'q': {
                qstr q = va_arg(args, qstr);
                size_t len;
                const char *s = qstr_data(q, &len);
                if (prec >= 0 && (size_t)prec < len) {
                    len = (size_t)prec;
                }
                chrs += print_padded(print, NULL, 0, s, len, flags, fill, width, 0, 0);
                break;
            }
            case 's': {
                const char *s = va_arg(args, const char *);
                if (s == NULL) {
                    s = "(null)";
                }
                // With a precision the text need not be terminated within it.
                size_t len = prec >= 0 ? strnlen(s, (size_t)prec) : strlen(s);
                chrs += print_padded(print, NULL, 0, s, len, flags, fill, width, 0, 0);
                break;
            }
            case 'S': {
                const compressed_string *msg = va_arg(args, const compressed_string *);
                chrs += print_compressed(print, msg, prec, flags, fill, width);
                break;
            }
            case 'd':
                chrs += print_machine_int(print, (nx_uint_t)va_arg(args, int), true, 10, 'a', NULL, flags, fill,
                                          width);
                break;
            case 'u':
                chrs += print_machine_int(print, va_arg(args, unsigned int), false, 10, 'a', NULL, flags, fill, width);
                break;
            case 'x':
            case 'X': {
                char base_char = *fmt == 'x' ? 'a' : 'A';
                chrs += print_machine_int(print, va_arg(args, unsigned int), false, 16, base_char, NULL, flags, fill,
                                          width);
                break;
            }
            case 'p':
            case 'P': {
                char base_char = *fmt == 'p' ? 'a' : 'A';
                uintptr_t p = (uintptr_t)va_arg(args, void *);
                chrs += print_machine_int(print, (nx_uint_t)p, false, 16, base_char, "0x", flags, fill, width);
                break;
            }
            case 'e':
            case 'f':
            case 'g':
            case 'E':
            case 'F':
            case 'G': {
                nx_float_t v = (nx_float_t)va_arg(args, double);
                chrs += nx_print_float(print, v, *fmt, flags, fill, width, prec);
                break;
            }
            default:
                // Not a directive of this engine.
                assert(0);
                print->print_strn(print->data, fmt, 1);
                ++chrs;
                break;
        }
        ++fmt;
    }
    return chrs;
}

int nx_printf(const nx_print_t *print, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = nx_vprintf(print, fmt, ap);
    va_end(ap);
    return ret;
}

int nx_vcprintf(const nx_print_t *print, const compressed_string *compressed_fmt, va_list args) {
    char fmt[decompress_length(compressed_fmt)];
    decompress(compressed_fmt, fmt);
    return nx_vprintf(print, fmt, args);
}

int nx_cprintf(const nx_print_t *print, const compressed_string *compressed_fmt, ...) {
    va_list ap;
    va_start(ap, compressed_fmt);
    int ret = nx_vcprintf(print, compressed_fmt, ap);
    va_end(ap);
    return ret;
}

// ---- The firmware's printf family -------------------------------------------------

int nx_plat_printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = nx_vprintf(&nx_plat_print, fmt, ap);
    va_end(ap);
    return ret;
}

// Bounded-buffer sink: copies what still fits (keeping one byte for the
// terminator) and drops the rest; the printer still counts every character.
typedef struct _strn_print_env_t {
    char *cur;
    size_t remaining;
} strn_print_env_t;

static void strn_print_strn(void *data, const char *str, size_t len) {
    strn_print_env_t *env = (strn_print_env_t *)data;
    size_t n = len < env->remaining ? len : env->remaining;
    memcpy(env->cur, str, n);
    env->cur += n;
    env->remaining -= n;
}

int nx_vsnprintf(char *str, size_t size, const char *fmt, va_list ap) {
    strn_print_env_t env = {str, size > 0 ? size - 1 : 0};
    nx_print_t print = {&env, strn_print_strn};
    int len = nx_vprintf(&print, fmt, ap);
    if (size > 0) {
        *env.cur = '\0';
    }
    return len;
}

int nx_snprintf(char *str, size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = nx_vsnprintf(str, size, fmt, ap);
    va_end(ap);
    return ret;
}

#if defined(__arm__)
// On the board the firmware is the C library's printf family as well.
extern "C" int printf(const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = nx_vprintf(&nx_plat_print, fmt, ap);
    va_end(ap);
    return ret;
}

extern "C" int vsnprintf(char *str, size_t size, const char *fmt, va_list ap) {
    return nx_vsnprintf(str, size, fmt, ap);
}

extern "C" int snprintf(char *str, size_t size, const char *fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    int ret = nx_vsnprintf(str, size, fmt, ap);
    va_end(ap);
    return ret;
}
#endif
