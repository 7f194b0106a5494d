// The drive: its static VfsFat and mount record, creating and formatting it,
// the write protection between programs and the USB host, and the
// supervisor's file functions. Nothing here raises: the drive is set up
// before any interpreter instance exists.
#include "supervisor/shared/filesystem.h"

#include <string.h>

#include "py/runtime.h"
#include "supervisor/shared/flash.h"

static fs_user_mount_t _korvane_mount;
static nx_vfs_mount_t _korvane_vfs;  // len 0: there is no drive

// ---- Volume serial numbers ----------------------------------------------------------------

uint32_t make_volid(void) {
    uint8_t b[4];
    if (!common_hal_os_urandom(b, sizeof(b))) {
        return supervisor_flash_chip_serial();
    }
    return (uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24;
}

// ---- Making the drive -----------------------------------------------------------------------

static void make_empty_file(FATFS *fs, const char *path) {
    FIL fp;
    if (f_open(fs, &fp, path, FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        f_close(&fp);
    }
}

static bool format_drive(fs_user_mount_t *vfs) {
    FATFS *fs = &vfs->fatfs;
    uint8_t work[FAT_SECTOR_SIZE];
    MKFS_PARM opt = {};
    opt.fmt = FM_ANY;
    fat_vfs_refresh_time();
    if (f_mkfs(fs, &opt, work, sizeof(work)) != FR_OK || f_mount(fs) != FR_OK) {
        return false;
    }
    filesystem_flush();
    if (f_setlabel(fs, "KORVANE") != FR_OK || f_mkdir(fs, "/.fseventsd") != FR_OK) {
        return false;
    }
    // Markers that keep hosts from filling the drive with their indexes.
    make_empty_file(fs, "/.fseventsd/no_log");
    make_empty_file(fs, "/.metadata_never_index");
    make_empty_file(fs, "/.Trashes");
    make_empty_file(fs, "/.Trash-1000");
    make_empty_file(fs, "/settings.toml");
    FIL fp;
    if (f_open(fs, &fp, "/code.py", FA_WRITE | FA_CREATE_ALWAYS) == FR_OK) {
        static const char hello[] = "print(\"Hello World!\")\n";
        unsigned n;
        f_write(&fp, hello, sizeof(hello) - 1, &n);
        f_close(&fp);
    }
    if (f_mkdir(fs, "/lib") != FR_OK) {
        return false;
    }
    if (f_syncfs(fs) != FR_OK) {
        return false;
    }
    filesystem_flush();
    return true;
}

bool filesystem_init(bool create_allowed, bool force_create) {
    _korvane_vfs.len = 0;
    fs_user_mount_t *vfs = &_korvane_mount;
    memset(vfs, 0, sizeof(*vfs));
    supervisor_flash_init();
    supervisor_flash_init_vfs(vfs);
    FRESULT res = f_mount(&vfs->fatfs);
    bool format;
    if (res == FR_NO_FILESYSTEM) {
        format = create_allowed || force_create;
    } else {
        format = force_create;
    }
    if (res != FR_OK && !format) {
        return false;
    }
    if (format && !format_drive(vfs)) {
        return false;
    }
    // At start-up the host may write and programs may not.
    vfs->blockdev.flags |= NX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED | NX_BLOCKDEV_FLAG_USB_WRITABLE;
    _korvane_vfs.str = "/";
    _korvane_vfs.len = 1;
    _korvane_vfs.obj = NX_OBJ_FROM_PTR(vfs);
    _korvane_vfs.next = NULL;
    return true;
}

void filesystem_flush(void) {
    supervisor_flash_flush();
    supervisor_flash_release_cache();
}

bool filesystem_present(void) {
    return _korvane_vfs.len > 0;
}

fs_user_mount_t *filesystem_korvane(void) {
    return filesystem_present() ? &_korvane_mount : NULL;
}

bool filesystem_is_drive_mount(const nx_vfs_mount_t *m) {
    return m == &_korvane_vfs;
}

fs_user_mount_t *filesystem_for_path(const char *path, const char **inner) {
    nx_vfs_mount_t *m = nx_vfs_lookup_path(path, inner);
    if (m == NX_VFS_ROOT) {
        m = nx_vfs_root_mount();
        *inner = "";
    }
    if (!NX_VFS_IS_REAL(m) || !nx_obj_is_type(m->obj, &nx_fat_vfs_type)) {
        return NULL;
    }
    return (fs_user_mount_t *)NX_OBJ_TO_PTR(m->obj);
}

// ---- Interpreter instances --------------------------------------------------------------------

void filesystem_instance_start(void) {
    NX_STATE_VM(vfs_mount_table) = NULL;
    NX_STATE_VM(vfs_cur) = NX_VFS_ROOT;
    NX_STATE_VM(cwd_path) = NX_OBJ_NULL;
    if (!filesystem_present()) {
        return;
    }
    _korvane_vfs.next = NULL;
    NX_STATE_VM(vfs_mount_table) = &_korvane_vfs;
    NX_STATE_VM(vfs_cur) = &_korvane_vfs;
    fs_user_mount_t *vfs = &_korvane_mount;
    if (!vfs->busy) {
        f_chdir(&vfs->fatfs, "/");
    }
}

// A block device written in Python may raise while its volume is written
// back: the error is dropped, the volume is unmounted anyway.
static void sync_ignoring_errors(FATFS *fs) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        f_syncfs(fs);
        nlr_pop();
    }
}

void filesystem_instance_end(void) {
    // Volumes on the heap: written back and unmounted while their devices
    // still exist; their files' finalisers then find them unmounted.
    for (nx_vfs_mount_t *m = NX_STATE_VM(vfs_mount_table); m != NULL; m = m->next) {
        if (m == &_korvane_vfs || !nx_obj_is_type(m->obj, &nx_fat_vfs_type)) {
            continue;
        }
        fs_user_mount_t *vfs = (fs_user_mount_t *)NX_OBJ_TO_PTR(m->obj);
        if (vfs->busy || vfs->fatfs.fs_type == 0) {
            continue;
        }
        vfs->busy = true;
        sync_ignoring_errors(&vfs->fatfs);
        f_unmount(&vfs->fatfs);
        vfs->busy = false;
        vfs->blockdev.pending = NX_OBJ_NULL;
    }
    NX_STATE_VM(vfs_mount_table) = NULL;
    NX_STATE_VM(vfs_cur) = NX_VFS_ROOT;
}

void filesystem_after_instance(void) {
    fs_user_mount_t *vfs = filesystem_korvane();
    if (vfs != NULL) {
        // The program's files are closed by now (their finalisers ran); a
        // count left over cannot keep the host out.
        if (vfs->lock_count > 0) {
            vfs->lock_count = 0;
            vfs->blockdev.flags &= ~(NX_BLOCKDEV_FLAG_LOCKED | NX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION);
        }
        vfs->busy = false;
        if (vfs->fatfs.fs_type != 0) {
            f_syncfs(&vfs->fatfs);
        }
    }
    filesystem_flush();
}

// ---- Write protection -------------------------------------------------------------------------

static void set_flag(fs_user_mount_t *vfs, uint16_t flag, bool on) {
    if (on) {
        vfs->blockdev.flags |= flag;
    } else {
        vfs->blockdev.flags &= (uint16_t)~flag;
    }
}

void filesystem_set_writable_by_usb(fs_user_mount_t *vfs, bool usb_writable) {
    bool was = (vfs->blockdev.flags & NX_BLOCKDEV_FLAG_USB_WRITABLE) != 0;
    if (was == usb_writable) {
        return;
    }
    if (usb_writable && vfs->fatfs.fs_type != 0 && !vfs->busy) {
        // Handing writes to the host: everything held in RAM goes out first.
        vfs->busy = true;
        f_syncfs(&vfs->fatfs);
        vfs->busy = false;
    }
    set_flag(vfs, NX_BLOCKDEV_FLAG_USB_WRITABLE, usb_writable);
    if (!usb_writable && vfs->fatfs.fs_type != 0) {
        // Programs take over from the host, which may have rewritten the
        // volume (even reformatted it): read it afresh.
        fat_vfs_remount(vfs);
    }
}

void filesystem_set_internal_writable_by_usb(bool usb_writable) {
    if (filesystem_present()) {
        filesystem_set_writable_by_usb(&_korvane_mount, usb_writable);
    }
}

void filesystem_set_concurrent_write_protection(fs_user_mount_t *vfs, bool concurrent_write_protection) {
    set_flag(vfs, NX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED, concurrent_write_protection);
}

void filesystem_set_internal_concurrent_write_protection(bool concurrent_write_protection) {
    if (filesystem_present()) {
        filesystem_set_concurrent_write_protection(&_korvane_mount, concurrent_write_protection);
    }
}

void filesystem_set_ignore_write_protection(fs_user_mount_t *vfs, bool ignore) {
    set_flag(vfs, NX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION, ignore);
}

bool filesystem_is_writable_by_python(fs_user_mount_t *vfs) {
    uint16_t f = vfs->blockdev.flags;
    return !((f & NX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED) && (f & NX_BLOCKDEV_FLAG_USB_WRITABLE) &&
             !(f & NX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION));
}

bool filesystem_is_writable_by_usb(fs_user_mount_t *vfs) {
    uint16_t f = vfs->blockdev.flags;
    return !((f & NX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED) && !(f & NX_BLOCKDEV_FLAG_USB_WRITABLE) &&
             !(f & NX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION));
}

bool blockdev_lock(fs_user_mount_t *vfs) {
    if (vfs->blockdev.flags & NX_BLOCKDEV_FLAG_LOCKED) {
        return false;
    }
    vfs->blockdev.flags |= NX_BLOCKDEV_FLAG_LOCKED;
    return true;
}

void blockdev_unlock(fs_user_mount_t *vfs) {
    vfs->blockdev.flags &= (uint16_t)~NX_BLOCKDEV_FLAG_LOCKED;
}

bool filesystem_lock(fs_user_mount_t *vfs) {
    if (vfs->lock_count == 0) {
        if (!blockdev_lock(vfs)) {
            return false;  // the host holds the volume
        }
    } else if (vfs->lock_count == INT32_MAX) {
        return false;
    }
    ++vfs->lock_count;
    filesystem_set_ignore_write_protection(vfs, true);
    return true;
}

void filesystem_unlock(fs_user_mount_t *vfs) {
    if (vfs->lock_count <= 0) {
        return;
    }
    if (--vfs->lock_count == 0) {
        blockdev_unlock(vfs);
        filesystem_set_ignore_write_protection(vfs, false);
    }
}

// ---- The supervisor's files -------------------------------------------------------------------

FRESULT supervisor_vfs_open_file(fs_user_mount_t *vfs, const char *path, uint8_t flags, uint64_t mtime_ns,
                                 supervisor_vfs_file_t *file) {
    file->open = false;
    if (vfs == NULL) {
        return FR_NO_FILE;
    }
    if (vfs->busy) {
        return FR_LOCKED;
    }
    uint8_t mode = flags & (FA_READ | FA_WRITE);
    if (flags & SUPERVISOR_FS_OPEN_TRUNCATE) {
        mode |= FA_CREATE_ALWAYS;
    } else if (flags & SUPERVISOR_FS_OPEN_CREATE) {
        mode |= FA_OPEN_ALWAYS;
    }
    file->fattime = mtime_ns != 0 ? fattime_from_seconds((int64_t)(mtime_ns / 1000000000u)) : 0;
    if (file->fattime != 0) {
        override_fattime(file->fattime);
    } else {
        fat_vfs_refresh_time();
    }
    vfs->busy = true;
    FRESULT res = f_open(&vfs->fatfs, &file->file, path, mode);
    vfs->busy = false;
    override_fattime(0);
    file->open = res == FR_OK;
    return res;
}

FRESULT supervisor_vfs_read_file(supervisor_vfs_file_t *file, void *buf, unsigned len, unsigned *n) {
    if (!file->open) {
        return FR_INT_ERR;
    }
    return f_read(&file->file, buf, len, n);
}

FRESULT supervisor_vfs_write_file(supervisor_vfs_file_t *file, const void *buf, unsigned len, unsigned *n) {
    if (!file->open) {
        return FR_INT_ERR;
    }
    return f_write(&file->file, buf, len, n);
}

FRESULT supervisor_vfs_seek_file(supervisor_vfs_file_t *file, uint32_t offset) {
    if (!file->open) {
        return FR_INT_ERR;
    }
    return f_lseek(&file->file, offset);
}

uint32_t supervisor_vfs_file_size(supervisor_vfs_file_t *file) {
    return file->open ? f_size(&file->file) : 0;
}

FRESULT supervisor_vfs_close_file(supervisor_vfs_file_t *file) {
    if (!file->open) {
        return FR_OK;
    }
    file->open = false;
    if (file->fattime != 0) {
        override_fattime(file->fattime);
    } else {
        fat_vfs_refresh_time();
    }
    FRESULT res = f_close(&file->file);
    override_fattime(0);
    return res;
}

// ---- The settings file --------------------------------------------------------------------

// One settings query reads the file at a time; its bytes come through a
// small buffer.
typedef struct _settings_file_t {
    supervisor_vfs_file_t file;
    uint8_t buf[64];
    unsigned len;
    unsigned pos;
} settings_file_t;

static settings_file_t settings_file;

static int settings_read_byte(void *data) {
    settings_file_t *f = (settings_file_t *)data;
    if (f->pos == f->len) {
        unsigned n = 0;
        if (supervisor_vfs_read_file(&f->file, f->buf, sizeof(f->buf), &n) != FR_OK || n == 0) {
            return -1;
        }
        f->len = n;
        f->pos = 0;
    }
    return f->buf[f->pos++];
}

static void settings_close(void *data) {
    settings_file_t *f = (settings_file_t *)data;
    supervisor_vfs_close_file(&f->file);
}

bool filesystem_settings_opener(settings_source_t *source) {
    fs_user_mount_t *vfs = filesystem_korvane();
    if (vfs == NULL || settings_file.file.open) {
        return false;
    }
    if (supervisor_vfs_open_file(vfs, "/settings.toml", SUPERVISOR_FS_OPEN_READ, 0, &settings_file.file) != FR_OK) {
        return false;
    }
    settings_file.len = 0;
    settings_file.pos = 0;
    source->data = &settings_file;
    source->read_byte = settings_read_byte;
    source->close = settings_close;
    return true;
}
