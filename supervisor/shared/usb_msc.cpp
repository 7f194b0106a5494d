// The mass-storage callbacks of the device stack, over the drive's block
// device. The host is trusted with the drive's content (it may write any
// block of it); its block numbers are not trusted: every access is checked
// against the drive's size here as well as in the stack.
#include "supervisor/shared/usb_msc.h"

#include <string.h>

namespace {

const usb_msc_blockdev_t *drive;
const usb_msc_reload_hooks_t *reload;
bool enabled = true;
bool ejected;
bool eject_once;
bool locked;
bool content_write;

void reload_resume(void) {
    if (reload != nullptr && reload->resume != nullptr) {
        reload->resume();
    }
}

// A write that ended, failed or was cut off leaves nothing pending.
void end_host_write(void) {
    reload_resume();
    content_write = false;
}

void release_lock(void) {
    if (locked) {
        locked = false;
        if (drive != nullptr && drive->unlock != nullptr) {
            drive->unlock(drive->ctx);
        }
    }
}

uint32_t drive_count(void) {
    return drive != nullptr ? drive->block_count(drive->ctx) : 0;
}

}  // namespace

void usb_msc_set_drive(const usb_msc_blockdev_t *d) {
    release_lock();
    drive = d;
}

void usb_msc_set_reload_hooks(const usb_msc_reload_hooks_t *hooks) {
    reload = hooks;
}

bool usb_msc_enabled(void) {
    return enabled;
}

void usb_msc_set_enabled(bool e) {
    enabled = e;
}

size_t usb_msc_descriptor_length(void) {
    return 23;
}

size_t usb_msc_add_descriptor(uint8_t *buf, descriptor_counts_t *counts, uint8_t *current_interface_string) {
    const uint8_t block[23] = {
        0x09, 0x04, 0, 0x00, 0x02, 0x08, 0x06, 0x50, 0,  // interface: SCSI over bulk-only
        0x07, 0x05, 0, 0x02, 0x00, 0x02, 0x00,           // bulk IN, 512
        0x07, 0x05, 0, 0x02, 0x00, 0x02, 0x00,           // bulk OUT, 512
    };
    memcpy(buf, block, sizeof(block));
    buf[2] = (uint8_t)counts->current_interface++;
    buf[11] = (uint8_t)(0x80 | counts->current_endpoint);
    buf[18] = (uint8_t)(counts->current_endpoint + 1);
    counts->current_endpoint += 2;
    counts->num_in_endpoints += 1;
    counts->num_out_endpoints += 1;
    usb_add_interface_name(*current_interface_string, nullptr, "Mass Storage");
    buf[8] = (*current_interface_string)++;
    return sizeof(block);
}

void usb_msc_mount(void) {
    ejected = false;
    end_host_write();
}

void usb_msc_umount(void) {
    release_lock();
    end_host_write();
}

void usb_msc_release_korvane_lock(void) {
    release_lock();
}

bool usb_msc_holds_lock(void) {
    return locked;
}

void usb_msc_remount(void) {
    ejected = false;
    eject_once = true;
}

bool usb_msc_ejected(void) {
    return ejected;
}

// ---- The stack's callbacks -----------------------------------------------------------------

uint8_t tud_msc_get_maxlun_cb(void) {
    return 1;
}

void tud_msc_inquiry_cb(uint8_t lun, uint8_t vendor[8], uint8_t product[16], uint8_t revision[4]) {
    (void)lun;
    memcpy(vendor, "Divazi Z", 8);
    memcpy(product, "RAR32690 VoDad", 14);
    memcpy(revision, "1.0", 3);
}

bool tud_msc_test_unit_ready_cb(uint8_t lun) {
    if (lun != 0 || drive == nullptr) {
        tud_msc_set_sense(lun, SCSI_SENSE_NOT_READY, SCSI_ASC_MEDIUM_NOT_PRESENT, 0);
        return false;
    }
    if (ejected || eject_once || !enabled) {
        eject_once = false;
        tud_msc_set_sense(lun, SCSI_SENSE_NOT_READY, SCSI_ASC_MEDIUM_NOT_PRESENT, 0);
        return false;
    }
    return true;
}

void tud_msc_capacity_cb(uint8_t lun, uint32_t *block_count, uint16_t *block_size) {
    *block_count = 0;
    *block_size = 0;
    if (lun == 0 && drive != nullptr) {
        *block_count = drive_count();
        *block_size = USB_MSC_BLOCK_SIZE;
    }
}

bool tud_msc_is_writable_cb(uint8_t lun) {
    if (lun != 0 || drive == nullptr) {
        return false;
    }
    if (drive->writable_by_usb != nullptr && !drive->writable_by_usb(drive->ctx)) {
        return false;
    }
    if (locked) {
        return true;
    }
    if (drive->lock != nullptr && !drive->lock(drive->ctx)) {
        return false;  // a program is writing
    }
    locked = true;
    return true;
}

bool tud_msc_start_stop_cb(uint8_t lun, uint8_t power_condition, bool start, bool load_eject) {
    (void)power_condition;
    if (lun != 0 || drive == nullptr) {
        return false;
    }
    bool synced = drive->sync == nullptr || drive->sync(drive->ctx);
    if (load_eject) {
        if (start) {
            return !ejected;
        }
        if (!synced) {
            return false;
        }
        release_lock();
        ejected = true;
        return true;
    }
    return start || synced;
}

bool tud_msc_prevent_allow_medium_removal_cb(uint8_t lun, uint8_t prohibit_removal, uint8_t control) {
    (void)prohibit_removal;
    (void)control;
    tud_msc_set_sense(lun, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_COMMAND_OPERATION_CODE, 0);
    return false;
}

int32_t tud_msc_read10_cb(uint8_t lun, uint32_t lba, uint32_t offset, void *buf, uint32_t size) {
    (void)offset;
    uint32_t n = size / USB_MSC_BLOCK_SIZE;
    if (lun != 0 || drive == nullptr || n == 0 || (uint64_t)lba + n > drive_count()) {
        return -1;
    }
    if (!drive->read(drive->ctx, (uint8_t *)buf, lba, n)) {
        return -1;
    }
    return (int32_t)(n * USB_MSC_BLOCK_SIZE);
}

int32_t tud_msc_write10_cb(uint8_t lun, uint32_t lba, uint32_t offset, uint8_t *buf, uint32_t size) {
    (void)offset;
    if (reload != nullptr && reload->suspend != nullptr) {
        reload->suspend();  // no reload starts in the middle of a host write
    }
    uint32_t n = size / USB_MSC_BLOCK_SIZE;
    if (lun != 0 || drive == nullptr || n == 0 || (uint64_t)lba + n > drive_count() ||
        !drive->write(drive->ctx, buf, lba, n)) {
        end_host_write();
        return -1;
    }
    if (drive->host_wrote != nullptr) {
        drive->host_wrote(drive->ctx, buf, lba, n);
    }
    uint32_t fat_start = drive->fat_start != nullptr ? drive->fat_start(drive->ctx) : 0;
    if ((uint64_t)lba + n > fat_start) {
        content_write = true;
    }
    return (int32_t)(n * USB_MSC_BLOCK_SIZE);
}

void tud_msc_write10_complete_cb(uint8_t lun) {
    (void)lun;
    reload_resume();
    if (content_write) {
        content_write = false;
        if (reload != nullptr && reload->trigger != nullptr) {
            reload->trigger();
        }
    }
}

int32_t tud_msc_scsi_cb(uint8_t lun, const uint8_t scsi_cmd[16], void *buf, uint16_t bufsize) {
    (void)scsi_cmd;
    (void)buf;
    (void)bufsize;
    tud_msc_set_sense(lun, SCSI_SENSE_ILLEGAL_REQUEST, SCSI_ASC_INVALID_COMMAND_OPERATION_CODE, 0);
    return -1;
}
