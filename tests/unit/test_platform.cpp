// The unit tests' platform (py/nxhal.h): the board without a drive and with
// nothing typed, unless a test installs fakes in nx_test_platform. Console
// output goes to the simulated chip's console, which a test can capture.
#include "lib/simchip/sim_chip.h"
#include "py/moderrno.h"
#include "py/runtime.h"
#include "shared-bindings/time/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/serial.h"
#include "test_support.h"

nx_test_platform_t nx_test_platform;

static unsigned interrupt_mask_depth;

unsigned nx_test_interrupt_mask_depth(void) {
    return interrupt_mask_depth;
}

void nx_hal_stdout_tx_strn(const char *str, size_t len) {
    port_serial_write(str, len);
}

int nx_hal_stdin_rx_chr(void) {
    return nx_test_platform.stdin_rx_chr != NULL ? nx_test_platform.stdin_rx_chr() : -1;
}

uintptr_t nx_hal_stdio_poll(uintptr_t poll_flags) {
    bool waiting = nx_test_platform.stdin_any != NULL && nx_test_platform.stdin_any();
    return waiting ? poll_flags & NX_STREAM_POLL_RD : 0;
}

int readline(vstr_t *line, const char *prompt) {
    return nx_test_platform.readline != NULL ? nx_test_platform.readline(line, prompt) : 4;
}

nx_import_stat_t nx_import_stat(const char *path) {
    return nx_test_platform.import_stat != NULL ? nx_test_platform.import_stat(path) : NX_IMPORT_STAT_NO_EXIST;
}

void nx_reader_new_file(nx_reader_t *reader, qstr filename) {
    if (nx_test_platform.reader_new_file == NULL) {
        nx_raise_OSError(NX_ENOENT);
    }
    nx_test_platform.reader_new_file(reader, filename);
}

nx_obj_t nx_builtin_open(size_t n_args, const nx_obj_t *args, nx_map_t *kw_args) {
    if (nx_test_platform.open == NULL) {
        nx_raise_OSError(NX_ENODEV);
    }
    return nx_test_platform.open(n_args, args, kw_args);
}

// The ticks are the simulated chip's real-time counter (port_get_raw_ticks):
// a test that needs them running starts the chip in virtual time.
uint64_t supervisor_ticks_ms64(void) {
    return port_get_raw_ticks(NULL) * 1000 / 1024;
}

uint32_t supervisor_ticks_ms32(void) {
    return (uint32_t)supervisor_ticks_ms64();
}

bool nx_test_urandom_fixed(uint8_t *buffer, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        buffer[i] = (uint8_t)(0xA5 ^ i);
    }
    return true;
}

bool common_hal_os_urandom(uint8_t *buffer, size_t length) {
    return nx_test_platform.urandom != NULL ? nx_test_platform.urandom(buffer, length)
                                            : nx_test_urandom_fixed(buffer, length);
}

void nx_hal_delay_ms(uint32_t ms) {
    if (nx_test_platform.delay_ms != NULL) {
        nx_test_platform.delay_ms(ms);
    }
    sim_clock_advance_ns((int64_t)ms * 1000000);
}

void rtc_get_time_source_time(timeutils_struct_time_t *tm) {
    nx_obj_t source = NX_STATE_VM(rtc_time_source);
    if (source != NX_OBJ_NULL && source != nx_const_none) {
        struct_time_to_tm(nx_load_attr(source, NX_QSTR_datetime), tm);
        return;
    }
    uint32_t seconds = nx_test_platform.rtc_seconds;
    timeutils_seconds_since_1970_to_struct_time(seconds != 0 ? seconds : TIMEUTILS_SECONDS_1970_TO_2000, tm);
}

void common_hal_mcu_disable_interrupts(void) {
    interrupt_mask_depth++;
}

void common_hal_mcu_enable_interrupts(void) {
    if (interrupt_mask_depth == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    interrupt_mask_depth--;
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
