// The block-device protocol: native devices (plain functions) and Python
// objects with readblocks/writeblocks/ioctl (or the older sync/count).
//
// A Python device sees the caller's sector buffer through one memoryview per
// device. The view's storage is a small window object that points at the
// buffer only while readblocks/writeblocks runs; every view or slice a
// program keeps fetches its storage from the window again, so after the call
// it finds nothing there (ValueError), never the FAT sector window or memory
// freed since. Python calls run under a handler: an exception becomes -EIO
// for the FAT module and is kept in the record for the binding to raise
// once the FAT call has returned.
#include <string.h>

#include "extmod/vfs.h"
#include "py/moderrno.h"
#include "py/nlr.h"
#include "py/objarray.h"
#include "py/objint.h"
#include "py/runtime.h"

typedef struct _blockdev_window_t {
    nx_obj_base_t base;
    uint8_t *buf;  // NULL outside a call
    size_t len;
    bool writable;
} blockdev_window_t;

static nx_int_t blockdev_window_get_buffer(nx_obj_t self_in, nx_buffer_info_t *bufinfo, nx_uint_t flags) {
    blockdev_window_t *self = (blockdev_window_t *)NX_OBJ_TO_PTR(self_in);
    if ((flags & NX_BUFFER_WRITE) && !self->writable) {
        return 1;
    }
    bufinfo->buf = self->buf;
    bufinfo->len = self->buf == NULL ? 0 : self->len;
    bufinfo->typecode = 'B';
    return 0;
}

static NX_DEFINE_CONST_OBJ_TYPE(blockdev_window_type, NX_QSTR_memoryview, NX_TYPE_FLAG_NONE, buffer,
                                blockdev_window_get_buffer);

void nx_vfs_blockdev_init(nx_vfs_blockdev_t *self, nx_obj_t bdev) {
    nx_load_method(bdev, NX_QSTR_readblocks, self->readblocks);
    nx_load_method_maybe(bdev, NX_QSTR_writeblocks, self->writeblocks);
    nx_load_method_maybe(bdev, NX_QSTR_ioctl, self->u.ioctl);
    if (self->u.ioctl[0] != NX_OBJ_NULL) {
        self->flags |= NX_BLOCKDEV_FLAG_HAVE_IOCTL;
    } else {
        nx_load_method_maybe(bdev, NX_QSTR_sync, self->u.old.sync);
        nx_load_method(bdev, NX_QSTR_count, self->u.old.count);
    }
    // Made now: the finaliser and the FAT calls must not need to allocate.
    blockdev_window_t *window = nx_obj_malloc(blockdev_window_t, &blockdev_window_type);
    window->buf = NULL;
    window->len = 0;
    window->writable = false;
    nx_obj_memoryview_t *view = nx_obj_malloc(nx_obj_memoryview_t, &nx_type_memoryview);
    view->array.typecode = 'B';
    view->array.free = 0;
    view->array.len = 0;
    view->array.items = NULL;
    view->exporter = NX_OBJ_FROM_PTR(window);
    self->view = NX_OBJ_FROM_PTR(view);
    self->pending = NX_OBJ_NULL;
}

// Points the view at buf for one call, or (buf NULL) back at nothing.
static void set_view(nx_vfs_blockdev_t *self, uint8_t *buf, size_t len, bool writable) {
    nx_obj_memoryview_t *view = (nx_obj_memoryview_t *)NX_OBJ_TO_PTR(self->view);
    blockdev_window_t *window = (blockdev_window_t *)NX_OBJ_TO_PTR(view->exporter);
    window->buf = buf;
    window->len = len;
    window->writable = writable;
    view->array.typecode = 'B' | (writable ? NX_MEMVIEW_WRITABLE : 0);
    view->array.len = buf == NULL ? 0 : len;
    view->array.items = buf;
}

// The answer of readblocks/writeblocks as a status: None is 0, an int <= 0
// is itself, a positive int (or anything else) is -EINVAL.
static int rw_status(nx_obj_t ret) {
    if (ret == nx_const_none) {
        return 0;
    }
    if (nx_obj_is_small_int(ret)) {
        nx_int_t v = NX_OBJ_SMALL_INT_VALUE(ret);
        return v <= 0 ? (int)v : -NX_EINVAL;
    }
    return -NX_EINVAL;
}

static int call_rw(nx_vfs_blockdev_t *self, nx_obj_t *method, uint32_t block_num, uint32_t num_blocks,
                   uint8_t *buf, bool writable) {
    if (self->pending != NX_OBJ_NULL) {
        return -NX_EIO;  // an earlier call of this operation raised: stop at once
    }
    uint64_t len = (uint64_t)num_blocks * self->block_size;
    if (len > SIZE_MAX) {
        return -NX_EINVAL;
    }
    set_view(self, buf, (size_t)len, writable);
    int status;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        method[2] = nx_obj_new_int_from_uint(block_num);
        method[3] = self->view;
        status = rw_status(nx_call_method_n_kw(2, 0, method));
        nlr_pop();
    } else {
        self->pending = NX_OBJ_FROM_PTR(nlr.ret_val);
        status = -NX_EIO;
    }
    set_view(self, NULL, 0, false);
    method[2] = NX_OBJ_NULL;
    method[3] = NX_OBJ_NULL;
    return status;
}

int nx_vfs_blockdev_read(nx_vfs_blockdev_t *self, uint32_t block_num, uint32_t num_blocks, uint8_t *buf) {
    if (self->flags & NX_BLOCKDEV_FLAG_NATIVE) {
        nx_vfs_native_rw_t f = (nx_vfs_native_rw_t)(uintptr_t)self->readblocks[2];
        return f((void *)self->readblocks[1], buf, block_num, num_blocks) == 0 ? 0 : -NX_EIO;
    }
    return call_rw(self, self->readblocks, block_num, num_blocks, buf, true);
}

int nx_vfs_blockdev_write(nx_vfs_blockdev_t *self, uint32_t block_num, uint32_t num_blocks, const uint8_t *buf) {
    if (self->writeblocks[0] == NX_OBJ_NULL) {
        return -NX_EROFS;
    }
    if (self->flags & NX_BLOCKDEV_FLAG_NATIVE) {
        nx_vfs_native_rw_t f = (nx_vfs_native_rw_t)(uintptr_t)self->writeblocks[2];
        return f((void *)self->writeblocks[1], (uint8_t *)buf, block_num, num_blocks) == 0 ? 0 : -NX_EIO;
    }
    // The device reads the data through a read-only view.
    return call_rw(self, self->writeblocks, block_num, num_blocks, (uint8_t *)buf, false);
}

nx_obj_t nx_vfs_blockdev_ioctl(nx_vfs_blockdev_t *self, uint32_t cmd, uint32_t arg) {
    if (self->flags & NX_BLOCKDEV_FLAG_NATIVE) {
        nx_vfs_native_ioctl_t f = (nx_vfs_native_ioctl_t)(uintptr_t)self->u.ioctl[2];
        uint32_t out = 0;
        return f((void *)self->u.ioctl[1], cmd, arg, &out) ? NX_OBJ_NEW_SMALL_INT(out) : nx_const_none;
    }
    if (self->pending != NX_OBJ_NULL) {
        return NX_OBJ_NULL;
    }
    nx_obj_t ret = nx_const_none;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        if (self->flags & NX_BLOCKDEV_FLAG_HAVE_IOCTL) {
            self->u.ioctl[2] = NX_OBJ_NEW_SMALL_INT(cmd);
            self->u.ioctl[3] = NX_OBJ_NEW_SMALL_INT(arg);
            ret = nx_call_method_n_kw(2, 0, self->u.ioctl);
        } else if (cmd == NX_BLOCKDEV_IOCTL_SYNC) {
            if (self->u.old.sync[0] != NX_OBJ_NULL) {
                nx_call_method_n_kw(0, 0, self->u.old.sync);
            }
        } else if (cmd == NX_BLOCKDEV_IOCTL_BLOCK_COUNT) {
            ret = nx_call_method_n_kw(0, 0, self->u.old.count);
        }
        nlr_pop();
    } else {
        self->pending = NX_OBJ_FROM_PTR(nlr.ret_val);
        ret = NX_OBJ_NULL;
    }
    if (self->flags & NX_BLOCKDEV_FLAG_HAVE_IOCTL) {
        self->u.ioctl[2] = NX_OBJ_NULL;
        self->u.ioctl[3] = NX_OBJ_NULL;
    }
    return ret;
}

void nx_vfs_blockdev_raise_pending(nx_vfs_blockdev_t *self) {
    nx_obj_t exc = self->pending;
    if (exc != NX_OBJ_NULL) {
        self->pending = NX_OBJ_NULL;
        nlr_raise(exc);
    }
}
