// The script executor (see pyexec.h).
#include "shared/runtime/pyexec.h"

#include <string.h>

#include "py/compile.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nxprint.h"
#include "py/parse.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "shared-module/atexit/__init__.h"

static void write_eof(int exec_flags) {
    if (exec_flags & EXEC_FLAG_PRINT_EOF) {
        nx_hal_stdout_tx_strn("\x04", 1);
    }
}

// The lexer over source, as exec_flags say what it is.
static nx_lexer_t *source_lexer(const void *source, int exec_flags) {
    if (exec_flags & EXEC_FLAG_SOURCE_IS_VSTR) {
        const vstr_t *vstr = (const vstr_t *)source;
        return nx_lexer_new_from_str_len(NX_QSTR__lt_stdin_gt_, vstr->buf, vstr->len, 0);
    }
    if (exec_flags & EXEC_FLAG_SOURCE_IS_READER) {
        return nx_lexer_new(NX_QSTR__lt_stdin_gt_, *(const nx_reader_t *)source);
    }
    return nx_lexer_new_from_file(qstr_from_str((const char *)source));
}

// The value of a SystemExit printed as text (a failing __str__ prints
// nothing more).
static void print_exit_value(nx_obj_t value) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_obj_print_helper(&nx_plat_print, value, PRINT_STR);
        nlr_pop();
    }
    nx_print_str(&nx_plat_print, "\n");
}

// The result code of an exception that ended a run; reports it.
static int exception_result(nx_obj_t exc) {
    if (nx_obj_exception_match(exc, &nx_type_SystemExit)) {
        nx_obj_t value = nx_obj_exception_get_value(exc);
        int code;
        if (value == nx_const_none) {
            code = 0;
        } else if (nx_obj_is_small_int(value) || nx_obj_is_exact_type(value, &nx_type_int)) {
            code = (int)nx_obj_get_int_truncated(value);
        } else {
            print_exit_value(value);
            code = 1;
        }
        return code | PYEXEC_FORCED_EXIT;
    }
    if (exc == NX_OBJ_FROM_PTR(NX_STATE_VM(nx_reload_exception))) {
        return PYEXEC_RELOAD;
    }
    nx_obj_print_exception(&nx_plat_print, exc);
    return nx_obj_exception_match(exc, &nx_type_KeyboardInterrupt) ? PYEXEC_KEYBOARD_INTERRUPT
                                                                   : PYEXEC_UNHANDLED_EXCEPTION;
}

static void fill_result(pyexec_result_t *result, int code, nx_obj_t exc) {
    result->return_code = code;
    if (code == 0) {
        return;
    }
    result->exception = exc;
    result->exception_line = -1;
    if (exc == NX_OBJ_NULL || !nx_obj_is_exception_instance(exc)) {
        return;
    }
    size_t n, *values;
    nx_obj_exception_get_traceback(exc, &n, &values);
    if (n >= 3) {
        // The innermost entry comes first: file, line, block.
        result->exception_line = (int)values[1];
        size_t len;
        const char *file = (const char *)qstr_data((qstr)values[0], &len);
        if (len > sizeof(result->exception_filename) - 1) {
            len = sizeof(result->exception_filename) - 1;
        }
        memcpy(result->exception_filename, file, len);
        result->exception_filename[len] = '\0';
    }
}

// Compiles and runs source, or calls the exit callback; returns the
// exception that escaped, or NX_OBJ_NULL.
static nx_obj_t run_source(const void *source, int input_kind, int exec_flags) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        return (nx_obj_t)nlr.ret_val;
    }
    const atexit_callback_t *callback = NULL;
    nx_obj_t module_fun = NX_OBJ_NULL;
    if (exec_flags & EXEC_FLAG_SOURCE_IS_ATEXIT) {
        callback = (const atexit_callback_t *)source;
    } else {
        nx_lexer_t *lex = source_lexer(source, exec_flags);
        qstr source_name = lex->source_name;
        if (input_kind == NX_PARSE_FILE_INPUT) {
            nx_store_global(NX_QSTR___file__, NX_OBJ_NEW_QSTR(source_name));
        }
        nx_parse_tree_t tree = nx_parse(lex, (nx_parse_input_kind_t)input_kind);
        module_fun = nx_compile(&tree, source_name, (exec_flags & EXEC_FLAG_IS_REPL) != 0);
        if (input_kind == NX_PARSE_FILE_INPUT) {
            gc_collect();  // the lexer, parse tree and compiler scratch are garbage now
        }
    }
    // An exit callback runs with Ctrl-C enabled like any program, so that
    // one that never ends can be interrupted.
    if (!(exec_flags & EXEC_FLAG_NO_INTERRUPT)) {
        nx_hal_set_interrupt_char(CHAR_CTRL_C);
    }
    if (callback != NULL) {
        nx_call_function_n_kw(callback->func, callback->n_pos, callback->n_kw, callback->args);
    } else {
        nx_call_function_0(module_fun);
    }
    nx_hal_set_interrupt_char(-1);
    // An interrupt or reload that came at the very end is raised here.
    nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    nlr_pop();
    return NX_OBJ_NULL;
}

int parse_compile_execute(const void *source, int input_kind, int exec_flags, pyexec_result_t *result) {
    int code = 0;
    nx_obj_t exc = run_source(source, input_kind, exec_flags);
    if (exc == NX_OBJ_NULL) {
        write_eof(exec_flags);
    } else {
        nx_hal_set_interrupt_char(-1);
        nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        if (exec_flags & EXEC_FLAG_SOURCE_IS_READER) {
            const nx_reader_t *reader = (const nx_reader_t *)source;
            reader->close(reader->data);
        }
        write_eof(exec_flags);
        code = exception_result(exc);
    }
    if (result != NULL) {
        fill_result(result, code, exc);
    }
    write_eof(exec_flags);
    return code;
}

int pyexec_file(const char *path, pyexec_result_t *result) {
    return parse_compile_execute(path, NX_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_FILENAME, result);
}

int pyexec_exit_handler(const atexit_callback_t *callback, pyexec_result_t *result) {
    return parse_compile_execute(callback, NX_PARSE_FILE_INPUT, EXEC_FLAG_SOURCE_IS_ATEXIT, result);
}

// ---- When an interactive input is complete --------------------------------------------

// Whether input starts with word followed by a character that cannot
// continue an identifier (or by the end).
static bool str_startswith_word(const char *input, size_t len, const char *word) {
    size_t n = strlen(word);
    if (len < n || memcmp(input, word, n) != 0) {
        return false;
    }
    return len == n || !unichar_isident((unichar)(uint8_t)input[n]);
}

static bool starts_with_compound_keyword(const char *input, size_t len) {
    static const char *const keywords[] = {"if", "while", "for", "try", "with", "def", "class", "async"};
    if (len > 0 && input[0] == '@') {
        return true;
    }
    for (const char *word : keywords) {
        if (str_startswith_word(input, len, word)) {
            return true;
        }
    }
    return false;
}

bool nx_repl_continue_with_input_n(const char *input, size_t len) {
    if (len == 0) {
        return false;
    }
    bool compound = starts_with_compound_keyword(input, len);

    enum { Q_NONE, Q_1_SINGLE, Q_1_DOUBLE, Q_3_SINGLE, Q_3_DOUBLE } quote = Q_NONE;
    int paren = 0, bracket = 0, brace = 0;
    for (size_t i = 0; i < len; i++) {
        char c = input[i];
        if (c == '\'' || c == '"') {
            bool triple = i + 2 < len && input[i + 1] == c && input[i + 2] == c;
            int one = c == '\'' ? Q_1_SINGLE : Q_1_DOUBLE;
            int three = c == '\'' ? Q_3_SINGLE : Q_3_DOUBLE;
            if (triple && (quote == Q_NONE || quote == three)) {
                quote = quote == Q_NONE ? (c == '\'' ? Q_3_SINGLE : Q_3_DOUBLE) : Q_NONE;
                i += 2;
            } else if (quote == Q_NONE || quote == one) {
                quote = quote == Q_NONE ? (c == '\'' ? Q_1_SINGLE : Q_1_DOUBLE) : Q_NONE;
            }
        } else if (c == '\\' && quote != Q_NONE && i + 1 < len &&
                   (input[i + 1] == '\'' || input[i + 1] == '"' || input[i + 1] == '\\')) {
            i++;
        } else if (quote == Q_NONE) {
            switch (c) {
                case '(': paren++; break;
                case ')': paren--; break;
                case '[': bracket++; break;
                case ']': bracket--; break;
                case '{': brace++; break;
                case '}': brace--; break;
                default: break;
            }
        }
    }
    if (quote == Q_3_SINGLE || quote == Q_3_DOUBLE) {
        return true;
    }
    if (quote == Q_NONE && (paren > 0 || bracket > 0 || brace > 0)) {
        return true;
    }
    char last = input[len - 1];
    if (last == '\\') {
        return true;
    }
    return compound && last != '\n';
}

bool nx_repl_continue_with_input(const char *input) {
    return nx_repl_continue_with_input_n(input, strlen(input));
}
