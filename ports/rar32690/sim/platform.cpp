// The core's platform (py/nxhal.h) on the simulated board: the console
// through the supervisor's serial layer, files through the virtual
// filesystem (the drive in flash and what programs mount). Ticks and
// interrupt masking come from the port.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "extmod/vfs.h"
#include "lib/simchip/sim_chip.h"
#include "ports/rar32690/sim/console_front.h"
#include "py/moderrno.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "py/stream.h"
#include "shared/readline/readline.h"
#include "supervisor/port.h"
#include "supervisor/shared/run_loop.h"
#include "supervisor/shared/serial.h"

void nx_hal_stdout_tx_strn(const char *str, size_t len) {
    supervisor_console_write(str, len);
}

int nx_hal_stdin_rx_chr(void) {
    for (;;) {
        if (serial_bytes_available() > 0) {
            return serial_read();  // 0-255: bytes from 0x80 on stay positive
        }
        if (nx_hal_is_interrupted()) {
            nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        }
        if (console_front_rx_ended()) {
            return -1;
        }
        background_callback_run_all();
        sim_idle_hold_clock(true);  // in virtual time, nothing moves until input comes
        port_idle_until_interrupt();
        sim_idle_hold_clock(false);
    }
}

uintptr_t nx_hal_stdio_poll(uintptr_t poll_flags) {
    return (poll_flags & NX_STREAM_POLL_RD) && serial_bytes_available() > 0 ? NX_STREAM_POLL_RD : 0;
}

// The console line editor, with the prompt drawn by it.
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
