// The USB device stack (lib/usb) and the drive's mass-storage callbacks
// (supervisor/shared/usb_msc), driven through a fake controller: the test
// plays the host, handing the stack setups and completing its transfers.
#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "lib/simchip/sim_chip.h"
#include "lib/simchip/sim_usb.h"
#include "lib/usb/usb_device.h"
#include "py/nxstate.h"
#include "py/scheduler.h"
#include "shared-module/usb_cdc/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/usb.h"
#include "supervisor/shared/usb_msc.h"
#include "tests/unit/test_support.h"

namespace {

using bytes = std::vector<uint8_t>;

// ---- The fake controller ------------------------------------------------------------------

struct fake_ep {
    bool open;
    bool stalled;
    bool active;
    uint8_t *buf;
    uint16_t len;
    uint16_t mps;
};
fake_ep eps[16][2];
int wakeups;

fake_ep &ep(uint8_t a) {
    return eps[a & 15][(a & 0x80) ? 1 : 0];
}

void f_init(void) {
}
void f_int(void) {
}
void f_mask(void) {
}
void f_addr(uint8_t) {
}
bool f_open(const uint8_t *d) {
    fake_ep &e = ep(d[2]);
    e = fake_ep{true, false, false, nullptr, 0, (uint16_t)(d[4] | (d[5] << 8))};
    return true;
}
void f_close(uint8_t a) {
    ep(a).open = false;
    ep(a).active = false;
}
void f_close_all(void) {
    for (int n = 1; n < 16; ++n) {
        for (int d = 0; d < 2; ++d) {
            eps[n][d].open = eps[n][d].active = false;
        }
    }
}
bool f_xfer(uint8_t a, uint8_t *buf, uint16_t len) {
    fake_ep &e = ep(a);
    EXPECT_FALSE(e.active) << "two transfers on endpoint " << (int)a;
    e.active = true;
    e.buf = buf;
    e.len = len;
    return true;
}
void f_stall(uint8_t a) {
    ep(a).stalled = true;
    ep(a).active = false;
}
void f_clear(uint8_t a) {
    ep(a).stalled = false;
}
void f_nop(void) {
}
void f_wakeup(void) {
    ++wakeups;
}
const usb_dcd_t fake_dcd = {f_init, f_int, f_mask, f_mask, f_addr, f_open, f_close, f_close_all,
                            f_xfer, f_stall, f_clear, f_nop, f_nop, f_wakeup};

// ---- The host's side ----------------------------------------------------------------------

// A control transfer; false when the device stalled it.
bool control(uint8_t type, uint8_t req, uint16_t value, uint16_t index, uint16_t length, bytes *in = nullptr,
             const bytes &out = {}) {
    uint8_t setup[8] = {type, req, (uint8_t)value, (uint8_t)(value >> 8), (uint8_t)index, (uint8_t)(index >> 8),
                        (uint8_t)length, (uint8_t)(length >> 8)};
    eps[0][0].stalled = eps[0][1].stalled = false;
    usbd_event_setup(setup);
    tud_task();
    if (type & 0x80) {
        if (!ep(0x80).active) {
            return false;
        }
        if (in != nullptr) {
            in->assign(ep(0x80).buf, ep(0x80).buf + ep(0x80).len);
        }
        EXPECT_LE(ep(0x80).len, length);
        ep(0x80).active = false;
        usbd_event_xfer_complete(0x80, USB_XFER_OK, ep(0x80).len);
        tud_task();
        if (ep(0x80).active) {  // the short packet that ends a data stage
            EXPECT_EQ(ep(0x80).len, 0);
            ep(0x80).active = false;
            usbd_event_xfer_complete(0x80, USB_XFER_OK, 0);
            tud_task();
        }
        if (!ep(0x00).active) {
            return false;
        }
        ep(0x00).active = false;
        usbd_event_xfer_complete(0x00, USB_XFER_OK, 0);
        tud_task();
        return true;
    }
    if (length > 0) {
        if (!ep(0x00).active) {
            return false;
        }
        memcpy(ep(0x00).buf, out.data(), length);
        ep(0x00).active = false;
        usbd_event_xfer_complete(0x00, USB_XFER_OK, length);
        tud_task();
    }
    if (!ep(0x80).active) {
        return false;
    }
    ep(0x80).active = false;
    usbd_event_xfer_complete(0x80, USB_XFER_OK, 0);
    tud_task();
    return true;
}

// Bulk OUT of one packet or transfer; false when the device NAKs (no
// transfer armed) or stalls.
bool bulk_out(uint8_t a, const bytes &data) {
    fake_ep &e = ep(a);
    if (!e.active || e.stalled) {
        return false;
    }
    EXPECT_LE(data.size(), e.len);
    memcpy(e.buf, data.data(), data.size());
    e.active = false;
    usbd_event_xfer_complete(a, USB_XFER_OK, (uint32_t)data.size());
    tud_task();
    return true;
}

bool bulk_in(uint8_t a, bytes *data) {
    fake_ep &e = ep(a);
    if (!e.active || e.stalled) {
        return false;
    }
    data->assign(e.buf, e.buf + e.len);
    e.active = false;
    usbd_event_xfer_complete(a, USB_XFER_OK, e.len);
    tud_task();
    return true;
}

// ---- A drive in RAM -----------------------------------------------------------------------

constexpr uint32_t BLOCKS = 64;
struct ram_t {
    uint8_t data[BLOCKS * 512];
    bool lock_free = true;
    bool locked = false;
    int fail_write_at = -1;
    std::vector<std::pair<uint32_t, uint32_t>> writes;
    int host_wrote_calls = 0;
} ram;

uint32_t r_count(void *) {
    return BLOCKS;
}
bool r_read(void *, uint8_t *buf, uint32_t lba, uint32_t n) {
    EXPECT_LE((uint64_t)lba + n, BLOCKS);
    memcpy(buf, ram.data + lba * 512, n * 512);
    return true;
}
bool r_write(void *, const uint8_t *buf, uint32_t lba, uint32_t n) {
    EXPECT_LE((uint64_t)lba + n, BLOCKS);
    ram.writes.push_back({lba, n});
    if (ram.fail_write_at >= 0 && (int)lba <= ram.fail_write_at && ram.fail_write_at < (int)(lba + n)) {
        return false;
    }
    memcpy(ram.data + lba * 512, buf, n * 512);
    return true;
}
bool r_sync(void *) {
    return true;
}
bool r_lock(void *) {
    if (!ram.lock_free) {
        return false;
    }
    ram.locked = true;
    return true;
}
void r_unlock(void *) {
    ram.locked = false;
}
uint32_t r_fat_start(void *) {
    return 1;
}
void r_host_wrote(void *, const uint8_t *, uint32_t, uint32_t) {
    ram.host_wrote_calls++;
}
const usb_msc_blockdev_t ram_dev = {nullptr, r_count, r_read, r_write, r_sync, nullptr,
                                    r_lock,  r_unlock, r_fat_start, r_host_wrote};

int suspends, resumes, triggers;
void h_suspend(void) {
    ++suspends;
}
void h_resume(void) {
    ++resumes;
}
void h_trigger(void) {
    ++triggers;
}
const usb_msc_reload_hooks_t hooks = {h_suspend, h_resume, h_trigger};

// ---- Serial callbacks observed --------------------------------------------------------------

uint32_t available_at_wanted = 0;
int wanted_calls, break_ms = -1;

}  // namespace

void tud_cdc_rx_wanted_cb(uint8_t itf, char) {
    ++wanted_calls;
    available_at_wanted = tud_cdc_n_available(itf);
}

void tud_cdc_send_break_cb(uint8_t, uint16_t duration_ms) {
    break_ms = duration_ms;
}

namespace {

// The default composite: console serial, drive, and HID and MIDI blocks as
// the descriptor layout gives them.
uint8_t config[512];
const uint8_t device_desc[18] = {0x12, 0x01, 0x00, 0x02, 0, 0, 0, 0x40, 0x56, 0x04,
                                 0x3d, 0x00, 0x00, 0x01, 1, 2, 3, 1};
const uint8_t hid_report[] = {0x05, 0x01, 0x09, 0x06, 0xa1, 0x01, 0xc0};

}  // namespace

const uint8_t *tud_hid_descriptor_report_cb(uint8_t) {
    return hid_report;
}
uint16_t tud_hid_descriptor_report_len_cb(uint8_t) {
    return sizeof(hid_report);
}

namespace {

size_t build_config(bool with_hid_midi) {
    descriptor_counts_t counts = {0, 1, 1, 1};
    uint8_t str = 4;
    size_t n = 9;
    n += usb_cdc_add_descriptor(config + n, &counts, &str, true);
    n += usb_msc_add_descriptor(config + n, &counts, &str);
    if (with_hid_midi) {
        uint8_t i = (uint8_t)counts.current_interface, e = (uint8_t)counts.current_endpoint;
        const uint8_t hid[32] = {9, 4, i, 0, 2, 3, 0, 0, 0, 9, 0x21, 0x11, 1, 0, 1, 0x22, sizeof(hid_report), 0,
                                 7, 5, (uint8_t)(0x80 | e), 3, 64, 0, 8, 7, 5, (uint8_t)(e + 1), 3, 64, 0, 8};
        memcpy(config + n, hid, 32);
        n += 32;
        i++;
        e += 2;
        const uint8_t midi[88] = {
            9, 4, i, 0, 0, 1, 1, 0, 0, 9, 0x24, 1, 0, 1, 9, 0, 1, (uint8_t)(i + 1),
            9, 4, (uint8_t)(i + 1), 0, 2, 1, 3, 0, 0, 7, 0x24, 1, 0, 1, 0x25, 0,
            6, 0x24, 2, 1, 1, 0, 6, 0x24, 2, 2, 2, 0,
            9, 0x24, 3, 1, 3, 1, 2, 1, 0, 9, 0x24, 3, 2, 4, 1, 1, 1, 0,
            7, 5, (uint8_t)(e + 1), 2, 0, 2, 0, 5, 0x25, 1, 1, 1,
            7, 5, (uint8_t)(0x80 | e), 2, 0, 2, 0, 5, 0x25, 1, 1, 3};
        memcpy(config + n, midi, 88);
        n += 88;
        counts.current_interface += 2;
    }
    const uint8_t head[9] = {9, 2, (uint8_t)n, (uint8_t)(n >> 8), (uint8_t)counts.current_interface, 1, 0, 0xA0, 50};
    memcpy(config, head, 9);
    return n;
}

class Usb : public ::testing::Test {
protected:
    void SetUp() override {
        memset(eps, 0, sizeof(eps));
        wakeups = suspends = resumes = triggers = 0;
        wanted_calls = 0;
        break_ms = -1;
        ram.~ram_t();
        new (&ram) ram_t();
        usb_cdc_set_defaults();
        usb_msc_set_drive(&ram_dev);
        usb_msc_set_reload_hooks(&hooks);
        build_config(true);
        usb_set_descriptors(device_desc, config);
    }

    void attach(usb_speed_t speed = USB_SPEED_HIGH) {
        ASSERT_TRUE(tud_init(&fake_dcd, USB_SPEED_HIGH));
        eps[0][0].open = eps[0][1].open = true;
        usbd_event_bus_reset(speed);
        tud_task();
        ASSERT_TRUE(control(0x00, 9, 1, 0, 0));
        ASSERT_TRUE(tud_mounted());
    }

    // One bulk-only command: (CSW status, residue), data into *in.
    std::pair<int, uint32_t> scsi(const bytes &cdb, uint32_t len, bool dir_in, bytes *in = nullptr,
                                  const bytes &out = {}) {
        bytes cbw(31, 0);
        uint32_t sig = 0x43425355, tag = 7;
        memcpy(&cbw[0], &sig, 4);
        memcpy(&cbw[4], &tag, 4);
        memcpy(&cbw[8], &len, 4);
        cbw[12] = dir_in ? 0x80 : 0;
        cbw[14] = (uint8_t)cdb.size();
        memcpy(&cbw[15], cdb.data(), cdb.size());
        EXPECT_TRUE(bulk_out(0x05, cbw));
        if (len > 0 && dir_in) {
            bytes all, part;
            while (bulk_in(0x84, &part) && part.size() != 13) {
                all.insert(all.end(), part.begin(), part.end());
                if (all.size() >= len) {
                    break;
                }
            }
            if (in != nullptr) {
                *in = all;
            }
            if (ep(0x84).stalled) {
                EXPECT_TRUE(control(0x02, 1, 0, 0x84, 0));
            }
        } else if (len > 0) {
            size_t sent = 0;
            while (sent < out.size() && bulk_out(0x05, bytes(out.begin() + sent, out.begin() + sent +
                                                              std::min<size_t>(out.size() - sent, 4096)))) {
                sent += std::min<size_t>(out.size() - sent, 4096);
            }
            if (ep(0x05).stalled) {
                EXPECT_TRUE(control(0x02, 1, 0, 0x05, 0));
            }
        }
        bytes csw;
        EXPECT_TRUE(bulk_in(0x84, &csw));
        EXPECT_EQ(csw.size(), 13u);
        uint32_t residue;
        memcpy(&residue, &csw[8], 4);
        return {csw[12], residue};
    }

    std::tuple<int, int, int> sense() {
        bytes d;
        scsi({0x03, 0, 0, 0, 18, 0}, 18, true, &d);
        return {d[2], d[12], d[13]};
    }
};

// First in this file, so that in a run of the whole binary it comes before
// any test has started the stack.
TEST(UsbBeforeInit, NothingIsConnected) {
    if (tud_inited()) {
        GTEST_SKIP() << "the stack was started by an earlier test";
    }
    EXPECT_FALSE(tud_connected());
    EXPECT_FALSE(tud_mounted());
    EXPECT_FALSE(tud_remote_wakeup());
    tud_task();  // does nothing, never blocks
    EXPECT_FALSE(tud_cdc_n_connected(0));
    EXPECT_EQ(tud_cdc_n_available(5), 0u);  // an instance that does not exist
}

bytes rw10(uint8_t op, uint32_t lba, uint16_t n) {
    return {op, 0, (uint8_t)(lba >> 24), (uint8_t)(lba >> 16), (uint8_t)(lba >> 8), (uint8_t)lba, 0,
            (uint8_t)(n >> 8), (uint8_t)n, 0};
}

TEST_F(Usb, ComposeAndSpeeds) {
    for (usb_speed_t speed : {USB_SPEED_HIGH, USB_SPEED_FULL}) {
        SCOPED_TRACE(speed);
        attach(speed);
        uint16_t bulk = speed == USB_SPEED_HIGH ? 512 : 64;
        // Every function's endpoints are open, with the speed's packet size.
        for (uint8_t a : {0x82, 0x03, 0x84, 0x05, 0x88, 0x09}) {
            EXPECT_TRUE(ep(a).open) << (int)a;
            EXPECT_EQ(ep(a).mps, bulk) << (int)a;
        }
        EXPECT_TRUE(ep(0x81).open && ep(0x86).open && ep(0x07).open);
        EXPECT_EQ(ep(0x86).mps, 64);
        bytes cfg, other, qual, rep;
        ASSERT_TRUE(control(0x80, 6, 0x0200, 0, 512, &cfg));
        ASSERT_TRUE(control(0x80, 6, 0x0700, 0, 512, &other));
        ASSERT_EQ(cfg.size(), other.size());
        EXPECT_EQ(other[1], 7);
        EXPECT_EQ(cfg[65] | (cfg[66] << 8), bulk);  // the serial data OUT endpoint
        EXPECT_EQ(other[65] | (other[66] << 8), speed == USB_SPEED_HIGH ? 64 : 512);
        EXPECT_EQ(0, memcmp(cfg.data() + 45, config + 45, 7));  // the notification endpoint as given
        ASSERT_TRUE(control(0x80, 6, 0x0600, 0, 10, &qual));
        EXPECT_EQ(qual, (bytes{10, 6, 0, 2, 0, 0, 0, 64, 1, 0}));
        ASSERT_TRUE(control(0x81, 6, 0x2200, 3, 255, &rep));  // the HID report descriptor
        EXPECT_EQ(rep, bytes(hid_report, hid_report + sizeof(hid_report)));
        EXPECT_TRUE(control(0x21, 0x0a, 0, 3, 0));  // SET_IDLE
    }
}

TEST_F(Usb, StandardRequestsThatStall) {
    attach();
    const struct {
        uint8_t type, req;
        uint16_t value, index, length;
    } cases[] = {
        {0x80, 6, 0x0F00, 0, 5},     // BOS
        {0x80, 6, 0x0300, 0, 255},   // no strings built
        {0x80, 6, 0x0201, 0, 255},   // configuration index 1
        {0x00, 9, 2, 0, 0},          // configuration 2
        {0x00, 3, 2, 0, 0},          // TEST_MODE
        {0x81, 0, 0, 9, 2},          // an interface that does not exist
        {0x82, 0, 0, 0x8f, 2},       // an endpoint that does not exist
        {0x01, 11, 1, 0, 0},         // alternate setting 1
        {0x21, 0x20, 0, 0, 6},       // SET_LINE_CODING of 6 bytes
        {0xa1, 0xfe, 0, 2, 2},       // GET MAX LUN of 2 bytes
        {0x21, 0xff, 0, 2, 1},       // mass-storage reset with data
        {0x60, 0, 0, 0, 0},          // reserved request type
        {0x00, 5, 200, 0, 0},        // address 200, and no address once configured
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(::testing::Message() << (int)c.type << " " << (int)c.req << " " << c.value);
        bytes in;
        EXPECT_FALSE(control(c.type, c.req, c.value, c.index, c.length, &in, bytes(c.length, 0)));
    }
    EXPECT_TRUE(tud_mounted());
}

TEST_F(Usb, UnmountReleasesTheWriteLock) {
    // Bus reset, unplugging and the loss of the configuration each unmount.
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        attach();
        bytes d;
        scsi({0x1a, 0, 0x3f, 0, 4, 0}, 4, true, &d);  // MODE SENSE asks for writability
        EXPECT_TRUE(ram.locked);
        if (how == 0) {
            usbd_event_bus_reset(USB_SPEED_HIGH);
        } else if (how == 1) {
            usbd_event_unplugged();
        } else {
            control(0x00, 9, 0, 0, 0);
        }
        tud_task();
        EXPECT_FALSE(tud_mounted());
        EXPECT_FALSE(ram.locked);
        EXPECT_EQ(tud_connected(), how != 1);
    }
}

TEST_F(Usb, RemoteWakeupOnlyWhenEnabledAndSuspended) {
    const struct {
        bool enable, suspend, expect;
    } cases[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
    for (const auto &c : cases) {
        attach();
        wakeups = 0;
        if (c.enable) {
            ASSERT_TRUE(control(0x00, 3, 1, 0, 0));
        }
        if (c.suspend) {
            usbd_event_suspend();
            tud_task();
        }
        EXPECT_EQ(tud_suspended(), c.suspend);
        EXPECT_EQ(tud_remote_wakeup(), c.expect);
        EXPECT_EQ(wakeups, c.expect ? 1 : 0);
        usbd_event_resume();
        tud_task();
        EXPECT_FALSE(tud_suspended());
    }
}

TEST_F(Usb, SerialReceiveNaksWhenFullAndLosesNothing) {
    attach();
    EXPECT_TRUE(control(0x21, 0x22, 1, 0, 0));
    cdc_line_coding_t lc;
    tud_cdc_n_get_line_coding(0, &lc);
    EXPECT_EQ(lc.bit_rate, 115200u);
    bytes sent;
    int accepted = 0;
    for (int k = 0; k < 4; ++k) {
        bytes pkt(512);
        for (int i = 0; i < 512; ++i) {
            pkt[i] = (uint8_t)(k * 7 + i);
        }
        if (bulk_out(0x03, pkt)) {
            ++accepted;
            sent.insert(sent.end(), pkt.begin(), pkt.end());
        }
    }
    EXPECT_EQ(accepted, 2);  // the FIFO holds two packets; the third is refused
    EXPECT_EQ(tud_cdc_n_available(0), 1024u);
    bytes got(1024);
    EXPECT_EQ(tud_cdc_n_read(0, got.data(), 100), 100u);
    EXPECT_FALSE(ep(0x03).active);  // room for less than a packet: still refused
    EXPECT_EQ(tud_cdc_n_read(0, got.data() + 100, 924), 924u);
    EXPECT_TRUE(ep(0x03).active);
    EXPECT_EQ(got, sent);
}

TEST_F(Usb, SerialWantedCharComesAfterTheData) {
    attach();
    tud_cdc_n_set_wanted_char(0, 3);
    EXPECT_TRUE(bulk_out(0x03, {'a', 'b', 3, 'c'}));
    EXPECT_EQ(wanted_calls, 1);
    EXPECT_EQ(available_at_wanted, 4u);
    EXPECT_TRUE(control(0x21, 0x23, 250, 0, 0));
    EXPECT_EQ(break_ms, 250);
}

TEST_F(Usb, SerialTransmitOverwritesOnlyWithoutTerminal) {
    ASSERT_TRUE(tud_init(&fake_dcd, USB_SPEED_HIGH));
    bytes text(1500);
    for (size_t i = 0; i < text.size(); ++i) {
        text[i] = (uint8_t)i;
    }
    // No terminal: every byte is taken, the oldest give way.
    EXPECT_EQ(tud_cdc_n_write(0, text.data(), 1500), 1500u);
    EXPECT_EQ(tud_cdc_n_write_available(0), 0u);
    eps[0][0].open = eps[0][1].open = true;
    usbd_event_bus_reset(USB_SPEED_HIGH);
    tud_task();
    ASSERT_TRUE(control(0x00, 9, 1, 0, 0));
    ASSERT_TRUE(control(0x21, 0x22, 1, 0, 0));  // DTR: a terminal
    tud_cdc_n_write_flush(0);
    bytes got, part;
    while (bulk_in(0x82, &part)) {
        got.insert(got.end(), part.begin(), part.end());
    }
    EXPECT_EQ(got, bytes(text.begin() + 476, text.end()));
    // With a terminal the FIFO fills and refuses the rest.
    EXPECT_EQ(tud_cdc_n_write(0, text.data(), 1500), 1024u);
}

TEST_F(Usb, MassStorageWritesAndReload) {
    attach();
    bytes blocks(9 * 512, 0x5a);
    // Nine blocks go to the drive as eight and one, in whole blocks.
    auto r = scsi(rw10(0x2a, 2, 9), 9 * 512, false, nullptr, blocks);
    EXPECT_EQ(r, std::make_pair(0, 0u));
    EXPECT_EQ(ram.writes, (std::vector<std::pair<uint32_t, uint32_t>>{{2, 8}, {10, 1}}));
    EXPECT_EQ(ram.host_wrote_calls, 2);
    EXPECT_EQ(triggers, 1);
    EXPECT_GE(resumes, 1);
    // The boot sector alone is no content change.
    triggers = 0;
    EXPECT_EQ(scsi(rw10(0x2a, 0, 1), 512, false, nullptr, bytes(512)).first, 0);
    EXPECT_EQ(triggers, 0);
    // A failed block ends the command with its sense and the completion.
    ram.fail_write_at = 5;
    int before = resumes;
    EXPECT_EQ(scsi(rw10(0x2a, 4, 4), 2048, false, nullptr, bytes(2048)).first, 1);
    EXPECT_EQ(sense(), std::make_tuple(3, 0x03, 0));
    EXPECT_GT(resumes, before);
    ram.fail_write_at = -1;
    // A program holds the drive: writes are refused, the completion still comes.
    control(0x00, 9, 0, 0, 0);
    control(0x00, 9, 1, 0, 0);
    ram.lock_free = false;
    bytes ms;
    scsi({0x1a, 0, 0x3f, 0, 4, 0}, 4, true, &ms);
    EXPECT_EQ(ms[2], 0x80);  // write-protected
    before = resumes;
    EXPECT_EQ(scsi(rw10(0x2a, 8, 1), 512, false, nullptr, bytes(512)).first, 1);
    EXPECT_EQ(sense(), std::make_tuple(7, 0x27, 0));
    EXPECT_GT(resumes, before);
}

TEST_F(Usb, MassStorageWriteCutShort) {
    attach();
    // A bus reset in the middle of a write ends it.
    bytes cbw(31, 0);
    uint32_t sig = 0x43425355, len = 8192;
    memcpy(&cbw[0], &sig, 4);
    memcpy(&cbw[8], &len, 4);
    cbw[14] = 10;
    bytes cdb = rw10(0x2a, 1, 16);
    memcpy(&cbw[15], cdb.data(), 10);
    ASSERT_TRUE(bulk_out(0x05, cbw));
    ASSERT_TRUE(bulk_out(0x05, bytes(4096, 1)));
    int before = resumes;
    usbd_event_bus_reset(USB_SPEED_HIGH);
    tud_task();
    EXPECT_GT(resumes, before);
    // The host's data ends before its CBW said: the whole blocks are kept.
    control(0x00, 9, 1, 0, 0);
    ram.writes.clear();
    ASSERT_TRUE(bulk_out(0x05, cbw));
    ASSERT_TRUE(bulk_out(0x05, bytes(700, 2)));
    bytes csw;
    ASSERT_TRUE(bulk_in(0x84, &csw));
    EXPECT_EQ(csw[12], 1);
    EXPECT_EQ(ram.writes, (std::vector<std::pair<uint32_t, uint32_t>>{{1, 1}}));
}

TEST_F(Usb, MassStorageWithoutDrive) {
    usb_msc_set_drive(nullptr);
    attach();
    bytes d;
    EXPECT_EQ(scsi({0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8, true, &d), std::make_pair(1, 8u));
    EXPECT_EQ(sense(), std::make_tuple(2, 0x3a, 0));
    EXPECT_EQ(scsi(rw10(0x28, 0, 1), 512, true, &d).first, 1);
    EXPECT_EQ(sense(), std::make_tuple(2, 0x3a, 0));
    EXPECT_EQ(scsi({0, 0, 0, 0, 0, 0}, 0, false).first, 1);
    EXPECT_EQ(sense(), std::make_tuple(2, 0x3a, 0));
}

TEST_F(Usb, MassStorageRemountAndEject) {
    attach();
    EXPECT_EQ(scsi({0, 0, 0, 0, 0, 0}, 0, false).first, 0);
    usb_msc_remount();  // one media change
    EXPECT_EQ(scsi({0, 0, 0, 0, 0, 0}, 0, false).first, 1);
    EXPECT_EQ(sense(), std::make_tuple(2, 0x3a, 0));
    EXPECT_EQ(scsi({0, 0, 0, 0, 0, 0}, 0, false).first, 0);
    bytes ms;
    scsi({0x1a, 0, 0x3f, 0, 4, 0}, 4, true, &ms);
    EXPECT_TRUE(ram.locked);
    EXPECT_EQ(scsi({0x1b, 0, 0, 0, 2, 0}, 0, false).first, 0);  // eject
    EXPECT_FALSE(ram.locked);
    EXPECT_TRUE(usb_msc_ejected());
    EXPECT_EQ(scsi({0, 0, 0, 0, 0, 0}, 0, false).first, 1);
}

// The serial channel's stream reads and writes, in an interpreter instance
// (a pending Ctrl-C is part of the state).
class UsbSerialStream : public NxHeapTest {
protected:
    void SetUp() override {
        NxHeapTest::SetUp();
        sim_clock_set_mode(SIM_TIME_VIRTUAL);  // the ticks run, delays move them on
        sim_chip_power_on();
        ASSERT_EQ(port_init(), SAFE_MODE_NONE);
        memset(eps, 0, sizeof(eps));
        usb_msc_set_drive(&ram_dev);
        build_config(false);
        usb_set_descriptors(device_desc, config);
        ASSERT_TRUE(tud_init(&fake_dcd, USB_SPEED_HIGH));
        eps[0][0].open = eps[0][1].open = true;
        usbd_event_bus_reset(USB_SPEED_HIGH);
        tud_task();
        ASSERT_TRUE(control(0x00, 9, 1, 0, 0));
        ASSERT_TRUE(control(0x21, 0x22, 1, 0, 0));  // a terminal
        serial = usb_cdc_console_obj;
    }
    void TearDown() override {
        NX_STATE_THREAD(nx_pending_exception) = NX_OBJ_NULL;
        sim_chip_power_on();
        sim_clock_set_mode(SIM_TIME_REAL);
        NxHeapTest::TearDown();
    }
    usb_cdc_serial_obj_t serial;
};

TEST_F(UsbSerialStream, ReadsAsASerialPortDoes) {
    uint8_t buf[16];
    const struct {
        float timeout;
        const char *arrived;
        bool line;
        size_t want;
        const char *expect;
    } cases[] = {
        {0.0f, "abc", false, 10, "abc"},          // no wait: what is there
        {0.05f, "", false, 10, ""},               // nothing by the timeout
        {0.05f, "xy", false, 10, "xy"},           // fewer than asked for
        {0.05f, "ab\ncd", true, 10, "ab\n"},     // a line, the newline included
        {0.05f, "abcdef", false, 4, "abcd"},      // never more than asked for
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.arrived);
        tud_cdc_n_read_flush(0);
        if (c.arrived[0] != '\0') {
            ASSERT_TRUE(bulk_out(0x03, bytes(c.arrived, c.arrived + strlen(c.arrived))));
        }
        serial.timeout = c.timeout;
        uint64_t start = supervisor_ticks_ms64();
        size_t n = common_hal_usb_cdc_serial_read(&serial, buf, c.want, c.line);
        EXPECT_EQ(std::string((char *)buf, n), c.expect);
        if (n < c.want && !c.line && c.timeout > 0) {
            EXPECT_GE(supervisor_ticks_ms64() - start, 50u);  // waited the timeout out
        }
    }
}

TEST_F(UsbSerialStream, CutShortByCtrlCReturnsWhatMoved) {
    uint8_t buf[16];
    ASSERT_TRUE(bulk_out(0x03, {'a', 'b', 'c'}));
    serial.timeout = -1;  // for ever
    nx_sched_keyboard_interrupt();
    EXPECT_EQ(common_hal_usb_cdc_serial_read(&serial, buf, 10, false), 3u);
    EXPECT_EQ(tud_cdc_n_available(0), 0u);
    // The host does not read: the FIFO and the transfer in flight fill up.
    std::vector<uint8_t> lots(4000, 'z');
    serial.write_timeout = -1;
    size_t n = common_hal_usb_cdc_serial_write(&serial, lots.data(), lots.size());
    EXPECT_GE(n, 1024u);  // what was queued before the wait, not 0
    EXPECT_LT(n, lots.size());
}

// The simulated cable's bus events, as the control interface will give them.
std::vector<std::string> cable_events;
void ev_reset(bool high) {
    cable_events.push_back(high ? "reset-high" : "reset-full");
}
void ev_setup(const uint8_t *) {
    cable_events.push_back("setup");
}
void ev_xfer(uint8_t, int, uint32_t) {
    cable_events.push_back("xfer");
}
void ev_suspend(void) {
    cable_events.push_back("suspend");
}
void ev_resume(void) {
    cable_events.push_back("resume");
}
void ev_unplugged(void) {
    cable_events.push_back("unplugged");
}
const sim_usb_events_t cable_sink = {ev_reset, ev_setup, ev_xfer, ev_suspend, ev_resume, ev_unplugged};

TEST(SimUsbCable, BusEvents) {
    cable_events.clear();
    sim_usb_init(&cable_sink);
    sim_usb_set_high_speed(false);
    sim_usb_connect();  // pull-up on a plugged cable: a reset at the cable's speed
    sim_usb_irq();
    sim_usb_bus_suspend();
    sim_usb_bus_suspend();  // already suspended: nothing new
    sim_usb_irq();
    EXPECT_TRUE(sim_usb_bus_suspended());
    sim_usb_remote_wakeup();  // the device wakes the bus
    sim_usb_irq();
    sim_usb_bus_resume();  // not suspended any more: nothing
    sim_usb_cable(false);
    sim_usb_irq();
    sim_usb_cable(true);
    sim_usb_irq();
    sim_usb_disconnect();
    sim_usb_irq();
    sim_usb_cable(false);
    sim_usb_cable(true);  // no pull-up: no reset
    sim_usb_irq();
    sim_usb_set_high_speed(true);
    EXPECT_EQ(cable_events, (std::vector<std::string>{"reset-full", "suspend", "resume", "unplugged",
                                                       "reset-full", "unplugged"}));
    sim_usb_init(nullptr);
}

}  // namespace

