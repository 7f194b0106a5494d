// The binascii module: hexadecimal and Base64 conversions, and CRC-32.
#include "lib/inflate/inflate.h"
#include "py/misc.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/runtime.h"

#ifndef NX_REGISTER_MODULE
#define NX_REGISTER_MODULE(table, position, name, obj)
#endif

// The buffer of a bytes-like argument; a str (which would offer its bytes)
// is refused.
static void get_bytes_like(nx_obj_t data, nx_buffer_info_t *bufinfo) {
    if (nx_obj_is_str(data)) {
        nx_raise_TypeError(NX_ERROR_TEXT("a bytes-like object is required"));
    }
    nx_get_buffer_raise(data, bufinfo, NX_BUFFER_READ);
}

// hexlify(data[, sep]): data.hex(sep) as bytes.
static nx_obj_t binascii_hexlify(size_t n_args, const nx_obj_t *args) {
    return nx_obj_bytes_hex(n_args, args, &nx_type_bytes);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(binascii_hexlify_obj, 1, 2, binascii_hexlify);

// unhexlify(data): bytes.fromhex(data).
static nx_obj_t binascii_unhexlify(nx_obj_t data) {
    return nx_obj_bytes_fromhex(NX_OBJ_FROM_PTR(&nx_type_bytes), data);
}
static NX_DEFINE_CONST_FUN_OBJ_1(binascii_unhexlify_obj, binascii_unhexlify);

// ---- Base64 ------------------------------------------------------------------------------

static const char base64_alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The 6-bit value of a Base64 character, -1 outside the alphabet.
static int base64_value(uint8_t c) {
    if (c >= 'A' && c <= 'Z') {
        return c - 'A';
    }
    if (c >= 'a' && c <= 'z') {
        return c - 'a' + 26;
    }
    if (c >= '0' && c <= '9') {
        return c - '0' + 52;
    }
    return c == '+' ? 62 : c == '/' ? 63 : -1;
}

// a2b_base64(data): characters outside the alphabet are skipped; a pad
// ends the input once it completes a group (after three characters of
// it, or as the second pad after two), and any bits of an unfinished
// group are an error.
static nx_obj_t binascii_a2b_base64(nx_obj_t data) {
    nx_buffer_info_t bufinfo;
    nx_get_buffer_raise(data, &bufinfo, NX_BUFFER_READ);
    vstr_t vstr;
    vstr_init(&vstr, bufinfo.len / 4 * 3 + 3);
    nx_get_buffer_raise(data, &bufinfo, NX_BUFFER_READ);
    const uint8_t *in = (const uint8_t *)bufinfo.buf;
    uint32_t acc = 0;
    unsigned pending = 0;  // bits in acc not yet emitted
    bool after_pad = false;  // the last significant character was a pad
    bool ended = false;
    for (size_t i = 0; i < bufinfo.len; ++i) {
        if (in[i] == '=') {
            if (pending == 2 || (pending == 4 && after_pad)) {
                ended = true;
                break;
            }
            after_pad = true;
            continue;
        }
        int v = base64_value(in[i]);
        if (v < 0) {
            continue;
        }
        after_pad = false;
        acc = acc << 6 | (uint32_t)v;
        pending += 6;
        if (pending >= 8) {
            pending -= 8;
            vstr_add_byte(&vstr, (uint8_t)(acc >> pending));
        }
    }
    if (!ended && pending != 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("incorrect padding"));
    }
    return nx_obj_new_bytes_from_vstr(&vstr);
}
static NX_DEFINE_CONST_FUN_OBJ_1(binascii_a2b_base64_obj, binascii_a2b_base64);

// b2a_base64(data, *, newline=True): padded Base64 text as bytes.
static nx_obj_t binascii_b2a_base64(size_t n_args, const nx_obj_t *args, nx_map_t *kw_args) {
    enum { ARG_newline };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_newline, NX_ARG_BOOL | NX_ARG_KW_ONLY, {.u_bool = true}},
    };
    nx_arg_val_t vals[1];
    nx_arg_parse_all(n_args - 1, args + 1, kw_args, 1, allowed, vals);
    bool newline = vals[ARG_newline].u_bool;
    nx_buffer_info_t bufinfo;
    get_bytes_like(args[0], &bufinfo);
    size_t len = bufinfo.len;
    size_t groups = len / 3 + (len % 3 != 0);
    size_t total = nx_size_mul_add_or_raise((int64_t)groups, 4, newline ? 1 : 0);
    vstr_t vstr;
    vstr_init_len(&vstr, total);
    get_bytes_like(args[0], &bufinfo);
    const uint8_t *in = (const uint8_t *)bufinfo.buf;
    char *out = vstr.buf;
    size_t i = 0;
    for (; i + 3 <= len; i += 3) {
        uint32_t v = (uint32_t)in[i] << 16 | (uint32_t)in[i + 1] << 8 | in[i + 2];
        *out++ = base64_alphabet[v >> 18];
        *out++ = base64_alphabet[(v >> 12) & 63];
        *out++ = base64_alphabet[(v >> 6) & 63];
        *out++ = base64_alphabet[v & 63];
    }
    if (i < len) {
        uint32_t v = (uint32_t)in[i] << 16 | (i + 1 < len ? (uint32_t)in[i + 1] << 8 : 0);
        *out++ = base64_alphabet[v >> 18];
        *out++ = base64_alphabet[(v >> 12) & 63];
        *out++ = i + 1 < len ? base64_alphabet[(v >> 6) & 63] : '=';
        *out++ = '=';
    }
    if (newline) {
        *out++ = '\n';
    }
    return nx_obj_new_bytes_from_vstr(&vstr);
}
static NX_DEFINE_CONST_FUN_OBJ_KW(binascii_b2a_base64_obj, 1, binascii_b2a_base64);

// ---- CRC-32 -----------------------------------------------------------------------------

// crc32(data[, crc=0]): the checksum of data continuing from crc (taken
// as 32 bits), as an unsigned int.
static nx_obj_t binascii_crc32(size_t n_args, const nx_obj_t *args) {
    nx_buffer_info_t bufinfo;
    get_bytes_like(args[0], &bufinfo);
    uint32_t crc = n_args > 1 ? (uint32_t)nx_obj_get_int_truncated(args[1]) : 0;
    crc = ~inflate_crc32(~crc, (const uint8_t *)bufinfo.buf, bufinfo.len);
    return nx_obj_new_int_from_uint(crc);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(binascii_crc32_obj, 1, 2, binascii_crc32);

static const nx_rom_map_elem_t binascii_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_binascii)},
    {NX_ROM_QSTR(NX_QSTR_hexlify), NX_ROM_PTR(&binascii_hexlify_obj)},
    {NX_ROM_QSTR(NX_QSTR_unhexlify), NX_ROM_PTR(&binascii_unhexlify_obj)},
    {NX_ROM_QSTR(NX_QSTR_a2b_base64), NX_ROM_PTR(&binascii_a2b_base64_obj)},
    {NX_ROM_QSTR(NX_QSTR_b2a_base64), NX_ROM_PTR(&binascii_b2a_base64_obj)},
    {NX_ROM_QSTR(NX_QSTR_crc32), NX_ROM_PTR(&binascii_crc32_obj)},
};
static NX_DEFINE_CONST_DICT(binascii_module_globals, binascii_module_globals_table);

extern const nx_obj_module_t nx_module_binascii;
const nx_obj_module_t nx_module_binascii = {{&nx_type_module}, (nx_obj_dict_t *)&binascii_module_globals};

NX_REGISTER_MODULE(extensible, 1, binascii, nx_module_binascii);
