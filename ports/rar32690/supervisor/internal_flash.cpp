// The drive's flash: the last 128 KB (8 pages of 16 KB) of the chip's 3 MB.
// There is no write-back cache: every write rewrites its pages before it
// returns. A page whose change needs an erase is read into page_buffer,
// erased and programmed again: a power cut between the erase and the
// program loses that page's 32 blocks (the window is the time of one page
// program). A change that only clears bits is programmed in place, and an
// unchanged page is not touched, which also saves erase cycles.
#include <string.h>

#include "lib/simchip/rar32690.h"
#include "py/nxhal.h"
#include "supervisor/shared/flash.h"

#define FLASH_PAGE_SIZE (0x4000u)
#define BLOCKS_PER_PAGE (FLASH_PAGE_SIZE / FILESYSTEM_BLOCK_SIZE)

static uint8_t page_buffer[FLASH_PAGE_SIZE];
static bool filesystem_dirty;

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

static uint32_t block_address(uint32_t block) {
    return KORVANE_INTERNAL_FLASH_FILESYSTEM_START_ADDR + block * FILESYSTEM_BLOCK_SIZE;
}

uint32_t supervisor_flash_read_blocks(uint8_t *dest, uint32_t block, uint32_t count) {
    if (!blocks_in_range(block, count)) {
        return 1;
    }
    MXC_FLC_Read(block_address(block), dest, count * FILESYSTEM_BLOCK_SIZE);
    return 0;
}

// Erases (when needed) and programs the page at page_start from
// page_buffer, with interrupts masked.
static bool program_page(uint32_t page_start, bool erase) {
    common_hal_mcu_disable_interrupts();
    bool ok = !erase || MXC_FLC_PageErase(page_start) == E_NO_ERROR;
    if (ok) {
        ok = MXC_FLC_Write(page_start, FLASH_PAGE_SIZE, page_buffer) == E_NO_ERROR;
    }
    common_hal_mcu_enable_interrupts();
    return ok;
}

uint32_t supervisor_flash_write_blocks(const uint8_t *src, uint32_t block, uint32_t count) {
    if (!blocks_in_range(block, count)) {
        return 1;
    }
    while (count > 0) {
        uint32_t address = block_address(block);
        uint32_t page_start = address & ~(FLASH_PAGE_SIZE - 1);
        uint32_t in_page = (address - page_start) / FILESYSTEM_BLOCK_SIZE;
        uint32_t n = BLOCKS_PER_PAGE - in_page;
        if (n > count) {
            n = count;
        }
        MXC_ICC_Disable(MXC_ICC0);
        MXC_FLC_Read(page_start, page_buffer, FLASH_PAGE_SIZE);
        uint8_t *dst = page_buffer + (address - page_start);
        size_t len = n * FILESYSTEM_BLOCK_SIZE;
        bool changed = false, needs_erase = false;
        for (size_t i = 0; i < len; ++i) {
            uint8_t now = dst[i], want = src[i];
            changed |= now != want;
            needs_erase |= (want & ~now) != 0;
        }
        memcpy(dst, src, len);
        if (changed && !program_page(page_start, needs_erase)) {
            // One failure is retried from the page buffer, so that one bad
            // operation does not leave the page erased.
            if (!program_page(page_start, true)) {
                MXC_FLC0->ctrl = (MXC_FLC0->ctrl & ~MXC_F_FLC_CTRL_UNLOCK) | MXC_S_FLC_CTRL_UNLOCK_LOCKED;
                reset_into_safe_mode(SAFE_MODE_FLASH_WRITE_FAIL);
            }
        }
        MXC_ICC_Enable(MXC_ICC0);
        src += n * FILESYSTEM_BLOCK_SIZE;
        block += n;
        count -= n;
    }
    return 0;
}

uint32_t supervisor_flash_chip_serial(void) {
    uint8_t usn[16] = {};
    uint8_t checksum[1];
    MXC_SYS_GetUSN(usn, checksum);
    return (uint32_t)usn[0] | (uint32_t)usn[1] << 8 | (uint32_t)usn[2] << 16 | (uint32_t)usn[3] << 24;
}

void supervisor_flash_mark_dirty(void) {
    filesystem_dirty = true;
}

void port_internal_flash_flush(void) {
    // Nothing stale may be read from rewritten pages.
    MXC_ICC_Flush(MXC_ICC0);
    MXC_ICC_Flush(MXC_ICC1);
}

void supervisor_flash_flush(void) {
    filesystem_dirty = false;
    port_internal_flash_flush();
}

void supervisor_flash_release_cache(void) {
    supervisor_flash_flush();
}
