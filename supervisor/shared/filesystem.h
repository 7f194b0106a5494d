// The drive (the FAT volume "KORVANE" in the flash) and the write protection
// between programs and the USB host, for every volume; the supervisor's own
// file functions.
#pragma once

#include <stdint.h>

#include "extmod/vfs_fat.h"
#include "supervisor/shared/settings.h"

// Mounts the drive, formatting and populating it when it holds no volume and
// create_allowed, or always with force_create. False when there is no drive.
bool filesystem_init(bool create_allowed, bool force_create);
void filesystem_flush(void);
bool filesystem_present(void);
// The drive's VfsFat, or NULL.
fs_user_mount_t *filesystem_korvane(void);
// The drive's static mount record (so that it is never unmounted).
bool filesystem_is_drive_mount(const nx_vfs_mount_t *m);
// The filesystem owning path (absolute; the drive for "/") and the path
// inside it; NULL when no mount owns it.
fs_user_mount_t *filesystem_for_path(const char *path, const char **inner);

// An interpreter instance starts with the drive as its whole mount table and
// current directory; at its end heap mounts are synced and unmounted (before
// the heap goes), and the program write lock of the drive is dropped.
void filesystem_instance_start(void);
void filesystem_instance_end(void);
void filesystem_after_instance(void);

// Write protection (flags on the volume's block device).
void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable);
void filesystem_set_internal_writable_by_usb(bool usb_writable);
void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection);
void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection);
void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore);
bool filesystem_is_writable_by_python(fs_user_mount_t *vfs);
bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs);
bool blockdev_lock(fs_user_mount_t *vfs);
void blockdev_unlock(fs_user_mount_t *vfs);
// The program write lock: taken by every open for writing on a volume with
// concurrent write protection. False when the host holds the volume, or
// when the count would overflow.
bool filesystem_lock(fs_user_mount_t *vfs);
void filesystem_unlock(fs_user_mount_t *vfs);

// The supervisor's files on a volume (results are FAT results).
typedef struct _supervisor_vfs_file_t {
    bool open;
    uint32_t fattime;  // time stamp to apply at close; 0: now
    FIL file;
} supervisor_vfs_file_t;

#define SUPERVISOR_FS_OPEN_READ (0x01)
#define SUPERVISOR_FS_OPEN_WRITE (0x02)
#define SUPERVISOR_FS_OPEN_CREATE (0x04)
#define SUPERVISOR_FS_OPEN_TRUNCATE (0x08)

FRESULT supervisor_vfs_open_file(fs_user_mount_t *vfs, const char *path, uint8_t flags, uint64_t mtime_ns,
                                 supervisor_vfs_file_t *file);
FRESULT supervisor_vfs_read_file(supervisor_vfs_file_t *file, void *buf, unsigned len, unsigned *n);
FRESULT supervisor_vfs_write_file(supervisor_vfs_file_t *file, const void *buf, unsigned len, unsigned *n);
FRESULT supervisor_vfs_seek_file(supervisor_vfs_file_t *file, uint32_t offset);
uint32_t supervisor_vfs_file_size(supervisor_vfs_file_t *file);
FRESULT supervisor_vfs_close_file(supervisor_vfs_file_t *file);

// Opens "/settings.toml" on the drive for the settings reader (installed
// with settings_set_opener once the drive is mounted).
bool filesystem_settings_opener(settings_source_t *source);
