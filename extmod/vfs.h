// The virtual filesystem: one name space rooted at "/" over the mounted
// filesystem objects, and the block-device protocol those filesystems use to
// reach their storage. This header is the layer's one door: the board's
// platform (py/nxhal.h: import stat, the lexer's file reader, open), the os
// and storage modules and the FAT binding all come through it.
//
// Python code runs below this layer in two places: the methods of a mounted
// filesystem object (called through nx_vfs_proxy_call, where exceptions
// travel as usual) and the methods of a Python block device, which the FAT
// module calls from inside one of its operations. Those calls never let a
// raise cross the FAT module's frames: nx_vfs_blockdev_* catch it, return
// -EIO, and keep the exception in the record until the caller re-raises it
// (nx_vfs_blockdev_raise_pending) once the FAT call has returned.
#pragma once

#include "py/obj.h"
#include "py/reader.h"

// Error numbers this layer and the FAT binding raise beyond py/moderrno.h's.
#define NX_ENOTDIR (20)
#define NX_EMFILE (24)

// ---- Mount table ------------------------------------------------------------------

typedef struct _nx_vfs_mount_t {
    const char *str;  // the mount point: "/" or an absolute path below it
    size_t len;
    nx_obj_t obj;     // the filesystem object
    struct _nx_vfs_mount_t *next;
} nx_vfs_mount_t;

// Stand-ins for a mount pointer: the virtual root itself, and no owner.
#define NX_VFS_ROOT ((nx_vfs_mount_t *)0)
#define NX_VFS_NONE ((nx_vfs_mount_t *)1)
#define NX_VFS_IS_REAL(m) ((uintptr_t)(m) > 1)

// The mount owning path and, in *path_out, the path inside it (pointing into
// path, or a constant "/"); NX_VFS_ROOT or NX_VFS_NONE for the stand-ins.
nx_vfs_mount_t *nx_vfs_lookup_path(const char *path, const char **path_out);
// The mount whose point is "/", or NULL.
nx_vfs_mount_t *nx_vfs_root_mount(void);
// Calls method meth of the mount's filesystem: OSError ENODEV for
// NX_VFS_NONE, EPERM for NX_VFS_ROOT.
nx_obj_t nx_vfs_proxy_call(nx_vfs_mount_t *vfs, qstr meth, size_t n_args, const nx_obj_t *args);
// Calls the filesystem's umount(), then unlinks the mount (the record must
// be in the table); a mount that was the current one leaves the current
// directory at the root.
void nx_vfs_unlink_and_umount(nx_vfs_mount_t *m);

// The text of a path argument (str or bytes), NUL-terminated; ValueError
// "embedded null byte" when it holds a NUL, which would cut it short.
const char *nx_vfs_path_text(nx_obj_t path, size_t *len);

// A filesystem type's fast import check, reached through its protocol slot
// (name NX_QSTR_protocol_vfs); never raises.
typedef struct _nx_vfs_proto_t {
    uint16_t name;
    int (*import_stat)(nx_obj_t self, const char *path);
} nx_vfs_proto_t;

// ---- The platform's file functions on the board -------------------------------------

nx_obj_t nx_vfs_open(size_t n_args, const nx_obj_t *args, nx_map_t *kw_args);
int nx_vfs_import_stat(const char *path);
// A reader over the named file for the lexer. The file is read in blocks;
// pending events (background work, not exceptions) run once per refill.
void nx_vfs_reader_new_file(nx_reader_t *reader, qstr filename);

// ---- Block devices ------------------------------------------------------------------

#define NX_BLOCKDEV_FLAG_NATIVE (0x0001)
#define NX_BLOCKDEV_FLAG_FREE_OBJ (0x0002)
#define NX_BLOCKDEV_FLAG_HAVE_IOCTL (0x0004)
#define NX_BLOCKDEV_FLAG_NO_FILESYSTEM (0x0008)
#define NX_BLOCKDEV_FLAG_USB_WRITABLE (0x0010)
#define NX_BLOCKDEV_FLAG_CONCURRENT_WRITE_PROTECTED (0x0020)
#define NX_BLOCKDEV_FLAG_LOCKED (0x0040)
#define NX_BLOCKDEV_FLAG_IGNORE_WRITE_PROTECTION (0x0080)

#define NX_BLOCKDEV_IOCTL_INIT (1)
#define NX_BLOCKDEV_IOCTL_DEINIT (2)
#define NX_BLOCKDEV_IOCTL_SYNC (3)
#define NX_BLOCKDEV_IOCTL_BLOCK_COUNT (4)
#define NX_BLOCKDEV_IOCTL_BLOCK_SIZE (5)
#define NX_BLOCKDEV_IOCTL_BLOCK_ERASE (6)

// A native device's operations: 0 for success.
typedef unsigned (*nx_vfs_native_rw_t)(void *self, uint8_t *buf, uint32_t block, uint32_t count);
typedef bool (*nx_vfs_native_ioctl_t)(void *self, uint32_t cmd, uint32_t arg, uint32_t *out);

typedef struct _nx_vfs_blockdev_t {
    uint16_t flags;
    size_t block_size;
    // Bound method and its two argument slots; native: [1] self, [2] function.
    nx_obj_t readblocks[5];
    nx_obj_t writeblocks[5];  // [0] NULL: read-only
    union {
        nx_obj_t ioctl[4];
        struct {
            nx_obj_t sync[2];
            nx_obj_t count[2];
        } old;
    } u;
    // The one memoryview handed to readblocks/writeblocks: it points at the
    // caller's buffer only during the call, and has length 0 and no items
    // otherwise, so a view a program kept reaches nothing.
    nx_obj_t view;
    // What a Python call raised during the current FAT call; NULL if nothing.
    nx_obj_t pending;
} nx_vfs_blockdev_t;

// Binds a Python device: readblocks (required, else AttributeError),
// writeblocks, ioctl or else sync and count (required).
void nx_vfs_blockdev_init(nx_vfs_blockdev_t *self, nx_obj_t bdev);
// 0, or a negative errno; never raises.
int nx_vfs_blockdev_read(nx_vfs_blockdev_t *self, uint32_t block_num, uint32_t num_blocks, uint8_t *buf);
int nx_vfs_blockdev_write(nx_vfs_blockdev_t *self, uint32_t block_num, uint32_t num_blocks, const uint8_t *buf);
// The device's answer (None when not handled), or NX_OBJ_NULL when a Python
// ioctl raised (kept as pending); never raises.
nx_obj_t nx_vfs_blockdev_ioctl(nx_vfs_blockdev_t *self, uint32_t cmd, uint32_t arg);
// Raises what a Python call of the device raised since the last check.
void nx_vfs_blockdev_raise_pending(nx_vfs_blockdev_t *self);
