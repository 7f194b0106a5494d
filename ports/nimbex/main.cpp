// nimbex: the language core as a command-line interpreter on the PC.
//
//   nimbex [options] FILE.py [args...]   run a file
//   nimbex [options] -c CODE [args...]   run a program given as text
//   nimbex [options]                     run the program read from standard input
//
// Options: -X heap=SIZE (first heap area, default the board's 8192 bytes),
// -X pystack=SIZE (value stack, default 2048 bytes), -d (print the
// disassembly of the compiled program before running it), -X stats (report
// the peak use of the board's RAM and machine stack on standard error at
// exit). SIZE takes an optional k or m suffix.
//
// The firmware code runs on the simulated board: its heap areas come from
// the simulated 1 MB RAM and it runs on the board's own machine stack (in
// the sanitizer build that stack is scaled, as its frames are larger).
// Program output goes to standard output; an uncaught exception is reported
// on standard error and the exit status is 1 (130 for KeyboardInterrupt,
// the code given to SystemExit).
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "lib/simchip/sim_console.h"
#include "lib/simchip/sim_stack.h"
#include "py/bc.h"
#include "py/builtin.h"
#include "py/compile.h"
#include "py/emitglue.h"
#include "py/gc.h"
#include "py/lexer.h"
#include "py/moderrno.h"
#include "py/nxprint.h"
#include "py/objdict.h"
#include "py/objlist.h"
#include "py/objmodule.h"
#include "py/objstr.h"
#include "py/parse.h"
#include "py/pystack.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "py/stream.h"
#include "supervisor/port.h"

namespace {

struct options_t {
    size_t heap_bytes = 8192;
    size_t pystack_bytes = 2048;
    bool disassemble = false;
    bool stats = false;             // -X stats: report the peak RAM use at exit
    const char *code = nullptr;     // -c CODE
    const char *file = nullptr;     // FILE.py
    int first_arg = 0;              // argv index of the program's first argument
    int argc = 0;
    char **argv = nullptr;
};

options_t opts;
// Folder that relative module paths (and the drive root "/") resolve against.
char base_dir[4096] = ".";
int exit_status = 0;

// ---- Console output: the board's "\r\n" back to the host's "\n" ---------------------------

// A host stream that receives the board's console text: "\r\n" becomes "\n"
// (a carriage return split from its newline across two writes included).
struct host_out_t {
    FILE *file;
    bool pending_cr;
};

host_out_t host_stdout = {nullptr, false};
host_out_t host_stderr = {nullptr, false};

void host_out_write(host_out_t *out, const char *str, size_t len) {
    for (size_t i = 0; i < len; ++i) {
        char c = str[i];
        if (out->pending_cr) {
            out->pending_cr = false;
            if (c != '\n') {
                fputc('\r', out->file);
            }
        }
        if (c == '\r') {
            out->pending_cr = true;
            continue;
        }
        fputc(c, out->file);
    }
}

void host_out_flush(host_out_t *out) {
    if (out->pending_cr) {
        fputc('\r', out->file);
        out->pending_cr = false;
    }
    fflush(out->file);
}

void console_to_stdout(const char *str, size_t len) {
    host_out_write(&host_stdout, str, len);
}

void console_flush(void) {
    host_out_flush(&host_stdout);
}

void stderr_strn(void *data, const char *str, size_t len) {
    (void)data;
    console_flush();
    host_out_write(&host_stderr, str, len);
    host_out_flush(&host_stderr);
}

// ---- Host files behind the firmware's file entry points --------------------------------------

// The base folder, opened once: relative and absolute firmware paths both
// resolve against it (it plays the drive). Paths are opened relative to it,
// so no host path is built in a buffer on the board's small machine stack.
int base_dir_fd = AT_FDCWD;

const char *firmware_path_in_base(const char *path) {
    while (path[0] == '/') {
        ++path;
    }
    return path[0] != '\0' ? path : ".";
}

nx_import_stat_t host_import_stat(const char *path) {
    struct stat st;
    if (fstatat(base_dir_fd, firmware_path_in_base(path), &st, 0) != 0) {
        return NX_IMPORT_STAT_NO_EXIST;
    }
    if (S_ISDIR(st.st_mode)) {
        return NX_IMPORT_STAT_DIR;
    }
    return S_ISREG(st.st_mode) ? NX_IMPORT_STAT_FILE : NX_IMPORT_STAT_NO_EXIST;
}

// Reads a whole host file (path relative to dir_fd) into a heap block;
// false when it cannot be read. Nothing here raises while the host file is
// open.
bool read_host_file(int dir_fd, const char *path, char **buf_out, size_t *len_out, size_t *alloc_out) {
    struct stat st;
    if (fstatat(dir_fd, path, &st, 0) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    size_t alloc = (size_t)st.st_size + 1;
    char *buf = (char *)m_malloc_without_collect(alloc);
    int fd = openat(dir_fd, path, O_RDONLY);
    if (fd < 0) {
        return false;
    }
    size_t len = 0;
    while (len + 1 < alloc) {
        ssize_t n = read(fd, buf + len, alloc - 1 - len);
        if (n <= 0) {
            break;
        }
        len += (size_t)n;
    }
    close(fd);
    *buf_out = buf;
    *len_out = len;
    *alloc_out = alloc;
    return true;
}

void host_file_opener(nx_reader_t *reader, qstr filename) {
    char *buf;
    size_t len, alloc;
    if (!read_host_file(base_dir_fd, firmware_path_in_base(qstr_str(filename)), &buf, &len, &alloc)) {
        nx_raise_OSError(NX_ENOENT);
    }
    nx_reader_new_mem(reader, (const uint8_t *)buf, len, alloc);
}

// ---- Console input --------------------------------------------------------------------------

int host_stdin_chr(void) {
    console_flush();
    return getchar();
}

int host_readline(vstr_t *line, const char *prompt) {
    (void)prompt;
    console_flush();
    int c;
    bool any = false;
    while ((c = getchar()) != EOF) {
        any = true;
        if (c == '\n') {
            return 0;
        }
        vstr_add_byte(line, (uint8_t)c);
    }
    return any && line->len > 0 ? 0 : 4;
}

// ---- Running the program -------------------------------------------------------------------

nx_lexer_t *make_lexer(void) {
    if (opts.code != nullptr) {
        return nx_lexer_new_from_str_len(NX_QSTR__lt_string_gt_, opts.code, strlen(opts.code), 0);
    }
    char *buf;
    size_t len, alloc;
    if (opts.file != nullptr) {
        if (!read_host_file(AT_FDCWD, opts.file, &buf, &len, &alloc)) {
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

void run_program(void) {
    nx_obj_dict_t *main_globals = NX_STATE_VM(dict_main);
    nx_lexer_t *lex = make_lexer();
    if (lex == nullptr) {
        return;
    }
    nx_obj_dict_store(NX_OBJ_FROM_PTR(main_globals), NX_OBJ_NEW_QSTR(NX_QSTR___file__),
                      NX_OBJ_NEW_QSTR(lex->source_name));
    if (!opts.disassemble) {
        nx_parse_compile_execute(lex, NX_PARSE_FILE_INPUT, main_globals, main_globals);
        return;
    }
    qstr source_name = lex->source_name;
    nx_parse_tree_t tree = nx_parse(lex, NX_PARSE_FILE_INPUT);
    nx_compiled_module_t cm;
    nx_compile_to_raw_code(&tree, source_name, false, &cm);
    nx_print_t out = {nullptr, [](void *, const char *s, size_t n) { console_to_stdout(s, n); }};
    nx_bytecode_print(&out, cm.rc, cm.context);
    console_flush();
    nx_obj_t fun = nx_make_function_from_proto_fun(cm.rc, cm.context, nullptr);
    nx_call_function_0(fun);
}

// The exit status for an exception that ended the program (reported as
// the board reports it, on standard error here).
int report_exception(nx_obj_t exc) {
    nx_print_t err = {nullptr, stderr_strn};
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

void run_instance(void *) {
    memset(&nx_state_ctx, 0, sizeof(nx_state_ctx));
    port_heap_init();
    stack_init();
    nx_stack_use_port_stack();
    if (opts.stats) {
        nx_stack_fill_unused();
    }
    void *pystack = port_malloc(opts.pystack_bytes, false);
    void *heap = port_malloc(opts.heap_bytes, false);
    if (pystack == nullptr || heap == nullptr) {
        fprintf(stderr, "nimbex: not enough simulated RAM for a %u-byte heap and a %u-byte value stack\n",
                (unsigned)opts.heap_bytes, (unsigned)opts.pystack_bytes);
        exit_status = 2;
        return;
    }
    nx_pystack_init(pystack, (uint8_t *)pystack + opts.pystack_bytes);
    gc_init(heap, (uint8_t *)heap + opts.heap_bytes);

    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_init();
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
        exit_status = report_exception((nx_obj_t)nlr.ret_val);
    }
    console_flush();
    gc_deinit();
    port_free(heap);
    port_free(pystack);
    if (opts.stats) {
        // Value stack and heap areas together, as taken from the board's RAM.
        fprintf(stderr, "peak heap: %u bytes\n", (unsigned)port_heap_get_peak_use());
        // The deepest the machine stack went, against the depth at which the
        // recursion check raises.
        fprintf(stderr, "peak stack: %u bytes (depth limit %u)\n", (unsigned)nx_stack_peak_use(),
                (unsigned)NX_STATE_THREAD(stack_limit));
    }
}

bool parse_size(const char *text, size_t *out) {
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
    if (*end != '\0' || v == 0 || v > 0x100000) {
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
            "  -X heap=SIZE    size of the first heap area (default 8192)\n"
            "  -X pystack=SIZE size of the value stack (default 2048)\n"
            "  -X stats        report the peak use of the board's RAM and machine stack on exit\n");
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
                if (!parse_size(opt + 5, &opts.heap_bytes)) {
                    return usage();
                }
            } else if (strcmp(opt, "stats") == 0) {
                opts.stats = true;
            } else if (strncmp(opt, "pystack=", 8) == 0) {
                if (!parse_size(opt + 8, &opts.pystack_bytes)) {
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
            size_t n = (size_t)(slash - opts.file);
            if (n == 0) {
                snprintf(base_dir, sizeof(base_dir), "/");
            } else if (n < sizeof(base_dir)) {
                memcpy(base_dir, opts.file, n);
                base_dir[n] = '\0';
            }
        }
    }

    int dir_fd = open(base_dir, O_RDONLY | O_DIRECTORY);
    if (dir_fd >= 0) {
        base_dir_fd = dir_fd;
    }

    host_stdout.file = stdout;
    host_stderr.file = stderr;
    sim_console_set_capture(console_to_stdout);
    nx_import_set_stat_hook(host_import_stat);
    nx_reader_set_file_opener(host_file_opener);
    nx_hal_set_stdin_reader(host_stdin_chr);
    nx_builtin_set_readline_hook(host_readline);

    sim_call_on_stack(port_stack_get_top(), port_stack_get_limit(), run_instance, nullptr);
    console_flush();
    return exit_status;
}
