// nimbex: the language core as a command-line interpreter on the PC.
//
//   nimbex [options] FILE.py [args...]   run a file
//   nimbex [options] FILE.nxb [args...]  run a compiled-module file (nxb-cross)
//   nimbex [options] -c CODE [args...]   run a program given as text
//   nimbex [options]                     run the program read from standard input
//
// Options: -X heap=SIZE (first heap area, default the board's 8192 bytes,
// at least the collector's smallest area), -X pystack=SIZE (value stack,
// default 2048 bytes), -d (print the disassembly of the compiled program
// before running it), -X stats (report the peak use of the board's RAM
// and machine stack on standard error at exit). SIZE takes an optional k or
// m suffix.
//
// The firmware code runs on the simulated board: its heap areas come from
// the simulated 1 MB RAM and it runs on the board's own machine stack (in
// the sanitizer build that stack is scaled, as its frames are larger).
// Program output goes to standard output; an
// uncaught exception is reported on standard error and the exit status is
// 1 (130 for KeyboardInterrupt, which Ctrl-C raises in the running program;
// the code given to SystemExit). The exit callbacks registered with atexit
// run after the program, as on the board.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/simchip/sim_chip.h"
#include "lib/simchip/sim_console.h"
#include "lib/simchip/sim_stack.h"
#include "ports/host/host_folder.h"
#include "ports/nimbex/platform.h"
#include "py/bc.h"
#include "py/builtin.h"
#include "py/compile.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/nxprint.h"
#include "py/objmodule.h"
#include "py/persistentcode.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "py/stackctrl.h"
#include "shared-bindings/atexit/__init__.h"
#include "shared/runtime/pyexec.h"
#include "supervisor/port.h"
#include "supervisor/shared/instance.h"

namespace {

struct options_t {
    size_t heap_bytes = KORVANE_HEAP_START_SIZE;
    size_t pystack_bytes = KORVANE_PYSTACK_SIZE;
    bool disassemble = false;
    bool stats = false;             // -X stats: report the peak RAM use at exit
    const char *code = nullptr;     // -c CODE
    const char *file = nullptr;     // FILE.py
    int first_arg = 0;              // argv index of the program's first argument
    int argc = 0;
    char **argv = nullptr;
};

options_t opts;
int exit_status = 0;

// ---- Running the program -------------------------------------------------------------------

nx_lexer_t *make_lexer(void) {
    if (opts.code != nullptr) {
        return nx_lexer_new_from_str_len(NX_QSTR__lt_string_gt_, opts.code, strlen(opts.code), 0);
    }
    char *buf;
    size_t len, alloc;
    if (opts.file != nullptr) {
        if (!host_folder_read_file(opts.file, false, &buf, &len, &alloc)) {
            fprintf(stderr, "nimbex: can't open file '%s': %s\n", opts.file, strerror(errno ? errno : ENOENT));
            exit_status = 2;
            return nullptr;
        }
        return nx_lexer_new_from_str_len(qstr_from_str(opts.file), buf, len, alloc);
    }
    // The program from standard input.
    vstr_t vstr;
    vstr_init(&vstr, 256);
    int c;
    while ((c = getchar()) != EOF) {
        vstr_add_byte(&vstr, (uint8_t)c);
    }
    return nx_lexer_new_from_str_len(NX_QSTR__lt_stdin_gt_, vstr.buf, vstr.len, vstr.alloc);
}

// Runs a compiled-module file as the main program (its module function
// with the main module's namespace).
void run_compiled_program(void) {
    char *buf;
    size_t len, alloc;
    if (!host_folder_read_file(opts.file, false, &buf, &len, &alloc)) {
        fprintf(stderr, "nimbex: can't open file '%s': %s\n", opts.file, strerror(errno ? errno : ENOENT));
        exit_status = 2;
        return;
    }
    nx_module_context_t *context = m_new_obj(nx_module_context_t);
    context->module.base.type = &nx_type_module;
    context->module.globals = NX_STATE_VM(dict_main);
    nx_compiled_module_t cm;
    cm.context = context;
    nx_raw_code_load_mem((const uint8_t *)buf, len, &cm);
    m_free(buf);
    nx_obj_dict_store(NX_OBJ_FROM_PTR(NX_STATE_VM(dict_main)), NX_OBJ_NEW_QSTR(NX_QSTR___file__),
                      NX_OBJ_NEW_QSTR(qstr_from_str(opts.file)));
    nx_obj_t fun = nx_make_function_from_proto_fun(cm.rc, cm.context, nullptr);
    nx_hal_set_interrupt_char(3);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_call_function_0(fun);
        nx_hal_set_interrupt_char(-1);
        nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
    } else {
        nx_hal_set_interrupt_char(-1);
        nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        nlr_jump(nlr.ret_val);
    }
}

// Compiles the program, then runs it with the terminal's Ctrl-C raising
// KeyboardInterrupt in it (the interrupt character is set only while the
// program runs, as the board's script runner does).
void run_program(void) {
    size_t name_len = opts.file != nullptr ? strlen(opts.file) : 0;
    if (name_len > 4 && strcmp(opts.file + name_len - 4, ".nxb") == 0) {
        run_compiled_program();
        return;
    }
    nx_lexer_t *lex = make_lexer();
    if (lex == nullptr) {
        return;
    }
    qstr source_name = lex->source_name;
    nx_obj_dict_store(NX_OBJ_FROM_PTR(NX_STATE_VM(dict_main)), NX_OBJ_NEW_QSTR(NX_QSTR___file__),
                      NX_OBJ_NEW_QSTR(source_name));
    nx_parse_tree_t tree = nx_parse(lex, NX_PARSE_FILE_INPUT);
    nx_obj_t fun;
    if (!opts.disassemble) {
        fun = nx_compile(&tree, source_name, false);
    } else {
        nx_compiled_module_t cm;
        nx_compile_to_raw_code(&tree, source_name, false, &cm);
        nx_print_t out = {nullptr, [](void *, const char *s, size_t n) { nx_hal_stdout_tx_strn(s, n); }};
        nx_bytecode_print(&out, cm.rc, cm.context);
        host_console_flush();
        fun = nx_make_function_from_proto_fun(cm.rc, cm.context, nullptr);
    }
    nx_hal_set_interrupt_char(3);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_call_function_0(fun);
        // An interrupt that came at the very end is raised here.
        nx_hal_set_interrupt_char(-1);
        nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        nlr_pop();
    } else {
        nx_hal_set_interrupt_char(-1);
        nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS);
        nlr_jump(nlr.ret_val);
    }
}

// The exit status for an exception that ended the program (reported as
// the board reports it, on standard error here).
int report_exception(nx_obj_t exc) {
    nx_print_t err = {nullptr, host_stderr_strn};
    if (nx_obj_exception_match(exc, &nx_type_SystemExit)) {
        nx_obj_t value = nx_obj_exception_get_value(exc);
        if (value == nx_const_none) {
            return 0;
        }
        nx_int_t code;
        if (nx_obj_is_small_int(value) || nx_obj_is_exact_type(value, &nx_type_int)) {
            code = nx_obj_get_int_truncated(value);
            return (int)code;
        }
        nx_obj_print_helper(&err, value, PRINT_STR);
        nx_print_str(&err, "\n");
        return 1;
    }
    nx_obj_print_exception(&err, exc);
    return nx_obj_exception_match(exc, &nx_type_KeyboardInterrupt) ? 130 : 1;
}

// True when the simulated RAM has room for both blocks (the board takes
// its default sizes instead; a size asked for on the command line is an
// error when it does not fit).
bool ram_has_room(size_t heap_bytes, size_t pystack_bytes) {
    void *pystack = port_malloc(pystack_bytes, false);
    void *heap = port_malloc(heap_bytes, false);
    bool room = pystack != nullptr && heap != nullptr;
    port_free(heap);
    port_free(pystack);
    return room;
}

void run_instance(void *) {
    // The board's start-up, then one interpreter instance for the program.
    sim_chip_power_on();
    port_init();
    port_heap_init();
    stack_init();
    if (!ram_has_room(opts.heap_bytes, opts.pystack_bytes)) {
        fprintf(stderr, "nimbex: not enough simulated RAM for a %u-byte heap and a %u-byte value stack\n",
                (unsigned)opts.heap_bytes, (unsigned)opts.pystack_bytes);
        exit_status = 2;
        return;
    }
    start_nx_options_t start = {};
    start.pystack_size = opts.pystack_bytes;
    start.heap_start_size = opts.heap_bytes;
    start_nx(SAFE_MODE_NONE, &start);
    if (opts.stats) {
        nx_stack_fill_unused();
    }

    nx_obj_t uncaught = NX_OBJ_NULL;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_obj_t argv = NX_OBJ_FROM_PTR(NX_STATE_VM(nx_sys_argv_obj));
        nx_obj_list_append(argv, nx_obj_new_str_from_cstr(opts.code != nullptr ? "-c"
                                                           : opts.file != nullptr ? opts.file
                                                                                  : ""));
        for (int i = opts.first_arg; i < opts.argc; ++i) {
            nx_obj_list_append(argv, nx_obj_new_str_from_cstr(opts.argv[i]));
        }
        run_program();
        nlr_pop();
    } else {
        uncaught = (nx_obj_t)nlr.ret_val;
        exit_status = report_exception(uncaught);
    }
    // As the board does after its code file: the exit callbacks (each
    // reported like a program on the console; they leave the exit status
    // as it is), then the instance ends.
    pyexec_result_t result = {};
    result.return_code = exit_status;
    result.exception = uncaught;
    shared_module_atexit_execute(&result);
    host_console_flush();
    // The deepest the machine stack went, against the depth at which the
    // recursion check raises (read before the instance's bounds are cleared).
    size_t peak_stack = nx_stack_peak_use();
    size_t depth_limit = NX_STATE_THREAD(stack_limit);
    cleanup_after_vm(uncaught);
    if (opts.stats) {
        // Value stack and heap areas together, as taken from the board's RAM.
        fprintf(stderr, "peak heap: %u bytes\n", (unsigned)port_heap_get_peak_use());
        fprintf(stderr, "peak stack: %u bytes (depth limit %u)\n", (unsigned)peak_stack, (unsigned)depth_limit);
    }
}

// A size of at least min bytes and at most 1 MB, with an optional k or m suffix.
bool parse_size(const char *text, size_t min, size_t *out) {
    char *end;
    unsigned long v = strtoul(text, &end, 0);
    if (end == text) {
        return false;
    }
    if (*end == 'k' || *end == 'K') {
        v *= 1024;
        ++end;
    } else if (*end == 'm' || *end == 'M') {
        v *= 1024 * 1024;
        ++end;
    }
    if (*end != '\0' || v < min || v > 0x100000) {
        return false;
    }
    *out = (size_t)v;
    return true;
}

int usage(void) {
    fprintf(stderr,
            "usage: nimbex [-d] [-X heap=SIZE] [-X pystack=SIZE] [-X stats] [-c CODE | FILE.py | -] [args...]\n"
            "  -c CODE         run CODE\n"
            "  -d              print the disassembly of the program, then run it\n"
            "  -X heap=SIZE    size of the first heap area (%u bytes to 1m, default %u)\n"
            "  -X pystack=SIZE size of the value stack (default %u)\n"
            "  -X stats        report the peak use of the board's RAM and machine stack on exit\n",
            (unsigned)GC_AREA_MIN_BYTES, (unsigned)KORVANE_HEAP_START_SIZE, (unsigned)KORVANE_PYSTACK_SIZE);
    return 2;
}

}  // namespace

int main(int argc, char **argv) {
    opts.argc = argc;
    opts.argv = argv;
    int i = 1;
    for (; i < argc; ++i) {
        const char *a = argv[i];
        if (strcmp(a, "-c") == 0) {
            if (i + 1 >= argc) {
                return usage();
            }
            opts.code = argv[++i];
            ++i;
            break;
        } else if (strcmp(a, "-d") == 0) {
            opts.disassemble = true;
        } else if (strcmp(a, "-X") == 0 || strncmp(a, "-X", 2) == 0) {
            const char *opt = a[2] != '\0' ? a + 2 : (i + 1 < argc ? argv[++i] : "");
            if (strncmp(opt, "heap=", 5) == 0) {
                // A smaller first area would hold no block at all.
                if (!parse_size(opt + 5, GC_AREA_MIN_BYTES, &opts.heap_bytes)) {
                    return usage();
                }
            } else if (strcmp(opt, "stats") == 0) {
                opts.stats = true;
            } else if (strncmp(opt, "pystack=", 8) == 0) {
                if (!parse_size(opt + 8, 1, &opts.pystack_bytes)) {
                    return usage();
                }
            } else {
                return usage();
            }
        } else if (strcmp(a, "-") == 0) {
            ++i;
            break;
        } else if (a[0] == '-' && a[1] != '\0') {
            return usage();
        } else {
            opts.file = a;
            ++i;
            break;
        }
    }
    opts.first_arg = i;

    // Modules are found beside the script (in the current folder otherwise).
    if (opts.file != nullptr) {
        const char *slash = strrchr(opts.file, '/');
        if (slash != nullptr) {
            char dir[4096];
            size_t n = (size_t)(slash - opts.file);
            if (n == 0) {
                host_folder_set("/");
            } else if (n < sizeof(dir)) {
                memcpy(dir, opts.file, n);
                dir[n] = '\0';
                host_folder_set(dir);
            }
        }
    }

    // The supervisor's serial output joins the program's on standard output.
    sim_console_set_capture(nx_hal_stdout_tx_strn);
    host_sigint_install();

    sim_call_on_stack(port_stack_get_top(), port_stack_get_limit(), run_instance, nullptr);
    host_console_flush();
    return exit_status;
}
