// Reload requests and auto-reload.
#include "supervisor/shared/reload.h"

#include "py/nxstate.h"
#include "py/scheduler.h"
#include "supervisor/port.h"

static uint8_t run_reason;
static bool autoreload_enabled;
static uint32_t autoreload_suspended;
// Tick of the last trigger; 0 when none is pending (a trigger at tick 0 is
// kept as 1).
static volatile uint32_t last_autoreload_trigger;

supervisor_run_reason_t supervisor_get_run_reason(void) {
    return (supervisor_run_reason_t)run_reason;
}

void supervisor_set_run_reason(supervisor_run_reason_t reason) {
    run_reason = (uint8_t)reason;
}

void reload_initiate(supervisor_run_reason_t reason) {
    supervisor_set_run_reason(reason);
    if (NX_STATE_VM(nx_reload_exception) != NULL) {
        nx_sched_exception(NX_OBJ_FROM_PTR(NX_STATE_VM(nx_reload_exception)));
    }
    port_wake_main_task();
}

void autoreload_trigger(void) {
    if (!autoreload_enabled || autoreload_suspended != 0) {
        return;
    }
    uint32_t now = supervisor_ticks_ms32();
    bool was_pending = last_autoreload_trigger != 0;
    last_autoreload_trigger = now == 0 ? 1 : now;
    if (!was_pending) {
        reload_initiate(RUN_REASON_AUTO_RELOAD);
    }
}

bool autoreload_pending(void) {
    return last_autoreload_trigger != 0;
}

void autoreload_reset(void) {
    last_autoreload_trigger = 0;
}

bool autoreload_ready(void) {
    if (last_autoreload_trigger == 0 || autoreload_suspended != 0) {
        return false;
    }
    return supervisor_ticks_ms32() - last_autoreload_trigger > KORVANE_AUTORELOAD_DELAY_MS;
}

void autoreload_enable(void) {
    autoreload_enabled = true;
    last_autoreload_trigger = 0;
}

void autoreload_disable(void) {
    autoreload_enabled = false;
}

bool autoreload_is_enabled(void) {
    return autoreload_enabled;
}

void autoreload_suspend(uint32_t mask) {
    autoreload_suspended |= mask;
}

void autoreload_resume(uint32_t mask) {
    autoreload_suspended &= ~mask;
}
