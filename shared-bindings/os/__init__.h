// The os module's implementation: paths on the joined name space of the
// virtual filesystem, made absolute against the current directory.
#pragma once

#include "extmod/vfs.h"
#include "py/obj.h"

// The absolute form of path, on the heap: relative paths are joined to the
// current directory, and when a ".." component is present, "." and ".."
// components are resolved in place (any number of components; MemoryError
// when the text cannot be had).
const char *common_hal_os_path_abspath(const char *path);

// The mount owning path and the path inside it as a new str (None for the
// stand-ins); the dir form drops trailing slashes of the inner path.
nx_vfs_mount_t *common_hal_os_lookup_path(const char *path, nx_obj_t *path_out);
nx_vfs_mount_t *common_hal_os_lookup_dir_path(const char *path, nx_obj_t *path_out);

void common_hal_os_chdir(const char *path);
nx_obj_t common_hal_os_getcwd(void);
nx_obj_t common_hal_os_getenv(const char *key, nx_obj_t default_);
nx_obj_t common_hal_os_listdir(const char *path);
void common_hal_os_mkdir(const char *path);
void common_hal_os_remove(const char *path);
void common_hal_os_rename(const char *old_path, const char *new_path);
void common_hal_os_rmdir(const char *path);
nx_obj_t common_hal_os_stat(const char *path);
nx_obj_t common_hal_os_statvfs(const char *path);
void common_hal_os_utime(const char *path, nx_obj_t times);
void common_hal_os_sync(void);
bool path_exists(const char *path);
