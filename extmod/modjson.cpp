// The json module: dumps/dump print an object in its JSON form; loads/load
// parse JSON text from a buffer, a stream or any object with readinto.
//
// The parser is a loop over one look-ahead character with an explicit stack
// of open containers, so nesting depth costs heap, never machine stack. It is
// lenient: commas and colons count as white space, and either closing
// bracket closes either kind of container.
#include <string.h>

#include "py/moderrno.h"
#include "py/nxprint.h"
#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/parsenum.h"
#include "py/runtime.h"
#include "py/stream.h"

// ---- Output ----------------------------------------------------------------------

// Room for n more bytes, growing by at least half the current length: long
// texts are built in a logarithmic number of moves.
static inline void json_reserve(vstr_t *vstr, size_t n) {
    if (vstr->alloc - vstr->len < n) {
        vstr_hint_size(vstr, n > vstr->len / 2 ? n : vstr->len / 2);
    }
}

// The print sink of dumps. The text never comes from the buffer itself,
// which no other code can reach.
static void json_vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_t *vstr = (vstr_t *)data;
    json_reserve(vstr, len);
    memcpy(vstr->buf + vstr->len, str, len);
    vstr->len += len;
}

// The two separators: the defaults, or a sequence of exactly two strings.
static void json_separators(nx_obj_t sep_in, nx_print_ext_t *print) {
    if (sep_in == nx_const_none) {
        print->item_separator = ", ";
        print->key_separator = ": ";
        return;
    }
    nx_obj_t *items;
    nx_obj_get_array_fixed_n(sep_in, 2, &items);
    print->item_separator = nx_obj_str_get_str(items[0]);
    print->key_separator = nx_obj_str_get_str(items[1]);
}

static nx_obj_t json_dump_helper(size_t n_args, const nx_obj_t *args, nx_map_t *kwargs, bool to_stream) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_separators, NX_ARG_OBJ | NX_ARG_KW_ONLY, {.u_rom_obj = nx_const_none}},
    };
    nx_arg_val_t vals[1];
    size_t n_pos = to_stream ? 2 : 1;
    nx_arg_check_num(n_args, 0, n_pos, n_pos, true);
    nx_arg_parse_all(0, NULL, kwargs, 1, allowed, vals);
    nx_print_ext_t print;
    json_separators(vals[0].u_obj, &print);
    if (to_stream) {
        nx_get_stream_raise(args[1], NX_STREAM_OP_WRITE);
        print.base.data = NX_OBJ_TO_PTR(args[1]);
        print.base.print_strn = nx_stream_write_adaptor;
        nx_obj_print_helper(&print.base, args[0], PRINT_JSON);
        return nx_const_none;
    }
    vstr_t vstr;
    vstr_init(&vstr, 8);
    print.base.data = &vstr;
    print.base.print_strn = json_vstr_print_strn;
    nx_obj_print_helper(&print.base, args[0], PRINT_JSON);
    // A bytes dict key prints its raw bytes: the result is checked as UTF-8.
    return nx_obj_new_str_from_vstr(&vstr);
}

static nx_obj_t json_dumps(size_t n_args, const nx_obj_t *args, nx_map_t *kwargs) {
    return json_dump_helper(n_args, args, kwargs, false);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(json_dumps_obj, 1, json_dumps);

static nx_obj_t json_dump(size_t n_args, const nx_obj_t *args, nx_map_t *kwargs) {
    return json_dump_helper(n_args, args, kwargs, true);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(json_dump_obj, 2, json_dump);

// ---- Input sources ------------------------------------------------------------------

#define JSON_EOF (-1)
// The parser's look-ahead before it is read: a value that ends at its own
// last character (a string, true, false, null) reads no further, so load
// leaves the rest of a stream untouched.
#define JSON_NEXT_UNREAD (-2)
// Bytes a readinto source asks for at a time.
#define JSON_READINTO_CHUNK (64)

enum json_source_kind_t {
    JSON_SOURCE_MEMORY,    // the whole text in [cur, end)
    JSON_SOURCE_STREAM,    // the stream protocol, one byte per read
    JSON_SOURCE_READINTO,  // readinto(buf) into a heap bytearray
};

typedef struct _json_source_t {
    const uint8_t *cur;  // unread bytes of the current chunk
    const uint8_t *end;
    json_source_kind_t kind;
    nx_obj_t obj;
    const nx_stream_p_t *proto;
    nx_obj_t buf;           // the readinto bytearray (heap)
    nx_obj_t readinto[3];   // method, self, buf
    uint8_t byte;           // the stream protocol's one-byte chunk (native reads only)
} json_source_t;

NX_NORETURN static void json_syntax_error(void) {
    nx_raise_ValueError(NX_ERROR_TEXT("syntax error in JSON"));
}

// The next chunk of a stream or readinto source; false at the end of input.
static bool json_refill(json_source_t *s) {
    if (s->kind == JSON_SOURCE_STREAM) {
        int errcode;
        size_t n = s->proto->read(s->obj, &s->byte, 1, &errcode);
        if (n == NX_STREAM_ERROR) {
            nx_raise_OSError(errcode);
        }
        if (n == 0) {
            return false;
        }
        s->cur = &s->byte;
        s->end = &s->byte + 1;
        return true;
    }
    if (s->kind == JSON_SOURCE_READINTO) {
        nx_obj_t args[3] = {s->readinto[0], s->readinto[1], s->buf};
        nx_obj_t ret = nx_call_method_n_kw(1, 0, args);
        if (ret == nx_const_none) {
            nx_raise_OSError(NX_EAGAIN);
        }
        nx_int_t n = nx_obj_get_int(ret);
        // readinto may have resized the bytearray: take its storage as it is
        // now, and never more bytes than it holds.
        nx_obj_array_t *a = (nx_obj_array_t *)NX_OBJ_TO_PTR(s->buf);
        if (n <= 0) {
            return false;
        }
        if ((size_t)n > a->len) {
            n = (nx_int_t)a->len;
        }
        s->cur = (const uint8_t *)a->items;
        s->end = s->cur + n;
        return n > 0;
    }
    return false;
}

static inline int json_next(json_source_t *s) {
    if (s->cur < s->end || json_refill(s)) {
        return *s->cur++;
    }
    return JSON_EOF;
}

static inline bool json_is_space(int c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

static inline bool json_is_digit(int c) {
    return c >= '0' && c <= '9';
}

// ---- Tokens -----------------------------------------------------------------------------

// Four hex digits of a \u escape.
static uint32_t json_hex4(json_source_t *s) {
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
        int c = json_next(s);
        if (c == JSON_EOF || !unichar_isxdigit((unichar)c)) {
            json_syntax_error();
        }
        v = v << 4 | (uint32_t)unichar_xdigit_value((unichar)c);
    }
    return v;
}

// The character an escape letter stands for: b, f, n, r, t as in C, any
// other letter itself (so \", \\ and \/ work).
static uint8_t json_escape(int c) {
    switch (c) {
        case JSON_EOF:
            json_syntax_error();
        case 'b':
            return '\b';
        case 'f':
            return '\f';
        case 'n':
            return '\n';
        case 'r':
            return '\r';
        case 't':
            return '\t';
        default:
            return (uint8_t)c;
    }
}

// The body of a string after its opening quote, collected into vstr (which
// the caller reset); the closing quote is consumed.
static void json_string(json_source_t *s, vstr_t *vstr) {
    int pending = JSON_EOF - 1;  // a character read ahead, or none
    for (;;) {
        int c;
        if (pending != JSON_EOF - 1) {
            c = pending;
            pending = JSON_EOF - 1;
        } else {
            // Plain runs of the current chunk go in at once.
            const uint8_t *p = s->cur;
            while (p < s->end && *p != '"' && *p != '\\') {
                ++p;
            }
            if (p > s->cur) {
                json_reserve(vstr, (size_t)(p - s->cur));
                vstr_add_strn(vstr, (const char *)s->cur, (size_t)(p - s->cur));
                s->cur = p;
            }
            json_reserve(vstr, 8);  // the next character or escape, as long as it is
            c = json_next(s);
        }
        if (c == '"') {
            return;
        }
        if (c == JSON_EOF) {
            json_syntax_error();
        }
        if (c != '\\') {
            vstr_add_byte(vstr, (uint8_t)c);
            continue;
        }
        c = json_next(s);
        if (c != 'u') {
            vstr_add_byte(vstr, json_escape(c));
            continue;
        }
        uint32_t cp = json_hex4(s);
        if (cp >= 0xd800 && cp < 0xdc00) {
            // A high surrogate followed by an escaped low one is one code
            // point (at most 0x10FFFF by construction); a lone surrogate
            // stays as it is.
            int d = json_next(s);
            if (d != '\\') {
                pending = d;
            } else if ((d = json_next(s)) != 'u') {
                vstr_add_char(vstr, cp);
                vstr_add_byte(vstr, json_escape(d));
                continue;
            } else {
                uint32_t lo = json_hex4(s);
                if (lo >= 0xdc00 && lo < 0xe000) {
                    cp = 0x10000 + ((cp - 0xd800) << 10) + (lo - 0xdc00);
                } else {
                    vstr_add_char(vstr, cp);
                    cp = lo;
                }
            }
        }
        vstr_add_char(vstr, cp);
    }
}

// True when text[0..len) is -?D+(.D+)?([eE][+-]?D+)?; *is_float tells
// whether a fraction or exponent is present.
static bool json_number_ok(const char *text, size_t len, bool *is_float) {
    size_t i = 0;
    *is_float = false;
    if (i < len && text[i] == '-') {
        ++i;
    }
    size_t start = i;
    while (i < len && json_is_digit(text[i])) {
        ++i;
    }
    if (i == start) {
        return false;
    }
    if (i < len && text[i] == '.') {
        *is_float = true;
        start = ++i;
        while (i < len && json_is_digit(text[i])) {
            ++i;
        }
        if (i == start) {
            return false;
        }
    }
    if (i < len && (text[i] == 'e' || text[i] == 'E')) {
        *is_float = true;
        ++i;
        if (i < len && (text[i] == '+' || text[i] == '-')) {
            ++i;
        }
        start = i;
        while (i < len && json_is_digit(text[i])) {
            ++i;
        }
        if (i == start) {
            return false;
        }
    }
    return i == len;
}

// A number starting with c; *c receives the character after it.
static nx_obj_t json_number(json_source_t *s, vstr_t *vstr, int *c_inout) {
    int c = *c_inout;
    vstr_reset(vstr);
    do {
        vstr_add_byte(vstr, (uint8_t)c);
        c = json_next(s);
    } while (json_is_digit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-');
    *c_inout = c;
    const char *text = vstr_str(vstr);
    size_t len = vstr_len(vstr);
    bool is_float;
    if (!json_number_ok(text, len, &is_float)) {
        json_syntax_error();
    }
    if (is_float) {
        return nx_parse_num_decimal(text, len, false, false, NULL);
    }
    // Up to nine digits always fit a small int.
    size_t neg = text[0] == '-';
    if (len - neg <= 9) {
        nx_int_t v = 0;
        for (size_t i = neg; i < len; ++i) {
            v = v * 10 + (text[i] - '0');
        }
        return NX_OBJ_NEW_SMALL_INT(neg ? -v : v);
    }
    return nx_parse_num_integer(text, len, 10, NULL);
}

// The rest of true/false/null after its first letter.
static void json_word(json_source_t *s, const char *rest) {
    for (; *rest != '\0'; ++rest) {
        if (json_next(s) != *rest) {
            json_syntax_error();
        }
    }
}

// ---- Parser ---------------------------------------------------------------------------

// Parses one JSON value. With whole_text the input must hold nothing but
// white space after it; otherwise parsing stops as soon as the value is
// complete and the rest of the input is left unread.
static nx_obj_t json_parse(json_source_t *s, bool whole_text) {
    vstr_t vstr;
    vstr_init(&vstr, 8);
    nx_obj_t stack = NX_OBJ_NULL;      // list of the open containers below stack_top
    nx_obj_t stack_top = NX_OBJ_NULL;  // the innermost open container
    bool top_is_dict = false;
    nx_obj_t key = NX_OBJ_NULL;        // a dict key waiting for its value
    nx_obj_t result = NX_OBJ_NULL;
    int c = JSON_NEXT_UNREAD;
    for (;;) {
        nx_obj_t value;
        bool opens = false;
        if (c == JSON_NEXT_UNREAD) {
            c = json_next(s);
        }
        switch (c) {
            case JSON_EOF:
                json_syntax_error();
            case ' ':
            case '\t':
            case '\n':
            case '\r':
            case ',':
            case ':':
                c = json_next(s);
                continue;
            case '"':
                vstr_reset(&vstr);
                json_string(s, &vstr);
                value = nx_obj_new_str(vstr_str(&vstr), vstr_len(&vstr));
                c = JSON_NEXT_UNREAD;
                break;
            case '-':
            case '0':
            case '1':
            case '2':
            case '3':
            case '4':
            case '5':
            case '6':
            case '7':
            case '8':
            case '9':
                value = json_number(s, &vstr, &c);
                break;
            case '[':
                value = nx_obj_new_list(0, NULL);
                opens = true;
                c = json_next(s);
                break;
            case '{':
                value = nx_obj_new_dict(0);
                opens = true;
                c = json_next(s);
                break;
            case ']':
            case '}': {
                // A container may not close while a key waits for its value.
                if (stack_top == NX_OBJ_NULL || key != NX_OBJ_NULL) {
                    json_syntax_error();
                }
                nx_obj_list_t *st = stack == NX_OBJ_NULL ? NULL : (nx_obj_list_t *)NX_OBJ_TO_PTR(stack);
                if (st == NULL || st->len == 0) {
                    result = stack_top;
                    goto done;
                }
                stack_top = st->items[--st->len];
                st->items[st->len] = NX_OBJ_NULL;
                top_is_dict = !nx_obj_is_exact_type(stack_top, &nx_type_list);
                c = json_next(s);
                continue;
            }
            case 't':
                json_word(s, "rue");
                value = nx_const_true;
                c = JSON_NEXT_UNREAD;
                break;
            case 'f':
                json_word(s, "alse");
                value = nx_const_false;
                c = JSON_NEXT_UNREAD;
                break;
            case 'n':
                json_word(s, "ull");
                value = nx_const_none;
                c = JSON_NEXT_UNREAD;
                break;
            default:
                json_syntax_error();
        }
        // Place the value.
        if (stack_top == NX_OBJ_NULL) {
            if (!opens) {
                result = value;
                goto done_value;
            }
        } else if (!top_is_dict) {
            nx_obj_list_append(stack_top, value);
        } else if (key == NX_OBJ_NULL) {
            if (opens) {
                json_syntax_error();
            }
            key = value;
        } else {
            nx_obj_dict_store(stack_top, key, value);
            key = NX_OBJ_NULL;
        }
        if (opens) {
            if (stack_top != NX_OBJ_NULL) {
                if (stack == NX_OBJ_NULL) {
                    stack = nx_obj_new_list(0, NULL);
                }
                nx_obj_list_append(stack, stack_top);
            }
            stack_top = value;
            top_is_dict = !nx_obj_is_exact_type(value, &nx_type_list);
        }
    }
done:
    // The closing bracket was the last character of the value.
    if (!whole_text) {
        return result;
    }
    c = json_next(s);
done_value:
    if (whole_text) {
        if (c == JSON_NEXT_UNREAD) {
            c = json_next(s);
        }
        while (json_is_space(c)) {
            c = json_next(s);
        }
        if (c != JSON_EOF) {
            json_syntax_error();
        }
    }
    return result;
}

static nx_obj_t json_loads(nx_obj_t text) {
    nx_buffer_info_t info;
    nx_get_buffer_raise(text, &info, NX_BUFFER_READ);
    json_source_t s;
    memset(&s, 0, sizeof(s));
    s.kind = JSON_SOURCE_MEMORY;
    s.cur = (const uint8_t *)info.buf;
    s.end = s.cur + info.len;
    s.obj = text;  // keeps the text alive while it is read
    return json_parse(&s, true);
}
static NX_DEFINE_CONST_FUN_OBJ_1(json_loads_obj, json_loads);

static nx_obj_t json_load(nx_obj_t stream) {
    json_source_t s;
    memset(&s, 0, sizeof(s));
    s.obj = stream;
    s.proto = nx_get_stream(stream);
    if (s.proto != NULL && s.proto->read != NULL) {
        s.kind = JSON_SOURCE_STREAM;
    } else {
        nx_load_method(stream, NX_QSTR_readinto, s.readinto);
        // The buffer is a heap object: readinto may keep it after the call.
        s.buf = nx_obj_new_bytearray(JSON_READINTO_CHUNK, NULL);
        s.kind = JSON_SOURCE_READINTO;
    }
    return json_parse(&s, false);
}
static NX_DEFINE_CONST_FUN_OBJ_1(json_load_obj, json_load);

static const nx_rom_map_elem_t json_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_json)},
    {NX_ROM_QSTR(NX_QSTR_dump), NX_ROM_PTR(&json_dump_obj)},
    {NX_ROM_QSTR(NX_QSTR_dumps), NX_ROM_PTR(&json_dumps_obj)},
    {NX_ROM_QSTR(NX_QSTR_load), NX_ROM_PTR(&json_load_obj)},
    {NX_ROM_QSTR(NX_QSTR_loads), NX_ROM_PTR(&json_loads_obj)},
};
static NX_DEFINE_CONST_DICT(json_module_globals, json_module_globals_table);

const nx_obj_module_t nx_module_json = {{&nx_type_module}, (nx_obj_dict_t *)&json_module_globals};
NX_REGISTER_MODULE(extensible, 5, json, nx_module_json);
