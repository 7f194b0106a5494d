// The HID and MIDI class drivers as far as enumeration needs them: the
// interfaces are recognised, their endpoints opened and the HID report
// descriptor served. Reports and MIDI packets come with their modules.
#include "lib/usb/usbd_internal.h"

__attribute__((weak)) const uint8_t *tud_hid_descriptor_report_cb(uint8_t) {
    return nullptr;
}
__attribute__((weak)) uint16_t tud_hid_descriptor_report_len_cb(uint8_t) {
    return 0;
}

namespace {

struct hid_t {
    bool open;
    uint8_t itf;
    uint8_t protocol;  // 0 boot, 1 report
    uint8_t idle;
    uint8_t hid_desc[9];
};
hid_t hid;

// Opens the endpoints that follow an interface descriptor; returns the
// bytes up to the next interface.
uint16_t open_endpoints(const uint8_t *d, uint16_t len, uint8_t *class_desc, uint8_t class_type) {
    uint16_t p = d[0];
    while (p + 2 <= len) {
        const uint8_t *x = d + p;
        if (x[1] == USB_DESC_INTERFACE || x[1] == USB_DESC_INTERFACE_ASSOCIATION) {
            break;
        }
        if (x[1] == USB_DESC_ENDPOINT && !usbd_edpt_open(x)) {
            return 0;
        }
        if (class_desc != nullptr && x[1] == class_type && x[0] >= 9) {
            for (unsigned i = 0; i < 9; ++i) {
                class_desc[i] = x[i];
            }
        }
        p = (uint16_t)(p + x[0]);
    }
    return p;
}

void hid_init(void) {
    hid = hid_t{};
}

void hid_reset(void) {
    hid.open = false;
    hid.protocol = 1;
    hid.idle = 0;
}

uint16_t hid_open(const uint8_t *d, uint16_t len) {
    if (d[0] < 9 || d[5] != 0x03 || hid.open) {
        return 0;
    }
    uint16_t n = open_endpoints(d, len, hid.hid_desc, USB_DESC_HID);
    if (n != 0) {
        hid.open = true;
        hid.itf = d[2];
        hid.protocol = 1;
    }
    return n;
}

bool hid_control(control_stage_t stage, const usb_setup_t *s, const uint8_t *) {
    if (USB_REQ_RECIPIENT(s) != 1 || (uint8_t)s->wIndex != hid.itf || !hid.open) {
        return false;
    }
    if (USB_REQ_TYPE(s) == 0) {
        if (s->bRequest != 0x06 || !USB_REQ_IN(s)) {
            return false;
        }
        uint8_t type = (uint8_t)(s->wValue >> 8);
        if (type == USB_DESC_HID_REPORT) {
            const uint8_t *r = tud_hid_descriptor_report_cb(hid.itf);
            uint16_t n = tud_hid_descriptor_report_len_cb(hid.itf);
            return r != nullptr && n != 0 && usbd_control_xfer(s, r, n);
        }
        if (type == USB_DESC_HID) {
            return usbd_control_xfer(s, hid.hid_desc, 9);
        }
        return false;
    }
    if (USB_REQ_TYPE(s) != 1 || stage != CONTROL_STAGE_SETUP) {
        return false;
    }
    switch (s->bRequest) {
        case 0x0a:  // SET_IDLE
            if (USB_REQ_IN(s) || s->wLength != 0) {
                return false;
            }
            hid.idle = (uint8_t)(s->wValue >> 8);
            return usbd_control_status(s);
        case 0x02:  // GET_IDLE
            return USB_REQ_IN(s) && usbd_control_xfer(s, &hid.idle, 1);
        case 0x0b:  // SET_PROTOCOL
            if (USB_REQ_IN(s) || s->wLength != 0 || s->wValue > 1) {
                return false;
            }
            hid.protocol = (uint8_t)s->wValue;
            return usbd_control_status(s);
        case 0x03:  // GET_PROTOCOL
            return USB_REQ_IN(s) && usbd_control_xfer(s, &hid.protocol, 1);
        default:
            return false;  // reports: not yet
    }
}

void ignore_xfer(uint8_t, usb_xfer_result_t, uint32_t) {
}

struct midi_t {
    bool open;
};
midi_t midi;

void midi_init(void) {
    midi = midi_t{};
}

void midi_reset(void) {
    midi.open = false;
}

// The audio-control interface and the MIDI-streaming interface after it.
uint16_t midi_open(const uint8_t *d, uint16_t len) {
    if (d[0] < 9 || d[5] != 0x01 || d[6] != 0x01 || midi.open) {
        return 0;
    }
    uint16_t p = open_endpoints(d, len, nullptr, 0);
    if (p == 0 || p + 9 > len) {
        return 0;
    }
    const uint8_t *ms = d + p;
    if (ms[1] != USB_DESC_INTERFACE || ms[0] < 9 || ms[5] != 0x01 || ms[6] != 0x03) {
        return 0;
    }
    uint16_t n = open_endpoints(ms, (uint16_t)(len - p), nullptr, 0);
    if (n == 0) {
        return 0;
    }
    midi.open = true;
    return (uint16_t)(p + n);
}

}  // namespace

const usbd_class_driver_t usbd_hid_driver = {
    "hid", hid_init, hid_reset, hid_open, hid_control, ignore_xfer, nullptr, nullptr,
};

const usbd_class_driver_t usbd_midi_driver = {
    "midi", midi_init, midi_reset, midi_open, nullptr, ignore_xfer, nullptr, nullptr,
};
