// Writing compiled-module files (.nxb) from a compiled module: shared by
// nxb-cross and the loader's fuzz driver (host code, the output in host
// memory).
#pragma once

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "py/bc.h"
#include "py/emitglue.h"
#include "py/nxprint.h"
#include "py/objcomplex.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "py/persistentcode.h"
#include "py/qstr.h"
#include "py/runtime.h"

namespace nxb_write {

// The output, collected in host memory and written at the end.
struct out_t {
    unsigned char *buf = nullptr;
    size_t len = 0, alloc = 0;
    const char *error = nullptr;  // the first constant that cannot be stored
};

inline void put_bytes(out_t *out, const void *data, size_t n) {
    if (out->len + n > out->alloc) {
        size_t a = out->alloc ? out->alloc : 1024;
        while (a < out->len + n) {
            a *= 2;
        }
        out->buf = (unsigned char *)realloc(out->buf, a);
        if (out->buf == nullptr) {
            fprintf(stderr, "nxb-cross: out of memory\n");
            exit(2);
        }
        out->alloc = a;
    }
    memcpy(out->buf + out->len, data, n);
    out->len += n;
}

inline void put_byte(out_t *out, uint8_t b) {
    put_bytes(out, &b, 1);
}

inline void put_uint(out_t *out, size_t v) {
    uint8_t buf[NX_ENCODE_UINT_MAX_BYTES];
    put_bytes(out, buf, nx_encode_uint(buf, v));
}

// Length, text and the terminating byte.
inline void put_text(out_t *out, const char *text, size_t len, bool terminated) {
    put_uint(out, len);
    put_bytes(out, text, len);
    if (terminated) {
        put_byte(out, 0);
    }
}

inline void put_qstr(out_t *out, qstr q) {
    if (q < nx_qstr_main_const_pool.total_prev_len) {
        put_uint(out, (q << 1) | 1);  // the firmware's fixed-order static pool
        return;
    }
    size_t len;
    const char *text = qstr_data(q, &len);
    put_uint(out, len << 1);
    put_bytes(out, text, len);
    put_byte(out, 0);
}

// A text for the float f that the firmware's number parser (the loader's)
// reads back as exactly the same value: the shortest of the usual forms
// that does. imag: the text of an imaginary number ("...j").
inline bool float_text(char *buf, size_t size, nx_float_t f, bool imag) {
    if (isnan(f)) {
        snprintf(buf, size, imag ? "nanj" : "nan");
        return true;
    }
    if (isinf(f)) {
        snprintf(buf, size, f < 0 ? (imag ? "-infj" : "-inf") : (imag ? "infj" : "inf"));
        return true;
    }
    for (int digits = 6; digits <= 40; ++digits) {
        snprintf(buf, size, imag ? "%.*gj" : "%.*g", digits, (double)f);
        nx_obj_t back = nx_parse_num_decimal(buf, strlen(buf), imag, false, NULL);
        nx_float_t g;
        if (imag) {
            nx_float_t re;
            nx_obj_complex_get(back, &re, &g);
        } else {
            g = nx_obj_get_float(back);
        }
        if (memcmp(&f, &g, sizeof(f)) == 0) {
            return true;
        }
    }
    return false;
}

inline void put_obj(out_t *out, nx_obj_t o, unsigned depth = 0) {
    char num[64];
    if (o == nx_const_none) {
        put_byte(out, NX_PERSISTENT_OBJ_NONE);
    } else if (o == nx_const_false) {
        put_byte(out, NX_PERSISTENT_OBJ_FALSE);
    } else if (o == nx_const_true) {
        put_byte(out, NX_PERSISTENT_OBJ_TRUE);
    } else if (o == nx_const_ellipsis) {
        put_byte(out, NX_PERSISTENT_OBJ_ELLIPSIS);
    } else if (nx_obj_get_type(o) == &nx_type_str || nx_obj_get_type(o) == &nx_type_bytes) {
        put_byte(out, nx_obj_get_type(o) == &nx_type_str ? NX_PERSISTENT_OBJ_STR : NX_PERSISTENT_OBJ_BYTES);
        size_t len;
        const char *data = nx_obj_str_get_data(o, &len);
        put_text(out, data, len, true);
    } else if (nx_obj_get_type(o) == &nx_type_int) {
        vstr_t vstr;
        nx_print_t print;
        vstr_init_print(&vstr, 16, &print);
        nx_obj_print_helper(&print, o, PRINT_REPR);
        put_byte(out, NX_PERSISTENT_OBJ_INT);
        put_text(out, vstr.buf, vstr.len, false);
        vstr_clear(&vstr);
    } else if (nx_obj_get_type(o) == &nx_type_float) {
        if (!float_text(num, sizeof(num), nx_obj_get_float(o), false)) {
            out->error = "float";
            return;
        }
        put_byte(out, NX_PERSISTENT_OBJ_FLOAT);
        put_text(out, num, strlen(num), false);
    } else if (nx_obj_is_exact_type(o, &nx_type_complex)) {
        nx_float_t re, im;
        nx_obj_complex_get(o, &re, &im);
        if (re != 0 || signbit(re)) {
            out->error = "complex with a real part";
            return;
        }
        if (!float_text(num, sizeof(num), im, true)) {
            out->error = "complex";
            return;
        }
        put_byte(out, NX_PERSISTENT_OBJ_COMPLEX);
        put_text(out, num, strlen(num), false);
    } else if (nx_obj_is_exact_type(o, &nx_type_tuple)) {
        size_t n;
        nx_obj_t *items;
        nx_obj_tuple_get(o, &n, &items);
        if (depth >= NXB_MAX_NESTING) {
            out->error = "tuples nested deeper than the loader takes";
            return;
        }
        put_byte(out, NX_PERSISTENT_OBJ_TUPLE);
        put_uint(out, n);
        for (size_t i = 0; i < n; ++i) {
            put_obj(out, items[i], depth + 1);
        }
    } else if (out->error == nullptr) {
        out->error = qstr_str(nx_obj_get_type(o)->name);
    }
}

inline void put_raw_code(out_t *out, const nx_raw_code_t *rc, unsigned depth = 0) {
    if (depth >= NXB_MAX_NESTING) {
        out->error = "functions nested deeper than the loader takes";
        return;
    }
    put_uint(out, (rc->fun_data_len << 3) | (rc->n_children != 0 ? 4 : 0));
    put_bytes(out, rc->fun_data, rc->fun_data_len);
    if (rc->n_children != 0) {
        put_uint(out, rc->n_children);
        for (size_t i = 0; i < rc->n_children; ++i) {
            put_raw_code(out, rc->children[i], depth + 1);
        }
    }
}

inline void put_module(out_t *out, const nx_compiled_module_t *cm) {
    const uint8_t header[4] = {NXB_MAGIC, NXB_VERSION, NXB_SUB_VERSION | (NX_NATIVE_ARCH_NONE << 2),
                               NXB_SMALL_INT_BITS};
    put_bytes(out, header, 4);
    put_uint(out, cm->n_qstr);
    put_uint(out, cm->n_obj);
    for (size_t i = 0; i < cm->n_qstr; ++i) {
        put_qstr(out, cm->context->constants.qstr_table[i]);
    }
    for (size_t i = 0; i < cm->n_obj; ++i) {
        put_obj(out, cm->context->constants.obj_table[i]);
    }
    put_raw_code(out, cm->rc);
}

}  // namespace nxb_write
