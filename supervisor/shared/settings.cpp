// The settings file reader (see settings.h).
#include "supervisor/shared/settings.h"

#include <math.h>
#include <string.h>

#include "py/formatfloat.h"
#include "py/nxprint.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/runtime.h"

static settings_opener_t settings_opener;

void settings_set_opener(settings_opener_t opener) {
    settings_opener = opener;
}

// ---- Reading the file ------------------------------------------------------------------

typedef struct _scan_t {
    settings_source_t src;
    int c;  // the current byte, -1 at the end
} scan_t;

static void next(scan_t *s) {
    s->c = s->src.read_byte(s->src.data);
    if (s->c < 0 || s->c > 255) {
        s->c = -1;
    }
}

static bool is_blank(int c) {
    return c == ' ' || c == '\t';
}

static void skip_blanks(scan_t *s) {
    while (is_blank(s->c)) {
        next(s);
    }
}

static void skip_line(scan_t *s) {
    while (s->c >= 0 && s->c != '\n') {
        next(s);
    }
}

// Appends a byte; a full fixed buffer only counts it, so an over-long value
// is seen without overrunning the buffer.
static void add_byte(vstr_t *v, int c) {
    if (v->fixed_buf && v->len >= v->alloc) {
        v->len++;
        return;
    }
    vstr_add_byte(v, (uint8_t)c);
}

static void add_code_point(vstr_t *v, uint32_t cp) {
    uint8_t b[4];
    size_t n;
    if (cp < 0x80) {
        b[0] = (uint8_t)cp;
        n = 1;
    } else if (cp < 0x800) {
        b[0] = (uint8_t)(0xC0 | (cp >> 6));
        b[1] = (uint8_t)(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        b[0] = (uint8_t)(0xE0 | (cp >> 12));
        b[1] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
        b[2] = (uint8_t)(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        b[0] = (uint8_t)(0xF0 | (cp >> 18));
        b[1] = (uint8_t)(0x80 | ((cp >> 12) & 0x3F));
        b[2] = (uint8_t)(0x80 | ((cp >> 6) & 0x3F));
        b[3] = (uint8_t)(0x80 | (cp & 0x3F));
        n = 4;
    }
    for (size_t i = 0; i < n; i++) {
        add_byte(v, b[i]);
    }
}

static int hex_value(int c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A quoted value, the opening quote already taken.
static settings_err_t read_quoted(scan_t *s, vstr_t *v) {
    for (;;) {
        next(s);
        int c = s->c;
        if (c < 0 || c == '\n') {
            return SETTINGS_ERR_BAD_VALUE;
        }
        if (c == '"') {
            break;
        }
        if (c != '\\') {
            add_byte(v, c);
            continue;
        }
        next(s);
        c = s->c;
        switch (c) {
            case -1:
            case '\n': return SETTINGS_ERR_BAD_VALUE;
            case 'b': add_byte(v, '\b'); break;
            case 'f': add_byte(v, '\f'); break;
            case 'n': add_byte(v, '\n'); break;
            case 'r': add_byte(v, '\r'); break;
            case 't': add_byte(v, '\t'); break;
            case 'v': add_byte(v, '\v'); break;
            case 'u':
            case 'U': {
                int digits = c == 'u' ? 4 : 8;
                uint32_t cp = 0;
                for (int i = 0; i < digits; i++) {
                    next(s);
                    int d = hex_value(s->c);
                    if (d < 0) {
                        return SETTINGS_ERR_BAD_VALUE;
                    }
                    cp = (cp << 4) | (uint32_t)d;
                }
                // Neither beyond Unicode nor a surrogate, which UTF-8 cannot hold.
                if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
                    return SETTINGS_ERR_UNICODE;
                }
                add_code_point(v, cp);
                break;
            }
            default: add_byte(v, c); break;  // the character itself
        }
    }
    next(s);
    skip_blanks(s);
    while (s->c == '\r') {
        next(s);
        skip_blanks(s);
    }
    if (s->c >= 0 && s->c != '\n' && s->c != '#') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}

// A bare value: up to the end of the line or a comment, without the
// spaces, tabs and carriage returns that end it.
static settings_err_t read_bare(scan_t *s, vstr_t *v) {
    size_t start = v->len, keep = v->len;
    while (s->c >= 0 && s->c != '\n' && s->c != '#') {
        add_byte(v, s->c);
        if (!is_blank(s->c) && s->c != '\r') {
            keep = v->len;
        }
        next(s);
    }
    v->len = keep;
    return keep == start ? SETTINGS_ERR_BAD_VALUE : SETTINGS_OK;
}

// Finds key at the start of a line before the first table and reads its
// value.
static settings_err_t scan_for(scan_t *s, const char *key, vstr_t *v, bool *quoted) {
    size_t key_len = strlen(key);
    next(s);
    for (;;) {
        skip_blanks(s);
        if (s->c < 0 || s->c == '[') {
            return SETTINGS_ERR_NOT_FOUND;
        }
        size_t i = 0;
        while (i < key_len && s->c == (uint8_t)key[i]) {
            next(s);
            i++;
        }
        if (i == key_len && key_len > 0) {
            skip_blanks(s);
            if (s->c == '=') {
                next(s);
                skip_blanks(s);
                if (s->c == '"') {
                    *quoted = true;
                    return read_quoted(s, v);
                }
                *quoted = false;
                return read_bare(s, v);
            }
        }
        skip_line(s);
        if (s->c == '\n') {
            next(s);
        }
    }
}

settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted) {
    scan_t s;
    if (settings_opener == NULL || !settings_opener(&s.src)) {
        return SETTINGS_ERR_OPEN;
    }
    bool q = false;
    // A growing buffer may raise MemoryError: the file is closed first.
    nlr_buf_t nlr;
    settings_err_t err = SETTINGS_OK;
    if (nlr_push(&nlr) == 0) {
        err = scan_for(&s, key, vstr, &q);
        nlr_pop();
    } else {
        s.src.close(s.src.data);
        nlr_jump(nlr.ret_val);
    }
    s.src.close(s.src.data);
    if (err == SETTINGS_OK && vstr->fixed_buf && vstr->len > vstr->alloc) {
        err = SETTINGS_ERR_LENGTH;
    }
    // The file's own bytes must be UTF-8 too: values become str objects.
    if (err == SETTINGS_OK && !unicode_encoding_check(NX_ENCODING_UTF8, (const uint8_t *)vstr->buf, vstr->len)) {
        err = SETTINGS_ERR_UNICODE;
    }
    if (quoted != NULL) {
        *quoted = q;
    }
    return err;
}

settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr) {
    return settings_get_vstr(key, vstr, NULL);
}

settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted) {
    if (len == 0) {
        return SETTINGS_ERR_LENGTH;
    }
    vstr_t v;
    vstr_init_fixed_buf(&v, len - 1, buf);  // one byte kept for the NUL
    settings_err_t err = settings_get_vstr(key, &v, quoted);
    buf[err == SETTINGS_OK ? v.len : 0] = '\0';
    return err;
}

// ---- Typed values -----------------------------------------------------------------------

static void print_error(const char *key, settings_err_t err) {
    const compressed_string *text;
    switch (err) {
        case SETTINGS_ERR_UNICODE: text = NX_ERROR_TEXT("Invalid unicode escape"); break;
        case SETTINGS_ERR_BAD_VALUE: text = NX_ERROR_TEXT("Invalid format"); break;
        case SETTINGS_ERR_LENGTH: text = NX_ERROR_TEXT("Internal error"); break;
        default: return;  // success, no file, no key: nothing to say
    }
    nx_cprintf(&nx_plat_print, NX_ERROR_TEXT("An error occurred while retrieving '%s':\r\n"), key);
    nx_cprintf(&nx_plat_print, text);
    nx_print_str(&nx_plat_print, "\n");
}

// The bare value of key into buf (len bytes with the NUL); a quoted one is
// a bad value.
static settings_err_t get_bare(const char *key, char *buf, size_t len) {
    bool quoted;
    settings_err_t err = settings_get_buf_terminated(key, buf, len, &quoted);
    if (err == SETTINGS_OK && quoted) {
        err = SETTINGS_ERR_BAD_VALUE;
    }
    return err;
}

static settings_err_t get_bool(const char *key, bool *value) {
    char buf[16];
    settings_err_t err = get_bare(key, buf, sizeof(buf));
    if (err != SETTINGS_OK) {
        return err;
    }
    if (strcmp(buf, "true") == 0) {
        *value = true;
    } else if (strcmp(buf, "false") == 0) {
        *value = false;
    } else {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}

static int digit_value(char c, unsigned base) {
    int d = hex_value((uint8_t)c);
    return d >= 0 && (unsigned)d < base ? d : -1;
}

static settings_err_t get_int(const char *key, nx_int_t *value) {
    char buf[16];
    settings_err_t err = get_bare(key, buf, sizeof(buf));
    if (err != SETTINGS_OK) {
        return err;
    }
    const char *p = buf;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    unsigned base = 10;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) {
        base = 16;
    } else if (p[0] == '0' && (p[1] == 'o' || p[1] == 'O')) {
        base = 8;
    } else if (p[0] == '0' && (p[1] == 'b' || p[1] == 'B')) {
        base = 2;
    } else if (p[0] == '0' && p[1] >= '0' && p[1] <= '9') {
        return SETTINGS_ERR_BAD_VALUE;  // no leading zeros
    }
    if (base != 10) {
        p += 2;
    }
    uint32_t magnitude = 0;
    bool any = false;
    for (;; p++) {
        if (*p == '_' && any && digit_value(p[1], base) >= 0) {
            continue;  // between digits
        }
        int d = digit_value(*p, base);
        if (d < 0) {
            break;
        }
        if (magnitude > (UINT32_MAX - (uint32_t)d) / base) {
            return SETTINGS_ERR_BAD_VALUE;
        }
        magnitude = magnitude * base + (uint32_t)d;
        any = true;
    }
    while (*p == ' ' || *p == '\t') {
        p++;
    }
    if (!any || *p != '\0' || magnitude > (negative ? 2147483648u : 2147483647u)) {
        return SETTINGS_ERR_BAD_VALUE;
    }
    *value = negative ? (nx_int_t)(0u - magnitude) : (nx_int_t)magnitude;
    return SETTINGS_OK;
}

static settings_err_t get_float(const char *key, nx_float_t *value) {
    char buf[48];
    settings_err_t err = get_bare(key, buf, sizeof(buf));
    if (err != SETTINGS_OK) {
        return err;
    }
    const char *p = buf;
    bool negative = false;
    if (*p == '+' || *p == '-') {
        negative = *p == '-';
        p++;
    }
    nx_float_t f;
    if (p[0] == '0' && p[1] >= '0' && p[1] <= '9') {
        return SETTINGS_ERR_BAD_VALUE;
    }
    if (strcmp(p, "inf") == 0) {
        f = INFINITY;
    } else if (strcmp(p, "nan") == 0) {
        f = NAN;
    } else {
        size_t len = strlen(p);
        const char *end = nx_parse_float_internal(p, len, &f);
        if (end == NULL || end == p || end != p + len) {
            return SETTINGS_ERR_BAD_VALUE;
        }
    }
    *value = negative ? -f : f;
    return SETTINGS_OK;
}

settings_err_t settings_get_int(const char *key, nx_int_t *value) {
    settings_err_t err = get_int(key, value);
    print_error(key, err);
    return err;
}

settings_err_t settings_get_float(const char *key, nx_float_t *value) {
    settings_err_t err = get_float(key, value);
    print_error(key, err);
    return err;
}

settings_err_t settings_get_bool(const char *key, bool *value) {
    return get_bool(key, value);
}

settings_err_t settings_get_obj(const char *key, nx_obj_t *value) {
    vstr_t v;
    vstr_init(&v, 32);
    bool quoted;
    settings_err_t err = settings_get_vstr(key, &v, &quoted);
    if (err != SETTINGS_OK) {
        vstr_clear(&v);
        return err;
    }
    if (quoted) {
        *value = nx_obj_new_str_from_vstr(&v);
        return SETTINGS_OK;
    }
    vstr_clear(&v);
    bool b;
    nx_int_t i;
    nx_float_t f;
    if (get_bool(key, &b) == SETTINGS_OK) {
        *value = nx_obj_new_bool(b);
    } else if (get_int(key, &i) == SETTINGS_OK) {
        *value = nx_obj_new_int(i);
    } else if (get_float(key, &f) == SETTINGS_OK) {
        *value = nx_obj_new_float(f);
    } else {
        return SETTINGS_ERR_BAD_VALUE;
    }
    return SETTINGS_OK;
}
