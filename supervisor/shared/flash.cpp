// The drive's native block device: a synthetic partition table in block 0,
// then the flash blocks. Bounds are checked here and again in the flash
// layer, so no request (a crafted FAT included) reaches past the drive.
#include "supervisor/shared/flash.h"

#include <string.h>

static void build_partition_table(uint8_t *dest) {
    memset(dest, 0, FILESYSTEM_BLOCK_SIZE);
    uint8_t *entry = dest + 446;
    entry[0] = 0x00;  // not bootable
    entry[1] = entry[2] = entry[3] = 0xFF;
    entry[4] = 0x06;  // FAT16 (the type hosts expect for a small FAT volume)
    entry[5] = entry[6] = entry[7] = 0xFF;
    uint32_t first = 1, count = FILESYSTEM_FLASH_BLOCKS;
    for (int i = 0; i < 4; ++i) {
        entry[8 + i] = (uint8_t)(first >> (8 * i));
        entry[12 + i] = (uint8_t)(count >> (8 * i));
    }
    dest[510] = 0x55;
    dest[511] = 0xAA;
}

unsigned flash_read_blocks(void *self, uint8_t *dest, uint32_t block, uint32_t count) {
    (void)self;
    if (count == 0) {
        return 0;
    }
    if (block == 0) {
        build_partition_table(dest);
        if (count == 1) {
            return 0;
        }
        return supervisor_flash_read_blocks(dest + FILESYSTEM_BLOCK_SIZE, 0, count - 1);
    }
    if (block - 1 >= FILESYSTEM_FLASH_BLOCKS || count > FILESYSTEM_FLASH_BLOCKS - (block - 1)) {
        return 1;
    }
    return supervisor_flash_read_blocks(dest, block - 1, count);
}

unsigned flash_write_blocks(void *self, uint8_t *src, uint32_t block, uint32_t count) {
    (void)self;
    if (count == 0) {
        return 0;
    }
    if (block == 0) {
        // The partition table is made, not stored: a write of it alone is
        // accepted and dropped; one that runs on into the volume fails.
        return count == 1 ? 0 : 1;
    }
    if (block - 1 >= FILESYSTEM_FLASH_BLOCKS || count > FILESYSTEM_FLASH_BLOCKS - (block - 1)) {
        return 1;
    }
    uint32_t r = supervisor_flash_write_blocks(src, block - 1, count);
    supervisor_flash_mark_dirty();
    return r;
}

bool flash_ioctl(void *self, uint32_t cmd, uint32_t arg, uint32_t *out) {
    (void)self;
    (void)arg;
    *out = 0;
    switch (cmd) {
        case NX_BLOCKDEV_IOCTL_INIT:
            return true;
        case NX_BLOCKDEV_IOCTL_DEINIT:
        case NX_BLOCKDEV_IOCTL_SYNC:
            supervisor_flash_flush();
            return true;
        case NX_BLOCKDEV_IOCTL_BLOCK_COUNT:
            *out = FILESYSTEM_FLASH_BLOCKS + 1;
            return true;
        case NX_BLOCKDEV_IOCTL_BLOCK_SIZE:
            *out = FILESYSTEM_BLOCK_SIZE;
            return true;
        default:
            return false;
    }
}

void supervisor_flash_init_vfs(fs_user_mount_t *vfs) {
    vfs->base.type = &nx_fat_vfs_type;
    nx_vfs_blockdev_t *bdev = &vfs->blockdev;
    bdev->flags |= NX_BLOCKDEV_FLAG_NATIVE | NX_BLOCKDEV_FLAG_HAVE_IOCTL;
    bdev->block_size = FILESYSTEM_BLOCK_SIZE;
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 1;
    bdev->readblocks[0] = (nx_obj_t)(uintptr_t)flash_read_blocks;  // non-null: present
    bdev->readblocks[1] = (nx_obj_t)bdev;
    bdev->readblocks[2] = (nx_obj_t)(uintptr_t)flash_read_blocks;
    bdev->writeblocks[0] = (nx_obj_t)(uintptr_t)flash_write_blocks;
    bdev->writeblocks[1] = (nx_obj_t)bdev;
    bdev->writeblocks[2] = (nx_obj_t)(uintptr_t)flash_write_blocks;
    bdev->u.ioctl[0] = (nx_obj_t)(uintptr_t)flash_ioctl;
    bdev->u.ioctl[1] = (nx_obj_t)bdev;
    bdev->u.ioctl[2] = (nx_obj_t)(uintptr_t)flash_ioctl;
    bdev->view = NX_OBJ_NULL;
    bdev->pending = NX_OBJ_NULL;
}
