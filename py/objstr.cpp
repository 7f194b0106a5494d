// str and bytes: the record, construction, comparison, hashing and printing.
// The methods of both types build on these.
#include "py/objstr.h"

#include "py/nxprint.h"
#include "py/runtime.h"

const char *nx_obj_str_get_data(nx_obj_t self_in, size_t *len) {
    if (nx_obj_is_qstr(self_in)) {
        return qstr_data(NX_OBJ_QSTR_VALUE(self_in), len);
    }
    const nx_obj_str_t *s = (const nx_obj_str_t *)NX_OBJ_TO_PTR(self_in);
    *len = s->len;
    return (const char *)s->data;
}

const char *nx_obj_str_get_str(nx_obj_t self_in) {
    size_t len;
    // String objects always carry a terminating zero after their bytes.
    return nx_obj_str_get_data(self_in, &len);
}

qstr nx_obj_str_get_qstr(nx_obj_t self_in) {
    if (nx_obj_is_qstr(self_in)) {
        return NX_OBJ_QSTR_VALUE(self_in);
    }
    size_t len;
    const char *data = nx_obj_str_get_data(self_in, &len);
    return qstr_from_strn(data, len);
}

size_t nx_obj_str_get_hash(nx_obj_t self_in) {
    if (nx_obj_is_qstr(self_in)) {
        return qstr_hash(NX_OBJ_QSTR_VALUE(self_in));
    }
    nx_obj_str_t *s = (nx_obj_str_t *)NX_OBJ_TO_PTR(self_in);
    if (s->hash != 0) {
        return s->hash;
    }
    // Constant strings in the image cannot store it: compute every time.
    return qstr_compute_hash(s->data, s->len);
}

bool nx_obj_str_equal(nx_obj_t s1, nx_obj_t s2) {
    if (nx_obj_is_qstr(s1) && nx_obj_is_qstr(s2)) {
        return s1 == s2;
    }
    size_t l1, l2;
    const char *d1 = nx_obj_str_get_data(s1, &l1);
    const char *d2 = nx_obj_str_get_data(s2, &l2);
    if (l1 != l2) {
        return false;
    }
    // Differing hashes mean differing strings.
    if (nx_obj_str_get_hash(s1) != nx_obj_str_get_hash(s2)) {
        return false;
    }
    return memcmp(d1, d2, l1) == 0;
}

nx_obj_t nx_obj_new_str_from_buffer(const nx_obj_type_t *type, uint8_t *buf, size_t len) {
    nx_obj_str_t *o = nx_obj_malloc(nx_obj_str_t, type);
    o->len = len;
    o->data = buf;
    o->hash = qstr_compute_hash(buf, len);
    return NX_OBJ_FROM_PTR(o);
}

nx_obj_t nx_obj_new_str_copy(const nx_obj_type_t *type, const uint8_t *data, size_t len) {
    uint8_t *buf = (uint8_t *)m_malloc_without_collect(nx_size_add(len, 1));
    if (data != NULL) {
        memcpy(buf, data, len);
    }
    buf[len] = '\0';
    return nx_obj_new_str_from_buffer(type, buf, len);
}

nx_obj_t nx_obj_new_str_via_qstr(const char *data, size_t len) {
    return NX_OBJ_NEW_QSTR(qstr_from_strn(data, len));
}

nx_obj_t nx_obj_new_str(const char *data, size_t len) {
    if (!unicode_encoding_check(NX_ENCODING_UTF8, (const uint8_t *)data, len)) {
        nx_raise_msg(&nx_type_UnicodeError, NULL);
    }
    qstr q = qstr_find_strn(data, len);
    if (q != NX_QSTRnull) {
        return NX_OBJ_NEW_QSTR(q);
    }
    return nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)data, len);
}

nx_obj_t nx_obj_new_bytes(const uint8_t *data, size_t len) {
    return nx_obj_new_str_copy(&nx_type_bytes, data, len);
}

// Prints a quoted literal: single quotes unless the text holds a single
// quote and no double quote.
void nx_str_print_quoted(const nx_print_t *print, const uint8_t *str_data, size_t str_len, bool is_bytes) {
    bool has_single = memchr(str_data, '\'', str_len) != NULL;
    bool has_double = memchr(str_data, '"', str_len) != NULL;
    char quote = (has_single && !has_double) ? '"' : '\'';
    nx_printf(print, "%c", quote);
    for (const uint8_t *s = str_data, *top = str_data + str_len; s < top; s++) {
        uint8_t c = *s;
        if (c == quote || c == '\\') {
            nx_printf(print, "\\%c", c);
        } else if (c >= 0x20 && c != 0x7f && (c < 0x80 || !is_bytes)) {
            nx_print_strn(print, (const char *)s, 1, 0, ' ', 0);
        } else if (c == '\n') {
            nx_print_str(print, "\\n");
        } else if (c == '\r') {
            nx_print_str(print, "\\r");
        } else if (c == '\t') {
            nx_print_str(print, "\\t");
        } else {
            nx_printf(print, "\\x%02x", c);
        }
    }
    nx_printf(print, "%c", quote);
}

static void str_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    size_t len;
    const char *data = nx_obj_str_get_data(self_in, &len);
    bool is_bytes = !nx_obj_is_qstr(self_in) && nx_obj_get_type(self_in) == &nx_type_bytes;
    kind = (nx_print_kind_t)(kind & ~PRINT_EXC_SUBCLASS);
    if (is_bytes) {
        if (kind == PRINT_RAW) {
            nx_print_strn(print, data, len, 0, ' ', 0);
            return;
        }
        nx_print_str(print, "b");
        nx_str_print_quoted(print, (const uint8_t *)data, len, true);
    } else if (kind == PRINT_REPR) {
        nx_str_print_quoted(print, (const uint8_t *)data, len, false);
    } else if (kind == PRINT_JSON) {
        nx_print_str(print, "\"");
        for (size_t i = 0; i < len; i++) {
            uint8_t c = (uint8_t)data[i];
            if (c == '"' || c == '\\') {
                nx_printf(print, "\\%c", c);
            } else if (c < 0x20) {
                nx_printf(print, "\\u%04x", c);
            } else {
                nx_print_strn(print, data + i, 1, 0, ' ', 0);
            }
        }
        nx_print_str(print, "\"");
    } else {
        nx_print_strn(print, data, len, 0, ' ', 0);
    }
}

nx_obj_t nx_obj_str_unary_op(nx_unary_op_t op, nx_obj_t self_in) {
    size_t len;
    const char *data = nx_obj_str_get_data(self_in, &len);
    switch (op) {
        case NX_UNARY_OP_BOOL:
            return nx_obj_new_bool(len != 0);
        case NX_UNARY_OP_LEN:
            if (!nx_obj_is_qstr(self_in) && nx_obj_get_type(self_in) == &nx_type_bytes) {
                return NX_OBJ_NEW_SMALL_INT(len);
            }
            return NX_OBJ_NEW_SMALL_INT(utf8_charlen((const uint8_t *)data, len));
        case NX_UNARY_OP_HASH:
            return NX_OBJ_NEW_SMALL_INT(nx_obj_str_get_hash(self_in));
        default:
            return NX_OBJ_NULL;
    }
}

nx_obj_t nx_obj_str_binary_op(nx_binary_op_t op, nx_obj_t lhs_in, nx_obj_t rhs_in) {
    if (op == NX_BINARY_OP_EQUAL) {
        if (nx_obj_is_str_or_bytes(rhs_in) && nx_obj_get_type(lhs_in) == nx_obj_get_type(rhs_in)) {
            return nx_obj_new_bool(nx_obj_str_equal(lhs_in, rhs_in));
        }
        return NX_OBJ_NULL;
    }
    // Concatenation, comparison and the rest arrive with the string methods.
    return NX_OBJ_NULL;
}

NX_DEFINE_CONST_OBJ_TYPE(nx_type_str, NX_QSTR_str, NX_TYPE_FLAG_PRINT_JSON, print, str_print, unary_op,
                         nx_obj_str_unary_op, binary_op, nx_obj_str_binary_op);

NX_DEFINE_CONST_OBJ_TYPE(nx_type_bytes, NX_QSTR_bytes, NX_TYPE_FLAG_NONE, print, str_print, unary_op,
                         nx_obj_str_unary_op, binary_op, nx_obj_str_binary_op);

const nx_obj_str_t nx_const_empty_bytes_obj = {{&nx_type_bytes}, 5, 0, (const uint8_t *)""};
