// Fuzz driver of the USB device stack as a hostile host sees it: control
// requests, bulk-only commands (CBWs with bad signatures, lengths and LUNs,
// SCSI commands with overflowing block ranges), raw bulk data, serial data
// and bus events, against the composite device (two serial channels, the
// drive over a RAM disk, HID). Nothing may crash, trip the sanitizers, hang,
// hand the host more than it asked for, or touch a block outside the drive.
//
// An input is a list of records, each an operation byte and its payload:
//   0 setup       8 bytes: a control request (OUT data follows from the input)
//   1 cbw         31 bytes: a CBW with a valid signature forced in
//   2 bulk out    1 byte endpoint, 2 bytes length, data
//   3 bulk in     1 byte endpoint: the host reads what is queued
//   4 bus event   1 byte: reset high/full, unplug, suspend, resume
//   5 raw cbw     31 bytes as they are
//   6 clear halt  1 byte endpoint
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "lib/usb/usb_device.h"
#include "shared-module/usb_cdc/__init__.h"
#include "supervisor/shared/usb.h"
#include "supervisor/shared/usb_msc.h"
#include "tools/fuzz/fuzz_loop.h"

namespace {

[[noreturn]] void failure(const char *what) {
    fprintf(stderr, "fuzz_usb: %s\n", what);
    abort();
}

// ---- Controller ------------------------------------------------------------------------------

struct ep_t {
    bool open, stalled, active;
    uint8_t *buf;
    uint16_t len;
};
ep_t eps[16][2];
uint16_t last_wlength;
// The outcome of an input: which CSW statuses, stalls and SCSI operations it reached.
uint32_t seen;

ep_t &ep(uint8_t a) {
    return eps[a & 15][(a & 0x80) ? 1 : 0];
}
void nop(void) {
}
void nop_addr(uint8_t) {
}
bool d_open(const uint8_t *d) {
    ep(d[2]) = ep_t{true, false, false, nullptr, 0};
    return true;
}
void d_close(uint8_t a) {
    ep(a).open = ep(a).active = false;
}
void d_close_all(void) {
    for (int n = 1; n < 16; ++n) {
        eps[n][0].open = eps[n][0].active = eps[n][1].open = eps[n][1].active = false;
    }
}
bool d_xfer(uint8_t a, uint8_t *buf, uint16_t len) {
    ep_t &e = ep(a);
    if (e.active) {
        fprintf(stderr, "fuzz_usb: endpoint %02x\n", a);
        failure("a second transfer on a busy endpoint");
    }
    if (!e.open && (a & 15) != 0) {
        fprintf(stderr, "fuzz_usb: endpoint %02x\n", a);
        failure("a transfer on a closed endpoint");
    }
    if (a == 0x80 && len > last_wlength) {
        failure("more control IN data than the host asked for");
    }
    if (len > 0 && buf == nullptr) {
        failure("no buffer");
    }
    e.active = true;
    e.buf = buf;
    e.len = len;
    // Touch the whole buffer: the sanitizer checks it is the stack's.
    volatile uint8_t sum = 0;
    for (uint16_t i = 0; i < len; ++i) {
        sum = (uint8_t)(sum + buf[i]);
    }
    (void)sum;
    return true;
}
void d_stall(uint8_t a) {
    seen |= 1u << ((a & 15) % 8);
    ep(a).stalled = true;
    ep(a).active = false;
}
void d_clear(uint8_t a) {
    ep(a).stalled = false;
}
const usb_dcd_t dcd = {nop, nop, nop, nop, nop_addr, d_open, d_close, d_close_all,
                       d_xfer, d_stall, d_clear, nop, nop, nop};

// ---- The drive -------------------------------------------------------------------------------

constexpr uint32_t BLOCKS = 257;
uint8_t disk[BLOCKS * 512];
uint32_t r_count(void *) {
    return BLOCKS;
}
bool r_read(void *, uint8_t *buf, uint32_t lba, uint32_t n) {
    if ((uint64_t)lba + n > BLOCKS || n == 0) {
        failure("read outside the drive");
    }
    memcpy(buf, disk + lba * 512, n * 512);
    return true;
}
bool r_write(void *, const uint8_t *buf, uint32_t lba, uint32_t n) {
    if ((uint64_t)lba + n > BLOCKS || n == 0) {
        failure("write outside the drive");
    }
    memcpy(disk + lba * 512, buf, n * 512);
    return lba != 13;  // one bad block
}
uint32_t r_fat_start(void *) {
    return 1;
}
const usb_msc_blockdev_t ram = {nullptr, r_count, r_read, r_write, nullptr, nullptr, nullptr, nullptr, r_fat_start,
                                nullptr};

uint8_t config[512];
const uint8_t device_desc[18] = {0x12, 0x01, 0x00, 0x02, 0, 0, 0, 0x40, 0x56, 0x04, 0x3d, 0, 0, 1, 1, 2, 3, 1};
const uint8_t report[] = {0x05, 0x01, 0x09, 0x06, 0xa1, 0x01, 0xc0};

void build_config(void) {
    descriptor_counts_t counts = {0, 1, 1, 1};
    uint8_t str = 4;
    size_t n = 9;
    n += usb_cdc_add_descriptor(config + n, &counts, &str, true);
    n += usb_cdc_add_descriptor(config + n, &counts, &str, false);
    n += usb_msc_add_descriptor(config + n, &counts, &str);
    uint8_t i = (uint8_t)counts.current_interface, e = (uint8_t)counts.current_endpoint;
    const uint8_t hid[32] = {9, 4, i, 0, 2, 3, 0, 0, 0, 9, 0x21, 0x11, 1, 0, 1, 0x22, sizeof(report), 0,
                             7, 5, (uint8_t)(0x80 | e), 3, 64, 0, 8, 7, 5, (uint8_t)(e + 1), 3, 64, 0, 8};
    memcpy(config + n, hid, 32);
    n += 32;
    const uint8_t head[9] = {9, 2, (uint8_t)n, (uint8_t)(n >> 8), (uint8_t)(i + 1), 1, 0, 0xA0, 50};
    memcpy(config, head, 9);
}

struct reader_t {
    const uint8_t *p;
    size_t left;
    bool take(void *out, size_t n) {
        if (left < n) {
            return false;
        }
        memcpy(out, p, n);
        p += n;
        left -= n;
        return true;
    }
};

void task(void) {
    tud_task();
    if (tud_task_event_ready()) {
        tud_task();  // deferred work
    }
}

void complete(uint8_t a, uint32_t len) {
    ep_t &e = ep(a);
    if (a == 0x84 && e.len == 13 && memcmp(e.buf, "USBS", 4) == 0) {
        seen |= 0x100u << (e.buf[12] & 3);
    }
    e.active = false;
    usbd_event_xfer_complete(a, USB_XFER_OK, len);
    task();
}

// The host answers the control endpoint: reads IN data, sends OUT data.
void run_control(reader_t *r) {
    for (int step = 0; step < 4; ++step) {
        if (ep(0x80).active) {
            complete(0x80, ep(0x80).len);
        } else if (ep(0x00).active) {
            uint16_t len = ep(0x00).len;
            uint8_t buf[512] = {};
            size_t n = len < r->left ? len : r->left;
            r->take(buf, n);
            if (len > 0) {
                memcpy(ep(0x00).buf, buf, len);
            }
            complete(0x00, len);
        } else {
            return;
        }
    }
}

uint8_t pick_ep(uint8_t b, bool in) {
    static const uint8_t in_eps[] = {0x82, 0x85, 0x87, 0x81, 0x84, 0x88};
    static const uint8_t out_eps[] = {0x03, 0x06, 0x08, 0x09};
    return in ? in_eps[b % sizeof(in_eps)] : out_eps[b % sizeof(out_eps)];
}

}  // namespace

const uint8_t *tud_hid_descriptor_report_cb(uint8_t) {
    return report;
}
uint16_t tud_hid_descriptor_report_len_cb(uint8_t) {
    return sizeof(report);
}

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    (void)argc;
    (void)argv;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    memset(eps, 0, sizeof(eps));
    seen = 0;
    usb_msc_set_drive(&ram);
    build_config();
    usb_set_descriptors(device_desc, config);
    tud_init(&dcd, USB_SPEED_HIGH);
    eps[0][0].open = eps[0][1].open = true;
    reader_t r = {data, size};
    uint8_t first = 0;
    r.take(&first, 1);
    usbd_event_bus_reset((first & 1) ? USB_SPEED_FULL : USB_SPEED_HIGH);
    task();
    if (!(first & 2)) {
        const uint8_t set_config[8] = {0, 9, 1, 0, 0, 0, 0, 0};
        last_wlength = 0;
        usbd_event_setup(set_config);
        task();
        run_control(&r);
    }
    for (int ops = 0; ops < 4096 && r.left > 0; ++ops) {
        uint8_t op = 0;
        r.take(&op, 1);
        switch (op % 7) {
            case 0: {
                uint8_t s[8];
                if (!r.take(s, 8)) {
                    return 0;
                }
                last_wlength = (uint16_t)(s[6] | (s[7] << 8));
                ep(0x00).active = ep(0x80).active = false;
                usbd_event_setup(s);
                task();
                run_control(&r);
                break;
            }
            case 1:
            case 5: {
                uint8_t cbw[31];
                if (!r.take(cbw, 31)) {
                    return 0;
                }
                if (op % 7 == 1) {
                    memcpy(cbw, "USBC", 4);
                }
                seen |= 0x10000u << (cbw[15] % 16);
                if (ep(0x06).active) {
                    uint16_t n = ep(0x06).len < 31 ? ep(0x06).len : 31;
                    memcpy(ep(0x06).buf, cbw, n);
                    complete(0x06, n);
                }
                break;
            }
            case 2: {
                uint8_t b[3];
                if (!r.take(b, 3)) {
                    return 0;
                }
                uint8_t a = pick_ep(b[0], false);
                uint16_t len = (uint16_t)(b[1] | (b[2] << 8));
                if (!ep(a).active) {
                    break;  // NAK
                }
                if (len > ep(a).len) {
                    len = ep(a).len;
                }
                size_t n = len < r.left ? len : r.left;
                if (len > 0) {
                    memset(ep(a).buf, 0xa5, len);
                    r.take(ep(a).buf, n);
                }
                complete(a, len);
                break;
            }
            case 3: {
                uint8_t b;
                if (!r.take(&b, 1)) {
                    return 0;
                }
                uint8_t a = pick_ep(b, true);
                if (ep(a).active) {
                    complete(a, ep(a).len);
                }
                break;
            }
            case 4: {
                uint8_t b;
                if (!r.take(&b, 1)) {
                    return 0;
                }
                switch (b % 5) {
                    case 0: usbd_event_bus_reset(USB_SPEED_HIGH); break;
                    case 1: usbd_event_bus_reset(USB_SPEED_FULL); break;
                    case 2: usbd_event_unplugged(); break;
                    case 3: usbd_event_suspend(); break;
                    case 4: usbd_event_resume(); break;
                }
                if (b % 5 < 3) {
                    ep(0x00).active = ep(0x80).active = false;  // a reset ends control transfers
                }
                task();
                break;
            }
            case 6: {
                uint8_t b;
                if (!r.take(&b, 1)) {
                    return 0;
                }
                uint8_t a = pick_ep(b, (b & 0x80) != 0);
                const uint8_t clear[8] = {0x02, 1, 0, 0, a, 0, 0, 0};
                last_wlength = 0;
                usbd_event_setup(clear);
                task();
                run_control(&r);
                break;
            }
        }
        // Serial data read by a program now and then.
        uint8_t sink[64];
        tud_cdc_n_read(0, sink, sizeof(sink));
        tud_cdc_n_write(1, "x", 1);
        tud_cdc_n_write_flush(1);
    }
    return 0;
}

namespace {

const char seed_inquiry[] = "\x00"
                            "\x01USBC\x01\x00\x00\x00\x24\x00\x00\x00\x80\x00\x06\x12\x00\x00\x00\x24\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00"
                            "\x03\x04\x03\x04";
const char seed_write[] = "\x00"
                          "\x01USBC\x02\x00\x00\x00\x00\x04\x00\x00\x00\x00\x0a\x2a\x00\x00\x00\x00\xff\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00"
                          "\x02\x01\x00\x04";
const char seed_read_wrap[] = "\x00"
                              "\x01USBC\x03\x00\x00\x00\x00\x04\x00\x00\x80\x00\x0a\x28\x00\xff\xff\xff\xff\x00\x00\x02\x00\x00\x00\x00\x00\x00\x00"
                              "\x03\x04\x03\x04\x03\x04";
const char seed_control[] = "\x00"
                            "\x00\x80\x06\x00\x02\x00\x00\xff\x00"
                            "\x00\x21\x20\x00\x00\x00\x00\x07\x00\x00\xc2\x01\x00\x00\x00\x08"
                            "\x00\xa1\xfe\x00\x00\x04\x00\x01\x00"
                            "\x00\x21\xff\x00\x00\x04\x00\x00\x00";
const fuzz_text_t seeds[] = {FUZZ_TEXT(seed_inquiry), FUZZ_TEXT(seed_write), FUZZ_TEXT(seed_read_wrap),
                             FUZZ_TEXT(seed_control)};
const fuzz_text_t fragments[] = {
    FUZZ_TEXT("USBC"), FUZZ_TEXT("\x28\x00"), FUZZ_TEXT("\x2a\x00"), FUZZ_TEXT("\xff\xff\xff\xff"),
    FUZZ_TEXT("\x00\x02"), FUZZ_TEXT("\x25"), FUZZ_TEXT("\x23"), FUZZ_TEXT("\x1a"), FUZZ_TEXT("\x5a"),
    FUZZ_TEXT("\x03"), FUZZ_TEXT("\x1b\x00\x00\x00\x02"), FUZZ_TEXT("\x80\x06"), FUZZ_TEXT("\x21\x22\x01"),
    FUZZ_TEXT("\x02\x01\x00\x00\x84"), FUZZ_TEXT("\x04\x00"), FUZZ_TEXT("\x03\x04"),
};

uint32_t outcome(void) {
    return seen;
}

}  // namespace

const fuzz_target_t fuzz_target = {
    "fuzz_usb", 8192, 1, seeds, sizeof(seeds) / sizeof(seeds[0]), fragments, sizeof(fragments) / sizeof(fragments[0]),
    nullptr, outcome, nullptr, 5, nullptr,
};
