// Deferred work: a queue of callbacks that interrupt handlers and the main
// thread add to and that the main thread drains at safe points (blocking
// waits, the interpreter's checks, the run loop).
#pragma once

#include <stdbool.h>

typedef void (*background_callback_fun)(const void *data);
typedef struct background_callback {
    background_callback_fun fun;
    const void *data;
    struct background_callback *next;
    struct background_callback *prev;
} background_callback_t;

// Sets fun and data, then queues cb.
void background_callback_add(background_callback_t *cb, background_callback_fun fun, const void *data);
// Queues cb at the tail unless it is queued already, or heap callbacks are
// refused (between instances) and cb or its data lies on the heap.
void background_callback_add_core(background_callback_t *cb);
// Runs the callbacks queued when it starts (py/nxhal.h).
void background_callback_run_all(void);
bool background_callback_pending(void);
// Tear-down of an instance: drops the callbacks on its heap and refuses new
// ones until background_callback_heap_ready().
void background_callback_reset(void);
void background_callback_heap_ready(void);
// Marks the data of every queued callback for the collector.
void background_callback_gc_collect(void);
