// zlib.decompress over the project's inflater: the output buffer starts at
// the input length rounded up to 16 bytes and grows by 256 bytes each time
// the decoder fills it; at the end it is shrunk to the output and becomes
// the storage of the returned bytearray.
#include "shared-bindings/zlib/__init__.h"

#include "lib/inflate/inflate.h"
#include "py/misc.h"
#include "py/objarray.h"
#include "py/runtime.h"

nx_obj_t common_hal_zlib_decompress(nx_obj_t data, nx_int_t wbits) {
    nx_buffer_info_t bufinfo;
    nx_get_buffer_raise(data, &bufinfo, NX_BUFFER_READ);
    inflate_format_t format = wbits > 15 ? INFLATE_FORMAT_GZIP : wbits >= 0 ? INFLATE_FORMAT_ZLIB : INFLATE_FORMAT_RAW;

    size_t cap = nx_size_mul_add_or_raise((int64_t)bufinfo.len, 1, 15) & ~(size_t)15;
    // The decoder's state holds no pointer the collector must follow: the
    // input belongs to data, the output is held here.
    inflate_t *st = (inflate_t *)m_malloc_without_collect(sizeof(inflate_t));
    uint8_t *out = cap != 0 ? (uint8_t *)m_malloc_without_collect(cap) : NULL;
    // Allocating may have collected, but data's buffer never moves while no
    // program code runs; fetch it again all the same.
    nx_get_buffer_raise(data, &bufinfo, NX_BUFFER_READ);
    inflate_init(st, (const uint8_t *)bufinfo.buf, bufinfo.len, format);

    int status = inflate_header(st);
    while (status >= 0) {
        // The buffer may have moved: the decoder works at its new place.
        inflate_set_output(st, out, cap);
        status = inflate_run(st);
        if (status != INFLATE_FULL) {
            break;
        }
        size_t grown = nx_size_mul_add_or_raise((int64_t)cap, 1, 256);
        out = (uint8_t *)(out != NULL ? m_realloc(out, grown) : m_malloc_without_collect(grown));
        cap = grown;
    }
    size_t len = inflate_output_len(st);
    m_free(st);
    if (status != INFLATE_DONE) {
        m_free(out);
        nx_raise_type_arg(&nx_type_ValueError, NX_OBJ_NEW_SMALL_INT(status));
    }
    if (len == 0) {
        m_free(out);
        return nx_obj_new_bytearray(0, NULL);
    }
    out = (uint8_t *)m_realloc(out, len);
    return nx_obj_new_bytearray_by_ref(len, out);
}
