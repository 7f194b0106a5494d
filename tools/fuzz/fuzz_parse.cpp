// Fuzz driver for the lexer and parser: every input is parsed (its first
// byte, when below 3, chooses single, file or eval input) in a fresh
// interpreter heap. It must finish without a crash, a sanitizer report or a
// hang, raise only the parser's own exceptions, and close its reader
// exactly once.
// The loop around it is tools/fuzz/fuzz_loop.h's.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "py/lexer.h"
#include "py/objexcept.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "tools/fuzz/fuzz_loop.h"
#include "tools/tool_vm.h"

namespace {

// Feeds bytes to the lexer and parser and aborts on an exception type outside a short list or on a
// reader not closed exactly once. LLVMFuzzerTestOneInput makes one run: it resets the interpreter
// state, builds a heap, wraps the bytes in a reader and parses under nlr_push.
// LLVMFuzzerInitialize must come first, as it records the stack top. Without libFuzzer, main picks
// inputs from a pool of seeds and earlier mutants, changes a copy, saves it, starts a timer and
// calls the same entry point.
struct FuzzReader {
    const uint8_t *data;
    size_t len;
    size_t pos;
    int closes;
};

// pos stops at len, so reads after the end keep giving NX_READER_EOF.
size_t fuzz_readbyte(void *r_in) {
    FuzzReader *r = (FuzzReader *)r_in;
    return r->pos < r->len ? r->data[r->pos++] : NX_READER_EOF;
}

// Only counts. The comparison with 1 after the run thus finds both a missing and a repeated close.
void fuzz_close(void *r_in) {
    ((FuzzReader *)r_in)->closes += 1;
}

// Lives in the frame of LLVMFuzzerTestOneInput, so the close count can still be read after a raise
// has left parse_one.
struct FuzzInput {
    FuzzReader reader;
    nx_parse_input_kind_t kind;
};

// Nothing here closes the reader; that is up to the lexer and parser, on the raising path too. A
// raise skips the clearing of the tree, and the caller then drops the whole heap.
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
    (void)argv;
    char top;
    stack_top = &top;
    tool_boot();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    tool_start_instance(stack_top, 128 * 1024);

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
    cleanup_after_vm(NX_OBJ_NULL);
    return 0;
}

namespace {

const fuzz_text_t seeds[] = {
    FUZZ_TEXT("x = 1 + 2 * 3\n"),
    FUZZ_TEXT("def f(a, b=1, *c, d, **e) -> int:\n    return [x for x in a if x]\n"),
    FUZZ_TEXT("class C(B, metaclass=M):\n    X = const(4)\n    _Y = const(X * 2)\n    def m(self):\n"
              "        yield from g(errno.ENOENT)\n"),
    FUZZ_TEXT("try:\n    a\nexcept E as e:\n    raise F from e\nelse:\n    b\nfinally:\n    c\n"),
    FUZZ_TEXT("t = (1, (2.5, 's'), ..., b'x', 2 ** 100, -7 // 2, not 0, x or True)\n"),
    FUZZ_TEXT("f'{a!r:>{w}} {b=}' 'x'\nwhile (n := n - 1):\n    s[1:2, ::3] @= {k: v for k, v in d}\n"),
    FUZZ_TEXT("if a:\n  if b:\n    c\n  elif d:\n    e\nelse:\n\tf\n"),
    FUZZ_TEXT("@d.e(1)\nasync def f():\n    async with a as (b, c):\n        await x\n    async for i in y: pass\n"),
    FUZZ_TEXT("from .. a import (b as c, d,)\nimport e.f as g\nglobal h\ndel i[0], j.k\nassert l, 'm'\n"),
    FUZZ_TEXT("lambda *a, k=1, **kw: (yield)\nx = [*a, *b] = {c: d}\n"),
};

const fuzz_text_t fragments[] = {
    FUZZ_TEXT("("), FUZZ_TEXT(")"), FUZZ_TEXT("["), FUZZ_TEXT("]"), FUZZ_TEXT("{"), FUZZ_TEXT("}"),
    FUZZ_TEXT(","), FUZZ_TEXT(":"), FUZZ_TEXT("."), FUZZ_TEXT(";"), FUZZ_TEXT("="), FUZZ_TEXT("=="),
    FUZZ_TEXT("+"), FUZZ_TEXT("-"), FUZZ_TEXT("*"), FUZZ_TEXT("**"), FUZZ_TEXT("//"), FUZZ_TEXT("->"),
    FUZZ_TEXT(":="), FUZZ_TEXT("@"), FUZZ_TEXT("~"), FUZZ_TEXT("<<"), FUZZ_TEXT("if "), FUZZ_TEXT("else "),
    FUZZ_TEXT("elif "), FUZZ_TEXT("for "), FUZZ_TEXT(" in "), FUZZ_TEXT("lambda "), FUZZ_TEXT("def "),
    FUZZ_TEXT("class "), FUZZ_TEXT("return "), FUZZ_TEXT("yield "), FUZZ_TEXT("not "), FUZZ_TEXT(" is "),
    FUZZ_TEXT("and "), FUZZ_TEXT(" or "), FUZZ_TEXT("try:"), FUZZ_TEXT("except"), FUZZ_TEXT("finally:"),
    FUZZ_TEXT("with "), FUZZ_TEXT(" as "), FUZZ_TEXT("import "), FUZZ_TEXT("from "), FUZZ_TEXT("async "),
    FUZZ_TEXT("await "), FUZZ_TEXT("pass"), FUZZ_TEXT("const("), FUZZ_TEXT("errno."), FUZZ_TEXT("\n"),
    FUZZ_TEXT("\n    "), FUZZ_TEXT("\n        "), FUZZ_TEXT("\t"), FUZZ_TEXT("\\\n"), FUZZ_TEXT("'"),
    FUZZ_TEXT("\""), FUZZ_TEXT("'''"), FUZZ_TEXT("f'{"), FUZZ_TEXT("b'"), FUZZ_TEXT("r'"), FUZZ_TEXT("0x"),
    FUZZ_TEXT("1e"), FUZZ_TEXT("1.5"), FUZZ_TEXT("2j"), FUZZ_TEXT("_"), FUZZ_TEXT("x"), FUZZ_TEXT("\x00"),
    FUZZ_TEXT("\xff"), FUZZ_TEXT("\xc3\xa9"), FUZZ_TEXT("#"), FUZZ_TEXT("..."), FUZZ_TEXT("None"),
    FUZZ_TEXT("True"), FUZZ_TEXT("((((("), FUZZ_TEXT(")))))"), FUZZ_TEXT("[[[["), FUZZ_TEXT("]]]]"),
    FUZZ_TEXT("2 ** 99999"), FUZZ_TEXT("1 << 100000"), FUZZ_TEXT("\\x4"), FUZZ_TEXT("\\N{"),
};

}  // namespace

const fuzz_target_t fuzz_target = {
    "fuzz_parse", 8192, 0, seeds, sizeof(seeds) / sizeof(seeds[0]), fragments, sizeof(fragments) / sizeof(fragments[0]),
    NULL, NULL, NULL, 5, NULL,
};
