// The core's platform (py/nxhal.h) on the simulated board: the console
// through the supervisor's serial layer, files from the program's folder on
// the host until the drive exists. Ticks and interrupt masking come from
// the port.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ports/rar32690/sim/console_front.h"
#include "ports/rar32690/sim/sim_front.h"
#include "py/moderrno.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "py/stream.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"

namespace {

// The program's folder, opened once: firmware paths (relative and absolute
// alike) are opened relative to it, so no host path is built in a buffer on
// the board's small machine stack.
int base_dir_fd = AT_FDCWD;

const char *path_in_base(const char *path) {
    while (path[0] == '/') {
        ++path;
    }
    return path[0] != '\0' ? path : ".";
}

// Reads a whole host file (path relative to dir_fd) into a heap block.
bool read_file_at(int dir_fd, const char *path, char **buf_out, size_t *len_out, size_t *alloc_out) {
    struct stat st;
    if (fstatat(dir_fd, path, &st, 0) != 0 || !S_ISREG(st.st_mode)) {
        return false;
    }
    size_t alloc = (size_t)st.st_size + 1;
    char *buf = (char *)m_malloc_without_collect(alloc);
    int fd = openat(dir_fd, path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        m_free(buf);
        return false;
    }
    size_t len = 0;
    while (len + 1 < alloc) {
        ssize_t n = read(fd, buf + len, alloc - 1 - len);
        if (n <= 0) {
            break;
        }
        len += (size_t)n;
    }
    close(fd);
    *buf_out = buf;
    *len_out = len;
    *alloc_out = alloc;
    return true;
}

}  // namespace

void sim_front_set_base_dir(const char *dir) {
    int fd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        if (base_dir_fd != AT_FDCWD) {
            close(base_dir_fd);
        }
        base_dir_fd = fd;
    }
}

void nx_hal_stdout_tx_strn(const char *str, size_t len) {
    serial_write_substring(str, len);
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
        port_idle_until_interrupt();
    }
}

uintptr_t nx_hal_stdio_poll(uintptr_t poll_flags) {
    return (poll_flags & NX_STREAM_POLL_RD) && serial_bytes_available() > 0 ? NX_STREAM_POLL_RD : 0;
}

int readline(vstr_t *line, const char *prompt) {
    (void)prompt;
    for (;;) {
        int c = nx_hal_stdin_rx_chr();
        if (c < 0 || c == 4) {
            return line->len > 0 ? 0 : 4;
        }
        if (c == 3) {
            return 3;
        }
        if (c == '\r' || c == '\n') {
            serial_write("\r\n");
            return 0;
        }
        if ((c == 8 || c == 127)) {
            if (line->len > 0) {
                --line->len;
                serial_write("\b \b");
            }
            continue;
        }
        char ch = (char)c;
        serial_write_substring(&ch, 1);
        vstr_add_byte(line, (uint8_t)c);
    }
}

nx_import_stat_t nx_import_stat(const char *path) {
    struct stat st;
    if (fstatat(base_dir_fd, path_in_base(path), &st, 0) != 0) {
        return NX_IMPORT_STAT_NO_EXIST;
    }
    if (S_ISDIR(st.st_mode)) {
        return NX_IMPORT_STAT_DIR;
    }
    return S_ISREG(st.st_mode) ? NX_IMPORT_STAT_FILE : NX_IMPORT_STAT_NO_EXIST;
}

bool sim_front_read_file(const char *path, char **buf_out, size_t *len_out, size_t *alloc_out) {
    return read_file_at(AT_FDCWD, path, buf_out, len_out, alloc_out);
}

void nx_reader_new_file(nx_reader_t *reader, qstr filename) {
    char *buf;
    size_t len, alloc;
    if (!read_file_at(base_dir_fd, path_in_base(qstr_str(filename)), &buf, &len, &alloc)) {
        nx_raise_OSError(NX_ENOENT);
    }
    nx_reader_new_mem(reader, (const uint8_t *)buf, len, alloc);
}

nx_obj_t nx_builtin_open(size_t n_args, const nx_obj_t *args, nx_map_t *kw_args) {
    (void)n_args;
    (void)args;
    (void)kw_args;
    nx_raise_OSError(NX_ENODEV);  // no drive yet
}
