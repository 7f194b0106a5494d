// Running source text and exit callbacks as programs, and reporting how a
// run ended: the script executor behind the run loop and the REPLs.
#pragma once

#include "py/obj.h"

// How a run ended (return_code), tested as bits by the run loop.
#define PYEXEC_NORMAL_EXIT (0)
#define PYEXEC_UNHANDLED_EXCEPTION (1)
#define PYEXEC_KEYBOARD_INTERRUPT (128 + 2)
#define PYEXEC_FORCED_EXIT (0x100)  // SystemExit (its code OR-ed in) or a restart asked for
#define PYEXEC_DEEP_SLEEP (0x400)
#define PYEXEC_RELOAD (0x800)  // stopped by the reload exception

typedef struct _pyexec_result_t {
    int return_code;
    nx_obj_t exception;  // the uncaught exception, or NX_OBJ_NULL
    int exception_line;  // line of its innermost traceback entry, -1 when none is known
    char exception_filename[33];  // that entry's file, at most 32 characters, terminated
} pyexec_result_t;

// What the source given to parse_compile_execute is, and how to run it.
#define EXEC_FLAG_PRINT_EOF (0x001)         // write 0x04 at the raw REPL's protocol points
#define EXEC_FLAG_ALLOW_DEBUGGING (0x002)   // no effect in this build
#define EXEC_FLAG_IS_REPL (0x004)           // expression statements print their value
#define EXEC_FLAG_SOURCE_IS_RAW_CODE (0x008)
#define EXEC_FLAG_SOURCE_IS_VSTR (0x010)      // a vstr_t holding the text
#define EXEC_FLAG_SOURCE_IS_FILENAME (0x020)  // a NUL-terminated path
#define EXEC_FLAG_SOURCE_IS_READER (0x040)    // an nx_reader_t
#define EXEC_FLAG_NO_INTERRUPT (0x080)        // Ctrl-C does not interrupt the run
#define EXEC_FLAG_SOURCE_IS_ATEXIT (0x100)    // an atexit_callback_t: called, not compiled

struct _atexit_callback_t;

// Compiles source (as exec_flags say what it is) with the parser's
// input_kind and runs it, or calls the exit callback it names. Ctrl-C
// interrupts the run unless EXEC_FLAG_NO_INTERRUPT. An escaping exception is
// reported on the console (SystemExit prints only a value that is not an
// int; the reload exception prints nothing). Returns the result code and,
// when result is not NULL, fills it.
int parse_compile_execute(const void *source, int input_kind, int exec_flags, pyexec_result_t *result);

// Runs the file at path as a program.
int pyexec_file(const char *path, pyexec_result_t *result);

// Calls an exit callback with its arguments as a program runs.
int pyexec_exit_handler(const struct _atexit_callback_t *callback, pyexec_result_t *result);

// Which REPL the run loop starts; kept across interpreter instances and
// changed only by the REPLs (Ctrl-A in the friendly one, Ctrl-B in the raw one).
typedef enum {
    PYEXEC_MODE_FRIENDLY_REPL = 0,
    PYEXEC_MODE_RAW_REPL = 1,
} pyexec_mode_kind_t;
extern pyexec_mode_kind_t pyexec_mode_kind;

// The most a REPL gathers for one run (a raw REPL block or a paste); more
// is a MemoryError, reported once the host ends the block.
#define PYEXEC_INPUT_MAX (128 * 1024)

// The interactive REPL: prompts, line editing, continuation lines, paste
// mode (Ctrl-E). Returns 0 after switching to the raw REPL (Ctrl-A),
// PYEXEC_FORCED_EXIT on Ctrl-D at an empty prompt (or the end of the
// input), or the result code of a statement that carries PYEXEC_FORCED_EXIT
// or PYEXEC_RELOAD.
int pyexec_friendly_repl(void);
// The REPL for programs on the host: no echo, blocks ended by Ctrl-D and
// answered with the protocol bytes, and raw paste with flow control.
// Returns as pyexec_friendly_repl does (0 after Ctrl-B).
int pyexec_raw_repl(void);

// The text of the REPL's first line (the banner's first line).
extern const char pyexec_version_line[];

// True when an interactive input needs more lines before it is complete: an
// open bracket or triple-quoted string, a final backslash, or a compound
// statement (or decorator) not yet ended by an empty line.
bool nx_repl_continue_with_input(const char *input);
// The same for len bytes of text.
bool nx_repl_continue_with_input_n(const char *input, size_t len);
