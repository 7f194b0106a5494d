// The USB serial channels: which exist (console, data), their interface
// names and descriptor blocks, and the channel objects programs use.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"
#include "supervisor/shared/usb.h"

#define USB_CDC_BUFSIZE (1024)

typedef struct {
    nx_obj_base_t base;
    nx_float_t timeout;        // seconds; negative: for ever
    nx_float_t write_timeout;
    uint8_t idx;               // the device stack's serial instance
} usb_cdc_serial_obj_t;

extern usb_cdc_serial_obj_t usb_cdc_console_obj;
extern usb_cdc_serial_obj_t usb_cdc_data_obj;

bool usb_cdc_console_enabled(void);
bool usb_cdc_data_enabled(void);
// The serial instance of the console (0) when it is enabled, else -1.
int usb_cdc_console_instance(void);
void usb_cdc_set_defaults(void);
// False once the device is built (usb_init): the functions are fixed then.
bool common_hal_usb_cdc_enable(bool console, bool data);
bool common_hal_usb_cdc_disable(void);

// The custom interface names; which: 0 console control, 1 console data,
// 2 data control, 3 data data. The 128-byte block is allocated before
// anything is stored: false (nothing changed) when it cannot be.
bool usb_cdc_set_name(unsigned which, const uint8_t *text, size_t len);
const char *usb_cdc_name(unsigned which);

size_t usb_cdc_descriptor_length(void);
size_t usb_cdc_add_descriptor(uint8_t *buf, descriptor_counts_t *counts, uint8_t *current_interface_string,
                              bool console);

// Reads up to len bytes: what is buffered, then what arrives before the
// timeout (stop_at_newline: up to and including a newline). Returns the
// bytes moved, also when a pending exception (Ctrl-C) cut the wait short.
size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *buf, size_t len, bool stop_at_newline);
// Writes up to len bytes within the write timeout; the bytes queued, also
// when a pending exception cut the wait short.
size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *buf, size_t len);
// Called by the bindings when the channel set changes (module attributes).
void shared_bindings_usb_cdc_update(void);
