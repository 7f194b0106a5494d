// VfsFat: the FAT filesystem type of the virtual filesystem, the FAT
// module's disk callbacks and its clock.
#include "extmod/vfs_fat.h"

#include <string.h>

#include "py/gc.h"
#include "py/moderrno.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"
#include "supervisor/shared/filesystem.h"

// ---- Results, entering and leaving FAT calls ---------------------------------------------

static const uint8_t fresult_to_errno_table[20] = {
    0,            // FR_OK
    NX_EIO,       // FR_DISK_ERR
    NX_EIO,       // FR_INT_ERR
    NX_EBUSY,     // FR_NOT_READY
    NX_ENOENT,    // FR_NO_FILE
    NX_ENOENT,    // FR_NO_PATH
    NX_EINVAL,    // FR_INVALID_NAME
    NX_EACCES,    // FR_DENIED
    NX_EEXIST,    // FR_EXIST
    NX_EINVAL,    // FR_INVALID_OBJECT
    NX_EROFS,     // FR_WRITE_PROTECTED
    NX_ENODEV,    // FR_INVALID_DRIVE
    NX_ENODEV,    // FR_NOT_ENABLED
    NX_ENODEV,    // FR_NO_FILESYSTEM
    NX_EIO,       // FR_MKFS_ABORTED
    NX_EIO,       // FR_TIMEOUT
    NX_EBUSY,     // FR_LOCKED: the file or directory is open
    NX_ENOMEM,    // FR_NOT_ENOUGH_CORE
    NX_EMFILE,    // FR_TOO_MANY_OPEN_FILES
    NX_EINVAL,    // FR_INVALID_PARAMETER
};

int fat_vfs_errno(FRESULT res) {
    return (unsigned)res < sizeof(fresult_to_errno_table) ? fresult_to_errno_table[res] : NX_EIO;
}

void nx_raise_OSError_fresult(FRESULT res) {
    nx_raise_OSError(fat_vfs_errno(res));
}

void fat_vfs_enter(fs_user_mount_t *vfs) {
    if (vfs->busy) {
        nx_raise_OSError(NX_EBUSY);
    }
    vfs->busy = true;
}

void fat_vfs_leave(fs_user_mount_t *vfs) {
    vfs->busy = false;
    nx_vfs_blockdev_raise_pending(&vfs->blockdev);
}

void fat_vfs_check(fs_user_mount_t *vfs, FRESULT res) {
    fat_vfs_leave(vfs);
    if (res != FR_OK) {
        nx_raise_OSError_fresult(res);
    }
}

void fat_vfs_verify_writable(fs_user_mount_t *vfs) {
    if (!filesystem_is_writable_by_python(vfs)) {
        nx_raise_OSError(NX_EROFS);
    }
}

static fs_user_mount_t *vfs_of(nx_obj_t self_in) {
    return (fs_user_mount_t *)NX_OBJ_TO_PTR(self_in);
}

// ---- Time stamps ------------------------------------------------------------------------------

static uint32_t fattime_override_value;
static uint32_t fattime_now;

#define FATTIME_2000_01_01 ((uint32_t)((20u << 25) | (1u << 21) | (1u << 16)))

void override_fattime(uint32_t fattime) {
    fattime_override_value = fattime;
}

uint32_t get_fattime(void) {
    if (fattime_override_value != 0) {
        return fattime_override_value;
    }
    return fattime_now != 0 ? fattime_now : FATTIME_2000_01_01;
}

void fat_vfs_refresh_time(void) {
    timeutils_struct_time_t tm;
    rtc_get_time_source_time(&tm);
    fattime_now = fattime_from_seconds(
        (int64_t)timeutils_seconds_since_1970(tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec));
}

// Days since 1970-01-01 of a Gregorian date, and back.
static int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    int64_t era = (y >= 0 ? y : y - 399) / 400;
    unsigned yoe = (unsigned)(y - era * 400);
    unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + (int64_t)doe - 719468;
}

static void civil_from_days(int64_t z, unsigned *year, unsigned *month, unsigned *day) {
    z += 719468;
    int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    unsigned doe = (unsigned)(z - era * 146097);
    unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t y = (int64_t)yoe + era * 400;
    unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    unsigned mp = (5 * doy + 2) / 153;
    *day = doy - (153 * mp + 2) / 5 + 1;
    *month = mp < 10 ? mp + 3 : mp - 9;
    *year = (unsigned)(y + (*month <= 2));
}

static unsigned clamp_field(unsigned v, unsigned lo, unsigned hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

uint32_t fattime_from_seconds(int64_t seconds) {
    int64_t lo = days_from_civil(1980, 1, 1) * 86400;
    int64_t hi = days_from_civil(2107, 12, 31) * 86400 + 86399;
    seconds = seconds < lo ? lo : seconds > hi ? hi : seconds;
    int64_t days = seconds / 86400;
    unsigned secs = (unsigned)(seconds % 86400);
    unsigned y, m, d;
    civil_from_days(days, &y, &m, &d);
    return (uint32_t)(y - 1980) << 25 | (uint32_t)m << 21 | (uint32_t)d << 16 | (uint32_t)(secs / 3600) << 11 |
           (uint32_t)(secs / 60 % 60) << 5 | (uint32_t)(secs % 60 / 2);
}

int64_t fattime_to_seconds(uint16_t fdate, uint16_t ftime) {
    unsigned year = 1980 + (fdate >> 9);
    unsigned month = clamp_field((fdate >> 5) & 15, 1, 12);
    unsigned day = clamp_field(fdate & 31, 1, 31);
    unsigned hour = clamp_field(ftime >> 11, 0, 23);
    unsigned minute = clamp_field((ftime >> 5) & 63, 0, 59);
    unsigned second = clamp_field((ftime & 31) * 2, 0, 59);
    return days_from_civil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
}

// ---- Disk callbacks ----------------------------------------------------------------------------

DRESULT disk_read(void *drv, uint8_t *buf, LBA_t sector, unsigned count) {
    if (drv == NULL) {
        return RES_PARERR;
    }
    fs_user_mount_t *vfs = (fs_user_mount_t *)drv;
    return nx_vfs_blockdev_read(&vfs->blockdev, sector, count, buf) == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_write(void *drv, const uint8_t *buf, LBA_t sector, unsigned count) {
    if (drv == NULL) {
        return RES_PARERR;
    }
    fs_user_mount_t *vfs = (fs_user_mount_t *)drv;
    int r = nx_vfs_blockdev_write(&vfs->blockdev, sector, count, buf);
    if (r == -NX_EROFS) {
        return RES_WRPRT;
    }
    return r == 0 ? RES_OK : RES_ERROR;
}

DRESULT disk_ioctl(void *drv, uint8_t cmd, void *buf) {
    if (drv == NULL) {
        return RES_PARERR;
    }
    fs_user_mount_t *vfs = (fs_user_mount_t *)drv;
    nx_vfs_blockdev_t *bdev = &vfs->blockdev;
    switch (cmd) {
        case CTRL_SYNC:
            return nx_vfs_blockdev_ioctl(bdev, NX_BLOCKDEV_IOCTL_SYNC, 0) == NX_OBJ_NULL ? RES_ERROR : RES_OK;
        case GET_SECTOR_COUNT: {
            nx_obj_t ret = nx_vfs_blockdev_ioctl(bdev, NX_BLOCKDEV_IOCTL_BLOCK_COUNT, 0);
            if (!nx_obj_is_small_int(ret) || NX_OBJ_SMALL_INT_VALUE(ret) < 0) {
                return RES_ERROR;
            }
            *(LBA_t *)buf = (LBA_t)NX_OBJ_SMALL_INT_VALUE(ret);
            return RES_OK;
        }
        case GET_SECTOR_SIZE: {
            // Only 512-byte sectors: the FAT module's buffers are one such
            // sector, and a view of any other size would overrun them.
            nx_obj_t ret = nx_vfs_blockdev_ioctl(bdev, NX_BLOCKDEV_IOCTL_BLOCK_SIZE, 0);
            if (ret != nx_const_none && ret != NX_OBJ_NEW_SMALL_INT(512)) {
                return RES_ERROR;
            }
            bdev->block_size = 512;
            *(uint16_t *)buf = 512;
            return RES_OK;
        }
        case GET_BLOCK_SIZE:
            *(uint32_t *)buf = 1;
            return RES_OK;
        case IOCTL_INIT: {
            nx_obj_t ret = nx_vfs_blockdev_ioctl(bdev, NX_BLOCKDEV_IOCTL_INIT, 0);
            DSTATUS st;
            if (ret == nx_const_none || ret == NX_OBJ_NEW_SMALL_INT(0)) {
                // Programs' write access is checked by the binding before
                // every write; the FAT module only learns of a device that
                // cannot be written at all.
                st = bdev->writeblocks[0] == NX_OBJ_NULL ? STA_PROTECT : 0;
            } else {
                st = STA_NOINIT;
            }
            *(DSTATUS *)buf = st;
            return RES_OK;
        }
        case IOCTL_STATUS:
            *(DSTATUS *)buf = bdev->writeblocks[0] == NX_OBJ_NULL ? STA_PROTECT : 0;
            return RES_OK;
        default:
            return RES_PARERR;
    }
}

// ---- Volume operations ------------------------------------------------------------------------

void fat_vfs_mkfs_and_mount(fs_user_mount_t *vfs) {
    uint8_t work[FAT_SECTOR_SIZE];
    MKFS_PARM opt = {};
    // The drive has a partition table in front of its volume; other devices
    // hold the volume from their first sector.
    opt.fmt = vfs->fatfs.part != 0 ? FM_ANY : (FM_FAT | FM_SFD);
    fat_vfs_refresh_time();
    fat_vfs_enter(vfs);
    FRESULT res = f_mkfs(&vfs->fatfs, &opt, work, sizeof(work));
    if (res == FR_MKFS_ABORTED && vfs->fatfs.part == 0) {
        opt.fmt = FM_FAT32 | FM_SFD;
        res = f_mkfs(&vfs->fatfs, &opt, work, sizeof(work));
    }
    if (res == FR_OK) {
        res = f_mount(&vfs->fatfs);
    }
    fat_vfs_check(vfs, res);
    vfs->blockdev.flags &= ~NX_BLOCKDEV_FLAG_NO_FILESYSTEM;
}

void fat_vfs_sync(fs_user_mount_t *vfs) {
    if (vfs->fatfs.fs_type == 0) {
        return;  // not mounted: nothing held
    }
    fat_vfs_refresh_time();
    fat_vfs_enter(vfs);
    fat_vfs_check(vfs, f_syncfs(&vfs->fatfs));
}

bool fat_vfs_remount(fs_user_mount_t *vfs) {
    if (vfs->busy || (vfs->blockdev.flags & NX_BLOCKDEV_FLAG_NO_FILESYSTEM)) {
        return false;
    }
    vfs->busy = true;
    FRESULT res = f_remount(&vfs->fatfs);
    vfs->busy = false;
    vfs->blockdev.pending = NX_OBJ_NULL;  // only native devices are remounted this way
    return res == FR_OK;
}

static nx_obj_t fat_vfs_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_arg_check_num(n_args, n_kw, 1, 1, false);
    fs_user_mount_t *vfs = nx_obj_malloc(fs_user_mount_t, type);
    vfs->blockdev.flags = NX_BLOCKDEV_FLAG_FREE_OBJ;
    vfs->blockdev.block_size = FAT_SECTOR_SIZE;
    vfs->fatfs.drv = vfs;
    vfs->fatfs.part = 0;
    nx_vfs_blockdev_init(&vfs->blockdev, args[0]);
    fat_vfs_enter(vfs);
    FRESULT res = f_mount(&vfs->fatfs);
    fat_vfs_leave(vfs);
    if (res == FR_NO_FILESYSTEM) {
        vfs->blockdev.flags |= NX_BLOCKDEV_FLAG_NO_FILESYSTEM;
    } else if (res != FR_OK) {
        nx_raise_OSError_fresult(res);
    }
    return NX_OBJ_FROM_PTR(vfs);
}

static nx_obj_t fat_vfs_mkfs(nx_obj_t bdev_in) {
    nx_obj_t vfs_obj = fat_vfs_make_new(&nx_fat_vfs_type, 1, 0, &bdev_in);
    fat_vfs_mkfs_and_mount(vfs_of(vfs_obj));
    fat_vfs_sync(vfs_of(vfs_obj));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(fat_vfs_mkfs_fun_obj, fat_vfs_mkfs);
static const nx_obj_static_class_method_t fat_vfs_mkfs_obj = {{&nx_type_staticmethod}, NX_ROM_PTR(&fat_vfs_mkfs_fun_obj)};

static nx_obj_t fat_vfs_mount(nx_obj_t self_in, nx_obj_t readonly, nx_obj_t mkfs) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    filesystem_set_writable_by_usb(vfs, nx_obj_is_true(readonly));
    if (vfs->blockdev.flags & NX_BLOCKDEV_FLAG_NO_FILESYSTEM) {
        if (!nx_obj_is_true(mkfs)) {
            nx_raise_OSError(NX_ENODEV);
        }
        fat_vfs_mkfs_and_mount(vfs);
    } else if (vfs->fatfs.fs_type == 0) {
        // Unmounted earlier: mount it again.
        fat_vfs_enter(vfs);
        fat_vfs_check(vfs, f_mount(&vfs->fatfs));
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_3(fat_vfs_mount_obj, fat_vfs_mount);

// Nothing held in RAM is dropped: with files open the volume stays mounted
// (EBUSY); otherwise everything is written back and the volume unmounted.
static nx_obj_t fat_vfs_umount(nx_obj_t self_in) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    if (vfs->fatfs.fs_type == 0) {
        return nx_const_none;
    }
    if (f_open_count(&vfs->fatfs) > 0) {
        nx_raise_OSError(NX_EBUSY);
    }
    fat_vfs_sync(vfs);
    fat_vfs_enter(vfs);
    fat_vfs_check(vfs, f_unmount(&vfs->fatfs));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(fat_vfs_umount_obj, fat_vfs_umount);

static nx_obj_t fat_vfs_open_meth(nx_obj_t self_in, nx_obj_t path, nx_obj_t mode) {
    return fat_vfs_open(self_in, path, mode);
}
static NX_DEFINE_CONST_FUN_OBJ_3(fat_vfs_open_obj, fat_vfs_open_meth);

// ---- Directory listing ----------------------------------------------------------------------

// The listing iterator: a heap object with a finaliser, so an abandoned
// listing still closes its directory and frees its open-table entry.
typedef struct _fat_ilistdir_t {
    nx_obj_base_t base;
    fs_user_mount_t *vfs;
    bool is_str;
    bool open;
    DIR dir;
} fat_ilistdir_t;

static void ilistdir_close(fat_ilistdir_t *self) {
    if (self->open) {
        self->open = false;
        fs_user_mount_t *vfs = self->vfs;
        if (!vfs->busy) {
            vfs->busy = true;
            f_closedir(&self->dir);
            vfs->busy = false;
        }
    }
}

static nx_obj_t ilistdir_iternext(nx_obj_t self_in) {
    fat_ilistdir_t *self = (fat_ilistdir_t *)NX_OBJ_TO_PTR(self_in);
    if (!self->open) {
        return NX_OBJ_STOP_ITERATION;
    }
    FILINFO *fno = (FILINFO *)m_malloc_without_collect(sizeof(FILINFO));
    fat_vfs_enter(self->vfs);
    FRESULT res = f_readdir(&self->dir, fno);
    if (res != FR_OK || fno->fname[0] == '\0') {
        f_closedir(&self->dir);
        self->open = false;
        fat_vfs_leave(self->vfs);
        m_free(fno);
        if (res != FR_OK) {
            nx_raise_OSError_fresult(res);
        }
        return NX_OBJ_STOP_ITERATION;
    }
    fat_vfs_leave(self->vfs);
    nx_obj_t t[4];
    size_t len = strlen(fno->fname);
    t[0] = self->is_str ? nx_obj_new_str(fno->fname, len) : nx_obj_new_bytes((const uint8_t *)fno->fname, len);
    t[1] = NX_OBJ_NEW_SMALL_INT((fno->fattrib & AM_DIR) ? 0x4000 : 0x8000);
    t[2] = NX_OBJ_NEW_SMALL_INT(0);
    t[3] = nx_obj_new_int_from_uint(fno->fsize);
    m_free(fno);
    return nx_obj_new_tuple(4, t);
}

static nx_obj_t ilistdir_del(nx_obj_t self_in) {
    ilistdir_close((fat_ilistdir_t *)NX_OBJ_TO_PTR(self_in));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(ilistdir_del_obj, ilistdir_del);

static const nx_rom_map_elem_t ilistdir_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR___del__), NX_ROM_PTR(&ilistdir_del_obj)},
};
static NX_DEFINE_CONST_DICT(ilistdir_locals_dict, ilistdir_locals_dict_table);

static NX_DEFINE_CONST_OBJ_TYPE(fat_ilistdir_type, NX_QSTR_iterator, NX_TYPE_FLAG_ITER_IS_ITERNEXT, iter,
                                ilistdir_iternext, locals_dict, &ilistdir_locals_dict);

static nx_obj_t fat_vfs_ilistdir(size_t n_args, const nx_obj_t *args) {
    fs_user_mount_t *vfs = vfs_of(args[0]);
    bool is_str = true;
    const char *path = "";
    if (n_args == 2) {
        is_str = !nx_obj_is_type(args[1], &nx_type_bytes);
        path = nx_vfs_path_text(args[1], NULL);
    }
    fat_ilistdir_t *iter = nx_obj_malloc_with_finaliser(fat_ilistdir_t, &fat_ilistdir_type);
    iter->vfs = vfs;
    iter->is_str = is_str;
    iter->open = false;
    fat_vfs_enter(vfs);
    FRESULT res = f_opendir(&vfs->fatfs, &iter->dir, path);
    iter->open = res == FR_OK;
    fat_vfs_check(vfs, res);
    return NX_OBJ_FROM_PTR(iter);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(fat_vfs_ilistdir_obj, 1, 2, fat_vfs_ilistdir);

// ---- Names ------------------------------------------------------------------------------------

static nx_obj_t fat_vfs_remove_internal(nx_obj_t self_in, nx_obj_t path_in, bool want_dir) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    const char *path = nx_vfs_path_text(path_in, NULL);
    fat_vfs_verify_writable(vfs);
    FILINFO *fno = (FILINFO *)m_malloc_without_collect(sizeof(FILINFO));
    fat_vfs_enter(vfs);
    FRESULT res = f_stat(&vfs->fatfs, path, fno);
    fat_vfs_leave(vfs);
    uint8_t attr = fno->fattrib;
    m_free(fno);
    if (res != FR_OK) {
        nx_raise_OSError_fresult(res);
    }
    bool is_dir = (attr & AM_DIR) != 0;
    if (is_dir && !want_dir) {
        nx_raise_OSError(NX_EISDIR);
    }
    if (!is_dir && want_dir) {
        nx_raise_OSError(NX_ENOTDIR);
    }
    fat_vfs_refresh_time();
    fat_vfs_enter(vfs);
    fat_vfs_check(vfs, f_unlink(&vfs->fatfs, path));
    return nx_const_none;
}

static nx_obj_t fat_vfs_remove(nx_obj_t self_in, nx_obj_t path_in) {
    return fat_vfs_remove_internal(self_in, path_in, false);
}
static NX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_remove_obj, fat_vfs_remove);

static nx_obj_t fat_vfs_rmdir(nx_obj_t self_in, nx_obj_t path_in) {
    return fat_vfs_remove_internal(self_in, path_in, true);
}
static NX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_rmdir_obj, fat_vfs_rmdir);

static nx_obj_t fat_vfs_rename(nx_obj_t self_in, nx_obj_t old_in, nx_obj_t new_in) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    const char *old_path = nx_vfs_path_text(old_in, NULL);
    const char *new_path = nx_vfs_path_text(new_in, NULL);
    fat_vfs_verify_writable(vfs);
    fat_vfs_refresh_time();
    fat_vfs_enter(vfs);
    // The FAT module reports no collision when new names old's own entry
    // (the same name, or another case), so FR_EXIST is another entry.
    FRESULT res = f_rename(&vfs->fatfs, old_path, new_path);
    fat_vfs_leave(vfs);
    if (res == FR_EXIST) {
        fat_vfs_remove_internal(self_in, new_in, false);
        fat_vfs_enter(vfs);
        res = f_rename(&vfs->fatfs, old_path, new_path);
        fat_vfs_leave(vfs);
    }
    if (res != FR_OK) {
        nx_raise_OSError_fresult(res);
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_3(fat_vfs_rename_obj, fat_vfs_rename);

static nx_obj_t fat_vfs_mkdir(nx_obj_t self_in, nx_obj_t path_in) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    const char *path = nx_vfs_path_text(path_in, NULL);
    fat_vfs_verify_writable(vfs);
    fat_vfs_refresh_time();
    fat_vfs_enter(vfs);
    fat_vfs_check(vfs, f_mkdir(&vfs->fatfs, path));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_mkdir_obj, fat_vfs_mkdir);

static nx_obj_t fat_vfs_chdir(nx_obj_t self_in, nx_obj_t path_in) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    const char *path = nx_vfs_path_text(path_in, NULL);
    fat_vfs_enter(vfs);
    fat_vfs_check(vfs, f_chdir(&vfs->fatfs, path));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_chdir_obj, fat_vfs_chdir);

static nx_obj_t fat_vfs_getcwd(nx_obj_t self_in) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    // Grown until the path fits (a deep directory exceeds any fixed size).
    for (size_t size = 97;; size *= 4) {
        char *buf = (char *)m_malloc_without_collect(size);
        fat_vfs_enter(vfs);
        FRESULT res = f_getcwd(&vfs->fatfs, buf, (unsigned)size);
        fat_vfs_leave(vfs);
        if (res == FR_OK) {
            nx_obj_t s = nx_obj_new_str(buf, strlen(buf));
            m_free(buf);
            return s;
        }
        m_free(buf);
        if (res != FR_NOT_ENOUGH_CORE || size > 65536) {
            nx_raise_OSError_fresult(res);
        }
    }
}
static NX_DEFINE_CONST_FUN_OBJ_1(fat_vfs_getcwd_obj, fat_vfs_getcwd);

static nx_obj_t stat_tuple(uint32_t mode, uint32_t size, int64_t seconds) {
    nx_obj_t t[10];
    t[0] = NX_OBJ_NEW_SMALL_INT(mode);
    for (int i = 1; i < 6; ++i) {
        t[i] = NX_OBJ_NEW_SMALL_INT(0);
    }
    t[6] = nx_obj_new_int_from_uint(size);
    t[7] = t[8] = t[9] = nx_obj_new_int_from_ll(seconds);
    return nx_obj_new_tuple(10, t);
}

static nx_obj_t fat_vfs_stat(nx_obj_t self_in, nx_obj_t path_in) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    const char *path = nx_vfs_path_text(path_in, NULL);
    if (path[0] == '\0' || (path[0] == '/' && path[1] == '\0')) {
        // The root has no entry of its own.
        return stat_tuple(0x4000, 0, TIMEUTILS_SECONDS_1970_TO_2000);
    }
    FILINFO *fno = (FILINFO *)m_malloc_without_collect(sizeof(FILINFO));
    fat_vfs_enter(vfs);
    FRESULT res = f_stat(&vfs->fatfs, path, fno);
    fat_vfs_leave(vfs);
    if (res != FR_OK) {
        m_free(fno);
        if (!gc_alloc_possible()) {
            return nx_const_none;  // no exception can be made now
        }
        nx_raise_OSError_fresult(res);
    }
    uint32_t mode = (fno->fattrib & AM_DIR) ? 0x4000 : 0x8000;
    uint32_t size = fno->fsize;
    int64_t seconds = fattime_to_seconds(fno->fdate, fno->ftime);
    m_free(fno);
    return stat_tuple(mode, size, seconds);
}
static NX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_stat_obj, fat_vfs_stat);

static nx_obj_t fat_vfs_statvfs(nx_obj_t self_in, nx_obj_t path_in) {
    (void)path_in;
    fs_user_mount_t *vfs = vfs_of(self_in);
    uint32_t nclst = 0;
    fat_vfs_enter(vfs);
    fat_vfs_check(vfs, f_getfree(&vfs->fatfs, &nclst));
    nx_obj_t t[10];
    uint32_t bsize = (uint32_t)vfs->fatfs.csize * FAT_SECTOR_SIZE;
    t[0] = nx_obj_new_int_from_uint(bsize);
    t[1] = t[0];
    t[2] = nx_obj_new_int_from_uint(vfs->fatfs.n_fatent - 2);
    t[3] = nx_obj_new_int_from_uint(nclst);
    t[4] = t[3];
    t[5] = t[6] = t[7] = t[8] = NX_OBJ_NEW_SMALL_INT(0);
    t[9] = NX_OBJ_NEW_SMALL_INT(FAT_MAX_LFN);
    return nx_obj_new_tuple(10, t);
}
static NX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_statvfs_obj, fat_vfs_statvfs);

static nx_obj_t fat_vfs_utime(nx_obj_t self_in, nx_obj_t path_in, nx_obj_t times_in) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    const char *path = nx_vfs_path_text(path_in, NULL);
    if (!nx_obj_is_type(times_in, &nx_type_tuple)) {
        nx_raise_type_arg(&nx_type_TypeError, times_in);
    }
    size_t len;
    nx_obj_t *items;
    nx_obj_tuple_get(times_in, &len, &items);
    nx_arg_validate_length(len, 2, NX_QSTR_times);
    if (!nx_obj_is_int(items[0]) || !nx_obj_is_int(items[1])) {
        nx_raise_type_arg(&nx_type_TypeError, times_in);
    }
    uint8_t raw[8];
    nx_obj_int_to_bytes(items[0], sizeof(raw), raw, false, true, true);
    int64_t seconds = 0;
    for (int i = 7; i >= 0; --i) {
        seconds = (int64_t)((uint64_t)seconds << 8 | raw[i]);
    }
    fat_vfs_verify_writable(vfs);
    uint32_t ft = fattime_from_seconds(seconds);
    FILINFO *fno = (FILINFO *)m_malloc_without_collect(sizeof(FILINFO));
    fno->fdate = (uint16_t)(ft >> 16);
    fno->ftime = (uint16_t)ft;
    fat_vfs_enter(vfs);
    FRESULT res = f_utime(&vfs->fatfs, path, fno);
    m_free(fno);
    fat_vfs_check(vfs, res);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_3(fat_vfs_utime_obj, fat_vfs_utime);

static nx_obj_t fat_vfs_get_readonly(nx_obj_t self_in) {
    return nx_obj_new_bool(!filesystem_is_writable_by_python(vfs_of(self_in)));
}
static NX_DEFINE_CONST_FUN_OBJ_1(fat_vfs_get_readonly_obj, fat_vfs_get_readonly);
static NX_PROPERTY_GETTER(fat_vfs_readonly_obj, &fat_vfs_get_readonly_obj);

static nx_obj_t fat_vfs_get_label(nx_obj_t self_in) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    char label[40];
    fat_vfs_enter(vfs);
    fat_vfs_check(vfs, f_getlabel(&vfs->fatfs, label, sizeof(label), NULL));
    return nx_obj_new_str(label, strlen(label));
}
static NX_DEFINE_CONST_FUN_OBJ_1(fat_vfs_get_label_obj, fat_vfs_get_label);

static nx_obj_t fat_vfs_set_label(nx_obj_t self_in, nx_obj_t label_in) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    const char *label = nx_vfs_path_text(label_in, NULL);
    fat_vfs_verify_writable(vfs);
    fat_vfs_refresh_time();
    fat_vfs_enter(vfs);
    fat_vfs_check(vfs, f_setlabel(&vfs->fatfs, label));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(fat_vfs_set_label_obj, fat_vfs_set_label);
static NX_PROPERTY_GETSET(fat_vfs_label_obj, &fat_vfs_get_label_obj, &fat_vfs_set_label_obj);

static int fat_vfs_import_stat(nx_obj_t self_in, const char *path) {
    fs_user_mount_t *vfs = vfs_of(self_in);
    if (vfs->busy) {
        return NX_IMPORT_STAT_NO_EXIST;
    }
    FILINFO *fno = (FILINFO *)m_malloc_maybe_without_collect(sizeof(FILINFO));
    if (fno == NULL) {
        return NX_IMPORT_STAT_NO_EXIST;
    }
    vfs->busy = true;
    FRESULT res = f_stat(&vfs->fatfs, path, fno);
    vfs->busy = false;
    uint8_t attr = fno->fattrib;
    m_free(fno);
    if (vfs->blockdev.pending != NX_OBJ_NULL) {
        // Never raises: what a Python device raised is dropped here.
        vfs->blockdev.pending = NX_OBJ_NULL;
        return NX_IMPORT_STAT_NO_EXIST;
    }
    if (res != FR_OK) {
        return NX_IMPORT_STAT_NO_EXIST;
    }
    return (attr & AM_DIR) ? NX_IMPORT_STAT_DIR : NX_IMPORT_STAT_FILE;
}

static const nx_vfs_proto_t fat_vfs_proto = {NX_QSTR_protocol_vfs, fat_vfs_import_stat};

static const nx_rom_map_elem_t fat_vfs_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_mkfs), NX_ROM_PTR(&fat_vfs_mkfs_obj)},
    {NX_ROM_QSTR(NX_QSTR_mount), NX_ROM_PTR(&fat_vfs_mount_obj)},
    {NX_ROM_QSTR(NX_QSTR_umount), NX_ROM_PTR(&fat_vfs_umount_obj)},
    {NX_ROM_QSTR(NX_QSTR_open), NX_ROM_PTR(&fat_vfs_open_obj)},
    {NX_ROM_QSTR(NX_QSTR_ilistdir), NX_ROM_PTR(&fat_vfs_ilistdir_obj)},
    {NX_ROM_QSTR(NX_QSTR_mkdir), NX_ROM_PTR(&fat_vfs_mkdir_obj)},
    {NX_ROM_QSTR(NX_QSTR_rmdir), NX_ROM_PTR(&fat_vfs_rmdir_obj)},
    {NX_ROM_QSTR(NX_QSTR_chdir), NX_ROM_PTR(&fat_vfs_chdir_obj)},
    {NX_ROM_QSTR(NX_QSTR_getcwd), NX_ROM_PTR(&fat_vfs_getcwd_obj)},
    {NX_ROM_QSTR(NX_QSTR_remove), NX_ROM_PTR(&fat_vfs_remove_obj)},
    {NX_ROM_QSTR(NX_QSTR_rename), NX_ROM_PTR(&fat_vfs_rename_obj)},
    {NX_ROM_QSTR(NX_QSTR_stat), NX_ROM_PTR(&fat_vfs_stat_obj)},
    {NX_ROM_QSTR(NX_QSTR_statvfs), NX_ROM_PTR(&fat_vfs_statvfs_obj)},
    {NX_ROM_QSTR(NX_QSTR_utime), NX_ROM_PTR(&fat_vfs_utime_obj)},
    {NX_ROM_QSTR(NX_QSTR_readonly), NX_ROM_PTR(&fat_vfs_readonly_obj)},
    {NX_ROM_QSTR(NX_QSTR_label), NX_ROM_PTR(&fat_vfs_label_obj)},
};
static NX_DEFINE_CONST_DICT(fat_vfs_locals_dict, fat_vfs_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(nx_fat_vfs_type, NX_QSTR_VfsFat, NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new, fat_vfs_make_new, protocol,
                         &fat_vfs_proto, locals_dict, &fat_vfs_locals_dict);
