// The platform the firmware core needs (py/nxhal.h), on a PC host.
#include "ports/nimbex/platform.h"

#include "ports/host/host_folder.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "py/moderrno.h"
#include "py/reader.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "py/stream.h"
#include "shared-bindings/time/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"

namespace {


// ---- Console output: the board's "\r\n" back to the host's "\n" ---------------------------

// A host stream that receives the board's console text: "\r\n" becomes "\n"
// (a carriage return split from its newline across two writes included).
struct host_out_t {
    bool is_stderr;
    bool pending_cr;
};

host_out_t host_stdout = {false, false};
host_out_t host_stderr = {true, false};

FILE *host_file(const host_out_t *out) {
    return out->is_stderr ? stderr : stdout;
}

void host_out_write(host_out_t *out, const char *str, size_t len) {
    FILE *file = host_file(out);
    for (size_t i = 0; i < len; ++i) {
        char c = str[i];
        if (out->pending_cr) {
            out->pending_cr = false;
            if (c != '\n') {
                fputc('\r', file);
            }
        }
        if (c == '\r') {
            out->pending_cr = true;
            continue;
        }
        fputc(c, file);
    }
}

void host_out_flush(host_out_t *out) {
    if (out->pending_cr) {
        fputc('\r', host_file(out));
        out->pending_cr = false;
    }
    fflush(host_file(out));
}

// ---- Console input ---------------------------------------------------------------------

// Bytes read from the host's standard input and not yet taken.
uint8_t in_buf[256];
size_t in_pos;
size_t in_len;
bool in_ended;

// Waits until input is buffered; false at the end of the input. A pending
// exception (Ctrl-C) is raised instead of waiting or reading: SIGINT stays
// blocked from the check until the wait, which unblocks it atomically, so
// a Ctrl-C that comes in between ends the wait rather than being missed;
// and the check after the wait sees a Ctrl-C that came with the input.
bool host_stdin_fill(void) {
    while (in_pos == in_len && !in_ended) {
        sigset_t sigint, orig;
        sigemptyset(&sigint);
        sigaddset(&sigint, SIGINT);
        sigprocmask(SIG_BLOCK, &sigint, &orig);
        int ready = 0;
        if (!nx_hal_is_interrupted()) {
            struct pollfd pfd = {0, POLLIN, 0};
            ready = ppoll(&pfd, 1, NULL, &orig);
        }
        sigprocmask(SIG_SETMASK, &orig, NULL);  // a Ctrl-C held back is handled here
        if (nx_hal_is_interrupted()) {
            nx_handle_pending(NX_HANDLE_PENDING_CALLBACKS_AND_EXCEPTIONS);
        }
        if (ready <= 0) {
            if (ready < 0 && errno != EINTR) {
                in_ended = true;
            }
            continue;
        }
        ssize_t n = read(0, in_buf, sizeof(in_buf));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (n <= 0) {
            in_ended = true;
        } else {
            in_pos = 0;
            in_len = (size_t)n;
        }
    }
    return in_pos < in_len;
}

// ---- Interrupts --------------------------------------------------------------------------

volatile sig_atomic_t interrupt_mask_depth;

// The signal handler's own stack: the firmware's machine stack is the
// board's small one, which a signal frame must not eat into.
alignas(16) uint8_t sigint_stack[256 * 1024];

void on_sigint(int) {
    if (nx_interrupt_char < 0) {
        // No user code runs: the default action.
        signal(SIGINT, SIG_DFL);
        raise(SIGINT);
        return;
    }
    int saved_errno = errno;
    nx_sched_keyboard_interrupt();
    errno = saved_errno;
}

}  // namespace

// ---- The nimbex port's own services --------------------------------------------------------

void host_console_flush(void) {
    host_out_flush(&host_stdout);
}

void host_stderr_strn(void *data, const char *str, size_t len) {
    (void)data;
    host_console_flush();
    host_out_write(&host_stderr, str, len);
    host_out_flush(&host_stderr);
}

void host_sigint_install(void) {
    stack_t ss = {};
    ss.ss_sp = sigint_stack;
    ss.ss_size = sizeof(sigint_stack);
    sigaltstack(&ss, NULL);
    struct sigaction sa = {};
    sa.sa_handler = on_sigint;
    sigemptyset(&sa.sa_mask);
    // Interrupted host calls carry on; the console wait notices on its own.
    sa.sa_flags = SA_RESTART | SA_ONSTACK;
    sigaction(SIGINT, &sa, NULL);
}

// ---- The platform interface ------------------------------------------------------------------

void nx_hal_stdout_tx_strn(const char *str, size_t len) {
    host_out_write(&host_stdout, str, len);
}

int nx_hal_stdin_rx_chr(void) {
    host_console_flush();
    if (!host_stdin_fill()) {
        return -1;
    }
    return in_buf[in_pos++];
}

uintptr_t nx_hal_stdio_poll(uintptr_t poll_flags) {
    if ((poll_flags & NX_STREAM_POLL_RD) == 0 || in_ended) {
        return 0;
    }
    if (in_pos < in_len) {
        return NX_STREAM_POLL_RD;
    }
    struct pollfd pfd = {0, POLLIN, 0};
    return poll(&pfd, 1, 0) > 0 && (pfd.revents & POLLIN) ? NX_STREAM_POLL_RD : 0;
}

int readline(vstr_t *line, const char *prompt) {
    (void)prompt;
    bool any = false;
    int c;
    while ((c = nx_hal_stdin_rx_chr()) >= 0) {
        any = true;
        if (c == '\n') {
            return 0;
        }
        vstr_add_byte(line, (uint8_t)c);
    }
    return any && line->len > 0 ? 0 : 4;
}

nx_import_stat_t nx_import_stat(const char *path) {
    return host_folder_stat(path);
}

void nx_reader_new_file(nx_reader_t *reader, qstr filename) {
    host_folder_new_reader(reader, filename);
}

nx_obj_t nx_builtin_open(size_t n_args, const nx_obj_t *args, nx_map_t *kw_args) {
    (void)n_args;
    (void)args;
    (void)kw_args;
    nx_raise_OSError(NX_ENODEV);  // no filesystem is mounted
}

// The ticks are the simulated chip's real-time counter (port_get_raw_ticks),
// which runs on the host's clock.
uint64_t supervisor_ticks_ms64(void) {
    return port_get_raw_ticks(NULL) * 1000 / 1024;
}

uint32_t supervisor_ticks_ms32(void) {
    return (uint32_t)supervisor_ticks_ms64();
}

// The host's random source plays the chip's random-number generator.
bool common_hal_os_urandom(uint8_t *buffer, size_t length) {
    size_t got = 0;
    while (got < length) {
        ssize_t n = getrandom(buffer + got, length - got, 0);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return false;
        }
        got += (size_t)n;
    }
    return true;
}

// Sleeps on the host; SIGINT (the keyboard interrupt) ends the wait. As in
// the console wait, SIGINT stays blocked from the check until the sleep
// unblocks it atomically, so one that comes in between is not missed.
void nx_hal_delay_ms(uint32_t ms) {
    struct timespec now, end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    end.tv_sec += ms / 1000;
    end.tv_nsec += (long)(ms % 1000) * 1000000;
    if (end.tv_nsec >= 1000000000) {
        end.tv_sec++;
        end.tv_nsec -= 1000000000;
    }
    sigset_t sigint, orig;
    sigemptyset(&sigint);
    sigaddset(&sigint, SIGINT);
    for (;;) {
        sigprocmask(SIG_BLOCK, &sigint, &orig);
        clock_gettime(CLOCK_MONOTONIC, &now);
        bool done = nx_hal_is_interrupted() || now.tv_sec > end.tv_sec ||
                    (now.tv_sec == end.tv_sec && now.tv_nsec >= end.tv_nsec);
        if (!done) {
            struct timespec left = {end.tv_sec - now.tv_sec, end.tv_nsec - now.tv_nsec};
            if (left.tv_nsec < 0) {
                left.tv_sec--;
                left.tv_nsec += 1000000000;
            }
            ppoll(NULL, 0, &left, &orig);
        }
        sigprocmask(SIG_SETMASK, &orig, NULL);
        if (done) {
            return;
        }
    }
}

// The real-time clock is the host's clock in UTC (the board keeps no time
// zone); an object given to rtc.set_time_source answers instead.
void rtc_get_time_source_time(timeutils_struct_time_t *tm) {
    nx_obj_t source = NX_STATE_VM(rtc_time_source);
    if (source != NX_OBJ_NULL && source != nx_const_none) {
        struct_time_to_tm(nx_load_attr(source, NX_QSTR_datetime), tm);
        return;
    }
    timeutils_seconds_since_1970_to_struct_time((uint32_t)time(NULL), tm);
}

// SIGINT plays the board's interrupts.
void common_hal_mcu_disable_interrupts(void) {
    if (interrupt_mask_depth == 0) {
        sigset_t sigint;
        sigemptyset(&sigint);
        sigaddset(&sigint, SIGINT);
        sigprocmask(SIG_BLOCK, &sigint, NULL);
    }
    interrupt_mask_depth = interrupt_mask_depth + 1;
}

void common_hal_mcu_enable_interrupts(void) {
    if (interrupt_mask_depth == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    interrupt_mask_depth = interrupt_mask_depth - 1;
    if (interrupt_mask_depth == 0) {
        sigset_t sigint;
        sigemptyset(&sigint);
        sigaddset(&sigint, SIGINT);
        sigprocmask(SIG_UNBLOCK, &sigint, NULL);
    }
}

// The console multiplexing of the board, as the supervisor module and the
// status bar see it here: no console is connected, nothing is typed.
bool serial_connected(void) {
    return false;
}

size_t serial_bytes_available(void) {
    return 0;
}

void serial_write(const char *text) {
    (void)text;
}

bool serial_display_write_disable(bool disabled) {
    (void)disabled;
    return false;
}
