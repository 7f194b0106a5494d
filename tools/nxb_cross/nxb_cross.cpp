// nxb-cross: compiles a source file on the PC into a compiled-module file
// (.nxb) that the board imports in place of the source.
//
//   nxb-cross FILE.py [-o FILE.nxb]
//
// The compiler is the firmware's own, so the bytecode is what the board
// would make from the same source. Without -o the output is FILE.py with
// the extension changed to .nxb. Exit status: 0 written, 1 the source did
// not compile (the error is printed) or holds a constant a file cannot
// store, 2 a usage or file error.
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "py/bc.h"
#include "py/compile.h"
#include "py/emitglue.h"
#include "py/lexer.h"
#include "py/nxprint.h"
#include "py/objcomplex.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parse.h"
#include "py/persistentcode.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tools/tool_io.h"
#include "tools/tool_vm.h"

namespace {

// The output, collected in host memory and written at the end.
struct out_t {
    unsigned char *buf = nullptr;
    size_t len = 0, alloc = 0;
    const char *error = nullptr;  // the first constant that cannot be stored
};

void put_bytes(out_t *out, const void *data, size_t n) {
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

void put_byte(out_t *out, uint8_t b) {
    put_bytes(out, &b, 1);
}

void put_uint(out_t *out, size_t v) {
    uint8_t buf[NX_ENCODE_UINT_MAX_BYTES];
    put_bytes(out, buf, nx_encode_uint(buf, v));
}

// Length, text and the terminating byte.
void put_text(out_t *out, const char *text, size_t len, bool terminated) {
    put_uint(out, len);
    put_bytes(out, text, len);
    if (terminated) {
        put_byte(out, 0);
    }
}

void put_qstr(out_t *out, qstr q) {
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

// A float's text that reads back as the same single-precision value.
void float_text(char *buf, size_t size, double f) {
    if (isnan(f)) {
        snprintf(buf, size, "nan");
    } else if (isinf(f)) {
        snprintf(buf, size, f < 0 ? "-inf" : "inf");
    } else {
        snprintf(buf, size, "%.9g", f);
    }
}

void put_obj(out_t *out, nx_obj_t o) {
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
        float_text(num, sizeof(num), (double)nx_obj_get_float(o));
        put_byte(out, NX_PERSISTENT_OBJ_FLOAT);
        put_text(out, num, strlen(num), false);
    } else if (nx_obj_is_exact_type(o, &nx_type_complex)) {
        nx_float_t re, im;
        nx_obj_complex_get(o, &re, &im);
        if (re != 0 || signbit(re)) {
            out->error = "complex constant with a real part";
            return;
        }
        float_text(num, sizeof(num) - 1, (double)im);
        strcat(num, "j");
        put_byte(out, NX_PERSISTENT_OBJ_COMPLEX);
        put_text(out, num, strlen(num), false);
    } else if (nx_obj_is_exact_type(o, &nx_type_tuple)) {
        size_t n;
        nx_obj_t *items;
        nx_obj_tuple_get(o, &n, &items);
        put_byte(out, NX_PERSISTENT_OBJ_TUPLE);
        put_uint(out, n);
        for (size_t i = 0; i < n; ++i) {
            put_obj(out, items[i]);
        }
    } else if (out->error == nullptr) {
        out->error = qstr_str(nx_obj_get_type(o)->name);
    }
}

void put_raw_code(out_t *out, const nx_raw_code_t *rc) {
    put_uint(out, (rc->fun_data_len << 3) | (rc->n_children != 0 ? 4 : 0));
    put_bytes(out, rc->fun_data, rc->fun_data_len);
    if (rc->n_children != 0) {
        put_uint(out, rc->n_children);
        for (size_t i = 0; i < rc->n_children; ++i) {
            put_raw_code(out, rc->children[i]);
        }
    }
}

void put_module(out_t *out, const nx_compiled_module_t *cm) {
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

// Compiles src (the text of the file named source_name) into out; 1 when
// compiling raised (the error is printed on standard error).
int compile_file(const char *source_name, const char *src, size_t src_len, out_t *out) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        qstr name = qstr_from_str(source_name);
        nx_lexer_t *lex = nx_lexer_new_from_str_len(name, src, src_len, NX_READER_IS_ROM);
        nx_parse_tree_t tree = nx_parse(lex, NX_PARSE_FILE_INPUT);
        nx_compiled_module_t cm;
        nx_compile_to_raw_code_for_file(&tree, name, &cm);
        put_module(out, &cm);
        nlr_pop();
        return 0;
    }
    nx_print_t err = {nullptr, [](void *, const char *s, size_t n) { fwrite(s, 1, n, stderr); }};
    nx_obj_print_exception(&err, (nx_obj_t)nlr.ret_val);
    return 1;
}

}  // namespace

int main(int argc, char **argv) {
    char top;
    const char *input = nullptr;
    const char *output = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (strcmp(argv[i], "-o") == 0 && i + 1 < argc && output == nullptr) {
            output = argv[++i];
        } else if (input == nullptr && argv[i][0] != '-') {
            input = argv[i];
        } else {
            input = nullptr;
            break;
        }
    }
    if (input == nullptr) {
        fprintf(stderr, "usage: nxb-cross FILE.py [-o FILE.nxb]\n");
        return 2;
    }
    char *default_out = nullptr;
    if (output == nullptr) {
        size_t n = strlen(input);
        size_t base = (n > 3 && strcmp(input + n - 3, ".py") == 0) ? n - 3 : n;
        default_out = (char *)malloc(base + 5);
        memcpy(default_out, input, base);
        strcpy(default_out + base, ".nxb");
        output = default_out;
    }
    size_t src_len;
    char *src = read_all(input, &src_len);
    if (src == nullptr) {
        fprintf(stderr, "nxb-cross: can't open '%s'\n", input);
        return 2;
    }

    tool_boot();
    tool_start_instance(&top, 256 * 1024);
    out_t out;
    int status = compile_file(input, src, src_len, &out);
    cleanup_after_vm(NX_OBJ_NULL);
    free(src);
    if (status == 0 && out.error != nullptr) {
        fprintf(stderr, "nxb-cross: %s: a constant that a compiled file cannot hold (%s)\n", input, out.error);
        status = 1;
    }
    if (status == 0) {
        FILE *f = fopen(output, "wb");
        if (f == nullptr || fwrite(out.buf, 1, out.len, f) != out.len || fclose(f) != 0) {
            fprintf(stderr, "nxb-cross: can't write '%s'\n", output);
            status = 2;
        }
    }
    free(out.buf);
    free(default_out);
    return status;
}
