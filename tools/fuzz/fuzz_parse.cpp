// libFuzzer driver for the lexer and parser: every input is parsed (its
// first byte chooses file, single or eval input) in a fresh interpreter
// heap. It must finish without a crash or a sanitizer report, raise only
// the parser's own exceptions, and close its reader exactly once.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "py/gc.h"
#include "py/lexer.h"
#include "py/nxstate.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/pystack.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"

namespace {

struct FuzzReader {
    const uint8_t *data;
    size_t len;
    size_t pos;
    int closes;
};

size_t fuzz_readbyte(void *r_in) {
    FuzzReader *r = (FuzzReader *)r_in;
    return r->pos < r->len ? r->data[r->pos++] : NX_READER_EOF;
}

void fuzz_close(void *r_in) {
    ((FuzzReader *)r_in)->closes += 1;
}

struct FuzzInput {
    FuzzReader reader;
    nx_parse_input_kind_t kind;
};

void parse_one(FuzzInput *in) {
    nx_reader_t reader = {&in->reader, fuzz_readbyte, fuzz_close};
    nx_lexer_t *lex = nx_lexer_new(NX_QSTR__lt_stdin_gt_, reader);
    nx_parse_tree_t tree = nx_parse(lex, in->kind);
    nx_parse_tree_clear(&tree);
}

char *stack_top;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    char top;
    // the driver's frames lie below main's: allow for them generously
    stack_top = &top + 4096;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    const size_t heap_bytes = 128 * 1024, pystack_bytes = 2048;
    memset(&nx_state_ctx, 0, sizeof(nx_state_ctx));
    port_heap_init();
    stack_init();
    nx_stack_set_top(stack_top);
    nx_stack_set_limit(512 * 1024);
    void *pystack = port_malloc(pystack_bytes, false);
    void *heap = port_malloc(heap_bytes, false);
    if (pystack == NULL || heap == NULL) {
        abort();
    }
    nx_pystack_init(pystack, (uint8_t *)pystack + pystack_bytes);
    gc_init(heap, (uint8_t *)heap + heap_bytes);
    qstr_init();
    nx_obj_exception_init_state();

    FuzzInput in;
    in.kind = NX_PARSE_FILE_INPUT;
    if (size > 0 && data[0] < 3) {
        in.kind = (nx_parse_input_kind_t)data[0];
        ++data;
        --size;
    }
    in.reader = {data, size, 0, 0};
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        parse_one(&in);
        nlr_pop();
    } else {
        nx_obj_t exc = (nx_obj_t)nlr.ret_val;
        const nx_obj_type_t *allowed[] = {&nx_type_SyntaxError, &nx_type_IndentationError, &nx_type_MemoryError,
                                          &nx_type_NotImplementedError};
        bool ok = false;
        for (const nx_obj_type_t *t : allowed) {
            ok = ok || nx_obj_exception_match(exc, NX_OBJ_FROM_PTR(t));
        }
        if (!ok) {
            fprintf(stderr, "unexpected exception type %s\n", qstr_str(nx_obj_get_type(exc)->name));
            abort();
        }
    }
    if (in.reader.closes != 1) {
        fprintf(stderr, "reader closed %d times\n", in.reader.closes);
        abort();
    }
    gc_deinit();
    port_free(heap);
    port_free(pystack);
    return 0;
}
