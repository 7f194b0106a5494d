// Starting and servicing the USB device, and the device stack's callbacks
// for descriptors, mounting and the serial channels. The interrupt only
// captures the controller's events and queues the device task as
// background work; the task and every callback run on the main thread.
#include "supervisor/shared/usb.h"

#include <string.h>

#include "lib/simchip/rar32690.h"
#include "py/scheduler.h"
#include "shared-module/usb_cdc/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/usb_msc.h"

namespace {

background_callback_t usb_callback;

void usb_background_cb(const void *) {
    usb_background();
}

void usb_isr(void) {
    usb_irq_handler(0);
}

// The 1200-baud touch: a host that opened the console at 1200 baud and
// drops DTR asks the board to restart (on this board: a reset).
[[noreturn]] void touch_reset(void) {
    reset_cpu();
}

}  // namespace

void usb_set_defaults(void) {
    usb_cdc_set_defaults();
    usb_msc_set_enabled(true);
}

void usb_init(void) {
    if (usb_inited()) {
        return;
    }
    usb_identification_t defaults;
    const usb_identification_t *id = custom_usb_identification;
    if (id == nullptr) {
        memset(&defaults, 0, sizeof(defaults));
        defaults.vid = USB_VID;
        defaults.pid = USB_PID;
        strcpy(defaults.manufacturer_name, USB_MANUFACTURER);
        strcpy(defaults.product_name, USB_PRODUCT);
        id = &defaults;
    }
    usb_mark_inited();  // the functions are fixed from here on, even without USB
    if (!usb_build_descriptors(id)) {
        return;  // no memory: the board runs without USB
    }
    NVIC_SetVector(USB_IRQn, usb_isr);
    NVIC_SetPriority(USB_IRQn, 1);
    NVIC_EnableIRQ(USB_IRQn);
    if (!tud_init(port_usb_dcd(), USB_SPEED_HIGH)) {
        return;
    }
    if (usb_cdc_console_enabled()) {
        tud_cdc_n_set_wanted_char(0, CHAR_CTRL_C);
    }
}

void usb_background(void) {
    if (tud_inited()) {
        tud_task_ext(0, false);
        if (usb_cdc_console_enabled()) {
            tud_cdc_n_write_flush(0);
        }
    }
}

void usb_background_schedule(void) {
    background_callback_add(&usb_callback, usb_background_cb, nullptr);
}

void usb_irq_handler(int instance) {
    (void)instance;
    tud_int_handler();
    usb_background_schedule();
}

bool usb_connected(void) {
    return tud_ready();
}

void usb_disconnect(void) {
    tud_disconnect();
}

// ---- Serial channel callbacks ----------------------------------------------------------------

void tud_cdc_line_state_cb(uint8_t itf, bool dtr, bool rts) {
    (void)rts;
    if (dtr) {
        return;  // a terminal opened: the status line comes with the status bar
    }
    // Only the console's channel resets the board; the data channel (also
    // when it is instance 0 because the console is off) never does.
    if ((int)itf != usb_cdc_console_instance()) {
        return;
    }
    cdc_line_coding_t coding;
    tud_cdc_n_get_line_coding(itf, &coding);
    if (coding.bit_rate == 1200) {
        touch_reset();
    }
}

void tud_cdc_rx_wanted_cb(uint8_t itf, char wanted_char) {
    port_wake_main_task();
    if (nx_interrupt_char >= 0 && (uint8_t)wanted_char == (uint8_t)nx_interrupt_char) {
        tud_cdc_n_read_flush(itf);  // what was typed ahead of Ctrl-C goes with it
        nx_sched_keyboard_interrupt();
    }
}

void tud_cdc_send_break_cb(uint8_t itf, uint16_t duration_ms) {
    if (usb_cdc_console_enabled() && nx_interrupt_char != -1 && itf == 0 && duration_ms != 0) {
        nx_sched_keyboard_interrupt();
        port_wake_main_task();
    }
}

void tud_cdc_rx_cb(uint8_t itf) {
    (void)itf;
    port_wake_main_task();
}
