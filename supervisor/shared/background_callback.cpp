// The background work queue. Adding and unlinking happen with interrupts
// masked; the callbacks themselves run on the main thread, unmasked.
#include "supervisor/shared/background_callback.h"

#include "py/gc.h"
#include "supervisor/port.h"

static background_callback_t *callback_head;
static background_callback_t *callback_tail;
static int background_prevention_count;
static bool reject_heap_callbacks;

static bool on_heap(const background_callback_t *cb) {
    return gc_ptr_on_heap(cb) || gc_ptr_on_heap(cb->data);
}

void background_callback_add_core(background_callback_t *cb) {
    common_hal_mcu_disable_interrupts();
    bool queued = cb->prev != NULL || callback_head == cb;
    if (!queued && !(reject_heap_callbacks && on_heap(cb))) {
        cb->next = NULL;
        cb->prev = callback_tail;
        if (callback_tail != NULL) {
            callback_tail->next = cb;
        } else {
            callback_head = cb;
        }
        callback_tail = cb;
    }
    common_hal_mcu_enable_interrupts();
    port_wake_main_task();
}

void background_callback_add(background_callback_t *cb, background_callback_fun fun, const void *data) {
    cb->fun = fun;
    cb->data = data;
    background_callback_add_core(cb);
}

bool background_callback_pending(void) {
    return callback_head != NULL;
}

// The queue's run, apart so that the usual empty-queue call stays small.
static void __attribute__((noinline)) run_queued_callbacks(void);

void background_callback_run_all(void) {
    port_background_task();
    if (callback_head != NULL) {
        run_queued_callbacks();
    }
}

static void run_queued_callbacks(void) {
    common_hal_mcu_disable_interrupts();
    if (background_prevention_count != 0) {
        common_hal_mcu_enable_interrupts();
        return;
    }
    background_prevention_count = 1;
    // Only what is queued now runs: a callback that re-queues itself waits.
    background_callback_t *last = callback_tail;
    while (callback_head != NULL) {
        background_callback_t *cb = callback_head;
        callback_head = cb->next;
        if (callback_head != NULL) {
            callback_head->prev = NULL;
        } else {
            callback_tail = NULL;
        }
        cb->next = NULL;
        cb->prev = NULL;
        background_callback_fun fun = cb->fun;
        const void *data = cb->data;
        common_hal_mcu_enable_interrupts();
        if (fun != NULL) {
            fun(data);
        }
        common_hal_mcu_disable_interrupts();
        if (cb == last) {
            break;
        }
    }
    --background_prevention_count;
    common_hal_mcu_enable_interrupts();
}

void background_callback_reset(void) {
    common_hal_mcu_disable_interrupts();
    background_callback_t *keep_head = NULL;
    background_callback_t *keep_tail = NULL;
    for (background_callback_t *cb = callback_head; cb != NULL;) {
        background_callback_t *next = cb->next;
        cb->next = NULL;
        cb->prev = NULL;
        if (!on_heap(cb)) {
            cb->prev = keep_tail;
            if (keep_tail != NULL) {
                keep_tail->next = cb;
            } else {
                keep_head = cb;
            }
            keep_tail = cb;
        }
        cb = next;
    }
    callback_head = keep_head;
    callback_tail = keep_tail;
    background_prevention_count = 0;
    reject_heap_callbacks = true;
    common_hal_mcu_enable_interrupts();
}

void background_callback_heap_ready(void) {
    reject_heap_callbacks = false;
}

void background_callback_gc_collect(void) {
    for (background_callback_t *cb = callback_head; cb != NULL; cb = cb->next) {
        gc_collect_root((void **)&cb->data, 1);
    }
}
