// The drive's storage: the last 128 KB of the chip's flash as 256 blocks of
// 512 bytes (the port's flash layer), and the native block device over it
// that the FAT module and the USB host see: 257 blocks, block 0 a partition
// table made on every read, blocks 1-256 the flash blocks 0-255.
#pragma once

#include <stdint.h>

#include "extmod/vfs_fat.h"

#define KORVANE_INTERNAL_FLASH_FILESYSTEM_START_ADDR (0x102E0000u)
#define KORVANE_INTERNAL_FLASH_FILESYSTEM_SIZE (128u * 1024u)
#define FILESYSTEM_BLOCK_SIZE (512u)
#define FILESYSTEM_FLASH_BLOCKS (KORVANE_INTERNAL_FLASH_FILESYSTEM_SIZE / FILESYSTEM_BLOCK_SIZE)

// ---- The port's flash layer (flash blocks 0-255) -----------------------------------------
void supervisor_flash_init(void);
uint32_t supervisor_flash_get_block_size(void);
uint32_t supervisor_flash_get_block_count(void);
// 0 on success; non-zero when block + count leaves the 256 blocks (nothing
// is read or written then).
uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count);
// Rewrites every touched 16 KB page once (read, erase, program), each page
// before the next; a page whose content does not change is left alone, and
// one whose change only clears bits is programmed without an erase. An
// erase or program failure is retried once from the page buffer, then
// resets into safe mode.
uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count);
// The first 4 bytes of the chip's serial number (the volume serial number
// when the random source fails).
uint32_t supervisor_flash_chip_serial(void);
void supervisor_flash_mark_dirty(void);
void supervisor_flash_flush(void);
void supervisor_flash_release_cache(void);
void port_internal_flash_flush(void);

// ---- The block device -------------------------------------------------------------------------
// Makes vfs the drive's VfsFat over the native flash device (partition 1).
void supervisor_flash_init_vfs(fs_user_mount_t *vfs);
// The device's operations (self is the block-device record).
unsigned flash_read_blocks(void *self, uint8_t *dest, uint32_t block, uint32_t count);
unsigned flash_write_blocks(void *self, uint8_t *src, uint32_t block, uint32_t count);
bool flash_ioctl(void *self, uint32_t cmd, uint32_t arg, uint32_t *out);
