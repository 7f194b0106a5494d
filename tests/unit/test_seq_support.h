// Helpers shared by the array, memoryview, deque and iterator-adaptor
// tests.
#pragma once

#include <string.h>

#include <string>
#include <vector>

#include "test_list_support.h"

#include "py/objarray.h"
#include "py/objrange.h"
#include "py/objslice.h"
#include "py/parsenum.h"

namespace seq_test {

using namespace cont_test;

// An int (of any size) from its decimal text.
inline nx_obj_t INT(const char *dec) {
    return nx_parse_num_integer(dec, strlen(dec), 10, NULL);
}

inline nx_obj_t B(const char *data, size_t n) {
    return nx_obj_new_bytes((const uint8_t *)data, n);
}
inline nx_obj_t B(const char *data) {
    return B(data, strlen(data));
}
inline nx_obj_t BA(const char *data) {
    return nx_obj_new_bytearray(strlen(data), data);
}

// A list of ints from their decimal texts.
inline nx_obj_t int_list(const std::vector<const char *> &texts) {
    nx_obj_t l = nx_obj_new_list(0, NULL);
    for (const char *t : texts) {
        nx_obj_list_append(l, INT(t));
    }
    return l;
}

// array(code, initializer) through the constructor.
inline nx_obj_t A(char code, nx_obj_t init = NX_OBJ_NULL) {
    char c[2] = {code, 0};
    if (init == NX_OBJ_NULL) {
        return make(&nx_type_array, {S(c)});
    }
    return make(&nx_type_array, {S(c), init});
}

inline nx_obj_t mview(nx_obj_t o) {
    return make(&nx_type_memoryview, {o});
}

inline nx_obj_array_t *rec(nx_obj_t o) {
    return (nx_obj_array_t *)NX_OBJ_TO_PTR(o);
}

// The bytes an object's buffer holds, as lower-case hex.
inline std::string hex_of(nx_obj_t o) {
    nx_buffer_info_t b;
    nx_get_buffer_raise(o, &b, NX_BUFFER_READ);
    static const char dig[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < b.len; i++) {
        uint8_t x = ((const uint8_t *)b.buf)[i];
        s += dig[x >> 4];
        s += dig[x & 15];
    }
    return s;
}

// repr(list(iterable)): the items are held by a list, which the collector
// sees, while they are gathered.
inline std::string items_repr(nx_obj_t iterable) {
    return repr(make(&nx_type_list, {iterable}));
}

inline nx_obj_t slice(nx_obj_t a, nx_obj_t b, nx_obj_t c = nx_const_none) {
    return nx_obj_new_slice(a, b, c);
}

inline nx_obj_t binop(nx_binary_op_t op, nx_obj_t a, nx_obj_t b) {
    return nx_binary_op(op, a, b);
}

}  // namespace seq_test
