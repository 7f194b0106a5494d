// Everything the language core needs from the platform it runs on. The core
// reaches the outside only through these functions, and every program links
// one implementation of each: the supervisor's shared part supplies the
// outer allocator and the fatal stops; the rest comes from the port (the
// board with its filesystem and console, ports/nimbex on the PC, the unit
// tests' stand-in). This header depends on nothing else of ours, so that
// every core file can see it (py/nxconfig.h includes it).
#pragma once

#include <stddef.h>
#include <stdint.h>

// The value word and the interned-string index, as py/obj.h and py/qstr.h
// define them.
typedef void *nx_obj_t;
typedef size_t qstr;
struct _vstr_t;
struct _nx_reader_t;
struct _nx_map_t;

// ---- Console ------------------------------------------------------------------------

// Writes program output to the console as it is (py/nxprint.h adds the
// newline conversion).
void nx_hal_stdout_tx_strn(const char *str, size_t len);

// Reads one console byte, waiting for it; a pending exception (Ctrl-C) is
// raised from inside the wait. Returns -1 at the end of the input (only the
// PC's input ends).
int nx_hal_stdin_rx_chr(void);

// The NX_STREAM_POLL_* flags of poll_flags that the console could satisfy
// now (reading: a byte is waiting).
uintptr_t nx_hal_stdio_poll(uintptr_t poll_flags);

// Reads one line for input(): appends it without its newline to line and
// returns 0, or returns 3 (Ctrl-C) or 4 (Ctrl-D, or the end of the input,
// on an empty line). The board's line editor draws prompt first.
int readline(struct _vstr_t *line, const char *prompt);

// ---- Files ----------------------------------------------------------------------------

// What a path names.
typedef enum {
    NX_IMPORT_STAT_NO_EXIST = 0,
    NX_IMPORT_STAT_DIR = 1,
    NX_IMPORT_STAT_FILE = 2,
} nx_import_stat_t;

// What the filesystem says path is (import's search); never raises.
nx_import_stat_t nx_import_stat(const char *path);

// Fills reader with a reader over the named file (source for the lexer);
// raises OSError when it cannot be opened.
void nx_reader_new_file(struct _nx_reader_t *reader, qstr filename);

// The built-in open(file, mode='r', buffering=-1, encoding=None).
nx_obj_t nx_builtin_open(size_t n_args, const nx_obj_t *args, struct _nx_map_t *kw_args);

// ---- Memory -----------------------------------------------------------------------------

// The machine stack: its lowest address (where the canary lives) and its
// top. The stack grows down from the top.
uint32_t *port_stack_get_limit(void);
uint32_t *port_stack_get_top(void);

// The RAM the outer allocator manages (the core judges by its size whether a
// result can fit at all).
uint32_t *port_heap_get_bottom(void);
uint32_t *port_heap_get_top(void);

// The outer allocator, from which the collector takes its heap areas.
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
size_t port_heap_get_largest_free_size(void);

// Marks the roots the port keeps outside the heap (called by every
// collection).
void port_gc_collect(void);
// Marks the exit callbacks registered with atexit, which the run-loop
// services keep outside the heap for the running instance (called by every
// collection; supplied by the atexit module's implementation).
void atexit_gc_collect(void);

// ---- Time and interrupts -----------------------------------------------------------------

// Milliseconds since start-up.
uint64_t supervisor_ticks_ms64(void);
uint32_t supervisor_ticks_ms32(void);

// Waits ms milliseconds, keeping background work going. Returns early when
// an exception becomes pending (Ctrl-C), leaving it pending for the
// caller's next check.
void nx_hal_delay_ms(uint32_t ms);

// Masks and unmasks the interrupts (the events that make an exception
// pending). Calls nest: only the outermost enable unmasks; an enable
// without its disable resets into safe mode.
void common_hal_mcu_disable_interrupts(void);
void common_hal_mcu_enable_interrupts(void);

// ---- Random source ----------------------------------------------------------------------

// Fills buffer with length bytes from the hardware random source; false when
// the source cannot give them (the buffer's contents are then undefined).
bool common_hal_os_urandom(uint8_t *buffer, size_t length);

// ---- Background work --------------------------------------------------------------------

// Runs the background work that is due (the supervisor's queue and the
// port's polling); called at the interpreter's checks.
void background_callback_run_all(void);

// ---- Fatal stops --------------------------------------------------------------------------

// Why the board reset into safe mode (kept across the reset).
typedef enum {
    SAFE_MODE_NONE = 0,
    SAFE_MODE_BROWNOUT = 1,
    SAFE_MODE_FLASH_WRITE_FAIL = 2,
    SAFE_MODE_GC_ALLOC_OUTSIDE_VM = 3,
    SAFE_MODE_HARD_FAULT = 4,
    SAFE_MODE_INTERRUPT_ERROR = 5,
    SAFE_MODE_LVGL_OUT_OF_MEMORY = 6,
    SAFE_MODE_MANUAL = 7,
    SAFE_MODE_NLR_JUMP_FAIL = 8,
    SAFE_MODE_NO_KORVANE = 9,
    SAFE_MODE_NO_HEAP = 10,
    SAFE_MODE_PROGRAMMATIC = 11,
    SAFE_MODE_SAFEMODE_PY_ERROR = 12,
    SAFE_MODE_SDK_FATAL_ERROR = 13,
    SAFE_MODE_STACK_OVERFLOW = 14,
    SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO = 15,
    SAFE_MODE_USB_TOO_MANY_ENDPOINTS = 16,
    SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES = 17,
    SAFE_MODE_USER = 18,
    SAFE_MODE_WATCHDOG = 19,
} safe_mode_t;

// Records the reason and resets the board.
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason);

// A raise found no handler at all.
[[noreturn]] void nlr_jump_fail(void *val);

// A failed internal check (NX_ASSERT): reported, then safe mode.
[[noreturn]] void nx_assert_fail(const char *expr, const char *file, int line);
