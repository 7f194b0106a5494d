// The pending exception: how asynchronous events (Ctrl-C, a serial break,
// an auto-reload request) reach running code, and the functions that
// consume it. Events only store an exception in one word of the state
// record; running code raises it at its check points.
#pragma once

#include "py/nxstate.h"
#include "py/runtime.h"

typedef enum _nx_handle_pending_behaviour_t {
    NX_HANDLE_PENDING_CALLBACKS_AND_CLEAR_EXCEPTIONS = 0,
    NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS = 1,
    NX_HANDLE_PENDING_CALLBACKS_ONLY = 2,
} nx_handle_pending_behaviour_t;

// The console character that requests a keyboard interrupt, -1 for none.
extern volatile int nx_interrupt_char;

// Clears the pending exception (a new interpreter instance starts with none).
void nx_sched_init(void);

// Resets the preallocated KeyboardInterrupt (arguments, traceback, chain)
// and makes it pending, unless a reload request is already pending: a
// reload is never replaced by a Ctrl-C. Callable from interrupt context.
void nx_sched_keyboard_interrupt(void);

// Makes exc pending unless a reload request is already pending; exc is
// stored as it is (the caller prepares it). Callable from interrupt context.
void nx_sched_exception(nx_obj_t exc);

// Puts exc back as pending when nothing is pending: an exception taken from
// the slot whose raise could not be delivered (it was swallowed by a
// protected call) is not lost.
void nx_sched_exception_if_idle(nx_obj_t exc);

// Consumes the pending exception: with CALLBACKS_ONLY or nothing pending
// nothing happens; otherwise the slot is taken and cleared with interrupts
// masked, and the exception is raised (CALLBACKS_AND_EXCEPTIONS) or
// dropped (CALLBACKS_AND_CLEAR_EXCEPTIONS).
void nx_handle_pending(nx_handle_pending_behaviour_t behaviour);

// Whether an exception is pending (a plain read of the volatile word).
static inline bool nx_hal_is_interrupted(void) {
    return NX_STATE_THREAD(nx_pending_exception) != NX_OBJ_NULL;
}

// The interpreter's check point (after jumps and method calls): runs the
// background work, then raises a pending exception.
static inline void nx_handle_pending_check(void) {
    nx_handle_pending_background();
    if (NX_STATE_THREAD(nx_pending_exception) != NX_OBJ_NULL) {
        nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
    }
}

// Runs the queued background work, then raises a pending exception.
void nx_event_handle_nowait(void);
// The same as nx_event_handle_nowait: they return at once, the caller loops
// (and may sleep by other means).
void nx_event_wait_indefinite(void);
void nx_event_wait_ms(nx_uint_t ms);

void nx_hal_set_interrupt_char(int c);
