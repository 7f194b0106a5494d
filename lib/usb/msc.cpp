// The mass-storage class driver: the bulk-only transport (CBW, data, CSW,
// with the thirteen host/device cases and reset recovery) and the SCSI
// commands of a direct-access disk.
#include <string.h>

#include "lib/usb/usbd_internal.h"

__attribute__((weak)) bool tud_msc_prevent_allow_medium_removal_cb(uint8_t, uint8_t, uint8_t) {
    return true;
}
__attribute__((weak)) void tud_msc_write10_complete_cb(uint8_t) {
}
__attribute__((weak)) bool tud_msc_start_stop_cb(uint8_t, uint8_t, bool, bool) {
    return true;
}
__attribute__((weak)) bool tud_msc_is_writable_cb(uint8_t) {
    return true;
}

namespace {

constexpr uint32_t CBW_SIGNATURE = 0x43425355;
constexpr uint32_t CSW_SIGNATURE = 0x53425355;
constexpr uint32_t BLOCK = 512;

enum stage_t : uint8_t {
    ST_IDLE,        // not configured
    ST_CBW,         // waiting for a command
    ST_DATA_IN,
    ST_DATA_OUT,
    ST_CSW,         // status being sent
    ST_CSW_AFTER_CLEAR,  // status once the host clears the IN halt
    ST_NEED_RESET,  // an invalid CBW: stalled until reset recovery
};

enum status_t : uint8_t { CSW_GOOD = 0, CSW_FAILED = 1, CSW_PHASE_ERROR = 2 };

enum kind_t : uint8_t { K_NONE, K_RESPONSE, K_READ10, K_WRITE10 };

struct msc_t {
    bool open;
    uint8_t itf;
    uint8_t ep_in;
    uint8_t ep_out;
    uint16_t mps_out;
    stage_t stage;
    kind_t kind;
    bool write_active;  // a WRITE(10) has begun and not yet ended
    uint8_t lun;
    uint8_t status;
    uint32_t tag;
    uint32_t host_len;   // dCBWDataTransferLength
    bool host_in;
    uint32_t device_len; // what the command moves
    uint32_t moved;      // bytes moved in the data phase
    uint32_t lba;
    uint32_t chunk_len;  // bytes in buf for the current callback
    uint32_t chunk_done; // of those, taken by the callback
    uint32_t chunk_req;  // bytes asked of the host for the current piece
    bool short_data;     // the host sent less than its CBW promised
    uint8_t cmd[16];
    uint8_t sense_key, asc, ascq;
    uint8_t csw[13];
    uint8_t buf[TUD_MSC_BUFSIZE] __attribute__((aligned(4)));
};

msc_t m;

void arm_cbw(void) {
    if (m.open && m.stage == ST_CBW && !usbd_edpt_stalled(m.ep_out) && !usbd_edpt_busy(m.ep_out)) {
        // A whole packet: a CBW of any other length than 31 is seen as such.
        usbd_edpt_xfer(m.ep_out, m.buf, m.mps_out);
    }
}

void send_csw(void) {
    uint32_t residue = m.host_len > m.moved ? m.host_len - m.moved : 0;
    usb_put32le(m.csw, CSW_SIGNATURE);
    usb_put32le(m.csw + 4, m.tag);
    usb_put32le(m.csw + 8, residue);
    m.csw[12] = m.status;
    if (usbd_edpt_stalled(m.ep_in)) {
        m.stage = ST_CSW_AFTER_CLEAR;
        return;
    }
    m.stage = ST_CSW;
    if (!usbd_edpt_xfer(m.ep_in, m.csw, sizeof(m.csw))) {
        m.stage = ST_CSW_AFTER_CLEAR;
    }
}

// The command has ended: a WRITE(10) reports its end, then the status goes.
void finish(void) {
    if (m.write_active) {
        m.write_active = false;
        tud_msc_write10_complete_cb(m.lun);
    }
    send_csw();
}

// Ends the data phase early: the host's remaining data is refused by a
// stall of the pipe it expects to use.
void stall_data_phase(void) {
    if (m.host_len > m.moved) {
        usbd_edpt_stall(m.host_in ? m.ep_in : m.ep_out);
    }
}

void set_sense(uint8_t key, uint8_t asc, uint8_t ascq) {
    m.sense_key = key;
    m.asc = asc;
    m.ascq = ascq;
}

void fail(uint8_t key, uint8_t asc) {
    if (m.sense_key == SCSI_SENSE_NONE) {
        set_sense(key, asc, 0);  // a callback may have said why already
    }
    m.status = CSW_FAILED;
    stall_data_phase();
    finish();
}

void phase_error(void) {
    m.status = CSW_PHASE_ERROR;
    stall_data_phase();
    finish();
}

// Checks the host's expectation against the command's: true when the data
// phase goes ahead (device_len > 0 in the host's direction, at most what it
// expects); otherwise the status has been sent.
bool check_cases(bool device_in) {
    uint32_t h = m.host_len;
    uint32_t d = m.device_len;
    if (d == 0) {
        // Cases 1, 4, 9: nothing to move; what the host expected is refused.
        m.status = CSW_GOOD;
        stall_data_phase();
        finish();
        return false;
    }
    if (h == 0 || m.host_in != device_in || d > h) {
        // Cases 2, 3 (host expects nothing), 8, 10 (opposite directions),
        // 7, 13 (the device would move more than the host expects).
        phase_error();
        return false;
    }
    return true;  // cases 5, 6, 11, 12
}

// The data phase is over: cases 5 and 11 refuse the rest of the host's data.
void data_done(void) {
    m.status = CSW_GOOD;
    stall_data_phase();
    finish();
}

uint32_t alloc_len(uint32_t len, uint32_t alloc) {
    return len < alloc ? len : alloc;
}

void respond(uint32_t len) {
    m.kind = K_RESPONSE;
    m.device_len = len;
    if (!check_cases(true)) {
        return;
    }
    m.stage = ST_DATA_IN;
    if (!usbd_edpt_xfer(m.ep_in, m.buf, (uint16_t)len)) {
        fail(SCSI_SENSE_ILLEGAL_REQUEST, 0);
    }
}

void no_data(bool ok, uint8_t key, uint8_t asc) {
    m.device_len = 0;
    if (!ok) {
        fail(key, asc);
        return;
    }
    check_cases(false);
}

// Capacity of the LUN; false (with the sense of no medium) when there is none.
bool capacity(uint32_t *count) {
    uint32_t n = 0;
    uint16_t size = 0;
    tud_msc_capacity_cb(m.lun, &n, &size);
    if (n == 0 || size == 0) {
        return false;
    }
    if (size != BLOCK) {
        return false;  // callbacks deal in 512-byte blocks only
    }
    *count = n;
    return true;
}

void read_chunk(void);
void write_chunk(void);

// READ(10) and WRITE(10): range in 64 bits, then the thirteen cases.
void block_command(bool write) {
    uint32_t lba = usb_get32be(m.cmd + 2);
    uint32_t n = (uint32_t)((m.cmd[7] << 8) | m.cmd[8]);
    m.kind = write ? K_WRITE10 : K_READ10;
    if (write) {
        m.write_active = true;
    }
    uint32_t count = 0;
    if (!capacity(&count)) {
        fail(SCSI_SENSE_NOT_READY, SCSI_ASC_MEDIUM_NOT_PRESENT);
        return;
    }
    if ((uint64_t)lba + n > count) {
        fail(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_LBA_OUT_OF_RANGE);
        return;
    }
    if (write && !tud_msc_is_writable_cb(m.lun)) {
        fail(SCSI_SENSE_DATA_PROTECT, SCSI_ASC_WRITE_PROTECTED);
        return;
    }
    m.lba = lba;
    m.device_len = n * BLOCK;
    if (!check_cases(!write)) {
        return;
    }
    if (write) {
        m.stage = ST_DATA_OUT;
        write_chunk();
    } else {
        m.stage = ST_DATA_IN;
        read_chunk();
    }
}

void read_chunk(void) {
    uint32_t left = m.device_len - m.moved;
    uint32_t size = left < TUD_MSC_BUFSIZE ? left : TUD_MSC_BUFSIZE;
    int32_t r = tud_msc_read10_cb(m.lun, m.lba + m.moved / BLOCK, m.moved, m.buf, size);
    if (r == 0) {
        usbd_defer_poll();  // busy: asked again on the next pass
        return;
    }
    uint32_t got = r < 0 ? 0 : ((uint32_t)r > size ? size : (uint32_t)r) / BLOCK * BLOCK;
    if (got == 0) {
        fail(SCSI_SENSE_MEDIUM_ERROR, SCSI_ASC_UNRECOVERED_READ_ERROR);
        return;
    }
    m.chunk_len = got;
    if (!usbd_edpt_xfer(m.ep_in, m.buf, (uint16_t)got)) {
        fail(SCSI_SENSE_MEDIUM_ERROR, SCSI_ASC_UNRECOVERED_READ_ERROR);
    }
}

// Receives the next piece of the host's data.
void write_chunk(void) {
    uint32_t left = m.device_len - m.moved;
    uint32_t size = left < TUD_MSC_BUFSIZE ? left : TUD_MSC_BUFSIZE;
    m.chunk_len = 0;
    m.chunk_done = 0;
    m.chunk_req = size;
    if (!usbd_edpt_xfer(m.ep_out, m.buf, (uint16_t)size)) {
        fail(SCSI_SENSE_MEDIUM_ERROR, SCSI_ASC_WRITE_FAULT);
    }
}

// Hands the received blocks to the firmware, as far as it takes them.
void write_deliver(void) {
    while (m.chunk_done < m.chunk_len) {
        uint32_t size = m.chunk_len - m.chunk_done;
        uint32_t done_blocks = (m.moved - m.chunk_len + m.chunk_done) / BLOCK;
        int32_t r = tud_msc_write10_cb(m.lun, m.lba + done_blocks, done_blocks * BLOCK, m.buf + m.chunk_done, size);
        if (r == 0) {
            usbd_defer_poll();
            return;
        }
        uint32_t took = r < 0 ? 0 : ((uint32_t)r > size ? size : (uint32_t)r) / BLOCK * BLOCK;
        if (took == 0) {
            m.moved -= m.chunk_len - m.chunk_done;  // received, not written
            fail(SCSI_SENSE_MEDIUM_ERROR, SCSI_ASC_WRITE_FAULT);
            return;
        }
        m.chunk_done += took;
    }
    if (m.short_data) {
        m.status = CSW_FAILED;
        set_sense(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_FIELD_IN_CDB, 0);
        finish();
    } else if (m.moved < m.device_len) {
        write_chunk();
    } else {
        data_done();
    }
}

void scsi_command(void) {
    uint8_t op = m.cmd[0];
    if (op != 0x03) {
        set_sense(SCSI_SENSE_NONE, 0, 0);  // each command but REQUEST SENSE starts afresh
    }
    memset(m.buf, 0, 64);
    switch (op) {
        case 0x00:  // TEST UNIT READY
            no_data(tud_msc_test_unit_ready_cb(m.lun), SCSI_SENSE_NOT_READY, SCSI_ASC_MEDIUM_NOT_PRESENT);
            return;
        case 0x03: {  // REQUEST SENSE
            m.buf[0] = 0x70;
            m.buf[2] = m.sense_key;
            m.buf[7] = 10;
            m.buf[12] = m.asc;
            m.buf[13] = m.ascq;
            set_sense(SCSI_SENSE_NONE, 0, 0);
            respond(alloc_len(18, m.cmd[4]));
            return;
        }
        case 0x12: {  // INQUIRY
            if (m.cmd[1] & 1) {
                no_data(false, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_FIELD_IN_CDB);
                return;
            }
            m.buf[1] = 0x80;  // removable
            m.buf[2] = 0x02;
            m.buf[3] = 0x02;
            m.buf[4] = 31;
            memset(m.buf + 8, ' ', 28);
            uint8_t vendor[8], product[16], revision[4];
            memset(vendor, ' ', sizeof(vendor));
            memset(product, ' ', sizeof(product));
            memset(revision, ' ', sizeof(revision));
            tud_msc_inquiry_cb(m.lun, vendor, product, revision);
            memcpy(m.buf + 8, vendor, 8);
            memcpy(m.buf + 16, product, 16);
            memcpy(m.buf + 32, revision, 4);
            respond(alloc_len(36, (uint32_t)((m.cmd[3] << 8) | m.cmd[4])));
            return;
        }
        case 0x1a:    // MODE SENSE(6)
        case 0x5a: {  // MODE SENSE(10)
            bool wp = !tud_msc_is_writable_cb(m.lun);
            if (op == 0x1a) {
                m.buf[0] = 3;
                m.buf[2] = wp ? 0x80 : 0;
                respond(alloc_len(4, m.cmd[4]));
            } else {
                m.buf[1] = 6;
                m.buf[3] = wp ? 0x80 : 0;
                respond(alloc_len(8, (uint32_t)((m.cmd[7] << 8) | m.cmd[8])));
            }
            return;
        }
        case 0x1b:  // START STOP UNIT
            no_data(tud_msc_start_stop_cb(m.lun, (uint8_t)(m.cmd[4] >> 4), (m.cmd[4] & 1) != 0, (m.cmd[4] & 2) != 0),
                    SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_FIELD_IN_CDB);
            return;
        case 0x1e:  // PREVENT ALLOW MEDIUM REMOVAL
            no_data(tud_msc_prevent_allow_medium_removal_cb(m.lun, (uint8_t)(m.cmd[4] & 3), m.cmd[5]),
                    SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_FIELD_IN_CDB);
            return;
        case 0x23: {  // READ FORMAT CAPACITIES
            uint32_t count;
            if (!capacity(&count)) {
                no_data(false, SCSI_SENSE_NOT_READY, SCSI_ASC_MEDIUM_NOT_PRESENT);
                return;
            }
            m.buf[3] = 8;
            usb_put32be(m.buf + 4, count);  // the number of blocks
            m.buf[8] = 0x02;                // formatted medium
            m.buf[10] = (uint8_t)(BLOCK >> 8);
            respond(alloc_len(12, (uint32_t)((m.cmd[7] << 8) | m.cmd[8])));
            return;
        }
        case 0x25: {  // READ CAPACITY(10)
            uint32_t count;
            if (!capacity(&count)) {
                no_data(false, SCSI_SENSE_NOT_READY, SCSI_ASC_MEDIUM_NOT_PRESENT);
                return;
            }
            usb_put32be(m.buf, count - 1);  // the last block
            usb_put32be(m.buf + 4, BLOCK);
            respond(8);
            return;
        }
        case 0x28:  // READ(10)
            block_command(false);
            return;
        case 0x2a:  // WRITE(10)
            block_command(true);
            return;
        default: {
            if (!m.host_in && m.host_len > 0) {
                no_data(false, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_COMMAND_OPERATION_CODE);
                return;
            }
            int32_t r = tud_msc_scsi_cb(m.lun, m.cmd, m.buf, (uint16_t)(TUD_MSC_BUFSIZE > 0xffff ? 0xffff : TUD_MSC_BUFSIZE));
            if (r < 0) {
                no_data(false, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_COMMAND_OPERATION_CODE);
                return;
            }
            uint32_t len = (uint32_t)r > TUD_MSC_BUFSIZE ? TUD_MSC_BUFSIZE : (uint32_t)r;
            if (len == 0) {
                no_data(true, 0, 0);
            } else {
                respond(alloc_len(len, m.host_len));
            }
            return;
        }
    }
}

void need_reset(void) {
    m.stage = ST_NEED_RESET;
    usbd_edpt_stall(m.ep_in);
    usbd_edpt_stall(m.ep_out);
}

void got_cbw(uint32_t len) {
    const uint8_t *c = m.buf;
    uint32_t sig = (uint32_t)c[0] | ((uint32_t)c[1] << 8) | ((uint32_t)c[2] << 16) | ((uint32_t)c[3] << 24);
    uint8_t cb_len = c[14];
    if (len != 31 || sig != CBW_SIGNATURE || cb_len < 1 || cb_len > 16 || (c[13] & 0xf0) != 0 ||
        (c[12] & 0x7f) != 0) {
        need_reset();  // not a valid and meaningful CBW: nothing of it is believed
        return;
    }
    m.tag = (uint32_t)c[4] | ((uint32_t)c[5] << 8) | ((uint32_t)c[6] << 16) | ((uint32_t)c[7] << 24);
    m.host_len = (uint32_t)c[8] | ((uint32_t)c[9] << 8) | ((uint32_t)c[10] << 16) | ((uint32_t)c[11] << 24);
    m.host_in = (c[12] & 0x80) != 0;
    m.lun = c[13] & 0x0f;
    memset(m.cmd, 0, sizeof(m.cmd));
    memcpy(m.cmd, c + 15, cb_len);
    m.moved = 0;
    m.kind = K_NONE;
    m.status = CSW_GOOD;
    m.write_active = false;
    m.short_data = false;
    m.device_len = 0;
    uint8_t luns = tud_msc_get_maxlun_cb();
    if (m.lun >= luns || m.lun >= 16) {
        set_sense(SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_LOGICAL_UNIT_NOT_SUPPORTED, 0);
        m.lun = 0;
        m.status = CSW_FAILED;
        stall_data_phase();
        send_csw();
        return;
    }
    scsi_command();
}

// Ends whatever was going on (bus reset, unconfiguration, reset recovery).
void abort_command(void) {
    if (m.write_active) {
        m.write_active = false;
        tud_msc_write10_complete_cb(m.lun);
    }
    m.kind = K_NONE;
    m.chunk_len = m.chunk_done = 0;
}

void msc_init(void) {
    m = msc_t{};
}

void msc_reset(void) {
    abort_command();
    m.open = false;
    m.stage = ST_IDLE;
    set_sense(SCSI_SENSE_NONE, 0, 0);
}

uint16_t msc_open(const uint8_t *d, uint16_t len) {
    if (d[0] < 9 || d[5] != 0x08 || d[6] != 0x06 || d[7] != 0x50 || m.open) {
        return 0;  // not SCSI over the bulk-only transport
    }
    m.itf = d[2];
    m.ep_in = m.ep_out = 0;
    uint16_t p = d[0];
    while (p + 2 <= len) {
        const uint8_t *x = d + p;
        if (x[1] == USB_DESC_INTERFACE || x[1] == USB_DESC_INTERFACE_ASSOCIATION) {
            break;
        }
        if (x[1] == USB_DESC_ENDPOINT) {
            if ((x[3] & 3) != 2 || !usbd_edpt_open(x)) {
                return 0;
            }
            if (x[2] & USB_DIR_IN) {
                m.ep_in = x[2];
            } else {
                m.ep_out = x[2];
                m.mps_out = (uint16_t)(usb_get16(x + 4) & 0x7ff);
            }
        }
        p = (uint16_t)(p + x[0]);
    }
    if (m.ep_in == 0 || m.ep_out == 0 || m.mps_out < 31 || m.mps_out > 512) {
        return 0;
    }
    m.open = true;
    m.stage = ST_CBW;
    arm_cbw();
    return p;
}

bool msc_control(control_stage_t stage, const usb_setup_t *s, const uint8_t *) {
    if (USB_REQ_TYPE(s) != 1 || USB_REQ_RECIPIENT(s) != 1 || s->wIndex != m.itf) {
        return false;
    }
    switch (s->bRequest) {
        case 0xfe: {  // GET MAX LUN
            if (!USB_REQ_IN(s) || s->wValue != 0 || s->wLength != 1) {
                return false;
            }
            uint8_t luns = tud_msc_get_maxlun_cb();
            uint8_t last = (uint8_t)(luns == 0 ? 0 : (luns > 16 ? 15 : luns - 1));
            return usbd_control_xfer(s, &last, 1);
        }
        case 0xff:  // BULK-ONLY MASS STORAGE RESET
            if (USB_REQ_IN(s) || s->wValue != 0 || s->wLength != 0 || stage != CONTROL_STAGE_SETUP) {
                return false;
            }
            abort_command();
            // A transfer still queued belongs to the command just ended: a
            // stall takes it back, and the host clears both halts next.
            if (usbd_edpt_busy(m.ep_in)) {
                usbd_edpt_stall(m.ep_in);
            }
            if (m.stage != ST_CBW && usbd_edpt_busy(m.ep_out)) {
                usbd_edpt_stall(m.ep_out);
            }
            m.stage = ST_CBW;
            arm_cbw();
            return usbd_control_status(s);
        default:
            return false;
    }
}

void msc_halt_cleared(uint8_t ep_addr) {
    if (m.stage == ST_NEED_RESET) {
        usbd_edpt_stall(ep_addr);  // held until the reset
        return;
    }
    if (ep_addr == m.ep_in && m.stage == ST_CSW_AFTER_CLEAR) {
        m.stage = ST_CSW;
        if (!usbd_edpt_xfer(m.ep_in, m.csw, sizeof(m.csw))) {
            m.stage = ST_CSW_AFTER_CLEAR;
        }
        return;
    }
    arm_cbw();
}

void msc_xfer_cb(uint8_t ep_addr, usb_xfer_result_t result, uint32_t len) {
    if (!m.open) {
        return;
    }
    if (result != USB_XFER_OK) {
        return;
    }
    if (ep_addr == m.ep_out) {
        if (m.stage == ST_CBW) {
            got_cbw(len);
        } else if (m.stage == ST_DATA_OUT && m.kind == K_WRITE10) {
            if (len > m.chunk_req) {
                len = m.chunk_req;
            }
            uint32_t whole = len / BLOCK * BLOCK;
            m.moved += whole;
            m.chunk_len = whole;
            m.chunk_done = 0;
            if (len < m.chunk_req) {
                // The host ended its data early: the whole blocks it sent are
                // written, and the command fails.
                m.short_data = true;
                m.device_len = m.moved;
            }
            write_deliver();
        }
        return;
    }
    if (ep_addr == m.ep_in) {
        if (m.stage == ST_CSW) {
            m.stage = ST_CBW;
            arm_cbw();
        } else if (m.stage == ST_DATA_IN) {
            if (m.kind == K_READ10) {
                m.moved += len;
                if (m.moved < m.device_len) {
                    read_chunk();
                    return;
                }
            } else {
                m.moved += len;
            }
            data_done();
        }
    }
}

void msc_poll(void) {
    if (!m.open) {
        return;
    }
    if (m.stage == ST_DATA_IN && m.kind == K_READ10 && !usbd_edpt_busy(m.ep_in)) {
        read_chunk();
    } else if (m.stage == ST_DATA_OUT && m.kind == K_WRITE10 && !usbd_edpt_busy(m.ep_out) &&
               m.chunk_done < m.chunk_len) {
        write_deliver();
    }
}

}  // namespace

const usbd_class_driver_t usbd_msc_driver = {
    "msc", msc_init, msc_reset, msc_open, msc_control, msc_xfer_cb, msc_halt_cleared, msc_poll,
};

bool tud_msc_set_sense(uint8_t lun, uint8_t sense_key, uint8_t asc, uint8_t ascq) {
    (void)lun;
    set_sense(sense_key, asc, ascq);
    return true;
}
