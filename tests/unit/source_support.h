// Running source text in the __main__ namespace from a unit test.
#pragma once

#include <string>

#include "py/lexer.h"
#include "py/parse.h"
#include "test_support.h"

// Runs src (file input) or evaluates it (eval input) in __main__; returns
// the repr of the value (eval), "" (exec), or "Type: message" of what it raised.
inline std::string nx_test_source(const char *src, nx_parse_input_kind_t kind) {
    std::string out;
    nx_obj_t exc = nx_test_catch_call([&] {
        nx_lexer_t *lex = nx_lexer_new_from_str_len(NX_QSTR__lt_stdin_gt_, src, strlen(src), 0);
        nx_obj_t r = nx_parse_compile_execute(lex, kind, NX_STATE_VM(dict_main), NX_STATE_VM(dict_main));
        if (kind == NX_PARSE_EVAL_INPUT) {
            out = nx_test_print(r, PRINT_REPR);
        }
    });
    return exc == NX_OBJ_NULL ? out : nx_test_exc_text(exc);
}

// A fresh interpreter instance over a heap large enough for the compiler,
// with run() and eval() of source text in __main__.
class NxSourceTest : public NxHeapTest {
protected:
    size_t heap_bytes() const override {
        return 256 * 1024;
    }
    std::string run(const char *src) {
        return nx_test_source(src, NX_PARSE_FILE_INPUT);
    }
    std::string eval(const char *src) {
        return nx_test_source(src, NX_PARSE_EVAL_INPUT);
    }
};
