// The serial class driver (CDC-ACM): a communication interface with its
// notification endpoint and a data interface with a bulk pair, up to
// TUD_CDC_MAX of them, each with a receive and a transmit FIFO.
#include <string.h>

#include "lib/usb/usbd_internal.h"

__attribute__((weak)) void tud_cdc_rx_cb(uint8_t) {
}
__attribute__((weak)) void tud_cdc_rx_wanted_cb(uint8_t, char) {
}
__attribute__((weak)) void tud_cdc_line_state_cb(uint8_t, bool, bool) {
}
__attribute__((weak)) void tud_cdc_line_coding_cb(uint8_t, const cdc_line_coding_t *) {
}
__attribute__((weak)) void tud_cdc_send_break_cb(uint8_t, uint16_t) {
}
__attribute__((weak)) void tud_cdc_tx_complete_cb(uint8_t) {
}

namespace {

template <uint32_t N>
struct fifo_t {
    static_assert((N & (N - 1)) == 0, "a power of two");
    uint8_t data[N];
    uint32_t head;  // next write
    uint32_t tail;  // next read
    uint32_t count() const {
        return head - tail;
    }
    uint32_t room() const {
        return N - count();
    }
    void put(uint8_t b) {
        data[head++ % N] = b;
    }
    uint8_t get() {
        return data[tail++ % N];
    }
    void clear() {
        tail = head;
    }
};

struct cdc_t {
    bool open;
    uint8_t itf_comm;
    uint8_t itf_data;
    uint8_t ep_notif;
    uint8_t ep_in;
    uint8_t ep_out;
    uint16_t mps_in;
    uint16_t mps_out;
    uint8_t line_state;
    bool zlp_pending;
    int wanted;
    cdc_line_coding_t coding;
    fifo_t<TUD_CDC_RX_BUFSIZE> rx;
    fifo_t<TUD_CDC_TX_BUFSIZE> tx;
    uint8_t rx_pkt[512] __attribute__((aligned(4)));
    uint8_t tx_pkt[512] __attribute__((aligned(4)));
    uint8_t coding_buf[8];
};

cdc_t cdc[TUD_CDC_MAX];

const cdc_line_coding_t default_coding = {115200, 0, 0, 8};

cdc_t *instance(uint8_t itf) {
    return itf < TUD_CDC_MAX ? &cdc[itf] : nullptr;
}

// Receives only while the FIFO has room for a whole packet: otherwise the
// endpoint is left without a transfer and the controller NAKs the host.
void rx_arm(cdc_t *c) {
    if (!c->open || usbd_edpt_busy(c->ep_out) || c->rx.room() < c->mps_out) {
        return;
    }
    usbd_edpt_xfer(c->ep_out, c->rx_pkt, c->mps_out);
}

uint32_t tx_flush(cdc_t *c) {
    if (!c->open || !tud_ready() || usbd_edpt_busy(c->ep_in)) {
        return 0;
    }
    uint32_t n = c->tx.count();
    if (n == 0) {
        return 0;
    }
    if (n > sizeof(c->tx_pkt)) {
        n = sizeof(c->tx_pkt);
    }
    for (uint32_t i = 0; i < n; ++i) {
        c->tx_pkt[i] = c->tx.get();
    }
    if (!usbd_edpt_xfer(c->ep_in, c->tx_pkt, (uint16_t)n)) {
        c->tx.tail -= n;  // not taken: back into the FIFO
        return 0;
    }
    return n;
}

void cdc_init(void) {
    for (unsigned i = 0; i < TUD_CDC_MAX; ++i) {
        cdc[i] = cdc_t{};
        cdc[i].wanted = -1;
        cdc[i].coding = default_coding;
    }
}

void cdc_reset(void) {
    for (unsigned i = 0; i < TUD_CDC_MAX; ++i) {
        cdc_t *c = &cdc[i];
        c->open = false;
        c->line_state = 0;
        c->zlp_pending = false;
        c->rx.clear();
        // Unsent output stays: the next host may still read it.
    }
}

uint16_t cdc_open(const uint8_t *d, uint16_t len) {
    if (d[0] < 9 || d[5] != 0x02 || d[6] != 0x02) {
        return 0;  // not a CDC-ACM communication interface
    }
    cdc_t *c = nullptr;
    for (unsigned i = 0; i < TUD_CDC_MAX; ++i) {
        if (!cdc[i].open) {
            c = &cdc[i];
            break;
        }
    }
    if (c == nullptr) {
        return 0;
    }
    c->itf_comm = d[2];
    c->ep_notif = c->ep_in = c->ep_out = 0;
    c->mps_in = c->mps_out = 0;
    uint16_t p = d[0];
    bool in_data = false;
    while (p + 2 <= len) {
        const uint8_t *x = d + p;
        if (x[1] == USB_DESC_INTERFACE || x[1] == USB_DESC_INTERFACE_ASSOCIATION) {
            if (in_data || x[1] != USB_DESC_INTERFACE || x[0] < 9 || x[5] != 0x0a) {
                break;
            }
            in_data = true;
            c->itf_data = x[2];
        } else if (x[1] == USB_DESC_ENDPOINT) {
            if (!usbd_edpt_open(x)) {
                return 0;
            }
            uint8_t type = x[3] & 3;
            uint16_t mps = (uint16_t)(usb_get16(x + 4) & 0x7ff);
            if (!in_data && type == 3 && (x[2] & USB_DIR_IN)) {
                c->ep_notif = x[2];
            } else if (in_data && type == 2 && (x[2] & USB_DIR_IN)) {
                c->ep_in = x[2];
                c->mps_in = mps > 512 ? 512 : mps;
            } else if (in_data && type == 2) {
                c->ep_out = x[2];
                c->mps_out = mps > 512 ? 512 : mps;
            } else {
                return 0;
            }
        }
        p = (uint16_t)(p + x[0]);
    }
    if (!in_data || c->ep_in == 0 || c->ep_out == 0 || c->mps_in == 0 || c->mps_out == 0) {
        return 0;
    }
    c->open = true;
    rx_arm(c);
    return p;
}

cdc_t *by_interface(uint8_t itf_num) {
    for (unsigned i = 0; i < TUD_CDC_MAX; ++i) {
        if (cdc[i].open && (cdc[i].itf_comm == itf_num || cdc[i].itf_data == itf_num)) {
            return &cdc[i];
        }
    }
    return nullptr;
}

bool cdc_control(control_stage_t stage, const usb_setup_t *s, const uint8_t *data) {
    if (USB_REQ_TYPE(s) != 1 || USB_REQ_RECIPIENT(s) != 1) {
        return false;
    }
    cdc_t *c = by_interface((uint8_t)s->wIndex);
    if (c == nullptr) {
        return false;
    }
    uint8_t itf = (uint8_t)(c - cdc);
    switch (s->bRequest) {
        case 0x20:  // SET_LINE_CODING
            if (USB_REQ_IN(s) || s->wLength != 7) {
                return false;
            }
            if (stage == CONTROL_STAGE_SETUP) {
                return usbd_control_xfer(s, nullptr, 7);
            }
            c->coding.bit_rate = (uint32_t)data[0] | ((uint32_t)data[1] << 8) | ((uint32_t)data[2] << 16) |
                                 ((uint32_t)data[3] << 24);
            c->coding.stop_bits = data[4];
            c->coding.parity = data[5];
            c->coding.data_bits = data[6];
            tud_cdc_line_coding_cb(itf, &c->coding);
            return true;
        case 0x21:  // GET_LINE_CODING
            if (!USB_REQ_IN(s)) {
                return false;
            }
            usb_put32le(c->coding_buf, c->coding.bit_rate);
            c->coding_buf[4] = c->coding.stop_bits;
            c->coding_buf[5] = c->coding.parity;
            c->coding_buf[6] = c->coding.data_bits;
            return usbd_control_xfer(s, c->coding_buf, 7);
        case 0x22: {  // SET_CONTROL_LINE_STATE
            if (USB_REQ_IN(s) || s->wLength != 0) {
                return false;
            }
            if (!usbd_control_status(s)) {
                return false;
            }
            c->line_state = (uint8_t)(s->wValue & 3);
            tud_cdc_line_state_cb(itf, (c->line_state & 1) != 0, (c->line_state & 2) != 0);
            return true;
        }
        case 0x23:  // SEND_BREAK
            if (USB_REQ_IN(s) || s->wLength != 0) {
                return false;
            }
            if (!usbd_control_status(s)) {
                return false;
            }
            tud_cdc_send_break_cb(itf, s->wValue);
            return true;
        default:
            return false;
    }
}

void cdc_xfer_cb(uint8_t ep_addr, usb_xfer_result_t result, uint32_t len) {
    for (unsigned i = 0; i < TUD_CDC_MAX; ++i) {
        cdc_t *c = &cdc[i];
        if (!c->open) {
            continue;
        }
        if (ep_addr == c->ep_out) {
            if (result == USB_XFER_OK) {
                if (len > c->mps_out) {
                    len = c->mps_out;
                }
                bool wanted = false;
                for (uint32_t k = 0; k < len; ++k) {
                    c->rx.put(c->rx_pkt[k]);  // room for a packet was there when armed
                    wanted = wanted || (c->wanted >= 0 && c->rx_pkt[k] == (uint8_t)c->wanted);
                }
                if (wanted) {
                    tud_cdc_rx_wanted_cb((uint8_t)i, (char)c->wanted);
                }
                if (len > 0) {
                    tud_cdc_rx_cb((uint8_t)i);
                }
            }
            rx_arm(c);
            return;
        }
        if (ep_addr == c->ep_in) {
            if (result == USB_XFER_OK && !c->zlp_pending && len > 0 && len % c->mps_in == 0 && c->tx.count() == 0) {
                // A transfer of whole packets ends with a short one.
                c->zlp_pending = true;
                usbd_edpt_xfer(c->ep_in, nullptr, 0);
                return;
            }
            c->zlp_pending = false;
            tud_cdc_tx_complete_cb((uint8_t)i);
            tx_flush(c);
            return;
        }
    }
}

// The host halted and cleared an endpoint: its transfer ended with the halt.
void cdc_halt_cleared(uint8_t ep_addr) {
    for (unsigned i = 0; i < TUD_CDC_MAX; ++i) {
        cdc_t *c = &cdc[i];
        if (c->open && ep_addr == c->ep_out) {
            rx_arm(c);
        } else if (c->open && ep_addr == c->ep_in) {
            c->zlp_pending = false;
            tx_flush(c);
        }
    }
}

}  // namespace

const usbd_class_driver_t usbd_cdc_driver = {
    "cdc", cdc_init, cdc_reset, cdc_open, cdc_control, cdc_xfer_cb, cdc_halt_cleared, nullptr,
};

bool tud_cdc_n_connected(uint8_t itf) {
    cdc_t *c = instance(itf);
    return c != nullptr && c->open && tud_mounted() && (c->line_state & 1) != 0;
}

uint8_t tud_cdc_n_get_line_state(uint8_t itf) {
    cdc_t *c = instance(itf);
    return c != nullptr ? c->line_state : 0;
}

void tud_cdc_n_get_line_coding(uint8_t itf, cdc_line_coding_t *coding) {
    cdc_t *c = instance(itf);
    *coding = c != nullptr ? c->coding : default_coding;
}

void tud_cdc_n_set_wanted_char(uint8_t itf, int wanted) {
    cdc_t *c = instance(itf);
    if (c != nullptr) {
        c->wanted = wanted >= 0 && wanted <= 255 ? wanted : -1;
    }
}

uint32_t tud_cdc_n_available(uint8_t itf) {
    cdc_t *c = instance(itf);
    return c != nullptr ? c->rx.count() : 0;
}

uint32_t tud_cdc_n_read(uint8_t itf, void *buf, uint32_t len) {
    cdc_t *c = instance(itf);
    if (c == nullptr) {
        return 0;
    }
    uint8_t *out = (uint8_t *)buf;
    uint32_t n = 0;
    while (n < len && c->rx.count() > 0) {
        out[n++] = c->rx.get();
    }
    rx_arm(c);
    return n;
}

int32_t tud_cdc_n_read_char(uint8_t itf) {
    uint8_t b;
    return tud_cdc_n_read(itf, &b, 1) == 1 ? b : -1;
}

bool tud_cdc_n_peek(uint8_t itf, uint8_t *byte) {
    cdc_t *c = instance(itf);
    if (c == nullptr || c->rx.count() == 0) {
        return false;
    }
    *byte = c->rx.data[c->rx.tail % TUD_CDC_RX_BUFSIZE];
    return true;
}

void tud_cdc_n_read_flush(uint8_t itf) {
    cdc_t *c = instance(itf);
    if (c != nullptr) {
        c->rx.clear();
        rx_arm(c);
    }
}

uint32_t tud_cdc_n_write(uint8_t itf, const void *buf, uint32_t len) {
    cdc_t *c = instance(itf);
    if (c == nullptr) {
        return 0;
    }
    const uint8_t *in = (const uint8_t *)buf;
    bool overwrite = (c->line_state & 1) == 0;
    uint32_t n = 0;
    for (; n < len; ++n) {
        if (c->tx.room() == 0) {
            if (!overwrite) {
                break;
            }
            c->tx.tail++;  // no terminal: the oldest byte makes room
        }
        c->tx.put(in[n]);
    }
    if (c->tx.count() >= c->mps_in && c->mps_in != 0) {
        tx_flush(c);
    }
    return n;
}

uint32_t tud_cdc_n_write_available(uint8_t itf) {
    cdc_t *c = instance(itf);
    return c != nullptr ? c->tx.room() : 0;
}

uint32_t tud_cdc_n_write_flush(uint8_t itf) {
    cdc_t *c = instance(itf);
    return c != nullptr ? tx_flush(c) : 0;
}

bool tud_cdc_n_write_clear(uint8_t itf) {
    cdc_t *c = instance(itf);
    if (c == nullptr) {
        return false;
    }
    c->tx.clear();
    return true;
}
