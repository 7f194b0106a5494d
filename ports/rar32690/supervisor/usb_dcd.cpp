// The controller driver of the chip's USB device controller, as the device
// stack's controller-driver interface (lib/usb/usb_dcd.h) wants it. On the
// simulated chip the controller is lib/simchip/sim_usb.
#include "lib/simchip/rar32690.h"
#include "lib/simchip/sim_usb.h"
#include "lib/usb/usb_dcd.h"
#include "supervisor/shared/usb.h"

namespace {

void on_reset(bool high_speed) {
    usbd_event_bus_reset(high_speed ? USB_SPEED_HIGH : USB_SPEED_FULL);
}

void on_xfer(uint8_t ep_addr, int result, uint32_t len) {
    usbd_event_xfer_complete(ep_addr, result == 0 ? USB_XFER_OK : USB_XFER_STALLED, len);
}

const sim_usb_events_t events = {
    on_reset, usbd_event_setup, on_xfer, usbd_event_suspend, usbd_event_resume, usbd_event_unplugged,
};

void dcd_init(void) {
    sim_usb_init(&events);
}

void dcd_int_disable(void) {
    NVIC_DisableIRQ(USB_IRQn);
}

void dcd_int_enable(void) {
    NVIC_EnableIRQ(USB_IRQn);
}

bool dcd_ep_open(const uint8_t *d) {
    return sim_usb_ep_open(d[2], d[3] & 3, (uint16_t)((d[4] | (d[5] << 8)) & 0x7ff));
}

const usb_dcd_t dcd = {
    dcd_init,
    sim_usb_irq,
    dcd_int_disable,
    dcd_int_enable,
    sim_usb_set_address,
    dcd_ep_open,
    sim_usb_ep_close,
    sim_usb_ep_close_all,
    sim_usb_xfer,
    sim_usb_stall,
    sim_usb_clear_stall,
    sim_usb_connect,
    sim_usb_disconnect,
    sim_usb_remote_wakeup,
};

}  // namespace

const usb_dcd_t *port_usb_dcd(void) {
    return &dcd;
}
