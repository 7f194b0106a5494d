// Reload requests: why the current run started, explicit reloads and the
// auto-reload after host writes, delivered to a running program as the
// reload exception.
#pragma once

#include <stdint.h>

typedef enum {
    RUN_REASON_STARTUP = 0,
    RUN_REASON_AUTO_RELOAD = 1,
    RUN_REASON_SUPERVISOR_RELOAD = 2,
    RUN_REASON_REPL_RELOAD = 3,
} supervisor_run_reason_t;

supervisor_run_reason_t supervisor_get_run_reason(void);
void supervisor_set_run_reason(supervisor_run_reason_t reason);

// Sets the run reason and makes the reload exception pending: the running
// program stops at its next check.
void reload_initiate(supervisor_run_reason_t run_reason);

// How long host writes must have settled before an auto-reload runs.
#define KORVANE_AUTORELOAD_DELAY_MS (750)

#define AUTORELOAD_SUSPEND_REPL (0x1)
#define AUTORELOAD_SUSPEND_BLE (0x2)
#define AUTORELOAD_SUSPEND_USB (0x4)
#define AUTORELOAD_SUSPEND_WEB (0x8)

// A host write that changed content: stops the program (first trigger) or
// only moves the settle time on. Ignored while disabled or suspended.
void autoreload_trigger(void);
bool autoreload_ready(void);
bool autoreload_pending(void);
void autoreload_reset(void);
void autoreload_enable(void);
void autoreload_disable(void);
bool autoreload_is_enabled(void);
void autoreload_suspend(uint32_t mask);
void autoreload_resume(uint32_t mask);
