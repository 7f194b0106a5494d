#include "tests/unit/fat/ramdisk.h"

#include <string.h>

uint32_t ramdisk_fattime = ((2024u - 1980) << 25) | (6u << 21) | (15u << 16) | (12u << 11) | (30u << 5) | 10u;

void ramdisk_init(RamDisk *d, uint8_t *data, uint32_t sectors) {
    memset(d, 0, sizeof *d);
    d->data = data;
    d->sectors = sectors;
    d->sector_size = 512;
    d->fail_read = -1;
    d->fail_write = -1;
    d->writes_left = 0xFFFFFFFF;
}

static bool in_range(RamDisk *d, LBA_t sector, unsigned count) {
    if (count == 0 || sector >= d->sectors || count > d->sectors - sector) {
        d->outside = true;
        return false;
    }
    return true;
}

DRESULT disk_read(void *drv, uint8_t *buf, LBA_t sector, unsigned count) {
    RamDisk *d = (RamDisk *)drv;
    if (d == nullptr) return RES_PARERR;
    if (!in_range(d, sector, count)) return RES_ERROR;
    if (d->fail_read >= sector && d->fail_read < (int64_t)sector + count) return RES_ERROR;
    memcpy(buf, d->data + (size_t)sector * 512, (size_t)count * 512);
    d->reads += count;
    return RES_OK;
}

DRESULT disk_write(void *drv, const uint8_t *buf, LBA_t sector, unsigned count) {
    RamDisk *d = (RamDisk *)drv;
    if (d == nullptr) return RES_PARERR;
    if (!in_range(d, sector, count)) return RES_ERROR;
    if (d->status & STA_PROTECT) return RES_WRPRT;
    if (d->fail_write >= sector && d->fail_write < (int64_t)sector + count) return RES_ERROR;
    if (d->writes_left != 0xFFFFFFFF) {
        if (d->writes_left < count) return RES_ERROR;
        d->writes_left -= count;
    }
    memcpy(d->data + (size_t)sector * 512, buf, (size_t)count * 512);
    d->writes += count;
    return RES_OK;
}

DRESULT disk_ioctl(void *drv, uint8_t cmd, void *buf) {
    RamDisk *d = (RamDisk *)drv;
    if (d == nullptr) return RES_PARERR;
    switch (cmd) {
    case CTRL_SYNC:
        return RES_OK;
    case GET_SECTOR_COUNT:
        *(LBA_t *)buf = d->sectors;
        return RES_OK;
    case GET_SECTOR_SIZE:
        *(uint16_t *)buf = d->sector_size;
        return RES_OK;
    case GET_BLOCK_SIZE:
        *(uint32_t *)buf = 1;
        return RES_OK;
    case IOCTL_INIT:
    case IOCTL_STATUS:
        *(DSTATUS *)buf = d->status;
        return RES_OK;
    default:
        return RES_PARERR;
    }
}

uint32_t get_fattime(void) { return ramdisk_fattime; }

uint32_t make_volid(void) { return 0x1234ABCD; }
