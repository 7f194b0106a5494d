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
#include "py/builtin.h"
#include "shared/readline/readline.h"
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

// The value of a SystemExit printed as text; a failing __str__ prints a
// fixed text in its place.
static void print_exit_value(nx_obj_t value) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_obj_print_helper(&nx_plat_print, value, PRINT_STR);
        nlr_pop();
    } else {
        nx_cprintf(&nx_plat_print, NX_ERROR_TEXT("<exception str() failed>"));
    }
    nx_print_str(&nx_plat_print, "\n");
}

// The report of an exception on the console. Nothing escapes: the REPLs
// and the run loop print from places without a handler of their own.
static void print_exception(nx_obj_t exc) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_obj_print_exception(&nx_plat_print, exc);
        nlr_pop();
    } else {
        nx_cprintf(&nx_plat_print, NX_ERROR_TEXT("<exception str() failed>"));
        nx_print_str(&nx_plat_print, "\n");
    }
}

// The result code of an exception that ended a run; reports it.
static int exception_result(nx_obj_t exc) {
    if (nx_obj_exception_match(exc, &nx_type_SystemExit)) {
        nx_obj_t value = nx_obj_exception_get_value(exc);
        int code;
        if (value == nx_const_none) {
            code = 0;
        } else if (nx_obj_is_small_int(value) || nx_obj_is_exact_type(value, &nx_type_int)) {
            // Only the low byte is the program's: the bits above are the
            // run loop's (reload, deep sleep).
            code = (int)(nx_obj_get_int_truncated(value) & 0xFF);
        } else {
            print_exit_value(value);
            code = 1;
        }
        return code | PYEXEC_FORCED_EXIT;
    }
    if (exc == NX_OBJ_FROM_PTR(NX_STATE_VM(nx_reload_exception))) {
        return PYEXEC_RELOAD;
    }
    print_exception(exc);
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

// ---- The REPLs -------------------------------------------------------------------------

pyexec_mode_kind_t pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;

const char pyexec_version_line[] =
    "Halvery Korvane " NX_FIRMWARE_VERSION " on " __DATE__ "; RAR32690 VoDad with rar32690";

static void out(const char *s, size_t n) {
    nx_hal_stdout_tx_strn(s, n);
}

static void out_str(const char *s) {
    out(s, strlen(s));
}

// Appends a byte of REPL input: past PYEXEC_INPUT_MAX a MemoryError.
// Growing doubles the buffer, so a long block is not copied over and over.
static void input_add_byte(vstr_t *input, int c) {
    if (input->len >= PYEXEC_INPUT_MAX) {
        m_malloc_fail(input->len + 1);
    }
    if (input->len == input->alloc) {
        vstr_hint_size(input, input->len > 32 ? input->len : 32);
    }
    vstr_add_byte(input, (uint8_t)c);
}

// Reads console bytes until Ctrl-C, Ctrl-D or the end of the input, which
// is returned; nothing escapes (an exception ends the wait with -1).
static int discard_until_end(void) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        return -1;
    }
    int c;
    do {
        c = nx_hal_stdin_rx_chr();
    } while (c != CHAR_CTRL_C && c != CHAR_CTRL_D && c >= 0);
    nlr_pop();
    return c;
}

// What reading the next input gave the friendly REPL.
#define READ_STATEMENT (0)  // a statement is in the buffer
#define READ_NOTHING (-1)   // an empty line, or an input that failed: prompt again

// Reads a statement with its continuation lines into input. Every line is
// read under one handler: an exception while waiting (a pending exception
// from background work, a MemoryError for an over-long line) is reported,
// the partial statement is dropped and the REPL prompts afresh.
static int read_statement(vstr_t *input) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) != 0) {
        nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        vstr_clear(input);  // a later append takes a fresh buffer
        out_str("\r\n");
        print_exception((nx_obj_t)nlr.ret_val);
        return READ_NOTHING;
    }
    int ret = readline(input, ">>> ");
    if (ret == 0 && input->len == 0) {
        ret = READ_NOTHING;
    }
    while (ret == 0 && nx_repl_continue_with_input_n(input->buf, input->len)) {
        input_add_byte(input, '\n');
        int more = readline(input, "... ");
        if (more == CHAR_CTRL_C) {
            ret = CHAR_CTRL_C;  // the whole statement is dropped
        } else if (more == CHAR_CTRL_D) {
            break;  // run what was typed so far
        }
        // Any other key on an empty continuation line counts as an empty line.
    }
    nlr_pop();
    return ret;
}

#define PASTE_CANCELLED (-2)

// Paste mode: bytes as they come, echoed, until Ctrl-D runs them or Ctrl-C
// drops them. Returns the run's result code, -1 when it could not be
// gathered (the error is reported) or PASTE_CANCELLED.
static int paste_mode(vstr_t *input) {
    out_str("\r\npaste mode; Ctrl-C to cancel, Ctrl-D to finish\r\n=== ");
    vstr_reset(input);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        for (;;) {
            int c = nx_hal_stdin_rx_chr();
            if (c == CHAR_CTRL_C) {
                nlr_pop();
                return PASTE_CANCELLED;
            }
            if (c == CHAR_CTRL_D || c < 0) {
                break;
            }
            input_add_byte(input, c);
            if (c == '\r') {
                out_str("\r\n=== ");
            } else {
                char ch = (char)c;
                out(&ch, 1);
            }
        }
        nlr_pop();
    } else {
        // Too much text (or an exception while waiting): reported at once,
        // the rest of the paste up to its Ctrl-D or Ctrl-C is dropped.
        nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        vstr_clear(input);
        out_str("\r\n");
        print_exception((nx_obj_t)nlr.ret_val);
        discard_until_end();
        return -1;
    }
    out_str("\r\n");
    return parse_compile_execute(input, NX_PARSE_FILE_INPUT,
                                 EXEC_FLAG_ALLOW_DEBUGGING | EXEC_FLAG_IS_REPL | EXEC_FLAG_SOURCE_IS_VSTR, NULL);
}

int pyexec_friendly_repl(void) {
    vstr_t input;
    vstr_init(&input, 32);
    bool banner = true;
    for (;;) {
        if (banner) {
            out_str("\r\n");
            out_str(pyexec_version_line);
            banner = false;
        }
        out_str("\r\n");  // a fresh prompt
        for (;;) {
            NX_STATE_THREAD(gc_lock_depth) = 0;
            vstr_reset(&input);
            int ret = read_statement(&input);
            int code = -1;
            if (ret == CHAR_CTRL_A) {
                out_str("\r\n");
                vstr_clear(&input);
                pyexec_mode_kind = PYEXEC_MODE_RAW_REPL;
                return 0;
            } else if (ret == CHAR_CTRL_B) {
                out_str("\r\n");
                banner = true;
                break;
            } else if (ret == CHAR_CTRL_C) {
                break;
            } else if (ret == CHAR_CTRL_D) {
                out_str("\r\n");
                vstr_clear(&input);
                return PYEXEC_FORCED_EXIT;
            } else if (ret == CHAR_CTRL_E) {
                code = paste_mode(&input);
                if (code == PASTE_CANCELLED) {
                    break;
                }
            } else if (ret == READ_STATEMENT) {
                code = parse_compile_execute(&input, NX_PARSE_SINGLE_INPUT,
                                             EXEC_FLAG_ALLOW_DEBUGGING | EXEC_FLAG_IS_REPL | EXEC_FLAG_SOURCE_IS_VSTR,
                                             NULL);
            }
            if (code > 0 && (code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD))) {
                vstr_clear(&input);
                return code;
            }
        }
    }
}

// ---- Raw REPL ----------------------------------------------------------------------

// The raw-paste reader: the host sends a window of bytes, then waits for
// 0x01 before the next; Ctrl-D ends the text, Ctrl-C abandons it.
typedef struct _nx_reader_stdin_t {
    bool eof;
    uint16_t window_max;
    uint16_t window_remain;
} nx_reader_stdin_t;

#define RAW_PASTE_WINDOW (128)

static size_t raw_paste_readbyte(void *data) {
    nx_reader_stdin_t *reader = (nx_reader_stdin_t *)data;
    if (reader->eof) {
        return NX_READER_EOF;
    }
    int c = nx_hal_stdin_rx_chr();
    if (c < 0) {
        reader->eof = true;
        return NX_READER_EOF;
    }
    if (c == CHAR_CTRL_C || c == CHAR_CTRL_D) {
        reader->eof = true;
        out("\x04", 1);  // end of the text acknowledged
        if (c == CHAR_CTRL_C) {
            nx_obj_t kbd = NX_OBJ_FROM_PTR(NX_STATE_VM(nx_kbd_exception));
            nx_obj_exception_clear_traceback(kbd);
            nlr_raise(kbd);
        }
        return NX_READER_EOF;
    }
    if (--reader->window_remain == 0) {
        out("\x01", 1);  // room for another window
        reader->window_remain = reader->window_max;
    }
    return (size_t)c;
}

// Closing before the host ended the text (the compiler failed): tell the
// host to stop (0x04) and drop what it still sends up to its Ctrl-D.
static void raw_paste_close(void *data) {
    nx_reader_stdin_t *reader = (nx_reader_stdin_t *)data;
    if (reader->eof) {
        return;
    }
    reader->eof = true;
    out("\x04", 1);
    discard_until_end();
}

static int raw_paste(void) {
    out("R\x01", 2);
    static const char window[3] = {RAW_PASTE_WINDOW & 0xFF, RAW_PASTE_WINDOW >> 8, 1};
    out(window, 3);
    nx_reader_stdin_t state = {false, RAW_PASTE_WINDOW, RAW_PASTE_WINDOW};
    nx_reader_t reader = {&state, raw_paste_readbyte, raw_paste_close};
    return parse_compile_execute(&reader, NX_PARSE_FILE_INPUT, EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_READER, NULL);
}

// Gathers a raw REPL block into input up to the control byte that ends it
// (Ctrl-A, Ctrl-B, Ctrl-D; -1 at the end of the input), which is returned.
// Ctrl-C empties the block. The bytes are gathered under a handler: when
// one fails (the block grew past PYEXEC_INPUT_MAX, or an exception came
// while waiting), the block is dropped, the exception kept in *error and the
// rest of the block discarded.
static int raw_read_block(vstr_t *input, nx_obj_t *error) {
    for (;;) {
        nlr_buf_t nlr;
        if (nlr_push(&nlr) == 0) {
            for (;;) {
                int c = nx_hal_stdin_rx_chr();
                if (c == CHAR_CTRL_A || c == CHAR_CTRL_B || c == CHAR_CTRL_D || c < 0) {
                    nlr_pop();
                    return c;
                }
                if (c == CHAR_CTRL_C) {
                    vstr_reset(input);
                    *error = NX_OBJ_NULL;
                } else if (*error == NX_OBJ_NULL) {
                    input_add_byte(input, c);
                }
            }
        } else {
            nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
            *error = (nx_obj_t)nlr.ret_val;
            vstr_clear(input);
        }
    }
}

int pyexec_raw_repl(void) {
    vstr_t input;
    vstr_init(&input, 32);
    nx_obj_t error = NX_OBJ_NULL;
    for (;;) {
        out_str("raw REPL; CTRL-B to exit\r\n");
        vstr_reset(&input);
        error = NX_OBJ_NULL;
        for (;;) {
            out_str(">");
            int c = raw_read_block(&input, &error);
            if (c == CHAR_CTRL_A) {
                if (error == NX_OBJ_NULL && input.len == 2 && input.buf[0] == CHAR_CTRL_E) {
                    if (input.buf[1] != 'A') {
                        out("R\x00", 2);  // this kind of raw paste is not offered
                        vstr_reset(&input);
                        continue;
                    }
                    vstr_reset(&input);
                    int code = raw_paste();
                    if (code & PYEXEC_FORCED_EXIT) {
                        vstr_clear(&input);
                        return code;
                    }
                    continue;
                }
                break;  // start over
            }
            if (c == CHAR_CTRL_B || c < 0) {
                out_str("\r\n");
                vstr_clear(&input);
                if (c < 0) {
                    return PYEXEC_FORCED_EXIT;  // nothing more will come
                }
                pyexec_mode_kind = PYEXEC_MODE_FRIENDLY_REPL;
                return 0;
            }
            // Ctrl-D: run the block.
            out_str("OK");
            if (error != NX_OBJ_NULL) {
                // The block could not be gathered: answered as a block
                // that raised.
                out("\x04", 1);
                print_exception(error);
                out("\x04", 1);
                error = NX_OBJ_NULL;
                vstr_reset(&input);
                continue;
            }
            if (input.len == 0) {
                out_str("\r\n");
                vstr_clear(&input);
                return PYEXEC_FORCED_EXIT;
            }
            int code = parse_compile_execute(&input, NX_PARSE_FILE_INPUT, EXEC_FLAG_PRINT_EOF | EXEC_FLAG_SOURCE_IS_VSTR,
                                             NULL);
            if (code & (PYEXEC_FORCED_EXIT | PYEXEC_RELOAD)) {
                vstr_clear(&input);
                return code;
            }
            vstr_reset(&input);
        }
    }
}
