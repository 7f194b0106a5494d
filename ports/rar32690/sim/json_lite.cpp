#include "ports/rar32690/sim/json_lite.h"

#include <errno.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace {

struct parser_t {
    json_doc_t *doc;
    const char *start;
    const char *p;
    const char *end;
};

bool fail(parser_t *ps, const char *what) {
    if (ps->doc->error[0] == '\0') {
        snprintf(ps->doc->error, sizeof(ps->doc->error), "%s at offset %d", what, (int)(ps->p - ps->start));
    }
    return false;
}

void skip_ws(parser_t *ps) {
    while (ps->p < ps->end && (*ps->p == ' ' || *ps->p == '\t' || *ps->p == '\r' || *ps->p == '\n')) {
        ++ps->p;
    }
}

json_t *new_node(parser_t *ps, json_kind_t kind) {
    if (ps->doc->used >= JSON_MAX_NODES) {
        return nullptr;
    }
    json_t *n = &ps->doc->nodes[ps->doc->used++];
    memset(n, 0, sizeof(*n));
    n->kind = kind;
    n->raw = ps->p;
    return n;
}

bool put_text(parser_t *ps, char c) {
    if (ps->doc->text_used >= JSON_MAX_TEXT) {
        return false;
    }
    ps->doc->text[ps->doc->text_used++] = c;
    return true;
}

bool put_utf8(parser_t *ps, uint32_t cp) {
    char b[4];
    int n;
    if (cp < 0x80) {
        b[0] = (char)cp;
        n = 1;
    } else if (cp < 0x800) {
        b[0] = (char)(0xC0 | (cp >> 6));
        b[1] = (char)(0x80 | (cp & 0x3F));
        n = 2;
    } else if (cp < 0x10000) {
        b[0] = (char)(0xE0 | (cp >> 12));
        b[1] = (char)(0x80 | ((cp >> 6) & 0x3F));
        b[2] = (char)(0x80 | (cp & 0x3F));
        n = 3;
    } else {
        b[0] = (char)(0xF0 | (cp >> 18));
        b[1] = (char)(0x80 | ((cp >> 12) & 0x3F));
        b[2] = (char)(0x80 | ((cp >> 6) & 0x3F));
        b[3] = (char)(0x80 | (cp & 0x3F));
        n = 4;
    }
    for (int i = 0; i < n; ++i) {
        if (!put_text(ps, b[i])) {
            return false;
        }
    }
    return true;
}

bool hex4(parser_t *ps, uint32_t *out) {
    if (ps->end - ps->p < 4) {
        return false;
    }
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        char c = *ps->p++;
        v <<= 4;
        if (c >= '0' && c <= '9') {
            v |= (uint32_t)(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            v |= (uint32_t)(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            v |= (uint32_t)(c - 'A' + 10);
        } else {
            return false;
        }
    }
    *out = v;
    return true;
}

// A string at ps->p (at its opening quote); the decoded text goes to the
// document's text area.
bool parse_string(parser_t *ps, const char **str, size_t *len) {
    ++ps->p;
    size_t start = ps->doc->text_used;
    for (;;) {
        if (ps->p >= ps->end) {
            return fail(ps, "unterminated string");
        }
        unsigned char c = (unsigned char)*ps->p++;
        if (c == '"') {
            break;
        }
        if (c < 0x20) {
            return fail(ps, "control character in string");
        }
        if (c != '\\') {
            if (!put_text(ps, (char)c)) {
                return fail(ps, "request too large");
            }
            continue;
        }
        if (ps->p >= ps->end) {
            return fail(ps, "unterminated string");
        }
        char e = *ps->p++;
        char out;
        switch (e) {
            case '"': out = '"'; break;
            case '\\': out = '\\'; break;
            case '/': out = '/'; break;
            case 'b': out = '\b'; break;
            case 'f': out = '\f'; break;
            case 'n': out = '\n'; break;
            case 'r': out = '\r'; break;
            case 't': out = '\t'; break;
            case 'u': {
                uint32_t cp;
                if (!hex4(ps, &cp)) {
                    return fail(ps, "bad \\u escape");
                }
                if (cp >= 0xD800 && cp < 0xDC00) {
                    uint32_t lo;
                    if (ps->end - ps->p < 6 || ps->p[0] != '\\' || ps->p[1] != 'u' || (ps->p += 2, !hex4(ps, &lo)) ||
                        lo < 0xDC00 || lo >= 0xE000) {
                        return fail(ps, "bad surrogate pair");
                    }
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                } else if (cp >= 0xDC00 && cp < 0xE000) {
                    return fail(ps, "bad surrogate pair");
                }
                if (!put_utf8(ps, cp)) {
                    return fail(ps, "request too large");
                }
                continue;
            }
            default: return fail(ps, "bad escape");
        }
        if (!put_text(ps, out)) {
            return fail(ps, "request too large");
        }
    }
    *len = ps->doc->text_used - start;
    if (!put_text(ps, '\0')) {
        return fail(ps, "request too large");
    }
    *str = ps->doc->text + start;
    return true;
}

bool parse_number(parser_t *ps, json_t *n) {
    const char *s = ps->p;
    if (ps->p < ps->end && *ps->p == '-') {
        ++ps->p;
    }
    if (ps->p >= ps->end || *ps->p < '0' || *ps->p > '9') {
        return fail(ps, "bad number");
    }
    if (*ps->p == '0') {
        ++ps->p;
    } else {
        while (ps->p < ps->end && *ps->p >= '0' && *ps->p <= '9') {
            ++ps->p;
        }
    }
    bool integral = true;
    if (ps->p < ps->end && *ps->p == '.') {
        integral = false;
        ++ps->p;
        if (ps->p >= ps->end || *ps->p < '0' || *ps->p > '9') {
            return fail(ps, "bad number");
        }
        while (ps->p < ps->end && *ps->p >= '0' && *ps->p <= '9') {
            ++ps->p;
        }
    }
    if (ps->p < ps->end && (*ps->p == 'e' || *ps->p == 'E')) {
        integral = false;
        ++ps->p;
        if (ps->p < ps->end && (*ps->p == '+' || *ps->p == '-')) {
            ++ps->p;
        }
        if (ps->p >= ps->end || *ps->p < '0' || *ps->p > '9') {
            return fail(ps, "bad number");
        }
        while (ps->p < ps->end && *ps->p >= '0' && *ps->p <= '9') {
            ++ps->p;
        }
    }
    char text[64];
    size_t len = (size_t)(ps->p - s);
    if (len >= sizeof(text)) {
        integral = false;
        len = sizeof(text) - 1;
    }
    memcpy(text, s, len);
    text[len] = '\0';
    n->number = strtod(text, nullptr);
    if (integral) {
        errno = 0;
        long long v = strtoll(text, nullptr, 10);
        n->is_int = errno == 0;
        n->integer = v;
    }
    return true;
}

bool literal(parser_t *ps, const char *word) {
    size_t l = strlen(word);
    if ((size_t)(ps->end - ps->p) < l || memcmp(ps->p, word, l) != 0) {
        return fail(ps, "bad value");
    }
    ps->p += l;
    return true;
}

json_t *parse_value(parser_t *ps, int depth);

bool parse_members(parser_t *ps, json_t *n, int depth, bool object) {
    ++ps->p;
    skip_ws(ps);
    char close = object ? '}' : ']';
    if (ps->p < ps->end && *ps->p == close) {
        ++ps->p;
        return true;
    }
    json_t **link = &n->first;
    for (;;) {
        skip_ws(ps);
        const char *key = nullptr;
        if (object) {
            if (ps->p >= ps->end || *ps->p != '"') {
                return fail(ps, "expected a member name");
            }
            size_t klen;
            if (!parse_string(ps, &key, &klen)) {
                return false;
            }
            skip_ws(ps);
            if (ps->p >= ps->end || *ps->p != ':') {
                return fail(ps, "expected ':'");
            }
            ++ps->p;
            skip_ws(ps);
        }
        json_t *v = parse_value(ps, depth + 1);
        if (v == nullptr) {
            return false;
        }
        v->key = key;
        *link = v;
        link = &v->next;
        ++n->count;
        skip_ws(ps);
        if (ps->p < ps->end && *ps->p == ',') {
            ++ps->p;
            continue;
        }
        if (ps->p < ps->end && *ps->p == close) {
            ++ps->p;
            return true;
        }
        return fail(ps, object ? "expected ',' or '}'" : "expected ',' or ']'");
    }
}

json_t *parse_value(parser_t *ps, int depth) {
    if (depth > JSON_MAX_DEPTH) {
        fail(ps, "nested too deeply");
        return nullptr;
    }
    skip_ws(ps);
    if (ps->p >= ps->end) {
        fail(ps, "expected a value");
        return nullptr;
    }
    json_t *n = nullptr;
    bool ok = false;
    switch (*ps->p) {
        case '{':
            n = new_node(ps, JSON_OBJECT);
            ok = n != nullptr && parse_members(ps, n, depth, true);
            break;
        case '[':
            n = new_node(ps, JSON_ARRAY);
            ok = n != nullptr && parse_members(ps, n, depth, false);
            break;
        case '"':
            n = new_node(ps, JSON_STRING);
            ok = n != nullptr && parse_string(ps, &n->str, &n->len);
            break;
        case 't':
            n = new_node(ps, JSON_BOOL);
            ok = n != nullptr && literal(ps, "true");
            if (ok) {
                n->boolean = true;
            }
            break;
        case 'f':
            n = new_node(ps, JSON_BOOL);
            ok = n != nullptr && literal(ps, "false");
            break;
        case 'n':
            n = new_node(ps, JSON_NULL);
            ok = n != nullptr && literal(ps, "null");
            break;
        default:
            n = new_node(ps, JSON_NUMBER);
            ok = n != nullptr && parse_number(ps, n);
            break;
    }
    if (n == nullptr) {
        fail(ps, "request too large");
        return nullptr;
    }
    if (!ok) {
        return nullptr;
    }
    n->raw_len = (size_t)(ps->p - n->raw);
    return n;
}

}  // namespace

// The offset of the first byte that is not well-formed UTF-8, or -1.
static long bad_utf8_at(const unsigned char *s, size_t len) {
    size_t i = 0;
    while (i < len) {
        unsigned char c = s[i];
        size_t n = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : 9;
        if (n == 9 || (n == 1 && c < 0xC2) || (n == 3 && c > 0xF4) || len - i <= n) {
            return n == 0 ? -1 : (long)i;
        }
        uint32_t cp = n == 0 ? c : c & (0x3F >> n);
        for (size_t k = 1; k <= n; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                return (long)i;
            }
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        if ((n == 2 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) || (n == 3 && (cp < 0x10000 || cp > 0x10FFFF))) {
            return (long)i;
        }
        i += n + 1;
    }
    return -1;
}

const json_t *json_parse(json_doc_t *doc, const char *line, size_t len) {
    doc->used = 0;
    doc->text_used = 0;
    doc->error[0] = '\0';
    long bad = bad_utf8_at((const unsigned char *)line, len);
    if (bad >= 0) {
        snprintf(doc->error, sizeof(doc->error), "not UTF-8 at offset %ld", bad);
        return nullptr;
    }
    parser_t ps = {doc, line, line, line + len};
    json_t *v = parse_value(&ps, 0);
    if (v == nullptr) {
        return nullptr;
    }
    skip_ws(&ps);
    if (ps.p != ps.end) {
        fail(&ps, "text after the value");
        return nullptr;
    }
    return v;
}

const json_t *json_member(const json_t *obj, const char *key) {
    if (obj == nullptr || obj->kind != JSON_OBJECT) {
        return nullptr;
    }
    for (const json_t *m = obj->first; m != nullptr; m = m->next) {
        if (strcmp(m->key, key) == 0) {
            return m;
        }
    }
    return nullptr;
}

const char *json_kind_name(json_kind_t kind) {
    static const char *const names[] = {"null", "boolean", "number", "string", "array", "object"};
    return names[kind];
}

// ---- Writing ------------------------------------------------------------------------------

static void out_bytes(json_out_t *o, const char *s, size_t n) {
    if (o->len + n + 2 > sizeof(o->buf)) {  // room kept for "}\n"
        o->overflow = true;
        return;
    }
    memcpy(o->buf + o->len, s, n);
    o->len += n;
}

static void out_fmt(json_out_t *o, const char *fmt, ...) {
    char tmp[64];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(tmp, sizeof(tmp), fmt, ap);
    va_end(ap);
    if (n > 0) {
        out_bytes(o, tmp, (size_t)n < sizeof(tmp) ? (size_t)n : sizeof(tmp) - 1);
    }
}

static void out_string(json_out_t *o, const char *s) {
    out_bytes(o, "\"", 1);
    for (; *s != '\0'; ++s) {
        unsigned char c = (unsigned char)*s;
        if (c == '"' || c == '\\') {
            char e[2] = {'\\', (char)c};
            out_bytes(o, e, 2);
        } else if (c < 0x20) {
            out_fmt(o, "\\u%04x", c);
        } else {
            out_bytes(o, (const char *)&c, 1);
        }
    }
    out_bytes(o, "\"", 1);
}

static void out_key(json_out_t *o, const char *key) {
    if (o->need_comma) {
        out_bytes(o, ", ", 2);
    }
    o->need_comma = true;
    out_string(o, key);
    out_bytes(o, ": ", 2);
}

void json_out_begin(json_out_t *o) {
    o->len = 0;
    o->overflow = false;
    o->need_comma = false;
    out_bytes(o, "{", 1);
}

void json_out_end(json_out_t *o) {
    if (o->overflow) {
        // Never a cut document: the client gets an error instead.
        json_out_begin(o);
        json_out_bool(o, "ok", false);
        json_out_str(o, "error", "internal");
        json_out_str(o, "message", "reply too large");
    }
    memcpy(o->buf + o->len, "}\n", 2);
    o->len += 2;
}

void json_out_str(json_out_t *o, const char *key, const char *value) {
    out_key(o, key);
    out_string(o, value);
}

void json_out_int(json_out_t *o, const char *key, int64_t value) {
    out_key(o, key);
    out_fmt(o, "%lld", (long long)value);
}

void json_out_bool(json_out_t *o, const char *key, bool value) {
    out_key(o, key);
    out_bytes(o, value ? "true" : "false", value ? 4 : 5);
}

void json_out_null(json_out_t *o, const char *key) {
    out_key(o, key);
    out_bytes(o, "null", 4);
}

void json_out_raw(json_out_t *o, const char *key, const char *value, size_t len) {
    out_key(o, key);
    out_bytes(o, value, len);
}

void json_out_members(json_out_t *o, const json_out_t *members) {
    if (members->len <= 1) {
        return;  // just "{": none
    }
    if (o->need_comma) {
        out_bytes(o, ", ", 2);
    }
    o->need_comma = true;
    out_bytes(o, members->buf + 1, members->len - 1);
    o->overflow |= members->overflow;
}
