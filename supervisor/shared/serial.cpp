// Console multiplexing over its carriers: the USB console channel (serial
// instance 0, when the boot file left it on) and the port's serial carrier
// (the simulator's terminal); the board's hooks do nothing on this board.
#include "supervisor/shared/serial.h"

#include <string.h>

#include "shared-module/usb_cdc/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/interrupts.h"
#include "supervisor/shared/usb.h"

static bool _serial_console_write_disabled;
static bool _serial_display_write_disabled;
static bool _first_write_done;
static bool early_init_done;

static bool usb_console_on(void) {
    return usb_cdc_console_enabled() && tud_inited();
}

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
    return (usb_console_on() && tud_cdc_n_connected(0)) || port_serial_connected();
}

size_t serial_bytes_available(void) {
    return (usb_console_on() ? tud_cdc_n_available(0) : 0) + port_serial_bytes_available();
}

uint8_t serial_read(void) {
    if (port_serial_bytes_available() > 0) {
        return port_serial_read();
    }
    if (usb_console_on() && tud_cdc_n_available(0) > 0) {
        return (uint8_t)tud_cdc_n_read_char(0);
    }
    return 255;
}

// Hands text to the USB console while a host has it open; the host paces a
// fast writer. From an interrupt handler it writes what fits, once.
static void usb_console_write(const char *text, size_t length) {
    if (!_first_write_done) {
        // A terminal that just opened gets a moment to settle.
        uint64_t start = supervisor_ticks_ms64();
        while (supervisor_ticks_ms64() - start < 50 && !cpu_interrupt_active()) {
            port_background_task();
            usb_background();
            port_idle_until_interrupt();
        }
        _first_write_done = true;
    }
    while (length > 0 && tud_cdc_n_connected(0)) {
        uint32_t n = tud_cdc_n_write(0, text, (uint32_t)length);
        if (cpu_interrupt_active()) {
            return;
        }
        text += n;
        length -= n;
        tud_cdc_n_write_flush(0);
        if (length > 0) {
            port_background_task();
            usb_background();
            if (tud_cdc_n_write_available(0) == 0) {
                port_idle_until_interrupt();
            }
        }
    }
}

size_t serial_write_substring(const char *text, size_t length) {
    if (length == 0) {
        return 0;
    }
    if (_serial_console_write_disabled || !usb_cdc_console_enabled()) {
        return length;
    }
    if (tud_inited() && tud_cdc_n_connected(0)) {
        usb_console_write(text, length);  // with no terminal open the output is dropped
    }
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
