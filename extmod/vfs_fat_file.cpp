// File objects of VfsFat: FileIO (bytes) and TextIOWrapper (text), streams
// over one FAT file record.
#include <string.h>

#include "extmod/vfs_fat.h"
#include "py/moderrno.h"
#include "py/nxprint.h"
#include "py/objstr.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/shared/filesystem.h"

static size_t file_read(nx_obj_t self_in, void *buf, size_t size, int *errcode) {
    nx_file_obj_t *self = (nx_file_obj_t *)NX_OBJ_TO_PTR(self_in);
    if (!self->open) {
        *errcode = NX_EBADF;
        return NX_STREAM_ERROR;
    }
    if (self->vfs->busy) {
        *errcode = NX_EBUSY;
        return NX_STREAM_ERROR;
    }
    unsigned n = 0;
    self->vfs->busy = true;
    FRESULT res = f_read(&self->fp, buf, (unsigned)size, &n);
    fat_vfs_leave(self->vfs);
    if (res != FR_OK) {
        *errcode = fat_vfs_errno(res);
        return NX_STREAM_ERROR;
    }
    return n;
}

static size_t file_write(nx_obj_t self_in, const void *buf, size_t size, int *errcode) {
    nx_file_obj_t *self = (nx_file_obj_t *)NX_OBJ_TO_PTR(self_in);
    if (!self->open) {
        *errcode = NX_EBADF;
        return NX_STREAM_ERROR;
    }
    if (self->vfs->busy) {
        *errcode = NX_EBUSY;
        return NX_STREAM_ERROR;
    }
    fat_vfs_refresh_time();
    unsigned n = 0;
    self->vfs->busy = true;
    FRESULT res = f_write(&self->fp, buf, (unsigned)size, &n);
    fat_vfs_leave(self->vfs);
    if (res != FR_OK) {
        *errcode = fat_vfs_errno(res);
        return NX_STREAM_ERROR;
    }
    if (n != size) {
        *errcode = NX_ENOSPC;
        return NX_STREAM_ERROR;
    }
    return n;
}

// Releases the map, the lock and the file; the FAT close comes last, so a
// failing close still leaves the object closed and the lock released.
static int file_close(nx_file_obj_t *self) {
    if (!self->open) {
        return 0;
    }
    self->open = false;
    if (self->holds_lock) {
        self->holds_lock = false;
        filesystem_unlock(self->vfs);
    }
    fs_user_mount_t *vfs = self->vfs;
    FRESULT res = FR_OK;
    if (vfs->busy) {
        res = FR_NOT_READY;
    } else {
        fat_vfs_refresh_time();
        vfs->busy = true;
        res = f_close(&self->fp);
        vfs->busy = false;
    }
    if (self->cltbl != NULL) {
        self->fp.cltbl = NULL;
        m_free(self->cltbl);
        self->cltbl = NULL;
    }
    nx_vfs_blockdev_raise_pending(&vfs->blockdev);
    return res == FR_OK ? 0 : fat_vfs_errno(res);
}

static size_t file_ioctl(nx_obj_t self_in, size_t request, uintptr_t arg, int *errcode) {
    nx_file_obj_t *self = (nx_file_obj_t *)NX_OBJ_TO_PTR(self_in);
    if (request == NX_STREAM_CLOSE) {
        int e = file_close(self);
        if (e != 0) {
            *errcode = e;
            return NX_STREAM_ERROR;
        }
        return 0;
    }
    if (!self->open) {
        *errcode = NX_EBADF;
        return NX_STREAM_ERROR;
    }
    if (request == NX_STREAM_SEEK) {
        nx_stream_seek_t *s = (nx_stream_seek_t *)arg;
        int64_t base;
        switch (s->whence) {
            case 0:
                base = 0;
                break;
            case 1:
                base = f_tell(&self->fp);
                break;
            case 2:
                base = f_size(&self->fp);
                break;
            default:
                *errcode = NX_EINVAL;
                return NX_STREAM_ERROR;
        }
        // A negative result is refused, never taken as a huge offset that
        // would grow a file open for writing until the volume is full.
        int64_t pos = base + (int64_t)s->offset;
        if (pos < 0 || pos > (int64_t)0xFFFFFFFE) {
            *errcode = NX_EINVAL;
            return NX_STREAM_ERROR;
        }
        if (self->vfs->busy) {
            *errcode = NX_EBUSY;
            return NX_STREAM_ERROR;
        }
        self->vfs->busy = true;
        FRESULT res = f_lseek(&self->fp, (FSIZE_t)pos);
        fat_vfs_leave(self->vfs);
        if (res != FR_OK) {
            *errcode = fat_vfs_errno(res);
            return NX_STREAM_ERROR;
        }
        s->offset = (nx_int_t)f_tell(&self->fp);
        return 0;
    }
    if (request == NX_STREAM_FLUSH) {
        if (self->vfs->busy) {
            *errcode = NX_EBUSY;
            return NX_STREAM_ERROR;
        }
        fat_vfs_refresh_time();
        self->vfs->busy = true;
        FRESULT res = f_sync(&self->fp);
        fat_vfs_leave(self->vfs);
        if (res != FR_OK) {
            *errcode = fat_vfs_errno(res);
            return NX_STREAM_ERROR;
        }
        return 0;
    }
    *errcode = NX_EINVAL;
    return NX_STREAM_ERROR;
}

static void file_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_printf(print, "<io.%q 0x%x>", (unsigned)nx_obj_get_type(self_in)->name, (unsigned)(uintptr_t)self_in);
}

// Builds the fast-seek cluster map of a file open for reading. The first
// call asks for the map's length with a 2-word table on the stack; the
// file record never keeps a pointer to that table.
static void file_build_map(nx_file_obj_t *self) {
    uint32_t probe[2] = {2, 0};
    self->fp.cltbl = probe;
    FRESULT res = f_lseek(&self->fp, CREATE_LINKMAP);
    self->fp.cltbl = NULL;
    if (res != FR_OK && res != FR_NOT_ENOUGH_CORE) {
        return;
    }
    uint32_t words = probe[0] < 2 ? 2 : probe[0];
    uint32_t *tbl = (uint32_t *)m_malloc_maybe_without_collect(words * sizeof(uint32_t));
    if (tbl == NULL) {
        return;  // the file works without the map
    }
    tbl[0] = words;
    self->fp.cltbl = tbl;
    res = f_lseek(&self->fp, CREATE_LINKMAP);
    if (res != FR_OK) {
        self->fp.cltbl = NULL;
        m_free(tbl);
        return;
    }
    self->cltbl = tbl;
}

nx_obj_t fat_vfs_open(nx_obj_t vfs_in, nx_obj_t path_in, nx_obj_t mode_in) {
    fs_user_mount_t *vfs = (fs_user_mount_t *)NX_OBJ_TO_PTR(vfs_in);
    const char *path = nx_vfs_path_text(path_in, NULL);
    const char *mode_s = nx_obj_str_get_str(mode_in);
    uint8_t mode = 0;
    int kinds = 0, pluses = 0, types = 0;
    const nx_obj_type_t *type = &nx_type_vfs_fat_textio;
    for (const char *c = mode_s; *c != '\0'; ++c) {
        switch (*c) {
            case 'r':
                mode |= FA_READ;
                ++kinds;
                break;
            case 'w':
                mode |= FA_WRITE | FA_CREATE_ALWAYS;
                ++kinds;
                break;
            case 'x':
                mode |= FA_WRITE | FA_CREATE_NEW;
                ++kinds;
                break;
            case 'a':
                mode |= FA_WRITE | FA_OPEN_APPEND;
                ++kinds;
                break;
            case '+':
                mode |= FA_READ | FA_WRITE;
                ++pluses;
                break;
            case 'b':
                type = &nx_type_vfs_fat_fileio;
                ++types;
                break;
            case 't':
                type = &nx_type_vfs_fat_textio;
                ++types;
                break;
            default:
                nx_arg_error_invalid(NX_QSTR_mode);
        }
    }
    if (kinds != 1 || pluses > 1 || types > 1) {
        nx_arg_error_invalid(NX_QSTR_mode);
    }
    bool writes = (mode & FA_WRITE) != 0;
    if (writes) {
        fat_vfs_verify_writable(vfs);
    }
    nx_file_obj_t *o = nx_obj_malloc_with_finaliser(nx_file_obj_t, type);
    o->vfs = vfs;
    o->open = false;
    o->holds_lock = false;
    o->cltbl = NULL;
    if (writes && (vfs->blockdev.flags & NX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED)) {
        if (!filesystem_lock(vfs)) {
            nx_raise_OSError(NX_EROFS);
        }
        o->holds_lock = true;
    }
    if (writes) {
        fat_vfs_refresh_time();
    }
    if (vfs->busy) {
        if (o->holds_lock) {
            filesystem_unlock(vfs);
            o->holds_lock = false;
        }
        nx_raise_OSError(NX_EBUSY);
    }
    bool is_dir = false;
    vfs->busy = true;
    FRESULT res = f_open(&vfs->fatfs, &o->fp, path, mode);
    if (res == FR_NO_FILE || res == FR_DENIED) {
        // A directory of that name: say so.
        FILINFO *fno = (FILINFO *)m_malloc_maybe_without_collect(sizeof(FILINFO));
        if (fno != NULL) {
            if (f_stat(&vfs->fatfs, path, fno) == FR_OK && (fno->fattrib & AM_DIR)) {
                res = FR_OK;
                is_dir = true;
            }
            m_free(fno);
        }
    }
    if (res == FR_OK && !is_dir) {
        o->open = true;
        if (!writes) {
            file_build_map(o);
        }
    }
    vfs->busy = false;
    if (res != FR_OK || is_dir) {
        if (o->holds_lock) {
            filesystem_unlock(vfs);
            o->holds_lock = false;
        }
        nx_vfs_blockdev_raise_pending(&vfs->blockdev);
        nx_raise_OSError_errno_str(is_dir ? NX_EISDIR : fat_vfs_errno(res), path_in);
    }
    nx_vfs_blockdev_raise_pending(&vfs->blockdev);
    return NX_OBJ_FROM_PTR(o);
}

static nx_obj_t file_del(nx_obj_t self_in) {
    // A finaliser: errors are dropped.
    nx_file_obj_t *self = (nx_file_obj_t *)NX_OBJ_TO_PTR(self_in);
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        file_close(self);
        nlr_pop();
    }
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(file_del_obj, file_del);

static const nx_rom_map_elem_t file_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_read), NX_ROM_PTR(&nx_stream_read_obj)},
    {NX_ROM_QSTR(NX_QSTR_readinto), NX_ROM_PTR(&nx_stream_readinto_obj)},
    {NX_ROM_QSTR(NX_QSTR_readline), NX_ROM_PTR(&nx_stream_unbuffered_readline_obj)},
    {NX_ROM_QSTR(NX_QSTR_readlines), NX_ROM_PTR(&nx_stream_unbuffered_readlines_obj)},
    {NX_ROM_QSTR(NX_QSTR_write), NX_ROM_PTR(&nx_stream_write_obj)},
    {NX_ROM_QSTR(NX_QSTR_flush), NX_ROM_PTR(&nx_stream_flush_obj)},
    {NX_ROM_QSTR(NX_QSTR_close), NX_ROM_PTR(&nx_stream_close_obj)},
    {NX_ROM_QSTR(NX_QSTR_seek), NX_ROM_PTR(&nx_stream_seek_obj)},
    {NX_ROM_QSTR(NX_QSTR_tell), NX_ROM_PTR(&nx_stream_tell_obj)},
    {NX_ROM_QSTR(NX_QSTR___del__), NX_ROM_PTR(&file_del_obj)},
    {NX_ROM_QSTR(NX_QSTR___enter__), NX_ROM_PTR(&nx_identity_obj)},
    {NX_ROM_QSTR(NX_QSTR___exit__), NX_ROM_PTR(&nx_stream___exit___obj)},
};
static NX_DEFINE_CONST_DICT(file_locals_dict, file_locals_dict_table);

static const nx_stream_p_t fileio_stream_p = {0, file_read, file_write, file_ioctl, false, false, false, false};
static const nx_stream_p_t textio_stream_p = {0, file_read, file_write, file_ioctl, true, false, false, false};

NX_DEFINE_CONST_OBJ_TYPE(nx_type_vfs_fat_fileio, NX_QSTR_FileIO, NX_TYPE_FLAG_ITER_IS_STREAM, print, file_print,
                         protocol, &fileio_stream_p, locals_dict, &file_locals_dict);
NX_DEFINE_CONST_OBJ_TYPE(nx_type_vfs_fat_textio, NX_QSTR_TextIOWrapper, NX_TYPE_FLAG_ITER_IS_STREAM, print,
                         file_print, protocol, &textio_stream_p, locals_dict, &file_locals_dict);
