// The exit callbacks of one interpreter instance: what atexit.register
// records, and the hooks by which the run loop runs and drops them.
#pragma once

#include "py/obj.h"

// One registration. func None marks an entry that was unregistered; args
// holds n_pos positional values then n_kw key/value pairs (NULL when there
// are none).
typedef struct _atexit_callback_t {
    size_t n_pos;
    size_t n_kw;
    nx_obj_t func;
    nx_obj_t *args;
} atexit_callback_t;

// Drops every registration and frees the array (the run loop, when an
// interpreter instance ends; before its heap goes).
void atexit_reset(void);
// atexit_gc_collect (marking the array for the collector) is declared in
// py/nxhal.h, where the collector finds it.
