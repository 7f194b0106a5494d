// The drive offered to the host over USB mass storage: the callbacks of the
// device stack's mass-storage driver, over a small block-device interface
// (the drive's flash block device, or a RAM disk in tests), with the host's
// write lock, eject, media change and the auto-reload hooks.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "supervisor/shared/usb.h"

#define USB_MSC_BLOCK_SIZE (512)

typedef struct {
    void *ctx;
    // Blocks of 512 bytes; 0: no medium.
    uint32_t (*block_count)(void *ctx);
    bool (*read)(void *ctx, uint8_t *buf, uint32_t lba, uint32_t count);
    bool (*write)(void *ctx, const uint8_t *buf, uint32_t lba, uint32_t count);
    bool (*sync)(void *ctx);
    // The drive is writable by the host at all (not when programs own it).
    bool (*writable_by_usb)(void *ctx);
    // The drive's write lock: taken for the host (false while a program
    // writes), and given back.
    bool (*lock)(void *ctx);
    void (*unlock)(void *ctx);
    // The first block of the FAT area: a host write reaching it changes the
    // content (a write to the partition table or boot sector alone does not).
    uint32_t (*fat_start)(void *ctx);
    // The host wrote count blocks at lba: the FAT module refreshes its window
    // when it lies among them and forgets its free-cluster hints. NULL: none.
    void (*host_wrote)(void *ctx, const uint8_t *buf, uint32_t lba, uint32_t count);
} usb_msc_blockdev_t;

// What a content write does to auto-reload; each may be NULL.
typedef struct {
    void (*suspend)(void);  // a host write is in progress
    void (*resume)(void);
    void (*trigger)(void);  // files changed: restart the reload delay
} usb_msc_reload_hooks_t;

// The drive (NULL: none) and the reload hooks.
void usb_msc_set_drive(const usb_msc_blockdev_t *drive);
void usb_msc_set_reload_hooks(const usb_msc_reload_hooks_t *hooks);
// The drive offered over USB at all (the storage module's switch).
bool usb_msc_enabled(void);
void usb_msc_set_enabled(bool enabled);

size_t usb_msc_descriptor_length(void);
size_t usb_msc_add_descriptor(uint8_t *buf, descriptor_counts_t *counts, uint8_t *current_interface_string);

void usb_msc_mount(void);
void usb_msc_umount(void);
void usb_msc_release_korvane_lock(void);
bool usb_msc_holds_lock(void);
// The drive was remounted: the host sees one media change.
void usb_msc_remount(void);
bool usb_msc_ejected(void);
