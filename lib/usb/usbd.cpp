// The device core: the event queue between the controller's interrupt half
// and the task, the control endpoint, the standard requests and the
// configuration that routes interfaces and endpoints to class drivers.
#include <string.h>

#include "lib/usb/usbd_internal.h"

// ---- Default callbacks ---------------------------------------------------------------------

__attribute__((weak)) void tud_mount_cb(void) {
}
__attribute__((weak)) void tud_umount_cb(void) {
}
__attribute__((weak)) void tud_suspend_cb(bool) {
}
__attribute__((weak)) void tud_resume_cb(void) {
}

namespace {

// ---- Events --------------------------------------------------------------------------------

enum event_kind_t : uint8_t { EV_RESET, EV_SETUP, EV_XFER, EV_SUSPEND, EV_RESUME, EV_UNPLUGGED };

struct event_t {
    event_kind_t kind;
    uint8_t ep_addr;
    uint8_t result;
    uint8_t speed;
    uint32_t len;
    uint8_t setup[8];
};

// Every endpoint has at most one transfer in flight and a control transfer
// at most one setup, so the queue cannot fill under a well-behaved driver;
// should it fill anyway the device starts over as after a bus reset.
constexpr unsigned QUEUE = 64;
event_t queue[QUEUE];
volatile uint32_t q_head;  // written by push
volatile uint32_t q_tail;  // written by pop
volatile bool q_overflow;

const usb_dcd_t *dcd;
bool inited;

const usbd_class_driver_t *const drivers[] = {&usbd_cdc_driver, &usbd_msc_driver, &usbd_hid_driver,
                                               &usbd_midi_driver};
constexpr unsigned N_DRIVERS = sizeof(drivers) / sizeof(drivers[0]);
constexpr uint8_t NO_DRIVER = 0xff;

// ---- Device state --------------------------------------------------------------------------

struct ep_state_t {
    bool open;
    bool busy;
    bool stalled;
    uint8_t driver;
    uint16_t mps;
};

struct device_t {
    bool connected;
    bool addressed;
    bool suspended;
    bool remote_wakeup_en;
    bool remote_wakeup_support;
    bool self_powered;
    usb_speed_t speed;
    usb_speed_t max_speed;
    uint8_t address;
    uint8_t config;  // 0: not configured
    uint8_t ep0_mps;
    uint8_t itf_driver[16];
    ep_state_t ep[16][2];  // [number][direction: 0 OUT, 1 IN]
    bool poll_pending;
};
device_t dev;

// ---- Control endpoint ----------------------------------------------------------------------

enum ctrl_stage_t { CTRL_IDLE, CTRL_DATA_IN, CTRL_ZLP_IN, CTRL_STATUS_OUT, CTRL_DATA_OUT, CTRL_STATUS_IN };

struct control_t {
    usb_setup_t setup;
    ctrl_stage_t stage;
    bool zlp;
    bool set_address;
    uint8_t driver;  // receives the OUT data stage
};
control_t ctrl;
// Control data both ways; large enough for the configuration descriptor.
uint8_t ctrl_buf[TUD_CONFIG_MAX] __attribute__((aligned(4)));
// The configuration as served at the current speed.
uint8_t config_buf[TUD_CONFIG_MAX] __attribute__((aligned(4)));

ep_state_t *ep_of(uint8_t ep_addr) {
    return &dev.ep[ep_addr & 0x0f][(ep_addr & USB_DIR_IN) ? 1 : 0];
}

void push(const event_t &ev) {
    uint32_t head = q_head;
    if (head - q_tail >= QUEUE) {
        q_overflow = true;
        return;
    }
    queue[head % QUEUE] = ev;
    __atomic_store_n(&q_head, head + 1, __ATOMIC_RELEASE);
}

// Called with the interrupt masked (or from the interrupt half).
void drop_queued(void) {
    q_tail = q_head;
}

void stall_ep0(void) {
    dcd->stall(0x80);
    dcd->stall(0x00);
    ep_of(0x00)->busy = false;
    ep_of(0x80)->busy = false;
    ctrl.stage = CTRL_IDLE;
}

bool ep0_xfer(uint8_t ep_addr, uint8_t *buf, uint16_t len) {
    ep_state_t *e = ep_of(ep_addr);
    e->busy = true;
    if (!dcd->xfer(ep_addr, buf, len)) {
        e->busy = false;
        return false;
    }
    return true;
}

bool status_in(void) {
    ctrl.stage = CTRL_STATUS_IN;
    return ep0_xfer(0x80, nullptr, 0);
}

// ---- Configuration -------------------------------------------------------------------------

void close_functions(void) {
    dcd->ep_close_all();
    for (unsigned n = 1; n < 16; ++n) {
        for (unsigned d = 0; d < 2; ++d) {
            dev.ep[n][d] = ep_state_t{};
            dev.ep[n][d].driver = NO_DRIVER;
        }
    }
    memset(dev.itf_driver, NO_DRIVER, sizeof(dev.itf_driver));
    for (unsigned i = 0; i < N_DRIVERS; ++i) {
        drivers[i]->reset();
    }
}

// Ends the configuration; the unmount callback when there was one.
void unconfigure(void) {
    bool was = dev.config != 0;
    dev.config = 0;
    close_functions();
    if (was) {
        tud_umount_cb();
    }
}

// Copies configuration index into out for the given speed and descriptor
// type; returns its length, 0 when there is none or it is malformed.
uint16_t config_copy(uint8_t index, bool full_speed, uint8_t type, uint8_t *out) {
    const uint8_t *desc = tud_descriptor_configuration_cb(index);
    if (desc == nullptr || desc[0] < 9 || desc[1] != USB_DESC_CONFIGURATION) {
        return 0;
    }
    uint16_t total = usb_get16(desc + 2);
    if (total < 9 || total > TUD_CONFIG_MAX) {
        return 0;
    }
    memcpy(out, desc, total);
    out[1] = type;
    // The descriptors give high-speed bulk packets; full speed allows 64 at most.
    for (uint16_t p = out[0]; p + 2 <= total;) {
        uint8_t len = out[p];
        if (len < 2 || p + len > total) {
            return 0;
        }
        if (full_speed && out[p + 1] == USB_DESC_ENDPOINT && len >= 7 && (out[p + 3] & 3) == 2 &&
            usb_get16(out + p + 4) > 64) {
            out[p + 4] = 64;
            out[p + 5] = 0;
        }
        p = (uint16_t)(p + len);
    }
    return total;
}

uint8_t opening_driver = NO_DRIVER;

bool configure(uint8_t value) {
    const uint8_t *dd = tud_descriptor_device_cb();
    if (dd == nullptr || value > dd[17]) {
        return false;
    }
    unconfigure();
    if (value == 0) {
        return true;
    }
    uint16_t total = config_copy((uint8_t)(value - 1), dev.speed == USB_SPEED_FULL, USB_DESC_CONFIGURATION, config_buf);
    if (total == 0 || config_buf[5] != value) {
        return false;
    }
    dev.remote_wakeup_support = (config_buf[7] & 0x20) != 0;
    dev.self_powered = (config_buf[7] & 0x40) != 0;
    uint16_t p = config_buf[0];
    while (p + 2 <= total) {
        const uint8_t *d = config_buf + p;
        if (d[1] != USB_DESC_INTERFACE) {
            p = (uint16_t)(p + d[0]);
            continue;
        }
        uint16_t taken = 0;
        for (unsigned i = 0; i < N_DRIVERS && taken == 0; ++i) {
            opening_driver = (uint8_t)i;
            taken = drivers[i]->open(d, (uint16_t)(total - p));
            if (taken > total - p) {
                taken = 0;
            }
            if (taken != 0) {
                for (uint16_t q = 0; q + 2 <= taken; q = (uint16_t)(q + d[q])) {
                    if (d[q + 1] == USB_DESC_INTERFACE && d[q + 2] < 16) {
                        dev.itf_driver[d[q + 2]] = (uint8_t)i;
                    }
                }
            }
        }
        opening_driver = NO_DRIVER;
        if (taken == 0) {
            close_functions();
            return false;  // an interface no driver serves
        }
        p = (uint16_t)(p + taken);
    }
    dev.config = value;
    dev.addressed = true;
    tud_mount_cb();
    return true;
}

// ---- Standard requests ---------------------------------------------------------------------

bool get_descriptor(const usb_setup_t *s) {
    uint8_t type = (uint8_t)(s->wValue >> 8);
    uint8_t index = (uint8_t)s->wValue;
    switch (type) {
        case USB_DESC_DEVICE: {
            const uint8_t *d = tud_descriptor_device_cb();
            return d != nullptr && usbd_control_xfer(s, d, 18);
        }
        case USB_DESC_CONFIGURATION:
        case USB_DESC_OTHER_SPEED_CONFIGURATION: {
            bool full = dev.speed == USB_SPEED_FULL;
            if (type == USB_DESC_OTHER_SPEED_CONFIGURATION) {
                if (dev.max_speed != USB_SPEED_HIGH) {
                    return false;  // a full-speed-only device has no other speed
                }
                full = !full;
            }
            const uint8_t *dd = tud_descriptor_device_cb();
            if (dd == nullptr || index >= dd[17]) {
                return false;
            }
            uint16_t total = config_copy(index, full, type, ctrl_buf);
            return total != 0 && usbd_control_xfer(s, ctrl_buf, total);
        }
        case USB_DESC_STRING: {
            const uint8_t *d = tud_descriptor_string_cb(index, s->wIndex);
            if (d == nullptr || d[0] < 2 || d[1] != USB_DESC_STRING) {
                return false;
            }
            return usbd_control_xfer(s, d, d[0]);
        }
        case USB_DESC_DEVICE_QUALIFIER: {
            const uint8_t *d = tud_descriptor_device_cb();
            if (d == nullptr || dev.max_speed != USB_SPEED_HIGH) {
                return false;
            }
            uint8_t q[10] = {10, USB_DESC_DEVICE_QUALIFIER, d[2], d[3], d[4], d[5], d[6], 64, d[17], 0};
            return usbd_control_xfer(s, q, sizeof(q));
        }
        default:
            return false;  // BOS and the rest: a USB 2.0 device has none
    }
}

bool device_request(const usb_setup_t *s) {
    switch (s->bRequest) {
        case 0x00:  // GET_STATUS
            if (!USB_REQ_IN(s) || s->wValue != 0 || s->wIndex != 0) {
                return false;
            } else {
                uint8_t st[2] = {(uint8_t)((dev.self_powered ? 1 : 0) | (dev.remote_wakeup_en ? 2 : 0)), 0};
                return usbd_control_xfer(s, st, 2);
            }
        case 0x01:  // CLEAR_FEATURE
        case 0x03:  // SET_FEATURE
            if (USB_REQ_IN(s) || s->wLength != 0 || s->wValue != 1 || !dev.remote_wakeup_support) {
                return false;  // only DEVICE_REMOTE_WAKEUP, when the configuration offers it
            }
            dev.remote_wakeup_en = s->bRequest == 0x03;
            return usbd_control_status(s);
        case 0x05:  // SET_ADDRESS
            if (USB_REQ_IN(s) || s->wLength != 0 || s->wValue > 127 || s->wIndex != 0 || dev.config != 0) {
                return false;
            }
            dev.address = (uint8_t)s->wValue;
            dev.addressed = dev.address != 0;
            ctrl.set_address = true;
            return usbd_control_status(s);
        case 0x06:  // GET_DESCRIPTOR
            return USB_REQ_IN(s) && get_descriptor(s);
        case 0x08:  // GET_CONFIGURATION
            if (!USB_REQ_IN(s)) {
                return false;
            }
            return usbd_control_xfer(s, &dev.config, 1);
        case 0x09:  // SET_CONFIGURATION
            if (USB_REQ_IN(s) || s->wLength != 0 || s->wValue > 255) {
                return false;
            }
            // The host names the configuration; a server of forwarded
            // requests may set it without an address first.
            return configure((uint8_t)s->wValue) && usbd_control_status(s);
        default:
            return false;  // SET_DESCRIPTOR, SYNCH_FRAME and unknown requests
    }
}

bool driver_control(uint8_t drv, const usb_setup_t *s) {
    if (drv == NO_DRIVER || drivers[drv]->control == nullptr) {
        return false;
    }
    ctrl.driver = drv;
    return drivers[drv]->control(CONTROL_STAGE_SETUP, s, nullptr);
}

bool interface_request(const usb_setup_t *s) {
    uint8_t itf = (uint8_t)s->wIndex;
    if (dev.config == 0 || itf >= 16 || dev.itf_driver[itf] == NO_DRIVER) {
        return false;
    }
    if (USB_REQ_TYPE(s) == 0) {
        switch (s->bRequest) {
            case 0x00: {  // GET_STATUS
                static const uint8_t zero[2] = {0, 0};
                return USB_REQ_IN(s) && usbd_control_xfer(s, zero, 2);
            }
            case 0x0a: {  // GET_INTERFACE: one alternate setting each
                static const uint8_t alt = 0;
                return USB_REQ_IN(s) && usbd_control_xfer(s, &alt, 1);
            }
            case 0x0b:  // SET_INTERFACE
                return !USB_REQ_IN(s) && s->wValue == 0 && s->wLength == 0 && usbd_control_status(s);
            default:
                break;  // GET_DESCRIPTOR of a class descriptor: the driver's
        }
    }
    return driver_control(dev.itf_driver[itf], s);
}

bool endpoint_request(const usb_setup_t *s) {
    uint8_t ep_addr = (uint8_t)(s->wIndex & 0x8f);
    if ((s->wIndex & 0xff70) != 0) {
        return false;
    }
    ep_state_t *e = ep_of(ep_addr);
    bool ep0 = (ep_addr & 0x0f) == 0;
    if (!ep0 && (dev.config == 0 || !e->open)) {
        return false;
    }
    if (USB_REQ_TYPE(s) != 0) {
        return !ep0 && driver_control(e->driver, s);
    }
    switch (s->bRequest) {
        case 0x00: {  // GET_STATUS
            uint8_t st[2] = {(uint8_t)(!ep0 && e->stalled ? 1 : 0), 0};
            return USB_REQ_IN(s) && usbd_control_xfer(s, st, 2);
        }
        case 0x01:  // CLEAR_FEATURE(ENDPOINT_HALT)
        case 0x03:  // SET_FEATURE(ENDPOINT_HALT)
            if (USB_REQ_IN(s) || s->wValue != 0 || s->wLength != 0) {
                return false;
            }
            if (!ep0) {
                if (s->bRequest == 0x03) {
                    usbd_edpt_stall(ep_addr);
                } else {
                    // A transfer in progress on an endpoint that was not
                    // halted goes on; a halt ended its transfer already.
                    dcd->clear_stall(ep_addr);
                    e->stalled = false;
                }
            }
            if (!usbd_control_status(s)) {
                return false;
            }
            if (!ep0 && s->bRequest == 0x01 && drivers[e->driver]->halt_cleared != nullptr) {
                drivers[e->driver]->halt_cleared(ep_addr);
            }
            return true;
        default:
            return false;
    }
}

void handle_setup(const uint8_t raw[8]) {
    // A new setup ends whatever the control endpoint was doing.
    ep_of(0x00)->busy = false;
    ep_of(0x80)->busy = false;
    ctrl.stage = CTRL_IDLE;
    ctrl.set_address = false;
    ctrl.driver = NO_DRIVER;
    usb_setup_t *s = &ctrl.setup;
    s->bmRequestType = raw[0];
    s->bRequest = raw[1];
    s->wValue = usb_get16(raw + 2);
    s->wIndex = usb_get16(raw + 4);
    s->wLength = usb_get16(raw + 6);
    bool ok = false;
    if (USB_REQ_TYPE(s) == 3) {
        ok = false;  // reserved type
    } else {
        switch (USB_REQ_RECIPIENT(s)) {
            case 0: ok = USB_REQ_TYPE(s) == 0 && device_request(s); break;
            case 1: ok = interface_request(s); break;
            case 2: ok = endpoint_request(s); break;
            default: ok = false; break;
        }
    }
    if (!ok) {
        stall_ep0();
    }
}

void ep0_complete(uint8_t ep_addr, usb_xfer_result_t result, uint32_t len) {
    if (result != USB_XFER_OK) {
        ctrl.stage = CTRL_IDLE;
        return;
    }
    bool in = (ep_addr & USB_DIR_IN) != 0;
    switch (ctrl.stage) {
        case CTRL_DATA_IN:
            if (!in) {
                return;
            }
            if (ctrl.zlp) {
                ctrl.stage = CTRL_ZLP_IN;
                ep0_xfer(0x80, nullptr, 0);
                return;
            }
            [[fallthrough]];
        case CTRL_ZLP_IN:
            if (!in) {
                return;
            }
            ctrl.stage = CTRL_STATUS_OUT;
            ep0_xfer(0x00, nullptr, 0);
            return;
        case CTRL_STATUS_OUT:
            ctrl.stage = CTRL_IDLE;
            return;
        case CTRL_DATA_OUT: {
            if (in) {
                return;
            }
            bool ok = len == ctrl.setup.wLength && ctrl.driver != NO_DRIVER &&
                      drivers[ctrl.driver]->control(CONTROL_STAGE_DATA, &ctrl.setup, ctrl_buf);
            if (!ok || !status_in()) {
                stall_ep0();
            }
            return;
        }
        case CTRL_STATUS_IN:
            if (!in) {
                return;
            }
            ctrl.stage = CTRL_IDLE;
            if (ctrl.set_address) {
                ctrl.set_address = false;
                dcd->set_address(dev.address);
            }
            return;
        case CTRL_IDLE:
            return;
    }
}

void bus_reset(usb_speed_t speed) {
    unconfigure();
    dev.connected = true;
    dev.addressed = false;
    dev.suspended = false;
    dev.remote_wakeup_en = false;
    dev.address = 0;
    dev.speed = dev.max_speed == USB_SPEED_FULL ? USB_SPEED_FULL : speed;
    dev.ep[0][0] = ep_state_t{true, false, false, NO_DRIVER, 64};
    dev.ep[0][1] = ep_state_t{true, false, false, NO_DRIVER, 64};
    ctrl = control_t{};
    ctrl.driver = NO_DRIVER;
}

void handle(const event_t &ev) {
    switch (ev.kind) {
        case EV_RESET:
            bus_reset((usb_speed_t)ev.speed);
            break;
        case EV_UNPLUGGED:
            unconfigure();
            dev.connected = false;
            dev.suspended = false;
            dev.remote_wakeup_en = false;
            break;
        case EV_SETUP:
            if (dev.connected) {
                handle_setup(ev.setup);
            }
            break;
        case EV_SUSPEND:
            if (dev.connected && !dev.suspended) {
                dev.suspended = true;
                tud_suspend_cb(dev.remote_wakeup_en);
            }
            break;
        case EV_RESUME:
            if (dev.suspended) {
                dev.suspended = false;
                tud_resume_cb();
            }
            break;
        case EV_XFER: {
            ep_state_t *e = ep_of(ev.ep_addr);
            if (!e->open || !e->busy) {
                break;  // a transfer that ended with its endpoint
            }
            e->busy = false;
            if ((ev.ep_addr & 0x0f) == 0) {
                ep0_complete(ev.ep_addr, (usb_xfer_result_t)ev.result, ev.len);
            } else if (e->driver != NO_DRIVER) {
                drivers[e->driver]->xfer_cb(ev.ep_addr, (usb_xfer_result_t)ev.result, ev.len);
            }
            break;
        }
    }
}

}  // namespace

// ---- Events from the controller ------------------------------------------------------------

void usbd_event_bus_reset(usb_speed_t speed) {
    drop_queued();
    event_t ev = {};
    ev.kind = EV_RESET;
    ev.speed = (uint8_t)speed;
    push(ev);
}

void usbd_event_unplugged(void) {
    drop_queued();
    event_t ev = {};
    ev.kind = EV_UNPLUGGED;
    push(ev);
}

void usbd_event_setup(const uint8_t setup[8]) {
    event_t ev = {};
    ev.kind = EV_SETUP;
    memcpy(ev.setup, setup, 8);
    push(ev);
}

void usbd_event_xfer_complete(uint8_t ep_addr, usb_xfer_result_t result, uint32_t len) {
    event_t ev = {};
    ev.kind = EV_XFER;
    ev.ep_addr = ep_addr;
    ev.result = (uint8_t)result;
    ev.len = len;
    push(ev);
}

void usbd_event_suspend(void) {
    event_t ev = {};
    ev.kind = EV_SUSPEND;
    push(ev);
}

void usbd_event_resume(void) {
    event_t ev = {};
    ev.kind = EV_RESUME;
    push(ev);
}

// ---- The device API ------------------------------------------------------------------------

bool tud_init(const usb_dcd_t *d, usb_speed_t speed) {
    if (d == nullptr || d->init == nullptr || d->int_handler == nullptr || d->int_disable == nullptr ||
        d->int_enable == nullptr || d->set_address == nullptr || d->ep_open == nullptr ||
        d->ep_close == nullptr || d->ep_close_all == nullptr || d->xfer == nullptr || d->stall == nullptr ||
        d->clear_stall == nullptr || d->connect == nullptr || d->disconnect == nullptr ||
        d->remote_wakeup == nullptr) {
        return false;
    }
    dcd = d;
    dev = device_t{};
    dev.max_speed = speed;
    dev.speed = speed;
    memset(dev.itf_driver, NO_DRIVER, sizeof(dev.itf_driver));
    ctrl = control_t{};
    q_head = 0;
    q_tail = 0;
    q_overflow = false;
    for (unsigned i = 0; i < N_DRIVERS; ++i) {
        drivers[i]->init();
    }
    inited = true;
    dcd->init();
    dcd->connect();
    return true;
}

bool tud_inited(void) {
    return inited;
}

void tud_int_handler(void) {
    if (inited) {
        dcd->int_handler();
    }
}

bool tud_task_event_ready(void) {
    return inited && (q_head != q_tail || q_overflow || dev.poll_pending);
}

void tud_task_ext(uint32_t max_events, bool in_isr) {
    if (!inited || in_isr) {
        return;
    }
    for (uint32_t n = 0; max_events == 0 || n < max_events; ++n) {
        event_t ev;
        usbd_int_lock();
        if (q_overflow) {
            q_overflow = false;
            drop_queued();
            usbd_int_unlock();
            bus_reset(dev.speed);
            continue;
        }
        if (q_head == q_tail) {
            usbd_int_unlock();
            break;
        }
        ev = queue[q_tail % QUEUE];
        q_tail = q_tail + 1;
        usbd_int_unlock();
        handle(ev);
    }
    if (dev.poll_pending) {
        dev.poll_pending = false;
        for (unsigned i = 0; i < N_DRIVERS; ++i) {
            if (drivers[i]->poll != nullptr) {
                drivers[i]->poll();
            }
        }
    }
}

bool tud_connected(void) {
    return inited && dev.connected;
}

bool tud_mounted(void) {
    return inited && dev.config != 0;
}

bool tud_suspended(void) {
    return inited && dev.suspended;
}

bool tud_ready(void) {
    return tud_mounted() && !dev.suspended;
}

usb_speed_t tud_speed_get(void) {
    return dev.speed;
}

bool tud_remote_wakeup(void) {
    if (!inited || !dev.suspended || !dev.remote_wakeup_en) {
        return false;
    }
    dcd->remote_wakeup();
    return true;
}

bool tud_disconnect(void) {
    if (!inited) {
        return false;
    }
    dcd->disconnect();
    return true;
}

bool tud_connect(void) {
    if (!inited) {
        return false;
    }
    dcd->connect();
    return true;
}

// ---- For the class drivers -----------------------------------------------------------------

void usbd_int_lock(void) {
    dcd->int_disable();
}

void usbd_int_unlock(void) {
    dcd->int_enable();
}

void usbd_defer_poll(void) {
    dev.poll_pending = true;
}

bool usbd_edpt_open(const uint8_t *d) {
    if (d[0] < 7 || d[1] != USB_DESC_ENDPOINT || (d[2] & 0x0f) == 0 || (d[2] & 0x70) != 0) {
        return false;
    }
    ep_state_t *e = ep_of(d[2]);
    if (e->open || !dcd->ep_open(d)) {
        return false;  // an endpoint given twice
    }
    *e = ep_state_t{true, false, false, opening_driver, (uint16_t)(usb_get16(d + 4) & 0x7ff)};
    return true;
}

bool usbd_edpt_xfer(uint8_t ep_addr, uint8_t *buf, uint16_t len) {
    ep_state_t *e = ep_of(ep_addr);
    if (!e->open || e->busy || e->stalled) {
        return false;
    }
    e->busy = true;
    if (!dcd->xfer(ep_addr, buf, len)) {
        e->busy = false;
        return false;
    }
    return true;
}

bool usbd_edpt_busy(uint8_t ep_addr) {
    return ep_of(ep_addr)->busy;
}

void usbd_edpt_stall(uint8_t ep_addr) {
    ep_state_t *e = ep_of(ep_addr);
    if (!e->open) {
        return;
    }
    dcd->stall(ep_addr);
    e->stalled = true;
    e->busy = false;
}

bool usbd_edpt_stalled(uint8_t ep_addr) {
    return ep_of(ep_addr)->stalled;
}

uint16_t usbd_edpt_packet_size(uint8_t ep_addr) {
    return ep_of(ep_addr)->mps;
}

bool usbd_control_xfer(const usb_setup_t *s, const void *data, uint16_t len) {
    if (USB_REQ_IN(s)) {
        if (len > s->wLength) {
            len = s->wLength;
        }
        if (len > sizeof(ctrl_buf)) {
            return false;
        }
        if (data != ctrl_buf && len > 0) {
            memmove(ctrl_buf, data, len);
        }
        // A data stage shorter than asked ends with a short packet.
        ctrl.zlp = len < s->wLength && len > 0 && len % 64 == 0;
        ctrl.stage = CTRL_DATA_IN;
        return ep0_xfer(0x80, ctrl_buf, len);
    }
    if (s->wLength == 0) {
        return status_in();
    }
    if (len != s->wLength || len > sizeof(ctrl_buf)) {
        return false;
    }
    ctrl.stage = CTRL_DATA_OUT;
    return ep0_xfer(0x00, ctrl_buf, len);
}

bool usbd_control_status(const usb_setup_t *s) {
    (void)s;
    return status_in();
}
