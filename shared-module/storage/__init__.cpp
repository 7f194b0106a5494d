// Mounting, remounting and the drive's USB switch.
#include "shared-bindings/storage/__init__.h"

#include <string.h>

#include "py/moderrno.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "shared-bindings/os/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"

static bool storage_usb_is_enabled = true;
static bool restore_usb_writable;
static bool usb_writable_before_disable;

// No USB host is connected to the simulated board yet.
static bool usb_host_connected(void) {
    return false;
}

// The status of path, or NX_OBJ_NULL when it cannot be had.
static nx_obj_t stat_or_null(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_obj_t st = common_hal_os_stat(path);
        nlr_pop();
        return st;
    }
    return NX_OBJ_NULL;
}

void common_hal_storage_mount(nx_obj_t vfs_obj, const char *mount_path, bool readonly) {
    const char *path = common_hal_os_path_abspath(mount_path);
    nx_vfs_mount_t *vfs = m_new_obj(nx_vfs_mount_t);
    vfs->str = path;
    vfs->len = strlen(path);
    vfs->obj = vfs_obj;
    vfs->next = NULL;
    bool at_root = strcmp(path, "/") == 0;
    if (!at_root) {
        nx_obj_t st = stat_or_null(path);
        size_t len = 0;
        nx_obj_t *items = NULL;
        if (st != NX_OBJ_NULL) {
            nx_obj_tuple_get(st, &len, &items);
        }
        if (len == 0 || !(nx_obj_get_int(items[0]) & 0x4000)) {
            nx_raise_RuntimeError(NX_ERROR_TEXT("Mount point directory missing"));
        }
    } else if (nx_vfs_root_mount() != NULL) {
        // A second filesystem at "/" would hide the drive for every path.
        nx_raise_OSError(NX_EPERM);
    }
    const char *inner;
    nx_vfs_mount_t *existing = nx_vfs_lookup_path(path, &inner);
    if (NX_VFS_IS_REAL(existing) && (at_root || existing->len != 1)) {
        nx_raise_OSError(NX_EPERM);
    }
    for (nx_vfs_mount_t *m = NX_STATE_VM(vfs_mount_table); m != NULL; m = m->next) {
        if (m->obj == vfs_obj) {
            nx_raise_OSError(NX_EPERM);  // one filesystem, one mount point
        }
    }
    nx_obj_t call[4];
    nx_load_method(vfs_obj, NX_QSTR_mount, call);
    call[2] = nx_obj_new_bool(readonly);
    call[3] = nx_const_false;
    nx_call_method_n_kw(2, 0, call);
    fs_user_mount_t *fs = (fs_user_mount_t *)NX_OBJ_TO_PTR(vfs_obj);
    filesystem_set_writable_by_usb(fs, readonly);
    filesystem_set_concurrent_write_protection(fs, true);
    vfs->next = NX_STATE_VM(vfs_mount_table);
    NX_STATE_VM(vfs_mount_table) = vfs;
}

static nx_vfs_mount_t *mount_of_path(const char *mount_path) {
    const char *path = common_hal_os_path_abspath(mount_path);
    for (nx_vfs_mount_t *m = NX_STATE_VM(vfs_mount_table); m != NULL; m = m->next) {
        if (strcmp(m->str, path) == 0) {
            return m;
        }
    }
    nx_raise_OSError(NX_EINVAL);
}

nx_obj_t common_hal_storage_getmount(const char *mount_path) {
    return mount_of_path(mount_path)->obj;
}

static void umount_record(nx_vfs_mount_t *m) {
    if (filesystem_is_drive_mount(m)) {
        // The drive's record outlives every instance: it is not unmounted.
        nx_raise_OSError(NX_EPERM);
    }
    nx_vfs_unlink_and_umount(m);
}

void common_hal_storage_umount_path(const char *mount_path) {
    umount_record(mount_of_path(mount_path));
}

void common_hal_storage_umount_object(nx_obj_t vfs_obj) {
    for (nx_vfs_mount_t *m = NX_STATE_VM(vfs_mount_table); m != NULL; m = m->next) {
        if (m->obj == vfs_obj) {
            umount_record(m);
            return;
        }
    }
    nx_raise_OSError(NX_EINVAL);
}

void common_hal_storage_remount(const char *mount_path, bool readonly, bool disable_concurrent_write_protection) {
    const char *path = common_hal_os_path_abspath(mount_path);
    const char *inner = NULL;
    fs_user_mount_t *fs = filesystem_for_path(path, &inner);
    if (fs == NULL) {
        nx_raise_OSError(NX_EINVAL);
    }
    // The path must be a mount point: the inner path is "" (the root) or "/".
    if (!(inner[0] == '\0' || (inner[0] == '/' && inner[1] == '\0'))) {
        nx_raise_OSError(NX_EINVAL);
    }
    if (!blockdev_lock(fs)) {
        if (fs->lock_count == 0) {
            nx_raise_RuntimeError(NX_ERROR_TEXT("Cannot remount path when visible via USB."));
        }
        nx_raise_RuntimeError(NX_ERROR_TEXT("File write in progress"));
    }
    filesystem_set_writable_by_usb(fs, readonly);
    filesystem_set_concurrent_write_protection(fs, !disable_concurrent_write_protection);
    blockdev_unlock(fs);
    if (fs == filesystem_korvane()) {
        restore_usb_writable = false;
    }
}

void common_hal_storage_erase_filesystem(bool extended) {
    (void)extended;
    nx_hal_delay_ms(1000);
    filesystem_init(false, true);
    reset_cpu();
}

static void usb_drive_set_enabled(bool enabled) {
    fs_user_mount_t *drive = filesystem_korvane();
    if (enabled) {
        if (restore_usb_writable) {
            filesystem_set_internal_writable_by_usb(usb_writable_before_disable);
            restore_usb_writable = false;
        }
    } else if (storage_usb_is_enabled) {
        usb_writable_before_disable =
            drive != NULL && (drive->blockdev.flags & NX_BLOCKDEV_FLAG_USB_WRITABLE) != 0;
        restore_usb_writable = true;
    }
    storage_usb_is_enabled = enabled;
    if (usb_host_connected()) {
        nx_hal_delay_ms(2500);
    }
    if (!enabled) {
        filesystem_set_internal_writable_by_usb(false);
    }
}

bool common_hal_storage_disable_usb_drive(void) {
    if (usb_host_connected()) {
        return false;
    }
    usb_drive_set_enabled(false);
    return true;
}

bool common_hal_storage_unsafe_disable_usb_drive(void) {
    usb_drive_set_enabled(false);
    return true;
}

bool common_hal_storage_enable_usb_drive(void) {
    fs_user_mount_t *drive = filesystem_korvane();
    if (!storage_usb_is_enabled && drive != NULL && (drive->blockdev.flags & NX_BLOCKDEV_FLAG_LOCKED)) {
        nx_raise_RuntimeError(NX_ERROR_TEXT("File write in progress"));
    }
    usb_drive_set_enabled(true);
    return true;
}

bool storage_usb_enabled(void) {
    return storage_usb_is_enabled;
}

void storage_usb_set_defaults(void) {
    storage_usb_is_enabled = true;
    restore_usb_writable = false;
}
