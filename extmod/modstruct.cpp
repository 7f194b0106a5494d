// The struct module: values packed into bytes and unpacked from them by a
// format string, over the typed-value layer of py/binary.
//
// A format is an optional order character ('@' native, the default; '<';
// '>' or '!'; '='), then items: an optional decimal count and a type
// character. 's' is one byte-string value of count bytes, 'x' count pad
// bytes, any other code count values. Every size is added up with overflow
// checks before anything is read, allocated or written.
#include <string.h>

#include "py/binary.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

NX_NORETURN static void struct_too_large(void) {
    nx_raise_msg(&nx_type_OverflowError, NX_ERROR_TEXT("struct format too large"));
}

// The order character of a format (consumed), '@' when there is none.
static char struct_order(const char **fmt, const char *end) {
    if (*fmt < end) {
        switch (**fmt) {
            case '!':
                ++*fmt;
                return '>';
            case '@':
            case '=':
            case '<':
            case '>':
                return *(*fmt)++;
            default:
                break;
        }
    }
    return '@';
}

static inline bool struct_is_digit(char c) {
    return c >= '0' && c <= '9';
}

// One item at *fmt: its count (1 when none is written) and its type
// character; *fmt advances past it. A count without a type is a bad code.
static inline char struct_item(const char **fmt, const char *end, size_t *count) {
    const char *p = *fmt;
    *count = 1;
    if (struct_is_digit(*p)) {
        size_t n = 0;
        do {
            if (__builtin_mul_overflow(n, (size_t)10, &n) || __builtin_add_overflow(n, (size_t)(*p - '0'), &n)) {
                struct_too_large();
            }
            ++p;
        } while (p < end && struct_is_digit(*p));
        *count = n;
        if (p == end) {
            nx_raise_ValueError(NX_ERROR_TEXT("bad typecode"));
        }
    }
    *fmt = p + 1;
    return *p;
}

// Size and alignment of a value code: the common codes directly, anything
// else (and every code after '=') through the packing layer, which knows
// them all and raises for the rest.
static inline size_t struct_code_size(char order, char type, size_t *align) {
    size_t size;
    switch (type) {
        case 'b':
        case 'B':
            size = 1;
            break;
        case 'h':
        case 'H':
        case 'e':
            size = 2;
            break;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'f':
            size = 4;
            break;
        case 'q':
        case 'Q':
        case 'd':
            size = 8;
            break;
        case NX_BINARY_TYPECODE_BYTEARRAY:  // the layer's internal code, not a format letter
            nx_raise_ValueError(NX_ERROR_TEXT("bad typecode"));
        default:
            return nx_binary_get_size(order, type, align);
    }
    if (order == '=') {
        return nx_binary_get_size(order, type, align);
    }
    *align = order == '@' ? size : 1;
    return size;
}

typedef struct _struct_layout_t {
    const char *fmt;  // the items, after the order character
    const char *end;
    char order;
    size_t size;     // bytes
    size_t nvalues;  // values packed or unpacked
} struct_layout_t;

// Parses the whole format and adds up its size and value count.
static void struct_measure(nx_obj_t fmt_in, struct_layout_t *l) {
    size_t len;
    const char *fmt = nx_obj_str_get_data(fmt_in, &len);
    const char *end = fmt + len;
    l->order = struct_order(&fmt, end);
    l->fmt = fmt;
    l->end = end;
    size_t size = 0, nvalues = 0;
    while (fmt < end) {
        size_t count;
        char type = struct_item(&fmt, end, &count);
        if (type == 's' || type == 'x') {
            size = nx_size_add(size, count);
            nvalues += type == 's';
        } else if (count > 0) {
            size_t align;
            size_t item = struct_code_size(l->order, type, &align);
            // The item size is a multiple of its alignment: only the first
            // of the count values can need padding.
            size = nx_size_mul_add(item, count, nx_size_add(size, (align - size % align) % align));
            nvalues = nx_size_add(nvalues, count);
        }
        if (size == SIZE_MAX || nvalues == SIZE_MAX) {
            struct_too_large();
        }
    }
    l->size = size;
    l->nvalues = nvalues;
}

static nx_obj_t struct_calcsize(nx_obj_t fmt_in) {
    struct_layout_t l;
    struct_measure(fmt_in, &l);
    return nx_obj_new_int_from_uint(l.size);
}
static NX_DEFINE_CONST_FUN_OBJ_1(struct_calcsize_obj, struct_calcsize);

// ---- Values ---------------------------------------------------------------------
// The integer codes and 'f' in the '@', '<' and '>' layouts are packed and
// unpacked here directly, for small-int and float values; every other code
// and value (big ints, bools, objects converting themselves, 'e', 'd')
// goes through the packing layer, which also raises the errors.

// Size and signedness of a code this file packs itself.
static inline bool struct_fast_code(char order, char type, size_t *size, bool *is_signed) {
    if (order == '=') {
        return false;
    }
    switch (type) {
        case 'b':
        case 'B':
            *size = 1;
            break;
        case 'h':
        case 'H':
            *size = 2;
            break;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'f':
            *size = 4;
            break;
        case 'q':
        case 'Q':
            *size = 8;
            break;
        default:
            return false;
    }
    *is_signed = type >= 'a' && type <= 'z';
    return true;
}

static inline uint8_t *struct_align(char order, size_t size, uint8_t *p_base, uint8_t *p) {
    if (order == '@') {
        return p_base + ((size_t)(p - p_base) + size - 1) / size * size;
    }
    return p;
}

// The board and the PC are little-endian machines: a big-endian value is a
// byte swap away.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "little-endian machine");

static inline void struct_put_uint(uint8_t *p, size_t size, uint64_t u, bool big_endian) {
    switch (size) {
        case 1:
            *p = (uint8_t)u;
            break;
        case 2: {
            uint16_t v = big_endian ? __builtin_bswap16((uint16_t)u) : (uint16_t)u;
            memcpy(p, &v, 2);
            break;
        }
        case 4: {
            uint32_t v = big_endian ? __builtin_bswap32((uint32_t)u) : (uint32_t)u;
            memcpy(p, &v, 4);
            break;
        }
        default: {
            uint64_t v = big_endian ? __builtin_bswap64(u) : u;
            memcpy(p, &v, 8);
            break;
        }
    }
}

static inline uint64_t struct_get_uint(const uint8_t *p, size_t size, bool big_endian) {
    switch (size) {
        case 1:
            return *p;
        case 2: {
            uint16_t v;
            memcpy(&v, p, 2);
            return big_endian ? __builtin_bswap16(v) : v;
        }
        case 4: {
            uint32_t v;
            memcpy(&v, p, 4);
            return big_endian ? __builtin_bswap32(v) : v;
        }
        default: {
            uint64_t v;
            memcpy(&v, p, 8);
            return big_endian ? __builtin_bswap64(v) : v;
        }
    }
}

// A small int or a float written at p in one of the codes above; false
// when the value or its range needs the packing layer.
static inline bool struct_put_fast(uint8_t *p, char type, size_t size, bool is_signed, bool big_endian,
                                   nx_obj_t value) {
    if (type == 'f') {
        if (!nx_obj_is_float(value)) {
            return false;
        }
        struct_put_uint(p, 4, nx_obj_float_get_bits(value), big_endian);
        return true;
    }
    if (!nx_obj_is_small_int(value)) {
        return false;
    }
    nx_int_t v = NX_OBJ_SMALL_INT_VALUE(value);
    bool fits;
    switch (size) {
        case 1:
            fits = is_signed ? (v >= -128 && v <= 127) : (v >= 0 && v <= 255);
            break;
        case 2:
            fits = is_signed ? (v >= -32768 && v <= 32767) : (v >= 0 && v <= 65535);
            break;
        default:
            fits = is_signed || v >= 0;
            break;
    }
    if (!fits) {
        return false;
    }
    struct_put_uint(p, size, (uint64_t)(int64_t)v, big_endian);
    return true;
}

static inline nx_obj_t struct_get_fast(const uint8_t *p, char type, size_t size, bool is_signed, bool big_endian) {
    if (size <= 4) {
        uint32_t u = (uint32_t)struct_get_uint(p, size, big_endian);
        if (type == 'f') {
            return nx_obj_new_float_bits(u);
        }
        if (is_signed) {
            unsigned shift = 32 - 8 * (unsigned)size;
            int32_t v = (int32_t)(u << shift) >> shift;
            return NX_SMALL_INT_FITS(v) ? NX_OBJ_NEW_SMALL_INT(v) : nx_obj_new_int(v);
        }
        return u <= (uint32_t)NX_SMALL_INT_MAX ? NX_OBJ_NEW_SMALL_INT(u) : nx_obj_new_int_from_uint(u);
    }
    uint64_t u = struct_get_uint(p, 8, big_endian);
    if (is_signed) {
        int64_t v = (int64_t)u;
        if (v >= NX_SMALL_INT_MIN && v <= NX_SMALL_INT_MAX) {
            return NX_OBJ_NEW_SMALL_INT((nx_int_t)v);
        }
        return nx_obj_new_int_from_ll(v);
    }
    if (u <= (uint64_t)NX_SMALL_INT_MAX) {
        return NX_OBJ_NEW_SMALL_INT((nx_int_t)u);
    }
    return nx_obj_new_int_from_ull(u);
}

// Packs the values (exactly l->nvalues of them) into the l->size bytes at
// p, which the caller has zeroed.
static void struct_pack_values(const struct_layout_t *l, uint8_t *p, const nx_obj_t *values) {
    uint8_t *p_base = p;
    const char *fmt = l->fmt;
    bool big_endian = l->order == '>';
    while (fmt < l->end) {
        size_t count;
        char type = struct_item(&fmt, l->end, &count);
        size_t size;
        bool is_signed;
        if (type == 's') {
            nx_buffer_info_t info;
            nx_get_buffer_raise(*values++, &info, NX_BUFFER_READ);
            // The value may be the very buffer packed into.
            memmove(p, info.buf, info.len < count ? info.len : count);
            p += count;
        } else if (type == 'x') {
            p += count;
        } else if (struct_fast_code(l->order, type, &size, &is_signed)) {
            for (; count > 0; --count, ++values) {
                p = struct_align(l->order, size, p_base, p);
                if (struct_put_fast(p, type, size, is_signed, big_endian, *values)) {
                    p += size;
                } else {
                    nx_binary_set_val(l->order, type, *values, p_base, &p);
                }
            }
        } else {
            for (; count > 0; --count) {
                nx_binary_set_val(l->order, type, *values++, p_base, &p);
            }
        }
    }
}

// True when no value can run user code while it is converted (the methods
// of an instance could change the buffer being packed into).
static bool struct_values_are_native(size_t n, const nx_obj_t *values) {
    for (size_t i = 0; i < n; ++i) {
        // Values in the word itself (small ints, floats, ...) are native.
        if (nx_obj_is_obj(values[i]) &&
            !nx_obj_is_native_type(((const nx_obj_base_t *)NX_OBJ_TO_PTR(values[i]))->type)) {
            return false;
        }
    }
    return true;
}

static nx_obj_t struct_pack(size_t n_args, const nx_obj_t *args) {
    struct_layout_t l;
    struct_measure(args[0], &l);
    nx_arg_validate_length(n_args - 1, l.nvalues, NX_QSTR_values);
    nx_obj_t bytes = nx_obj_new_bytes_of_zeros(l.size);
    size_t len;
    uint8_t *p = (uint8_t *)nx_obj_str_get_data(bytes, &len);
    struct_pack_values(&l, p, args + 1);
    return bytes;
}
static NX_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_obj, 1, struct_pack);

NX_NORETURN static void struct_buffer_too_small(void) {
    nx_raise_RuntimeError(NX_ERROR_TEXT("Buffer too small"));
}

// An offset into a buffer of len bytes (negative: from the end).
static size_t struct_offset(nx_int_t offset, size_t len) {
    if (offset < 0) {
        offset += (nx_int_t)len;
        if (offset < 0) {
            struct_buffer_too_small();
        }
    }
    return (size_t)offset;
}

static nx_obj_t struct_pack_into(size_t n_args, const nx_obj_t *args) {
    struct_layout_t l;
    struct_measure(args[0], &l);
    nx_arg_validate_length(n_args - 3, l.nvalues, NX_QSTR_values);
    nx_buffer_info_t info;
    nx_get_buffer_raise(args[1], &info, NX_BUFFER_WRITE);
    size_t offset = struct_offset(nx_obj_get_int(args[2]), info.len);
    if (offset > info.len || l.size > info.len - offset) {
        struct_buffer_too_small();
    }
    const nx_obj_t *values = args + 3;
    if (struct_values_are_native(l.nvalues, values)) {
        uint8_t *p = (uint8_t *)info.buf + offset;
        memset(p, 0, l.size);
        struct_pack_values(&l, p, values);
        return nx_const_none;
    }
    // A value's own conversion may resize the buffer: pack aside, then take
    // the buffer as it is afterwards and check it again.
    uint8_t *tmp = (uint8_t *)m_malloc(l.size);
    struct_pack_values(&l, tmp, values);
    nx_get_buffer_raise(args[1], &info, NX_BUFFER_WRITE);
    if (offset > info.len || l.size > info.len - offset) {
        struct_buffer_too_small();
    }
    memcpy((uint8_t *)info.buf + offset, tmp, l.size);
    m_free(tmp);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_VAR(struct_pack_into_obj, 3, struct_pack_into);

// The values of the layout read from the l->size bytes at p.
static nx_obj_t struct_unpack_values(const struct_layout_t *l, uint8_t *p) {
    nx_obj_t tuple = nx_obj_new_tuple(l->nvalues, NULL);
    nx_obj_t *items;
    size_t n;
    nx_obj_get_array(tuple, &n, &items);
    uint8_t *p_base = p;
    const char *fmt = l->fmt;
    bool big_endian = l->order == '>';
    while (fmt < l->end) {
        size_t count;
        char type = struct_item(&fmt, l->end, &count);
        size_t size;
        bool is_signed;
        if (type == 's') {
            *items++ = nx_obj_new_bytes(p, count);
            p += count;
        } else if (type == 'x') {
            p += count;
        } else if (struct_fast_code(l->order, type, &size, &is_signed)) {
            for (; count > 0; --count) {
                p = struct_align(l->order, size, p_base, p);
                *items++ = struct_get_fast(p, type, size, is_signed, big_endian);
                p += size;
            }
        } else {
            for (; count > 0; --count) {
                *items++ = nx_binary_get_val(l->order, type, p_base, &p);
            }
        }
    }
    return tuple;
}

static nx_obj_t struct_unpack(nx_obj_t fmt_in, nx_obj_t data) {
    struct_layout_t l;
    struct_measure(fmt_in, &l);
    nx_buffer_info_t info;
    nx_get_buffer_raise(data, &info, NX_BUFFER_READ);
    if (info.len != l.size) {
        nx_raise_ValueError(NX_ERROR_TEXT("buffer size must match format"));
    }
    return struct_unpack_values(&l, (uint8_t *)info.buf);
}
static NX_DEFINE_CONST_FUN_OBJ_2(struct_unpack_obj, struct_unpack);

static nx_obj_t struct_unpack_from(size_t n_args, const nx_obj_t *args, nx_map_t *kwargs) {
    enum { ARG_format, ARG_buffer, ARG_offset };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_format, NX_ARG_OBJ | NX_ARG_REQUIRED, {.u_rom_obj = NX_OBJ_NULL}},
        {NX_QSTR_buffer, NX_ARG_OBJ | NX_ARG_REQUIRED, {.u_rom_obj = NX_OBJ_NULL}},
        {NX_QSTR_offset, NX_ARG_INT, {.u_int = 0}},
    };
    nx_arg_val_t vals[3];
    nx_arg_parse_all(n_args, args, kwargs, 3, allowed, vals);
    struct_layout_t l;
    struct_measure(vals[ARG_format].u_obj, &l);
    nx_buffer_info_t info;
    nx_get_buffer_raise(vals[ARG_buffer].u_obj, &info, NX_BUFFER_READ);
    size_t offset = struct_offset(vals[ARG_offset].u_int, info.len);
    if (offset > info.len || l.size > info.len - offset) {
        nx_raise_ValueError(NX_ERROR_TEXT("buffer too small"));
    }
    return struct_unpack_values(&l, (uint8_t *)info.buf + offset);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(struct_unpack_from_obj, 0, struct_unpack_from);

static const nx_rom_map_elem_t struct_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_struct)},
    {NX_ROM_QSTR(NX_QSTR_calcsize), NX_ROM_PTR(&struct_calcsize_obj)},
    {NX_ROM_QSTR(NX_QSTR_pack), NX_ROM_PTR(&struct_pack_obj)},
    {NX_ROM_QSTR(NX_QSTR_pack_into), NX_ROM_PTR(&struct_pack_into_obj)},
    {NX_ROM_QSTR(NX_QSTR_unpack), NX_ROM_PTR(&struct_unpack_obj)},
    {NX_ROM_QSTR(NX_QSTR_unpack_from), NX_ROM_PTR(&struct_unpack_from_obj)},
};
static NX_DEFINE_CONST_DICT(struct_module_globals, struct_module_globals_table);

const nx_obj_module_t nx_module_struct = {{&nx_type_module}, (nx_obj_dict_t *)&struct_module_globals};
NX_REGISTER_MODULE(builtin, 21, struct, nx_module_struct);
