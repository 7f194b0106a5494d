// The FAT module's view of a disk: the callbacks its user supplies.
//
// The module never reaches a device by itself: every sector goes through
// these functions, with the `drv` pointer the user stored in the volume
// record (FATFS::drv). Sectors are 512 bytes.
#pragma once

#include <stdint.h>

typedef uint32_t LBA_t;   // sector number
typedef uint8_t DSTATUS;  // status bits below

// Results of the disk callbacks.
typedef enum {
    RES_OK = 0,      // done
    RES_ERROR = 1,   // read or write failed
    RES_WRPRT = 2,   // the device is write-protected
    RES_NOTRDY = 3,  // the device is not ready
    RES_PARERR = 4,  // bad argument (no driver, unknown command)
} DRESULT;

// Status bits (answer of IOCTL_INIT and IOCTL_STATUS).
#define STA_NOINIT 0x01   // not initialised: the volume cannot be mounted
#define STA_NODISK 0x02   // no medium
#define STA_PROTECT 0x04  // write-protected: the volume mounts read-only

// disk_ioctl commands and the type `buf` points to.
#define CTRL_SYNC 0         // flush the device's own caches; buf unused
#define GET_SECTOR_COUNT 1  // buf: LBA_t *, the number of sectors
#define GET_SECTOR_SIZE 2   // buf: uint16_t *, must answer 512
#define GET_BLOCK_SIZE 3    // buf: uint32_t *, erase block in sectors
#define IOCTL_INIT 5        // buf: DSTATUS *, initialise and give the status
#define IOCTL_STATUS 6      // buf: DSTATUS *, the status

// Read or write `count` sectors from `sector` on. The module only asks
// for sectors below the count GET_SECTOR_COUNT gave.
DRESULT disk_read(void *drv, uint8_t *buf, LBA_t sector, unsigned count);
DRESULT disk_write(void *drv, const uint8_t *buf, LBA_t sector, unsigned count);
DRESULT disk_ioctl(void *drv, uint8_t cmd, void *buf);

// The current time packed as a FAT time stamp: bits 31-25 year - 1980,
// 24-21 month, 20-16 day, 15-11 hour, 10-5 minute, 4-0 second / 2.
uint32_t get_fattime(void);
// A volume serial number for f_mkfs.
uint32_t make_volid(void);
