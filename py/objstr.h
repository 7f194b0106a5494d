// String and bytes objects: the record and the core pieces of the str type.
#pragma once

#include "py/obj.h"

typedef struct _nx_obj_str_t {
    nx_obj_base_t base;
    size_t hash;  // 0 = not computed yet
    size_t len;   // bytes
    const uint8_t *data;
} nx_obj_str_t;

// A string built into the read-only image.
#define NX_DEFINE_STR_OBJ(obj_name, str) \
    nx_obj_str_t obj_name = {{&nx_type_str}, 0, sizeof(str) - 1, (const uint8_t *)str}

// Bytes and length of any str or bytes value (qstr or object).
const char *nx_obj_str_get_data(nx_obj_t self_in, size_t *len);
const char *nx_obj_str_get_str(nx_obj_t self_in);  // zero-terminated text (str only)
qstr nx_obj_str_get_qstr(nx_obj_t self_in);         // interns if needed
size_t nx_obj_str_get_hash(nx_obj_t self_in);
bool nx_obj_str_equal(nx_obj_t s1, nx_obj_t s2);

nx_obj_t nx_obj_new_str(const char *data, size_t len);  // checks UTF-8
nx_obj_t nx_obj_new_str_copy(const nx_obj_type_t *type, const uint8_t *data, size_t len);
nx_obj_t nx_obj_new_str_via_qstr(const char *data, size_t len);
nx_obj_t nx_obj_new_bytes(const uint8_t *data, size_t len);
// Takes over a heap buffer of len + 1 bytes (zero-terminated) without copying.
nx_obj_t nx_obj_new_str_from_buffer(const nx_obj_type_t *type, uint8_t *buf, size_t len);

void nx_str_print_quoted(const nx_print_t *print, const uint8_t *str_data, size_t str_len, bool is_bytes);
nx_obj_t nx_obj_str_binary_op(nx_binary_op_t op, nx_obj_t lhs_in, nx_obj_t rhs_in);
nx_obj_t nx_obj_str_unary_op(nx_unary_op_t op, nx_obj_t self_in);

extern const nx_obj_str_t nx_const_empty_bytes_obj;
