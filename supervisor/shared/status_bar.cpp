// The status bar in the terminal title.
#include "supervisor/shared/status_bar.h"

#include "shared-module/supervisor/__init__.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"
#include "py/builtin.h"

static bool _suspended;
static bool _forced_dirty;
static background_callback_t status_bar_background_cb;

static void status_bar_background(const void *data) {
    (void)data;
    if (_suspended || !_forced_dirty) {
        return;
    }
    supervisor_status_bar_update();
}

// Programs without the board's run loop (the PC tools) show no run.
__attribute__((weak)) void supervisor_execution_status(void) {
    serial_write("Done");
}

void supervisor_status_bar_init(void) {
    status_bar_background_cb.fun = status_bar_background;
    status_bar_background_cb.data = NULL;
    shared_module_supervisor_status_bar_init(&shared_module_supervisor_status_bar_obj);
}

void supervisor_status_bar_update(void) {
    if (_suspended) {
        supervisor_status_bar_request_update(true);
        return;
    }
    _forced_dirty = false;
    shared_module_supervisor_status_bar_updated(&shared_module_supervisor_status_bar_obj);
    if (shared_module_supervisor_status_bar_get_console(&shared_module_supervisor_status_bar_obj) &&
        serial_connected()) {
        bool was = serial_display_write_disable(true);
        serial_write("\x1b]0;\xf0\x9f\x90\x8d");
        supervisor_execution_status();
        serial_write(" ");
        serial_write(NX_FIRMWARE_VERSION);
        serial_write("\x1b\\");
        serial_display_write_disable(was);
    }
}

void supervisor_status_bar_request_update(bool force_dirty) {
    if (force_dirty) {
        _forced_dirty = true;
    }
    if (status_bar_background_cb.fun != NULL) {
        background_callback_add_core(&status_bar_background_cb);
    }
}

void supervisor_status_bar_suspend(void) {
    _suspended = true;
}

void supervisor_status_bar_resume(void) {
    _suspended = false;
    supervisor_status_bar_request_update(false);
}

void supervisor_status_bar_clear(void) {
    if (!_suspended) {
        serial_write("\x1b]0;\x1b\\");
    }
}
