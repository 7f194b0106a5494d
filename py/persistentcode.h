// Compiled-module files (.nxb): the header values and persistent object
// kinds shared by the firmware's loader and the PC compiler that writes
// them, and the loader, which treats every file as hostile: each count is
// checked against overflow and against the bytes that actually arrive
// (tables grow as their entries are read, never ahead of them), nesting is
// bounded, and every function's structure, bytecode operands, jump targets
// and stack depths are verified before any of it can run. What each stack
// slot holds is not tracked: crafted bytecode can still misbehave.
#pragma once

#include "py/emitglue.h"
#include "py/reader.h"

#define NXB_MAGIC ('K')
#define NXB_MAGIC_NIMBEX ('N')
#define NXB_VERSION (6)
#define NXB_SUB_VERSION (3)
#define NXB_FEATURE_ARCH_FLAGS (0x40)
#define NXB_FEATURE_DECODE_ARCH(b) (((b) >> 2) & 0x2f)
#define NXB_SMALL_INT_BITS (31)
#define NX_NATIVE_ARCH_NONE (0)
#define NXB_FILE_HEADER_INT (NXB_VERSION | (NXB_SUB_VERSION | (NX_NATIVE_ARCH_NONE << 2)) << 8)

// Deepest nesting of constant tuples, and of functions in functions, that a
// file may hold.
#define NXB_MAX_NESTING (48)

typedef enum {
    NX_PERSISTENT_OBJ_FUN_TABLE = 0,
    NX_PERSISTENT_OBJ_NONE = 1,
    NX_PERSISTENT_OBJ_FALSE = 2,
    NX_PERSISTENT_OBJ_TRUE = 3,
    NX_PERSISTENT_OBJ_ELLIPSIS = 4,
    NX_PERSISTENT_OBJ_STR = 5,
    NX_PERSISTENT_OBJ_BYTES = 6,
    NX_PERSISTENT_OBJ_INT = 7,
    NX_PERSISTENT_OBJ_FLOAT = 8,
    NX_PERSISTENT_OBJ_COMPLEX = 9,
    NX_PERSISTENT_OBJ_TUPLE = 10,
} nx_persistent_obj_type_t;

// Reads a compiled module from reader into cm: cm->context is the caller's
// (its constant tables are set here), cm->rc is set. The reader is closed
// on success and on every error. Errors: ValueError "incompatible .nxb
// file" (also for a truncated file or a failed read), "Nimbex .nxb file;
// use Korvane nxb-cross", "native code in .nxb unsupported", UnicodeError
// for a str constant that is not UTF-8, MemoryError.
void nx_raw_code_load(nx_reader_t *reader, nx_compiled_module_t *cm);

// The same from a file opened through the platform (OSError when it cannot
// be opened).
void nx_raw_code_load_file(qstr filename, nx_compiled_module_t *cm);

// The same from a buffer in memory.
void nx_raw_code_load_mem(const uint8_t *buf, size_t len, nx_compiled_module_t *cm);

// Loads the compiled module in file into context (a module context whose
// globals are the module's namespace), sets __file__ and runs the module's
// code with those globals as globals and locals.
void nx_raw_code_run_file(qstr file, nx_module_context_t *context);

// Verifies one function's data (len bytes) against the module's table sizes
// and its number of children; raises "incompatible .nxb file" when anything
// refers outside them. Returns the scope flags of its signature.
size_t nx_raw_code_verify(const uint8_t *fun_data, size_t len, size_t n_qstr, size_t n_obj, size_t n_children);
