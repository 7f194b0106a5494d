// The drive on QEMU's board: the 128 KB after the program's 2,944 KB, where
// the board's drive sits in its 3 MB flash. Here it is SSRAM, filled at
// boot from the FAT image QEMU loads there (or left blank), so writes last
// until QEMU ends.
#include <string.h>

#include "supervisor/shared/flash.h"

extern "C" {
extern uint8_t _drive_start[];
}

void supervisor_flash_init(void) {
}

uint32_t supervisor_flash_get_block_size(void) {
    return FILESYSTEM_BLOCK_SIZE;
}

uint32_t supervisor_flash_get_block_count(void) {
    return FILESYSTEM_FLASH_BLOCKS;
}

static bool blocks_in_range(uint32_t block, uint32_t count) {
    return block < FILESYSTEM_FLASH_BLOCKS && count <= FILESYSTEM_FLASH_BLOCKS - block;
}

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    if (!blocks_in_range(block, count)) {
        return 1;
    }
    memcpy(dest, _drive_start + block * FILESYSTEM_BLOCK_SIZE, count * FILESYSTEM_BLOCK_SIZE);
    return 0;
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    if (!blocks_in_range(block, count)) {
        return 1;
    }
    memcpy(_drive_start + block * FILESYSTEM_BLOCK_SIZE, src, count * FILESYSTEM_BLOCK_SIZE);
    return 0;
}

// The board has no serial number: a fixed one.
uint32_t supervisor_flash_chip_serial(void) {
    return 0x4b4d3401u;
}

void supervisor_flash_mark_dirty(void) {
}

void port_internal_flash_flush(void) {
}

void supervisor_flash_flush(void) {
}

void supervisor_flash_release_cache(void) {
}
