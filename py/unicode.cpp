// ASCII character classes and the small UTF-8 helpers that strings, the
// lexer and the formatters share. Only ASCII has classes: every code point
// from 128 up answers false to the class tests.
#include <assert.h>
#include <string.h>

#include "py/misc.h"

#define FL_PRINT (0x01)
#define FL_SPACE (0x02)
#define FL_DIGIT (0x04)
#define FL_ALPHA (0x08)
#define FL_UPPER (0x10)
#define FL_LOWER (0x20)
#define FL_XDIGIT (0x40)

#define AT_SP (FL_SPACE | FL_PRINT)                        // 9-13 and space
#define AT_PR (FL_PRINT)                                   // punctuation
#define AT_DI (FL_PRINT | FL_DIGIT | FL_XDIGIT)            // 0-9
#define AT_UX (FL_PRINT | FL_UPPER | FL_ALPHA | FL_XDIGIT) // A-F
#define AT_UP (FL_PRINT | FL_UPPER | FL_ALPHA)             // G-Z
#define AT_LX (FL_PRINT | FL_LOWER | FL_ALPHA | FL_XDIGIT) // a-f
#define AT_LO (FL_PRINT | FL_LOWER | FL_ALPHA)             // g-z

static const uint8_t attr[128] = {
    // 0x00-0x0f: controls; 9-13 are white space
    0, 0, 0, 0, 0, 0, 0, 0, 0, AT_SP, AT_SP, AT_SP, AT_SP, AT_SP, 0, 0,
    // 0x10-0x1f
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
    // 0x20-0x2f: space ! " # $ % & ' ( ) * + , - . /
    AT_SP, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR,
    // 0x30-0x3f: 0-9 : ; < = > ?
    AT_DI, AT_DI, AT_DI, AT_DI, AT_DI, AT_DI, AT_DI, AT_DI, AT_DI, AT_DI, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR,
    // 0x40-0x4f: @ A-O
    AT_PR, AT_UX, AT_UX, AT_UX, AT_UX, AT_UX, AT_UX, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP,
    // 0x50-0x5f: P-Z [ \ ] ^ _
    AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_UP, AT_PR, AT_PR, AT_PR, AT_PR, AT_PR,
    // 0x60-0x6f: ` a-o
    AT_PR, AT_LX, AT_LX, AT_LX, AT_LX, AT_LX, AT_LX, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO,
    // 0x70-0x7f: p-z { | } ~ DEL
    AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_LO, AT_PR, AT_PR, AT_PR, AT_PR, 0,
};

static inline bool has_class(unichar c, uint8_t fl) {
    return c < 128 && (attr[c] & fl) != 0;
}

// ---- UTF-8 -----------------------------------------------------------------------

unichar utf8_get_char(const uint8_t *s) {
    unichar ord = *s++;
    if (ord < 0x80) {
        return ord;
    }
    // Strip the lead byte's marker bits (the run of ones and the zero after
    // it), then take 6 bits from each continuation byte.
    ord &= 0x7f;
    for (unichar mask = 0x40; ord & mask; mask >>= 1) {
        ord &= ~mask;
    }
    while (utf8_is_cont_byte(*s)) {
        ord = (ord << 6) | (*s++ & 0x3f);
    }
    return ord;
}

const uint8_t *utf8_next_char(const uint8_t *s) {
    ++s;
    while (utf8_is_cont_byte(*s)) {
        ++s;
    }
    return s;
}

size_t utf8_ptr_to_index(const uint8_t *s, const uint8_t *ptr) {
    size_t i = 0;
    for (; s < ptr; ++s) {
        if (!utf8_is_cont_byte(*s)) {
            ++i;
        }
    }
    return i;
}

// Continuation bytes (10xxxxxx) among the four bytes of w: bit 7 set and
// bit 6 clear, summed by a multiplication into the top byte.
static inline uint32_t word_cont_bytes(uint32_t w) {
    uint32_t cont = (w & ~(w << 1)) & 0x80808080u;
    return ((cont >> 7) * 0x01010101u) >> 24;
}

static inline uint32_t load_word(const uint8_t *p) {
    uint32_t w;
    memcpy(&w, p, sizeof(w));
    return w;
}

size_t utf8_charlen(const uint8_t *str, size_t len) {
    // Every byte that is not a continuation byte starts a code point.
    size_t cont = 0;
    const uint8_t *end = str + len;
    for (; end - str >= 4; str += 4) {
        uint32_t w = load_word(str);
        if (w & 0x80808080u) {
            cont += word_cont_bytes(w);
        }
    }
    for (const uint8_t *p = str; p < end; ++p) {
        cont += utf8_is_cont_byte(*p);
    }
    return len - cont;
}

const uint8_t *utf8_skip_chars(const uint8_t *s, const uint8_t *top, size_t n) {
    // Whole words while they hold no more code-point starts than remain to
    // skip; the byte loop then stops at the start of the next one.
    while (top - s >= 4) {
        uint32_t w = load_word(s);
        size_t starts = 4 - ((w & 0x80808080u) ? word_cont_bytes(w) : 0);
        if (starts > n) {
            break;
        }
        n -= starts;
        s += 4;
    }
    for (; s < top; ++s) {
        if (!utf8_is_cont_byte(*s)) {
            if (n == 0) {
                break;
            }
            --n;
        }
    }
    return s;
}

const uint8_t *utf8_skip_chars_back(const uint8_t *bottom, const uint8_t *s, size_t n) {
    // Whole words only while more starts remain than they hold, so that the
    // byte loop, not a word step, passes the last one and stops on it.
    while (s - bottom >= 4) {
        uint32_t w = load_word(s - 4);
        size_t starts = 4 - ((w & 0x80808080u) ? word_cont_bytes(w) : 0);
        if (starts >= n) {
            break;
        }
        n -= starts;
        s -= 4;
    }
    while (n > 0 && s > bottom) {
        --s;
        if (!utf8_is_cont_byte(*s)) {
            --n;
        }
    }
    return s;
}

// True when p[0..len) is well-formed for the encoding. For UTF-8 every lead
// byte must be followed by its continuation bytes; overlong forms and
// surrogates pass, but nothing above U+10FFFF does (0xF4 with a second byte
// above 0x8F, and any lead byte from 0xF5 up).
bool unicode_encoding_check(int encoding, const uint8_t *p, size_t len) {
    const uint8_t *end = p + len;
    if (encoding == NX_ENCODING_ASCII) {
        for (; p < end; ++p) {
            if (*p >= 0x80) {
                return false;
            }
        }
        return true;
    }
    assert(encoding == NX_ENCODING_UTF8);
    while (p < end) {
        // Runs of ASCII a word at a time.
        while ((size_t)(end - p) >= sizeof(uint32_t)) {
            uint32_t w;
            memcpy(&w, p, sizeof w);
            if ((w & 0x80808080u) != 0) {
                break;
            }
            p += sizeof w;
        }
        if (p == end) {
            break;
        }
        uint8_t c = *p++;
        size_t need;
        if (c < 0x80) {
            continue;
        } else if (c < 0xc0) {
            return false;  // stray continuation byte
        } else if (c < 0xe0) {
            need = 1;
        } else if (c < 0xf0) {
            need = 2;
        } else if (c < 0xf5) {
            need = 3;
        } else {
            return false;  // would encode beyond U+10FFFF, or is no lead byte at all
        }
        if ((size_t)(end - p) < need) {
            return false;  // cut off at the end
        }
        if (c == 0xf4 && p[0] > 0x8f) {
            return false;  // U+110000 and above
        }
        for (size_t i = 0; i < need; ++i) {
            if (!utf8_is_cont_byte(p[i])) {
                return false;
            }
        }
        p += need;
    }
    return true;
}

// ---- Character classes -----------------------------------------------------------

bool unichar_isspace(unichar c) {
    return has_class(c, FL_SPACE);
}

bool unichar_isalpha(unichar c) {
    return has_class(c, FL_ALPHA);
}

bool unichar_isprint(unichar c) {
    return has_class(c, FL_PRINT);
}

bool unichar_isdigit(unichar c) {
    return has_class(c, FL_DIGIT);
}

bool unichar_isxdigit(unichar c) {
    return has_class(c, FL_XDIGIT);
}

bool unichar_isident(unichar c) {
    return has_class(c, FL_ALPHA | FL_DIGIT) || c == '_';
}

bool unichar_isalnum(unichar c) {
    return has_class(c, FL_ALPHA | FL_DIGIT);
}

bool unichar_isupper(unichar c) {
    return has_class(c, FL_UPPER);
}

bool unichar_islower(unichar c) {
    return has_class(c, FL_LOWER);
}

unichar unichar_tolower(unichar c) {
    return unichar_isupper(c) ? c + 0x20 : c;
}

unichar unichar_toupper(unichar c) {
    return unichar_islower(c) ? c - 0x20 : c;
}

// Value of a hex digit; 16 (above every digit value) for anything else, so
// that a "value < base" test rejects it.
nx_uint_t unichar_xdigit_value(unichar c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    unichar l = c | 0x20;
    if (l >= 'a' && l <= 'f') {
        return l - 'a' + 10;
    }
    return 16;
}
