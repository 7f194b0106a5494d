// The FAT filesystem type of the virtual filesystem (VfsFat) and its file
// objects, over the board's FAT module (lib/fat). Every VfsFat owns one FAT
// volume record on one block device; the FAT module reaches the device only
// through the disk callbacks defined here.
//
// Every FAT call is bracketed by fat_vfs_enter/fat_vfs_leave: a volume that
// is already inside a FAT call (a Python block device that uses its own
// volume) gives OSError EBUSY, and what a Python block device raised during
// the call is raised once the call has returned.
#pragma once

#include "extmod/vfs.h"
#include "lib/fat/fat.h"

typedef struct _fs_user_mount_t {
    nx_obj_base_t base;
    nx_vfs_blockdev_t blockdev;
    FATFS fatfs;
    // Files this program holds open for writing on a volume with concurrent
    // write protection (the program write lock). 32 bits: it cannot wrap.
    int32_t lock_count;
    bool busy;  // inside a FAT call
} fs_user_mount_t;

extern const nx_obj_type_t nx_fat_vfs_type;
extern const nx_obj_type_t nx_type_vfs_fat_fileio;
extern const nx_obj_type_t nx_type_vfs_fat_textio;

// An open file. It holds the VfsFat object itself, so the volume record its
// FIL points into lives as long as the file object does.
typedef struct _nx_file_obj_t {
    nx_obj_base_t base;
    fs_user_mount_t *vfs;
    FIL fp;
    uint32_t *cltbl;  // the fast-seek map (heap), or NULL
    bool open;
    bool holds_lock;  // holds the volume's program write lock
} nx_file_obj_t;

// FAT results as errno values; FR_LOCKED (the object is open) is EBUSY.
int fat_vfs_errno(FRESULT res);
NX_NORETURN void nx_raise_OSError_fresult(FRESULT res);

void fat_vfs_enter(fs_user_mount_t *vfs);
void fat_vfs_leave(fs_user_mount_t *vfs);
// The same around a FAT call whose result is checked afterwards; raises the
// mapped OSError when res is not FR_OK (after any pending exception).
void fat_vfs_check(fs_user_mount_t *vfs, FRESULT res);

// OSError EROFS unless programs may write the volume.
void fat_vfs_verify_writable(fs_user_mount_t *vfs);

// Formats the volume's device (FAT12/16 with no partition table, FAT32 when
// that does not fit) and mounts it; raises on failure.
void fat_vfs_mkfs_and_mount(fs_user_mount_t *vfs);

// Writes back everything held in RAM: open files' entries, the window, the
// free-cluster info, then the device's own sync. Raises on failure.
void fat_vfs_sync(fs_user_mount_t *vfs);
// Reads the volume afresh from its boot sector (a host may have rewritten
// it): the window and the free-cluster info are dropped. False on failure.
bool fat_vfs_remount(fs_user_mount_t *vfs);

// The file opened with the mode text ("r", "wb", "a+", ...).
nx_obj_t fat_vfs_open(nx_obj_t vfs_in, nx_obj_t path_in, nx_obj_t mode_in);

// FAT time stamps. get_fattime gives the override when one is set (the
// supervisor's files), else the time taken by fat_vfs_refresh_time before
// the FAT call (reading the clock may run a program's time source, which
// must not happen inside the FAT module).
void override_fattime(uint32_t fattime);
void fat_vfs_refresh_time(void);
// Seconds since 1970 as a FAT time stamp, years clamped to 1980..2107.
uint32_t fattime_from_seconds(int64_t seconds);
// The seconds since 1970 of a FAT date and time; out-of-range fields (a
// host wrote them) are clamped first.
int64_t fattime_to_seconds(uint16_t fdate, uint16_t ftime);
