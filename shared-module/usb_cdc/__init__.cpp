// The USB serial channels behind the usb_cdc module.
#include "shared-module/usb_cdc/__init__.h"

#include <string.h>

#include "py/nxhal.h"
#include "py/scheduler.h"
#include "shared-bindings/usb_cdc/Serial.h"

usb_cdc_serial_obj_t usb_cdc_console_obj = {{&usb_cdc_serial_type}, -1.0f, -1.0f, 0};
usb_cdc_serial_obj_t usb_cdc_data_obj = {{&usb_cdc_serial_type}, -1.0f, -1.0f, 1};

namespace {

bool console_enabled = true;
bool data_enabled = false;
char *names[4];
const char *const default_names[4] = {"CDC control", "CDC data", "CDC2 control", "CDC2 data"};

}  // namespace

bool usb_cdc_console_enabled(void) {
    return console_enabled;
}

bool usb_cdc_data_enabled(void) {
    return data_enabled;
}

int usb_cdc_console_instance(void) {
    return console_enabled ? 0 : -1;
}

static void set_flags(bool console, bool data) {
    console_enabled = console;
    data_enabled = data;
    usb_cdc_console_obj.idx = 0;
    usb_cdc_data_obj.idx = console ? 1 : 0;
    shared_bindings_usb_cdc_update();
}

void usb_cdc_set_defaults(void) {
    if (!usb_inited()) {
        set_flags(true, false);
    }
}

bool common_hal_usb_cdc_enable(bool console, bool data) {
    // Once the device is built its channels cannot change, connected or
    // not: a flag changed now would describe a channel that does not exist.
    if (usb_inited()) {
        return false;
    }
    set_flags(console, data);
    return true;
}

bool common_hal_usb_cdc_disable(void) {
    return common_hal_usb_cdc_enable(false, false);
}

bool usb_cdc_set_name(unsigned which, const uint8_t *text, size_t len) {
    if (which >= 4 || len > USB_INTERFACE_NAME_MAX) {
        return false;
    }
    if (names[which] == nullptr) {
        names[which] = (char *)port_malloc(128, false);  // kept for the life of the firmware
        if (names[which] == nullptr) {
            return false;
        }
    }
    memcpy(names[which], text, len);
    names[which][len] = '\0';
    return true;
}

const char *usb_cdc_name(unsigned which) {
    return which < 4 ? names[which] : nullptr;
}

size_t usb_cdc_descriptor_length(void) {
    return 66;
}

size_t usb_cdc_add_descriptor(uint8_t *buf, descriptor_counts_t *counts, uint8_t *current_interface_string,
                              bool console) {
    static const uint8_t block[66] = {
        0x08, 0x0B, 0, 0x02, 0x02, 0x02, 0x00, 0x00,        // association: 2 interfaces
        0x09, 0x04, 0, 0x00, 0x01, 0x02, 0x02, 0x00, 0,     // communication interface
        0x05, 0x24, 0x00, 0x10, 0x01,                       // header 1.10
        0x05, 0x24, 0x01, 0x01, 0,                          // call management
        0x04, 0x24, 0x02, 0x02,                             // ACM
        0x05, 0x24, 0x06, 0, 0,                             // union
        0x07, 0x05, 0, 0x03, 0x40, 0x00, 0x10,              // notification IN
        0x09, 0x04, 0, 0x00, 0x02, 0x0A, 0x00, 0x00, 0,     // data interface
        0x07, 0x05, 0, 0x02, 0x00, 0x02,  0x00,             // data OUT
        0x07, 0x05, 0, 0x02, 0x00, 0x02, 0x00,              // data IN
    };
    memcpy(buf, block, sizeof(block));
    uint8_t comm = (uint8_t)counts->current_interface;
    uint8_t data = (uint8_t)(comm + 1);
    counts->current_interface += 2;
    buf[2] = comm;
    buf[10] = comm;
    buf[26] = data;
    buf[34] = comm;
    buf[35] = data;
    buf[45] = data;
    uint8_t ep = (uint8_t)counts->current_endpoint;
    buf[38] = (uint8_t)(0x80 | ep);        // notification IN
    buf[54] = (uint8_t)(ep + 2);           // data OUT
    buf[61] = (uint8_t)(0x80 | (ep + 1));  // data IN
    counts->current_endpoint += 3;
    counts->num_in_endpoints += 2;
    counts->num_out_endpoints += 1;
    unsigned first = console ? 0 : 2;
    usb_add_interface_name(*current_interface_string, usb_cdc_name(first), default_names[first]);
    buf[16] = (*current_interface_string)++;
    usb_add_interface_name(*current_interface_string, usb_cdc_name(first + 1), default_names[first + 1]);
    buf[51] = (*current_interface_string)++;
    return sizeof(block);
}

size_t common_hal_usb_cdc_serial_read(usb_cdc_serial_obj_t *self, uint8_t *buf, size_t len, bool stop_at_newline) {
    if (len == 0) {
        return 0;
    }
    size_t total = 0;
    auto take = [&]() {
        if (!stop_at_newline) {
            total += tud_cdc_n_read(self->idx, buf + total, (uint32_t)(len - total));
            return false;
        }
        while (total < len) {
            if (tud_cdc_n_read(self->idx, buf + total, 1) != 1) {
                return false;
            }
            if (buf[total++] == '\n') {
                return true;
            }
        }
        return false;
    };
    bool line_done = take();
    if (line_done || self->timeout == 0) {
        return total;
    }
    bool forever = self->timeout < 0;
    uint64_t limit = forever ? 0 : (uint64_t)(self->timeout * 1000);
    uint64_t start = supervisor_ticks_ms64();
    while (total < len && !line_done && (forever || supervisor_ticks_ms64() - start <= limit)) {
        nx_hal_delay_ms(1);  // background work (the device task) runs meanwhile
        if (nx_hal_is_interrupted()) {
            return total;  // what was read is already out of the FIFO
        }
        line_done = take();
    }
    return total;
}

size_t common_hal_usb_cdc_serial_write(usb_cdc_serial_obj_t *self, const uint8_t *buf, size_t len) {
    size_t total = tud_cdc_n_write(self->idx, buf, (uint32_t)len);
    tud_cdc_n_write_flush(self->idx);
    if (self->write_timeout == 0) {
        return total;
    }
    bool forever = self->write_timeout < 0;
    uint64_t limit = forever ? 0 : (uint64_t)(self->write_timeout * 1000);
    uint64_t start = supervisor_ticks_ms64();
    while (total < len && (forever || supervisor_ticks_ms64() - start <= limit)) {
        nx_hal_delay_ms(1);
        if (nx_hal_is_interrupted()) {
            return total;  // already queued
        }
        total += tud_cdc_n_write(self->idx, buf + total, (uint32_t)(len - total));
        tud_cdc_n_write_flush(self->idx);
    }
    return total;
}
