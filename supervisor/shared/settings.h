// Run-time settings from "/settings.toml": one `KEY = value` per line before
// the first table header, in a subset of TOML (quoted strings with escapes,
// bare integers, floats and booleans). Nothing is cached: every query opens
// the file, scans it one byte at a time and closes it, so the typed integer
// and float queries need no interpreter heap.
#pragma once

#include <stddef.h>

#include "py/obj.h"

typedef enum {
    SETTINGS_OK = 0,
    SETTINGS_ERR_OPEN = 1,       // no drive or no file
    SETTINGS_ERR_UNICODE = 2,    // an escape outside Unicode, or a surrogate
    SETTINGS_ERR_LENGTH = 3,     // the value is longer than the caller's buffer
    SETTINGS_ERR_NOT_FOUND = 4,
    SETTINGS_ERR_BAD_VALUE = 5,
} settings_err_t;

// Where the file's bytes come from: the drive on the board, text in memory
// in the tests.
typedef struct _settings_source_t {
    void *data;
    int (*read_byte)(void *data);  // 0..255, or -1 at the end or on a read error
    void (*close)(void *data);
} settings_source_t;

// Opens the settings file into *source; false when there is no drive or no
// file. Must not raise.
typedef bool (*settings_opener_t)(settings_source_t *source);
// The opener every query uses (NULL: no file, the state before a drive exists).
void settings_set_opener(settings_opener_t opener);

// The value of key as written (escapes of a quoted value resolved) and
// whether it was quoted. A fixed-buffer vstr is never overrun: a longer
// value only counts its length, and gives SETTINGS_ERR_LENGTH.
settings_err_t settings_get_vstr(const char *key, vstr_t *vstr, bool *quoted);
// The same without the quoted flag (os.getenv's text).
settings_err_t settings_get_raw_vstr(const char *key, vstr_t *vstr);
// The value copied NUL-terminated into buf of len bytes.
settings_err_t settings_get_buf_terminated(const char *key, char *buf, size_t len, bool *quoted);

// A bare integer (decimal, 0x, 0o, 0b; underscores between digits) in the
// 32-bit signed range, or a bare float ("inf", "nan" and decimal text).
// Both print a malformed value's error on the console.
settings_err_t settings_get_int(const char *key, nx_int_t *value);
settings_err_t settings_get_float(const char *key, nx_float_t *value);
// A bare true or false.
settings_err_t settings_get_bool(const char *key, bool *value);

// A program object: str for a quoted value, else True/False, int or float.
// Needs the interpreter heap (may raise MemoryError).
settings_err_t settings_get_obj(const char *key, nx_obj_t *value);
