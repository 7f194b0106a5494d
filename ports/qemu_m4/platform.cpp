// The core's platform (py/nxhal.h) on QEMU's Cortex-M4 board: the console
// through the supervisor's serial layer over the UART, files through the
// virtual filesystem. Ticks and interrupt masking come from the port.
#include "extmod/vfs.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "py/stream.h"
#include "shared/readline/readline.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/serial.h"

void nx_hal_stdout_tx_strn(const char *str, size_t len) {
    serial_write_substring(str, len);
}

int nx_hal_stdin_rx_chr(void) {
    for (;;) {
        if (serial_bytes_available() > 0) {
            return serial_read();
        }
        if (nx_hal_is_interrupted()) {
            nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        }
        background_callback_run_all();
        port_idle_until_interrupt();
    }
}

uintptr_t nx_hal_stdio_poll(uintptr_t poll_flags) {
    return (poll_flags & NX_STREAM_POLL_RD) && serial_bytes_available() > 0 ? NX_STREAM_POLL_RD : 0;
}

int readline(vstr_t *line, const char *prompt) {
    return readline_edit(line, prompt);
}

nx_import_stat_t nx_import_stat(const char *path) {
    return (nx_import_stat_t)nx_vfs_import_stat(path);
}

void nx_reader_new_file(nx_reader_t *reader, qstr filename) {
    nx_vfs_reader_new_file(reader, filename);
}

nx_obj_t nx_builtin_open(size_t n_args, const nx_obj_t *args, nx_map_t *kw_args) {
    return nx_vfs_open(n_args, args, kw_args);
}

// No real-time clock: the time since start-up from 2000-01-01 on.
void rtc_get_time_source_time(timeutils_struct_time_t *tm) {
    nx_obj_t source = NX_STATE_VM(rtc_time_source);
    if (source != NX_OBJ_NULL && source != nx_const_none) {
        (void)source;
    }
    timeutils_seconds_since_1970_to_struct_time(946684800u + (uint32_t)(supervisor_ticks_ms64() / 1000u), tm);
}
