// Console multiplexing. Until the USB console channel exists the port's
// serial carrier (the simulator's terminal) is the only one; the board's
// hooks do nothing on this board.
#include "supervisor/shared/serial.h"

#include <string.h>

static bool _serial_console_write_disabled;
static bool _serial_display_write_disabled;
static bool _first_write_done;
static bool early_init_done;

void serial_early_init(void) {
    if (early_init_done) {
        return;
    }
    early_init_done = true;
    port_serial_early_init();
}

void serial_init(void) {
    _first_write_done = false;
    port_serial_init();
}

bool serial_connected(void) {
    return port_serial_connected();
}

size_t serial_bytes_available(void) {
    return port_serial_bytes_available();
}

uint8_t serial_read(void) {
    if (port_serial_bytes_available() > 0) {
        return port_serial_read();
    }
    return 255;
}

size_t serial_write_substring(const char *text, size_t length) {
    if (length == 0) {
        return 0;
    }
    if (_serial_console_write_disabled) {
        return length;
    }
    _first_write_done = true;
    port_serial_write_substring(text, length);
    return length;
}

void serial_write(const char *text) {
    serial_write_substring(text, strlen(text));
}

bool serial_display_write_disable(bool disabled) {
    bool was = _serial_display_write_disabled;
    _serial_display_write_disabled = disabled;
    return was;
}
