// Interpreter instances. Every program runs in a fresh instance: start_nx
// builds it (state record, machine-stack bounds, value stack, first heap
// area, collector, runtime, sys.path), cleanup_after_vm tears it down and
// hands all of its memory back to the outer allocator. The board's run loop
// and every program that runs the firmware on the PC use these two.
//
// Before the first instance the program does what the board does once at
// start-up: port_heap_init() (the outer allocator) and stack_init() (the
// stack canary).
#pragma once

#include "py/obj.h"
#include "supervisor/shared/safe_mode.h"

// Default sizes of an instance's value stack and first heap area, and the
// machine stack kept in reserve below the recursion limit: room for the
// native work that runs between two checks and for raising and reporting the
// error. Measured (nimbex -X stats fills the unused stack and reports how deep
// it went), the deepest use below the limit is about 1.25 KB (printing under
// the print engine, the float printer inside str.format): 2048 bytes leave
// half as much again; 1024 overran into the heap. Scaled with the sanitizer
// build's larger frames.
#define KORVANE_PYSTACK_SIZE (2048)
#define KORVANE_HEAP_START_SIZE (8192)
#define KORVANE_EXCEPTION_STACK_SIZE (2048 * NIMBEX_STACK_SCALE)

// How to build an instance; a zeroed record (or none) builds the board's.
typedef struct _start_nx_options_t {
    // Sizes asked for (the role of the settings file's sizes); 0 takes the
    // default. Ignored in safe mode. A heap below GC_AREA_MIN_BYTES is
    // taken as that size.
    size_t pystack_size;
    size_t heap_start_size;
    // The machine stack the instance runs on: NULL for the port's own
    // stack; a program that runs the firmware on the host's stack gives its
    // top and the depth the recursion check allows there.
    void *stack_top;
    size_t stack_limit;
    // Take the sizes from "/settings.toml" (KORVANE_PYSTACK_SIZE,
    // KORVANE_HEAP_START_SIZE) when not given here: the board's run loop.
    bool read_settings;
} start_nx_options_t;

// Builds a fresh instance. When a size cannot be had, the default is taken;
// when that cannot be had either, the board resets into safe mode (no heap).
void start_nx(safe_mode_t safe_mode, const start_nx_options_t *options = nullptr);

// Tears the instance down: keeps the report of exception (the program's
// uncaught exception; NX_OBJ_NULL for none, NX_OBJ_SENTINEL to keep the
// report stored before), drops the exit callbacks (a program's runner runs
// them before, with shared_module_atexit_execute), runs the finalisers and
// returns the instance's memory. Nothing of the instance is reachable
// afterwards.
void cleanup_after_vm(nx_obj_t exception);

// The report of the last program's uncaught exception, NUL-terminated, in
// outer-allocator memory (it outlives instances), or NULL.
extern char *prev_traceback_string;

// Parts outside the core that keep pointers into an instance (the run
// loop's result record and running file, later the USB report buffers)
// register a function that drops them; cleanup_after_vm calls every one
// before the heap goes, so nothing a callback or a status write reaches
// between instances points into freed memory. At most
// INSTANCE_TEARDOWN_MAX; registering the same function again does nothing.
#define INSTANCE_TEARDOWN_MAX (4)
typedef void (*instance_teardown_fn_t)(void);
bool instance_add_teardown(instance_teardown_fn_t fn);
