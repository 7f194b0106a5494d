// The msgpack module: objects written to and read from a stream in the
// MessagePack format, with ExtType for extension values and hooks for
// objects the format does not know.
//
// Input comes from outside (a serial line): every length read from the
// stream is checked before use, strings and binaries are read in pieces so a
// hostile length costs no more memory than the bytes that really arrive, and
// every str goes through the UTF-8 check.
#include <string.h>

#include "py/moderrno.h"
#include "py/nxprint.h"
#include "py/objdict.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/stream.h"

// ---- ExtType -------------------------------------------------------------------------

typedef struct _msgpack_ext_t {
    nx_obj_base_t base;
    nx_int_t code;  // 0..127 from user code; any signed byte from the stream
    nx_obj_t data;
} msgpack_ext_t;

extern const nx_obj_type_t msgpack_type_ExtType;

static nx_obj_t msgpack_new_ext(nx_int_t code, nx_obj_t data) {
    msgpack_ext_t *o = nx_obj_malloc(msgpack_ext_t, &msgpack_type_ExtType);
    o->code = code;
    o->data = data;
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t ext_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    nx_arg_check_num(n_args, n_kw, 2, 2, false);
    nx_int_t code = nx_arg_validate_int_range(nx_obj_get_int(args[0]), 0, 127, NX_QSTR_code);
    return msgpack_new_ext(code, args[1]);
}

static void ext_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    msgpack_ext_t *self = (msgpack_ext_t *)NX_OBJ_TO_PTR(self_in);
    nx_printf(print, "ExtType(code=%d, data=", (int)self->code);
    nx_obj_print_helper(print, self->data, PRINT_REPR);
    nx_print_str(print, ")");
}

static nx_obj_t ext_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    if (op != NX_BINARY_OP_EQUAL || !nx_obj_is_exact_type(rhs, &msgpack_type_ExtType)) {
        return NX_OBJ_NULL;
    }
    msgpack_ext_t *a = (msgpack_ext_t *)NX_OBJ_TO_PTR(lhs);
    msgpack_ext_t *b = (msgpack_ext_t *)NX_OBJ_TO_PTR(rhs);
    return nx_obj_new_bool(a->code == b->code && nx_obj_equal(a->data, b->data));
}

static void ext_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    msgpack_ext_t *self = (msgpack_ext_t *)NX_OBJ_TO_PTR(self_in);
    if (attr != NX_QSTR_code && attr != NX_QSTR_data) {
        return;
    }
    if (dest[0] == NX_OBJ_NULL) {
        dest[0] = attr == NX_QSTR_code ? NX_OBJ_NEW_SMALL_INT(self->code) : self->data;
        return;
    }
    if (dest[0] != NX_OBJ_SENTINEL || dest[1] == NX_OBJ_NULL) {
        return;  // deleting is refused
    }
    if (attr == NX_QSTR_code) {
        nx_int_t code = nx_obj_get_int(dest[1]);
        if (code < 0 || code > 127) {
            nx_raise_AttributeError(NX_ERROR_TEXT("code outside range 0~127"));
        }
        self->code = code;
    } else {
        self->data = dest[1];
    }
    dest[0] = NX_OBJ_NULL;
}

NX_DEFINE_CONST_OBJ_TYPE(msgpack_type_ExtType, NX_QSTR_ExtType, NX_TYPE_FLAG_NONE, make_new, ext_make_new, print,
                         ext_print, binary_op, ext_binary_op, attr, ext_attr);

// default and ext_hook are functions or bound methods (a closure is a
// function too).
static void msgpack_check_hook(nx_obj_t hook, nx_rom_error_text_t msg) {
    if (hook == nx_const_none) {
        return;
    }
    qstr name = nx_obj_get_type_qstr(hook);
    if (name != NX_QSTR_function && name != NX_QSTR_bound_method && name != NX_QSTR_closure) {
        nx_raise_ValueError(msg);
    }
}

// ---- Output ------------------------------------------------------------------------------

// The output and its buffer: small writes (type bytes, numbers, short
// strings) are gathered and reach the stream in pieces of up to 256 bytes.
typedef struct _msgpack_out_t {
    nx_obj_t stream;
    size_t len;
    uint8_t buf[256];
} msgpack_out_t;

static void msgpack_write_stream(nx_obj_t stream, const void *buf, size_t len) {
    int errcode;
    size_t n = nx_stream_rw(stream, (void *)buf, len, &errcode, NX_STREAM_RW_WRITE);
    if (errcode != 0) {
        nx_raise_OSError(errcode);
    }
    if (n < len) {
        nx_raise_msg(&nx_type_EOFError, NULL);
    }
}

static void msgpack_flush(msgpack_out_t *out) {
    size_t len = out->len;
    out->len = 0;
    if (len > 0) {
        msgpack_write_stream(out->stream, out->buf, len);
    }
}

static void msgpack_write(msgpack_out_t *out, const void *buf, size_t len) {
    if (len > sizeof(out->buf) - out->len) {
        msgpack_flush(out);
        if (len >= sizeof(out->buf)) {
            msgpack_write_stream(out->stream, buf, len);
            return;
        }
    }
    memcpy(out->buf + out->len, buf, len);
    out->len += len;
}

// A type byte followed by an nbytes-wide big-endian number.
static void msgpack_write_head(msgpack_out_t *out, uint8_t code, size_t nbytes, uint64_t v) {
    uint8_t buf[9];
    buf[0] = code;
    for (size_t i = 0; i < nbytes; ++i) {
        buf[nbytes - i] = (uint8_t)(v >> (8 * i));
    }
    msgpack_write(out, buf, nbytes + 1);
}

// A length of a family with an 8-bit form (code8) and its 16- and 32-bit
// forms at code8 + 1 and code8 + 2. code8 0 means the family has no 8-bit
// form (arrays, maps).
static void msgpack_write_len(msgpack_out_t *out, uint8_t code8, uint8_t code16, size_t len) {
    if (code8 != 0 && len < 0x100) {
        msgpack_write_head(out, code8, 1, len);
    } else if (len <= 0xffff) {
        msgpack_write_head(out, code16, 2, len);
    } else {
        msgpack_write_head(out, code16 + 1, 4, len);
    }
}

static void msgpack_write_int(msgpack_out_t *out, long long v) {
    if (v >= -32 && v <= 127) {
        uint8_t b = (uint8_t)v;
        msgpack_write(out, &b, 1);
    } else if (v >= 0) {
        unsigned long long u = (unsigned long long)v;
        size_t sz = u <= 0xff ? 0 : u <= 0xffff ? 1 : u <= 0xffffffffu ? 2 : 3;
        msgpack_write_head(out, (uint8_t)(0xcc + sz), (size_t)1 << sz, u);
    } else {
        size_t sz = v >= -0x80 ? 0 : v >= -0x8000 ? 1 : v >= -0x80000000ll ? 2 : 3;
        msgpack_write_head(out, (uint8_t)(0xd0 + sz), (size_t)1 << sz, (uint64_t)v);
    }
}

// A big int of at most 64 bits; false when it is wider.
static bool msgpack_write_big_int(msgpack_out_t *out, nx_obj_t o) {
    uint8_t buf[8];
    bool neg = nx_obj_int_sign(o) < 0;
    if (!nx_obj_int_to_bytes(o, 8, buf, true, neg, false)) {
        return false;
    }
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) {
        u = u << 8 | buf[i];
    }
    if (neg) {
        msgpack_write_int(out, (long long)u);
    } else if (u > 0x7fffffffffffffffull) {
        msgpack_write_head(out, 0xcf, 8, u);
    } else {
        msgpack_write_int(out, (long long)u);
    }
    return true;
}

NX_NORETURN static void msgpack_changed_size(void) {
    nx_raise_RuntimeError(NX_ERROR_TEXT("changed size during pack"));
}

static void msgpack_pack_obj(msgpack_out_t *out, nx_obj_t obj, nx_obj_t dflt);

static void msgpack_pack_array(msgpack_out_t *out, nx_obj_t obj, nx_obj_t dflt) {
    size_t n;
    nx_obj_t *items;
    nx_obj_get_array(obj, &n, &items);
    if (n <= 15) {
        uint8_t b = (uint8_t)(0x90 | n);
        msgpack_write(out, &b, 1);
    } else {
        msgpack_write_len(out, 0, 0xdc, n);
    }
    for (size_t i = 0; i < n; ++i) {
        // Read afresh: default may change a list while it is packed.
        size_t len;
        nx_obj_get_array(obj, &len, &items);
        if (i >= len) {
            msgpack_changed_size();
        }
        msgpack_pack_obj(out, items[i], dflt);
    }
}

static void msgpack_pack_map(msgpack_out_t *out, nx_obj_t obj, nx_obj_t dflt) {
    nx_obj_dict_t *d = (nx_obj_dict_t *)NX_OBJ_TO_PTR(obj);
    size_t n = d->map.used;
    if (n <= 15) {
        uint8_t b = (uint8_t)(0x80 | n);
        msgpack_write(out, &b, 1);
    } else {
        msgpack_write_len(out, 0, 0xde, n);
    }
    size_t cur = 0;
    for (size_t i = 0; i < n; ++i) {
        nx_map_elem_t *e = dict_iter_next(d, &cur);
        if (e == NULL) {
            msgpack_changed_size();
        }
        // Copied out first: packing the key may run default, which may
        // change the dict.
        nx_obj_t value = e->value;
        msgpack_pack_obj(out, e->key, dflt);
        msgpack_pack_obj(out, value, dflt);
    }
}

static void msgpack_pack_ext(msgpack_out_t *out, msgpack_ext_t *ext) {
    nx_buffer_info_t info;
    nx_get_buffer_raise(ext->data, &info, NX_BUFFER_READ);
    size_t len = info.len;
    int fix = len == 1 ? 0 : len == 2 ? 1 : len == 4 ? 2 : len == 8 ? 3 : len == 16 ? 4 : -1;
    if (fix >= 0) {
        uint8_t b = (uint8_t)(0xd4 + fix);
        msgpack_write(out, &b, 1);
    } else {
        msgpack_write_len(out, 0xc7, 0xc8, len);
    }
    uint8_t code = (uint8_t)ext->code;
    msgpack_write(out, &code, 1);
    // The buffer is fetched again: the writes above may have run code.
    nx_get_buffer_raise(ext->data, &info, NX_BUFFER_READ);
    if (info.len != len) {
        msgpack_changed_size();
    }
    msgpack_write(out, info.buf, len);
}

static void msgpack_pack_obj(msgpack_out_t *out, nx_obj_t obj, nx_obj_t dflt) {
    nx_stack_check();
    if (obj == nx_const_none) {
        msgpack_write_head(out, 0xc0, 0, 0);
    } else if (nx_obj_is_bool(obj)) {
        msgpack_write_head(out, obj == nx_const_true ? 0xc3 : 0xc2, 0, 0);
    } else if (nx_obj_is_small_int(obj)) {
        msgpack_write_int(out, NX_OBJ_SMALL_INT_VALUE(obj));
    } else if (nx_obj_is_exact_type(obj, &nx_type_int) && msgpack_write_big_int(out, obj)) {
        // written
    } else if (nx_obj_is_str(obj)) {
        size_t len;
        const char *data = nx_obj_str_get_data(obj, &len);
        if (len <= 31) {
            uint8_t b = (uint8_t)(0xa0 | len);
            msgpack_write(out, &b, 1);
        } else {
            msgpack_write_len(out, 0xd9, 0xda, len);
        }
        msgpack_write(out, data, len);
    } else if (nx_obj_is_exact_type(obj, &nx_type_list) || nx_obj_is_tuple_compatible(obj)) {
        msgpack_pack_array(out, obj, dflt);
    } else if (nx_obj_is_dict_or_ordereddict(obj)) {
        msgpack_pack_map(out, obj, dflt);
    } else if (nx_obj_is_float(obj)) {
        msgpack_write_head(out, 0xca, 4, nx_obj_float_get_bits(obj));
    } else if (nx_obj_is_exact_type(obj, &msgpack_type_ExtType)) {
        msgpack_pack_ext(out, (msgpack_ext_t *)NX_OBJ_TO_PTR(obj));
    } else {
        nx_buffer_info_t info;
        if (nx_get_buffer(obj, &info, NX_BUFFER_READ)) {
            size_t len = info.len;
            msgpack_write_len(out, 0xc4, 0xc5, len);
            nx_get_buffer_raise(obj, &info, NX_BUFFER_READ);
            if (info.len != len) {
                msgpack_changed_size();
            }
            msgpack_write(out, info.buf, len);
        } else if (dflt != nx_const_none) {
            // The replacement is packed without default, so a default that
            // hands back what it was given cannot loop.
            msgpack_pack_obj(out, nx_call_function_1(dflt, obj), nx_const_none);
        } else {
            nx_raise_ValueError(NX_ERROR_TEXT("no default packer"));
        }
    }
}

static nx_obj_t msgpack_pack(size_t n_args, const nx_obj_t *args, nx_map_t *kwargs) {
    static const nx_arg_t allowed[] = {
        {NX_QSTR_default, NX_ARG_OBJ | NX_ARG_KW_ONLY, {.u_rom_obj = nx_const_none}},
    };
    nx_arg_val_t vals[1];
    nx_arg_check_num(n_args, 0, 2, 2, true);
    nx_arg_parse_all(0, NULL, kwargs, 1, allowed, vals);
    msgpack_check_hook(vals[0].u_obj, NX_ERROR_TEXT("default is not a function"));
    nx_get_stream_raise(args[1], NX_STREAM_OP_WRITE);
    msgpack_out_t out;
    out.stream = args[1];
    out.len = 0;
    // What was packed before an error still reaches the stream.
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        msgpack_pack_obj(&out, args[0], vals[0].u_obj);
        nlr_pop();
    } else {
        msgpack_flush(&out);
        nlr_jump(nlr.ret_val);
    }
    msgpack_flush(&out);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(msgpack_pack_fun_obj, 2, msgpack_pack);

// ---- Input --------------------------------------------------------------------------------

typedef struct _msgpack_in_t {
    nx_obj_t stream;
    nx_obj_t ext_hook;
    bool use_list;
} msgpack_in_t;

// Exactly len bytes into buf.
static void msgpack_read(msgpack_in_t *in, void *buf, size_t len) {
    int errcode;
    size_t n = nx_stream_rw(in->stream, buf, len, &errcode, NX_STREAM_RW_READ);
    if (errcode != 0) {
        nx_raise_OSError(errcode);
    }
    if (n == 0 && len > 0) {
        nx_raise_msg(&nx_type_EOFError, NULL);
    }
    if (n < len) {
        nx_raise_ValueError(NX_ERROR_TEXT("short read"));
    }
}

// A big-endian unsigned number of nbytes (1, 2, 4 or 8).
static uint64_t msgpack_read_uint(msgpack_in_t *in, size_t nbytes) {
    uint8_t buf[8];
    msgpack_read(in, buf, nbytes);
    uint64_t v = 0;
    for (size_t i = 0; i < nbytes; ++i) {
        v = v << 8 | buf[i];
    }
    return v;
}

// Pieces a string or binary is read in: memory grows with the bytes that
// actually arrive, never with the length the stream claims.
#define MSGPACK_PIECE (256)

// len bytes as a str (UTF-8 checked) or as bytes.
static nx_obj_t msgpack_read_text(msgpack_in_t *in, size_t len, bool is_str) {
    if (len <= MSGPACK_PIECE) {
        uint8_t buf[MSGPACK_PIECE];
        msgpack_read(in, buf, len);
        return is_str ? nx_obj_new_str((const char *)buf, len) : nx_obj_new_bytes(buf, len);
    }
    vstr_t vstr;
    vstr_init(&vstr, MSGPACK_PIECE);
    while (len > 0) {
        size_t piece = len < MSGPACK_PIECE ? len : MSGPACK_PIECE;
        if (vstr.alloc - vstr.len < piece) {
            // Double what has arrived so far, never beyond the announced length.
            vstr_hint_size(&vstr, vstr.len < len ? vstr.len : len);
        }
        char *p = vstr_add_len(&vstr, piece);
        msgpack_read(in, p, piece);
        len -= piece;
    }
    return is_str ? nx_obj_new_str_from_vstr(&vstr) : nx_obj_new_bytes_from_vstr(&vstr);
}

static nx_obj_t msgpack_read_ext(msgpack_in_t *in, size_t len) {
    uint8_t code;
    msgpack_read(in, &code, 1);
    nx_obj_t data = msgpack_read_text(in, len, false);
    nx_int_t signed_code = (int8_t)code;
    if (in->ext_hook != nx_const_none) {
        return nx_call_function_2(in->ext_hook, NX_OBJ_NEW_SMALL_INT(signed_code), data);
    }
    return msgpack_new_ext(signed_code, data);
}

// Containers up to this many elements are allocated at their announced
// size at once.
#define MSGPACK_PREALLOC_MAX (1024)
// A longer array takes room for up to this many elements at once, when the
// memory is there; beyond that (or without the memory) its storage doubles
// as elements arrive, never past the announced count. A length claimed by
// hostile input so costs at most one such block before the data runs out.
#define MSGPACK_PREALLOC_BIG (65536)

static nx_obj_t msgpack_unpack_obj(msgpack_in_t *in);

// The elements of a long array, in the storage of a list.
static nx_obj_t msgpack_read_long_array(msgpack_in_t *in, size_t n) {
    nx_obj_t list = nx_obj_new_list(0, NULL);
    nx_obj_list_t *l = (nx_obj_list_t *)NX_OBJ_TO_PTR(list);
    size_t want = n < MSGPACK_PREALLOC_BIG ? n : MSGPACK_PREALLOC_BIG;
    nx_obj_t *items = m_new_maybe(nx_obj_t, want);
    if (items == NULL) {
        want = MSGPACK_PREALLOC_MAX;
        items = m_new(nx_obj_t, want);
    }
    m_del(nx_obj_t, l->items, l->alloc);
    l->items = items;
    l->alloc = want;
    for (size_t i = 0; i < n; ++i) {
        if (l->len == l->alloc) {
            size_t cap = l->alloc < n - l->alloc ? 2 * l->alloc : n;
            l->items = m_renew(nx_obj_t, l->items, l->alloc, cap);
            memset(l->items + l->alloc, 0, (cap - l->alloc) * sizeof(nx_obj_t));
            l->alloc = cap;
        }
        nx_obj_t item = msgpack_unpack_obj(in);
        l->items[l->len++] = item;
    }
    return list;
}

static nx_obj_t msgpack_read_array(msgpack_in_t *in, size_t n) {
    if (n > 0x3fffffff) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q too long"), (unsigned)NX_QSTR_array);
    }
    if (n <= MSGPACK_PREALLOC_MAX) {
        nx_obj_t seq = in->use_list ? nx_obj_new_list(n, NULL) : nx_obj_new_tuple(n, NULL);
        nx_obj_t *items;
        size_t len;
        nx_obj_get_array(seq, &len, &items);
        for (size_t i = 0; i < n; ++i) {
            items[i] = msgpack_unpack_obj(in);
        }
        return seq;
    }
    nx_obj_t list = msgpack_read_long_array(in, n);
    if (in->use_list) {
        return list;
    }
    nx_obj_list_t *l = (nx_obj_list_t *)NX_OBJ_TO_PTR(list);
    nx_obj_t tuple = nx_obj_new_tuple(l->len, l->items);
    m_del(nx_obj_t, l->items, l->alloc);
    l->items = NULL;
    l->alloc = l->len = 0;
    return tuple;
}

static nx_obj_t msgpack_read_map(msgpack_in_t *in, size_t n) {
    if (n > 0x1fffffff) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q too long"), (unsigned)NX_QSTR_map);
    }
    nx_obj_t dict = nx_obj_new_dict(n <= MSGPACK_PREALLOC_MAX ? n : 0);
    for (size_t i = 0; i < n; ++i) {
        nx_obj_t key = msgpack_unpack_obj(in);
        nx_obj_t value = msgpack_unpack_obj(in);
        nx_obj_dict_store(dict, key, value);
    }
    return dict;
}

static nx_obj_t msgpack_unpack_obj(msgpack_in_t *in) {
    nx_stack_check();
    uint8_t b;
    msgpack_read(in, &b, 1);
    if (b <= 0x7f) {
        return NX_OBJ_NEW_SMALL_INT(b);
    }
    if (b >= 0xe0) {
        return NX_OBJ_NEW_SMALL_INT((int8_t)b);
    }
    if ((b & 0xe0) == 0xa0) {
        return msgpack_read_text(in, b & 0x1f, true);
    }
    if ((b & 0xf0) == 0x90) {
        return msgpack_read_array(in, b & 0x0f);
    }
    if ((b & 0xf0) == 0x80) {
        return msgpack_read_map(in, b & 0x0f);
    }
    switch (b) {
        case 0xc0:
            return nx_const_none;
        case 0xc2:
            return nx_const_false;
        case 0xc3:
            return nx_const_true;
        case 0xc4:
        case 0xc5:
        case 0xc6:
            return msgpack_read_text(in, (size_t)msgpack_read_uint(in, (size_t)1 << (b - 0xc4)), false);
        case 0xc7:
        case 0xc8:
        case 0xc9:
            return msgpack_read_ext(in, (size_t)msgpack_read_uint(in, (size_t)1 << (b - 0xc7)));
        case 0xca: {
            uint32_t u = (uint32_t)msgpack_read_uint(in, 4);
            return nx_obj_new_float_bits(u);
        }
        case 0xcb: {
            uint64_t u = msgpack_read_uint(in, 8);
            double d;
            memcpy(&d, &u, 8);
            return nx_obj_new_float((nx_float_t)d);
        }
        case 0xcc:
        case 0xcd:
        case 0xce:
        case 0xcf:
            return nx_obj_new_int_from_ull(msgpack_read_uint(in, (size_t)1 << (b - 0xcc)));
        case 0xd0:
        case 0xd1:
        case 0xd2:
        case 0xd3: {
            size_t nbytes = (size_t)1 << (b - 0xd0);
            uint64_t u = msgpack_read_uint(in, nbytes);
            if (nbytes < 8 && (u >> (8 * nbytes - 1)) != 0) {
                u |= ~0ull << (8 * nbytes);  // sign extension
            }
            return nx_obj_new_int_from_ll((long long)u);
        }
        case 0xd4:
        case 0xd5:
        case 0xd6:
        case 0xd7:
        case 0xd8:
            return msgpack_read_ext(in, (size_t)1 << (b - 0xd4));
        case 0xd9:
        case 0xda:
        case 0xdb:
            return msgpack_read_text(in, (size_t)msgpack_read_uint(in, (size_t)1 << (b - 0xd9)), true);
        case 0xdc:
        case 0xdd:
            return msgpack_read_array(in, (size_t)msgpack_read_uint(in, (size_t)2 << (b - 0xdc)));
        case 0xde:
        case 0xdf:
            return msgpack_read_map(in, (size_t)msgpack_read_uint(in, (size_t)2 << (b - 0xde)));
        default:  // 0xc1, which the format never uses
            nx_raise_ValueError(NX_ERROR_TEXT("Invalid format"));
    }
}

static nx_obj_t msgpack_unpack(size_t n_args, const nx_obj_t *args, nx_map_t *kwargs) {
    enum { ARG_ext_hook, ARG_use_list };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_ext_hook, NX_ARG_OBJ | NX_ARG_KW_ONLY, {.u_rom_obj = nx_const_none}},
        {NX_QSTR_use_list, NX_ARG_BOOL | NX_ARG_KW_ONLY, {.u_bool = true}},
    };
    nx_arg_val_t vals[2];
    nx_arg_check_num(n_args, 0, 1, 1, true);
    nx_arg_parse_all(0, NULL, kwargs, 2, allowed, vals);
    msgpack_check_hook(vals[ARG_ext_hook].u_obj, NX_ERROR_TEXT("ext_hook is not a function"));
    nx_get_stream_raise(args[0], NX_STREAM_OP_READ);
    msgpack_in_t in = {args[0], vals[ARG_ext_hook].u_obj, vals[ARG_use_list].u_bool};
    return msgpack_unpack_obj(&in);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(msgpack_unpack_fun_obj, 1, msgpack_unpack);

static const nx_rom_map_elem_t msgpack_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_msgpack)},
    {NX_ROM_QSTR(NX_QSTR_ExtType), NX_ROM_PTR(&msgpack_type_ExtType)},
    {NX_ROM_QSTR(NX_QSTR_pack), NX_ROM_PTR(&msgpack_pack_fun_obj)},
    {NX_ROM_QSTR(NX_QSTR_unpack), NX_ROM_PTR(&msgpack_unpack_fun_obj)},
};
static NX_DEFINE_CONST_DICT(msgpack_module_globals, msgpack_module_globals_table);

const nx_obj_module_t nx_module_msgpack = {{&nx_type_module}, (nx_obj_dict_t *)&msgpack_module_globals};
NX_REGISTER_MODULE(builtin, 14, msgpack, nx_module_msgpack);
