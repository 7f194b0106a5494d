// The pending exception and the keyboard interrupt.
#include "py/scheduler.h"

#include "py/objexcept.h"
#include "py/runtime.h"

volatile int nx_interrupt_char = -1;

// The pending slot is written from interrupt context. Taking and clearing it
// happens with interrupts masked (the platform's nesting mask) so that an
// interrupt arriving between the read and the clear is not lost; the
// compiler barriers keep the accesses inside the masked stretch.
static void sched_disable_interrupts(void) {
    common_hal_mcu_disable_interrupts();
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
}

static void sched_enable_interrupts(void) {
    __atomic_signal_fence(__ATOMIC_SEQ_CST);
    common_hal_mcu_enable_interrupts();
}

void nx_sched_init(void) {
    NX_STATE_THREAD(nx_pending_exception) = NX_OBJ_NULL;
}

static bool reload_pending(void) {
    nx_obj_t pending = NX_STATE_THREAD(nx_pending_exception);
    return pending != NX_OBJ_NULL && pending == NX_OBJ_FROM_PTR(NX_STATE_VM(nx_reload_exception));
}

void nx_sched_keyboard_interrupt(void) {
    nx_obj_exception_t *kbd = NX_STATE_VM(nx_kbd_exception);
    if (kbd == NULL) {
        return;  // no interpreter instance
    }
    sched_disable_interrupts();
    if (!reload_pending()) {
        // Fully reset: the exception carries only the frames it passes
        // through this time, and no chain from an earlier delivery.
        nx_obj_exception_initialize0(kbd, &nx_type_KeyboardInterrupt);
        NX_STATE_THREAD(nx_pending_exception) = NX_OBJ_FROM_PTR(kbd);
    }
    sched_enable_interrupts();
}

void nx_sched_exception(nx_obj_t exc) {
    sched_disable_interrupts();
    if (!reload_pending()) {
        NX_STATE_THREAD(nx_pending_exception) = exc;
    }
    sched_enable_interrupts();
}

void nx_sched_exception_if_idle(nx_obj_t exc) {
    sched_disable_interrupts();
    if (NX_STATE_THREAD(nx_pending_exception) == NX_OBJ_NULL) {
        NX_STATE_THREAD(nx_pending_exception) = exc;
    }
    sched_enable_interrupts();
}

void nx_handle_pending(nx_handle_pending_behaviour_t behaviour) {
    if (behaviour == NX_HANDLE_PENDING_CALLBACKS_ONLY || NX_STATE_THREAD(nx_pending_exception) == NX_OBJ_NULL) {
        return;
    }
    sched_disable_interrupts();
    nx_obj_t exc = NX_STATE_THREAD(nx_pending_exception);
    NX_STATE_THREAD(nx_pending_exception) = NX_OBJ_NULL;
    if (behaviour == NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS && exc != NX_OBJ_NULL) {
        sched_enable_interrupts();
        nlr_raise(exc);
    }
    sched_enable_interrupts();
}

void nx_event_handle_nowait(void) {
    nx_handle_pending_background();
    nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
}

void nx_event_wait_indefinite(void) {
    nx_event_handle_nowait();
}

void nx_event_wait_ms(nx_uint_t ms) {
    (void)ms;
    nx_event_handle_nowait();
}

void nx_hal_set_interrupt_char(int c) {
    nx_interrupt_char = c;
}
