// memoryview construction and methods (the slots are the array ones).
#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"

nx_obj_t nx_memoryview_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    nx_arg_check_num(n_args, n_kw, 1, 1, false);
    nx_obj_t obj = args[0];
    nx_buffer_info_t bufinfo;
    nx_get_buffer_raise(obj, &bufinfo, NX_BUFFER_READ);
    nx_obj_memoryview_t *o = nx_obj_malloc(nx_obj_memoryview_t, &nx_type_memoryview);
    if (nx_obj_is_exact_type(obj, &nx_type_memoryview)) {
        // The same elements: the source's storage, offset and exporter.
        *o = *(const nx_obj_memoryview_t *)NX_OBJ_TO_PTR(obj);
        return NX_OBJ_FROM_PTR(o);
    }
    // A foreign type code is masked to 7 bits before the writable flag goes
    // in; one arrays do not know is viewed as unsigned bytes.
    int code = bufinfo.typecode & 0x7f;
    size_t sz = nx_binary_array_item_size(code);
    if (sz == 0) {
        code = 'B';
        sz = 1;
    }
    nx_buffer_info_t wbuf;
    bool writable = nx_get_buffer(obj, &wbuf, NX_BUFFER_WRITE);
    o->array.typecode = (size_t)code | (writable ? NX_MEMVIEW_WRITABLE : 0);
    o->array.free = 0;
    o->array.len = bufinfo.len / sz;
    o->array.items = bufinfo.buf;
    o->exporter = obj;
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t memoryview_cast(nx_obj_t self_in, nx_obj_t code_in) {
    nx_obj_array_t *self = (nx_obj_array_t *)NX_OBJ_TO_PTR(self_in);
    size_t len;
    const char *code = nx_obj_str_get_data(code_in, &len);
    char c = len > 0 ? code[0] : 0;
    size_t new_sz = nx_binary_array_item_size((unsigned char)c);
    if (c == NX_BYTEARRAY_TYPECODE || new_sz == 0) {
        // Half floats and pad bytes are not element types.
        nx_raise_ValueError(NX_ERROR_TEXT("bad typecode"));
    }
    size_t old_sz = nx_obj_array_item_size(self);
    uint64_t n_bytes = (uint64_t)self->len * old_sz;
    if (n_bytes % new_sz != 0) {
        nx_raise_TypeError(NX_ERROR_TEXT("memoryview: length is not a multiple of itemsize"));
    }
    uint64_t offset_bytes = (uint64_t)self->free * old_sz;
    if (offset_bytes % new_sz != 0) {
        // The offset is kept in whole elements: a view that starts inside
        // an element of the new size cannot be cast.
        nx_raise_TypeError(NX_ERROR_TEXT("memoryview: offset is not a multiple of itemsize"));
    }
    if (offset_bytes / new_sz > NX_MEMVIEW_OFFSET_MAX) {
        nx_raise_msg(&nx_type_OverflowError, NX_ERROR_TEXT("memoryview offset too large"));
    }
    nx_obj_memoryview_t *o = nx_obj_malloc(nx_obj_memoryview_t, &nx_type_memoryview);
    *o = *(const nx_obj_memoryview_t *)self;
    o->array.typecode = (size_t)(unsigned char)c | (self->typecode & NX_MEMVIEW_WRITABLE);
    o->array.len = (size_t)(n_bytes / new_sz);
    o->array.free = (size_t)(offset_bytes / new_sz);
    return NX_OBJ_FROM_PTR(o);
}
static NX_DEFINE_CONST_FUN_OBJ_2(memoryview_cast_obj, memoryview_cast);

static const nx_rom_map_elem_t memoryview_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_cast), NX_ROM_PTR(&memoryview_cast_obj)},
    {NX_ROM_QSTR(NX_QSTR_hex), NX_ROM_PTR(&nx_obj_bytes_hex_as_str_obj)},
};
NX_DEFINE_CONST_DICT(nx_obj_memoryview_locals_dict, memoryview_locals_dict_table);
