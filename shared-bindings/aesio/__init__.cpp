// The aesio module: AES(key, mode=MODE_ECB, IV=None, counter=None,
// segment_size=8) with encrypt_into, decrypt_into, rekey and the mode
// property, over the cipher of shared-module/aesio.
//
// Without an IV the CBC chaining block and the CTR counter start at all
// zeros. Encrypting two messages with one key and the same IV (the zero
// default included) is unsafe: CTR then reuses its keystream, and CBC shows
// which messages share a prefix. Give each message a fresh IV.
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-module/aesio/aes.h"

#include <string.h>

#ifndef NX_REGISTER_MODULE
#define NX_REGISTER_MODULE(table, position, name, obj)
#endif

#define AESIO_MODE_ECB (1)
#define AESIO_MODE_CBC (2)
#define AESIO_MODE_CTR (6)

typedef struct _aesio_aes_obj_t {
    nx_obj_base_t base;
    aes_ctx_t ctx;
    nx_int_t mode;
    nx_int_t counter;  // kept as given; the CTR counter is the IV
} aesio_aes_obj_t;

extern const nx_obj_type_t aesio_type_AES;

static nx_int_t aesio_validate_mode(nx_obj_t mode_obj) {
    nx_int_t mode = nx_obj_get_int(mode_obj);
    if (mode != AESIO_MODE_ECB && mode != AESIO_MODE_CBC && mode != AESIO_MODE_CTR) {
        nx_raise_NotImplementedError(NX_ERROR_TEXT("Requested AES mode is unsupported"));
    }
    return mode;
}

// Clears the context and sets key and IV (None: zeros).
static void aesio_set_key(aesio_aes_obj_t *self, nx_obj_t key_obj, nx_obj_t iv_obj) {
    nx_buffer_info_t key;
    nx_get_buffer_raise(key_obj, &key, NX_BUFFER_READ);
    if (key.len != 16 && key.len != 24 && key.len != 32) {
        nx_raise_ValueError(NX_ERROR_TEXT("Key must be 16, 24, or 32 bytes long"));
    }
    // Both copied before the context is cleared: the key or the IV may be
    // a view of memory the caller shares with something else.
    uint8_t key_copy[32];
    uint8_t iv_copy[AES_BLOCKLEN];
    memcpy(key_copy, key.buf, key.len);
    const uint8_t *iv = NULL;
    if (iv_obj != nx_const_none) {
        nx_buffer_info_t ivb;
        nx_get_buffer_raise(iv_obj, &ivb, NX_BUFFER_READ);
        nx_arg_validate_length(ivb.len, AES_BLOCKLEN, NX_QSTR_IV);
        memcpy(iv_copy, ivb.buf, AES_BLOCKLEN);
        iv = iv_copy;
    }
    aes_init(&self->ctx, key_copy, key.len, iv);
    memset(key_copy, 0, sizeof(key_copy));
}

static nx_obj_t aesio_aes_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    enum { ARG_key, ARG_mode, ARG_IV, ARG_counter, ARG_segment_size };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_key, NX_ARG_OBJ | NX_ARG_REQUIRED, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_mode, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_INT(AESIO_MODE_ECB)}},
        {NX_QSTR_IV, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_counter, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_segment_size, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_INT(8)}},
    };
    nx_arg_val_t vals[5];
    nx_arg_parse_all_kw_array(n_args, n_kw, args, 5, allowed, vals);
    nx_int_t mode = aesio_validate_mode(vals[ARG_mode].u_obj);
    nx_int_t counter = 0;
    if (vals[ARG_counter].u_obj != nx_const_none) {
        counter = nx_obj_get_int_truncated(vals[ARG_counter].u_obj);
    }
    aesio_aes_obj_t *self = nx_obj_malloc(aesio_aes_obj_t, type);
    aesio_set_key(self, vals[ARG_key].u_obj, vals[ARG_IV].u_obj);
    self->mode = mode;
    self->counter = counter;
    return NX_OBJ_FROM_PTR(self);
}

// rekey(key, IV=None)
static nx_obj_t aesio_aes_rekey(size_t n_args, const nx_obj_t *args) {
    aesio_aes_obj_t *self = (aesio_aes_obj_t *)NX_OBJ_TO_PTR(args[0]);
    aesio_set_key(self, args[1], n_args > 2 ? args[2] : nx_const_none);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(aesio_aes_rekey_obj, 2, 3, aesio_aes_rekey);

// Checks the buffers, copies src into dest (they may overlap through
// memoryviews) and returns dest's buffer.
static void aesio_prepare(aesio_aes_obj_t *self, nx_obj_t src_obj, nx_obj_t dest_obj, nx_buffer_info_t *dest) {
    nx_buffer_info_t src;
    nx_get_buffer_raise(src_obj, &src, NX_BUFFER_READ);
    nx_get_buffer_raise(dest_obj, dest, NX_BUFFER_WRITE);
    if (src.len != dest->len) {
        nx_raise_ValueError(NX_ERROR_TEXT("Source and destination buffers must be the same length"));
    }
    if (self->mode == AESIO_MODE_ECB && src.len != AES_BLOCKLEN) {
        nx_raise_ValueError(NX_ERROR_TEXT("ECB only operates on 16 bytes at a time"));
    }
    if (self->mode == AESIO_MODE_CBC && (src.len % AES_BLOCKLEN) != 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("CBC blocks must be multiples of 16 bytes"));
    }
    if (src.len > 0 && src.buf != dest->buf) {
        memmove(dest->buf, src.buf, src.len);
    }
}

static nx_obj_t aesio_aes_encrypt_into(nx_obj_t self_in, nx_obj_t src, nx_obj_t dest) {
    aesio_aes_obj_t *self = (aesio_aes_obj_t *)NX_OBJ_TO_PTR(self_in);
    nx_buffer_info_t buf;
    aesio_prepare(self, src, dest, &buf);
    uint8_t *p = (uint8_t *)buf.buf;
    switch (self->mode) {
        case AESIO_MODE_ECB:
            aes_encrypt_block(&self->ctx, p);
            break;
        case AESIO_MODE_CBC:
            aes_cbc_encrypt(&self->ctx, p, buf.len);
            break;
        default:
            aes_ctr_xcrypt(&self->ctx, p, buf.len);
            break;
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_3(aesio_aes_encrypt_into_obj, aesio_aes_encrypt_into);

static nx_obj_t aesio_aes_decrypt_into(nx_obj_t self_in, nx_obj_t src, nx_obj_t dest) {
    aesio_aes_obj_t *self = (aesio_aes_obj_t *)NX_OBJ_TO_PTR(self_in);
    nx_buffer_info_t buf;
    aesio_prepare(self, src, dest, &buf);
    uint8_t *p = (uint8_t *)buf.buf;
    switch (self->mode) {
        case AESIO_MODE_ECB:
            aes_decrypt_block(&self->ctx, p);
            break;
        case AESIO_MODE_CBC:
            aes_cbc_decrypt(&self->ctx, p, buf.len);
            break;
        default:
            aes_ctr_xcrypt(&self->ctx, p, buf.len);
            break;
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_3(aesio_aes_decrypt_into_obj, aesio_aes_decrypt_into);

// mode: changing it keeps the key and the chaining block.
static nx_obj_t aesio_aes_get_mode(nx_obj_t self_in) {
    return nx_obj_new_int(((aesio_aes_obj_t *)NX_OBJ_TO_PTR(self_in))->mode);
}
static NX_DEFINE_CONST_FUN_OBJ_1(aesio_aes_get_mode_obj, aesio_aes_get_mode);

static nx_obj_t aesio_aes_set_mode(nx_obj_t self_in, nx_obj_t mode) {
    ((aesio_aes_obj_t *)NX_OBJ_TO_PTR(self_in))->mode = aesio_validate_mode(mode);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(aesio_aes_set_mode_obj, aesio_aes_set_mode);

NX_PROPERTY_GETSET(aesio_aes_mode_obj, &aesio_aes_get_mode_obj, &aesio_aes_set_mode_obj);

static const nx_rom_map_elem_t aesio_aes_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_rekey), NX_ROM_PTR(&aesio_aes_rekey_obj)},
    {NX_ROM_QSTR(NX_QSTR_encrypt_into), NX_ROM_PTR(&aesio_aes_encrypt_into_obj)},
    {NX_ROM_QSTR(NX_QSTR_decrypt_into), NX_ROM_PTR(&aesio_aes_decrypt_into_obj)},
    {NX_ROM_QSTR(NX_QSTR_mode), NX_ROM_PTR(&aesio_aes_mode_obj)},
};
static NX_DEFINE_CONST_DICT(aesio_aes_locals_dict, aesio_aes_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(aesio_type_AES, NX_QSTR_AES, NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new, aesio_aes_make_new,
                         locals_dict, &aesio_aes_locals_dict);

static const nx_obj_tuple_t aesio_key_size_obj = {
    {&nx_type_tuple}, 3, {NX_ROM_INT(16), NX_ROM_INT(24), NX_ROM_INT(32)}};

static const nx_rom_map_elem_t aesio_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_aesio)},
    {NX_ROM_QSTR(NX_QSTR_AES), NX_ROM_PTR(&aesio_type_AES)},
    {NX_ROM_QSTR(NX_QSTR_MODE_ECB), NX_ROM_INT(AESIO_MODE_ECB)},
    {NX_ROM_QSTR(NX_QSTR_MODE_CBC), NX_ROM_INT(AESIO_MODE_CBC)},
    {NX_ROM_QSTR(NX_QSTR_MODE_CTR), NX_ROM_INT(AESIO_MODE_CTR)},
    {NX_ROM_QSTR(NX_QSTR_block_size), NX_ROM_INT(AES_BLOCKLEN)},
    {NX_ROM_QSTR(NX_QSTR_key_size), NX_ROM_PTR(&aesio_key_size_obj)},
};
static NX_DEFINE_CONST_DICT(aesio_module_globals, aesio_module_globals_table);

extern const nx_obj_module_t nx_module_aesio;
const nx_obj_module_t nx_module_aesio = {{&nx_type_module}, (nx_obj_dict_t *)&aesio_module_globals};

NX_REGISTER_MODULE(builtin, 0, aesio, nx_module_aesio);
