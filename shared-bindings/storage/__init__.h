// The storage module's implementation: mounting FAT filesystems, switching
// write access between programs and the USB host, the drive's USB switch.
#pragma once

#include "extmod/vfs_fat.h"

void common_hal_storage_mount(nx_obj_t vfs_obj, const char *mount_path, bool readonly);
void common_hal_storage_umount_path(const char *mount_path);
void common_hal_storage_umount_object(nx_obj_t vfs_obj);
void common_hal_storage_remount(const char *mount_path, bool readonly, bool disable_concurrent_write_protection);
nx_obj_t common_hal_storage_getmount(const char *mount_path);
[[noreturn]] void common_hal_storage_erase_filesystem(bool extended);
bool common_hal_storage_disable_usb_drive(void);
bool common_hal_storage_unsafe_disable_usb_drive(void);
bool common_hal_storage_enable_usb_drive(void);

// Read by the USB descriptor builder and the mass-storage readiness test.
bool storage_usb_enabled(void);
// Before every boot file: the drive is offered to the host.
void storage_usb_set_defaults(void);
