// A RAM block device for the FAT module's tests and fuzz driver: the disk
// callbacks of lib/fat/diskio.h over a byte array, with faults to order.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "lib/fat/diskio.h"

struct RamDisk {
    uint8_t *data;
    uint32_t sectors;        // size of `data` in 512-byte sectors
    uint16_t sector_size;    // answer of GET_SECTOR_SIZE (512)
    DSTATUS status;          // answer of IOCTL_INIT and IOCTL_STATUS
    int64_t fail_read;       // this sector fails to read (-1: none)
    int64_t fail_write;      // this sector fails to write (-1: none)
    uint32_t writes_left;    // writes before every write fails (0xFFFFFFFF: no limit)
    uint32_t reads, writes;  // sectors moved
    bool outside;            // a request reached past the end
};

void ramdisk_init(RamDisk *d, uint8_t *data, uint32_t sectors);

// The time stamp get_fattime answers (tests set it).
extern uint32_t ramdisk_fattime;
