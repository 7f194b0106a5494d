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
#include "py/parsenum.h"
#include "py/persistentcode.h"
#include "py/qstr.h"
#include "py/runtime.h"
#include "tools/nxb_cross/nxb_write.h"
#include "tools/tool_io.h"
#include "tools/tool_vm.h"

namespace {

using namespace nxb_write;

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
