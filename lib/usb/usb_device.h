// The USB device stack: the one contract between the firmware and its USB
// device, whatever controller carries it (lib/usb/usb_dcd.h).
//
// What it promises:
// - tud_connected() is false before tud_init and after the cable is pulled;
//   tud_mounted() is true while a configuration is set.
// - tud_task_ext never blocks: it handles the queued events and returns.
//   Every class callback runs from the task, never from the interrupt half.
// - Standard requests: addresses, configuration, descriptors (device,
//   configuration, strings, device qualifier; the other-speed configuration
//   is the same configuration with the bulk packet sizes of the other
//   speed), interface and endpoint status, endpoint halt, and remote wake-up
//   as a device feature. The firmware's descriptor bytes state the
//   high-speed 512-byte bulk packets; enumerated at full speed the stack
//   serves them with 64.
// - tud_umount_cb on the loss of the configuration, on bus reset and on
//   detach; tud_mount_cb when a configuration is set.
// - tud_remote_wakeup signals only while suspended and when the host has
//   enabled remote wake-up.
// - Serial (CDC-ACM): default line coding 115200 8N1; line-state, line-coding
//   and SEND_BREAK callbacks. A full receive FIFO refuses (NAKs) further
//   data and never drops any. While DTR is clear the transmit FIFO takes
//   new bytes over the oldest. The wanted-char callback comes after the data
//   holding the character is in the FIFO.
// - Mass storage (bulk-only transport, SCSI): every CBW is checked (31
//   bytes, signature, command length, LUN) before any callback; the host's
//   transfer length and direction are checked against the command's under
//   the thirteen cases of the transport (phase error where they disagree);
//   READ(10)/WRITE(10) ranges are checked in 64 bits against the capacity;
//   read and write callbacks get whole 512-byte blocks only, at most
//   TUD_MSC_BUFSIZE bytes at a time; tud_msc_write10_complete_cb ends every
//   WRITE(10), failed or cut short ones too. READ CAPACITY gives the last
//   block (count - 1), READ FORMAT CAPACITIES the number of blocks; no medium
//   (a count or size of 0) fails with NOT READY / MEDIUM NOT PRESENT.
// - HID and MIDI: interfaces recognised and their endpoints opened; the HID
//   report descriptor served. Their data paths are not built yet.
// Host lengths and indexes are never trusted: every one is checked against
// the buffer or table it selects.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/usb/usb_dcd.h"

// ---- Sizes ----------------------------------------------------------------------------------

#define TUD_CDC_MAX (2)
#define TUD_CDC_RX_BUFSIZE (1024)
#define TUD_CDC_TX_BUFSIZE (1024)
#define TUD_MSC_BUFSIZE (4096)
#define TUD_CONTROL_BUFSIZE (256)
// The longest configuration descriptor the stack can serve at full speed
// (it rewrites a copy).
#define TUD_CONFIG_MAX (512)

// ---- Device -----------------------------------------------------------------------------------

// Starts the stack over the controller driver dcd at the given speed (the
// fastest the controller may use). False when dcd is missing a function.
bool tud_init(const usb_dcd_t *dcd, usb_speed_t speed);
bool tud_inited(void);
// Handles the queued events; max_events bounds the work of one call (0: all
// that are queued). in_isr is accepted for symmetry and must be false.
void tud_task_ext(uint32_t max_events, bool in_isr);
static inline void tud_task(void) {
    tud_task_ext(0, false);
}
// The controller's interrupt: its driver's interrupt half.
void tud_int_handler(void);
// True when work is queued for tud_task_ext.
bool tud_task_event_ready(void);

bool tud_connected(void);   // attached to a host (a bus reset was seen), not unplugged
bool tud_mounted(void);     // configured
bool tud_suspended(void);
bool tud_ready(void);       // mounted and not suspended
usb_speed_t tud_speed_get(void);
bool tud_remote_wakeup(void);
bool tud_disconnect(void);
bool tud_connect(void);

// Descriptors, supplied by the firmware. The device descriptor is 18 bytes;
// the configuration descriptor is read as far as its wTotalLength; a string
// descriptor is a byte block starting with bLength and type 3 (NULL: none).
const uint8_t *tud_descriptor_device_cb(void);
const uint8_t *tud_descriptor_configuration_cb(uint8_t index);
const uint8_t *tud_descriptor_string_cb(uint8_t index, uint16_t langid);

// Optional callbacks (the stack has empty defaults).
void tud_mount_cb(void);
void tud_umount_cb(void);
void tud_suspend_cb(bool remote_wakeup_en);
void tud_resume_cb(void);

// ---- Serial channels (CDC-ACM) -------------------------------------------------------

typedef struct {
    uint32_t bit_rate;
    uint8_t stop_bits;  // 0: 1, 1: 1.5, 2: 2
    uint8_t parity;     // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t data_bits;
} cdc_line_coding_t;

// itf is the instance: serial functions in the order of the configuration.
bool tud_cdc_n_connected(uint8_t itf);      // mounted and DTR set
uint8_t tud_cdc_n_get_line_state(uint8_t itf);  // bit 0 DTR, bit 1 RTS
void tud_cdc_n_get_line_coding(uint8_t itf, cdc_line_coding_t *coding);
// The wanted character (-1: none) is looked for in received data.
void tud_cdc_n_set_wanted_char(uint8_t itf, int wanted);
uint32_t tud_cdc_n_available(uint8_t itf);
uint32_t tud_cdc_n_read(uint8_t itf, void *buf, uint32_t len);
int32_t tud_cdc_n_read_char(uint8_t itf);  // -1 when empty
bool tud_cdc_n_peek(uint8_t itf, uint8_t *byte);
void tud_cdc_n_read_flush(uint8_t itf);
uint32_t tud_cdc_n_write(uint8_t itf, const void *buf, uint32_t len);
uint32_t tud_cdc_n_write_available(uint8_t itf);
uint32_t tud_cdc_n_write_flush(uint8_t itf);
bool tud_cdc_n_write_clear(uint8_t itf);

void tud_cdc_rx_cb(uint8_t itf);
void tud_cdc_rx_wanted_cb(uint8_t itf, char wanted_char);
void tud_cdc_line_state_cb(uint8_t itf, bool dtr, bool rts);
void tud_cdc_line_coding_cb(uint8_t itf, const cdc_line_coding_t *coding);
void tud_cdc_send_break_cb(uint8_t itf, uint16_t duration_ms);
void tud_cdc_tx_complete_cb(uint8_t itf);

// ---- Mass storage (bulk-only transport, SCSI) ------------------------------------------

// Sense keys and additional sense codes the stack and the firmware use.
#define SCSI_SENSE_NONE (0x00)
#define SCSI_SENSE_NOT_READY (0x02)
#define SCSI_SENSE_MEDIUM_ERROR (0x03)
#define SCSI_SENSE_ILLEGAL_REQUEST (0x05)
#define SCSI_SENSE_UNIT_ATTENTION (0x06)
#define SCSI_SENSE_DATA_PROTECT (0x07)
#define SCSI_ASC_WRITE_FAULT (0x03)
#define SCSI_ASC_UNRECOVERED_READ_ERROR (0x11)
#define SCSI_ASC_INVALID_COMMAND_OPERATION_CODE (0x20)
#define SCSI_ASC_LBA_OUT_OF_RANGE (0x21)
#define SCSI_ASC_INVALID_FIELD_IN_CDB (0x24)
#define SCSI_ASC_LOGICAL_UNIT_NOT_SUPPORTED (0x25)
#define SCSI_ASC_WRITE_PROTECTED (0x27)
#define SCSI_ASC_MEDIUM_NOT_PRESENT (0x3A)

bool tud_msc_set_sense(uint8_t lun, uint8_t sense_key, uint8_t asc, uint8_t ascq);

// The firmware's side. Callbacks get lun < tud_msc_get_maxlun_cb() only.
uint8_t tud_msc_get_maxlun_cb(void);  // logical units, 1 to 16
// vendor[8], product[16], revision[4]: space-filled on entry; copy up to
// the field's size, no NUL needed.
void tud_msc_inquiry_cb(uint8_t lun, uint8_t vendor[8], uint8_t product[16], uint8_t revision[4]);
bool tud_msc_test_unit_ready_cb(uint8_t lun);
// count and size come in as 0; leave either 0 for no medium.
void tud_msc_capacity_cb(uint8_t lun, uint32_t *block_count, uint16_t *block_size);
bool tud_msc_is_writable_cb(uint8_t lun);
bool tud_msc_start_stop_cb(uint8_t lun, uint8_t power_condition, bool start, bool load_eject);
bool tud_msc_prevent_allow_medium_removal_cb(uint8_t lun, uint8_t prohibit_removal, uint8_t control);
// size: a multiple of 512, at most TUD_MSC_BUFSIZE, the blocks lie inside the
// capacity. Return the bytes done (rounded down to whole blocks; 0: busy,
// ask again), or -1 for an error.
int32_t tud_msc_read10_cb(uint8_t lun, uint32_t lba, uint32_t offset, void *buf, uint32_t size);
int32_t tud_msc_write10_cb(uint8_t lun, uint32_t lba, uint32_t offset, uint8_t *buf, uint32_t size);
void tud_msc_write10_complete_cb(uint8_t lun);
// Any other command: the response bytes put in buf (at most bufsize), or -1
// (the command fails with the sense the callback set).
int32_t tud_msc_scsi_cb(uint8_t lun, const uint8_t scsi_cmd[16], void *buf, uint16_t bufsize);

// ---- HID and MIDI ---------------------------------------------------------------------------

const uint8_t *tud_hid_descriptor_report_cb(uint8_t itf);
uint16_t tud_hid_descriptor_report_len_cb(uint8_t itf);
