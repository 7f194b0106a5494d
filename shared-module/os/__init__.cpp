// The os module's path operations over the virtual filesystem.
#include "shared-bindings/os/__init__.h"

#include <string.h>

#include "supervisor/shared/settings.h"

#include "extmod/vfs_fat.h"
#include "py/moderrno.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"

static const char *cwd_text(void) {
    const char *cwd = (const char *)NX_STATE_VM(cwd_path);
    return cwd != NULL ? cwd : "/";
}

// Whether text has a ".." component: "/.." followed by "/" or the end.
static bool has_dotdot(const char *text) {
    for (const char *p = strstr(text, "/.."); p != NULL; p = strstr(p + 1, "/..")) {
        if (p[3] == '/' || p[3] == '\0') {
            return true;
        }
    }
    return false;
}

// Resolves "." and ".." in place in one pass, buf beginning with "/". A
// ".." steps the output back to the "/" before the previous component, so
// no table of positions is kept, whatever the number of components.
static void normalise_in_place(char *buf) {
    size_t i = 1, o = 1;
    for (;;) {
        size_t start = i;
        while (buf[i] != '\0' && buf[i] != '/') {
            ++i;
        }
        size_t clen = i - start;
        bool slash = buf[i] == '/';
        if (clen == 1 && buf[start] == '.') {
            // dropped
        } else if (clen == 2 && buf[start] == '.' && buf[start + 1] == '.') {
            if (o > 1) {
                --o;  // onto the "/" that ended the previous component
                while (o > 1 && buf[o - 1] != '/') {
                    --o;
                }
            }
        } else {
            memmove(buf + o, buf + start, clen);
            o += clen;
            if (slash) {
                buf[o++] = '/';
            }
        }
        if (!slash) {
            break;
        }
        ++i;
    }
    buf[o] = '\0';
}

const char *common_hal_os_path_abspath(const char *path) {
    const char *base = path[0] == '/' ? "" : cwd_text();
    size_t base_len = strlen(base), path_len = strlen(path);
    size_t size = base_len + path_len + 2;
    char *buf = (char *)m_malloc_maybe_without_collect(size);
    if (buf == NULL) {
        m_malloc_fail(size);
    }
    memcpy(buf, base, base_len);
    size_t n = base_len;
    if (base_len > 0 && base[base_len - 1] != '/') {
        buf[n++] = '/';
    }
    memcpy(buf + n, path, path_len + 1);
    if (has_dotdot(buf)) {
        normalise_in_place(buf);
    }
    return buf;
}

nx_vfs_mount_t *common_hal_os_lookup_path(const char *path, nx_obj_t *path_out) {
    const char *inner;
    nx_vfs_mount_t *m = nx_vfs_lookup_path(path, &inner);
    *path_out = NX_VFS_IS_REAL(m) ? nx_obj_new_str(inner, strlen(inner)) : nx_const_none;
    return m;
}

nx_vfs_mount_t *common_hal_os_lookup_dir_path(const char *path, nx_obj_t *path_out) {
    const char *inner;
    nx_vfs_mount_t *m = nx_vfs_lookup_path(path, &inner);
    if (!NX_VFS_IS_REAL(m)) {
        *path_out = nx_const_none;
        return m;
    }
    size_t len = strlen(inner);
    while (len > 1 && inner[len - 1] == '/') {
        --len;
    }
    *path_out = nx_obj_new_str(inner, len);
    return m;
}

void common_hal_os_chdir(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    nx_obj_t inner;
    nx_vfs_mount_t *m = common_hal_os_lookup_dir_path(abs, &inner);
    if (m == NX_VFS_ROOT) {
        m = nx_vfs_root_mount();
        if (m != NULL) {
            nx_obj_t root = NX_OBJ_NEW_QSTR(NX_QSTR__slash_);
            nx_vfs_proxy_call(m, NX_QSTR_chdir, 1, &root);
        } else {
            m = NX_VFS_ROOT;
        }
    } else {
        nx_vfs_proxy_call(m, NX_QSTR_chdir, 1, &inner);
    }
    // Kept without trailing slashes, so the current directory reads back
    // as one path.
    char *cwd = (char *)abs;
    size_t len = strlen(cwd);
    while (len > 1 && cwd[len - 1] == '/') {
        cwd[--len] = '\0';
    }
    NX_STATE_VM(cwd_path) = (nx_obj_t)cwd;
    NX_STATE_VM(vfs_cur) = m;
}

nx_obj_t common_hal_os_getcwd(void) {
    return nx_obj_new_str_from_cstr(cwd_text());
}

nx_obj_t common_hal_os_getenv(const char *key, nx_obj_t default_) {
    // The value's text as "/settings.toml" writes it (escapes resolved);
    // missing, unreadable or malformed: the default.
    vstr_t v;
    vstr_init(&v, 64);
    if (settings_get_raw_vstr(key, &v) == SETTINGS_OK) {
        return nx_obj_new_str_from_vstr(&v);
    }
    vstr_clear(&v);
    return default_;
}

nx_obj_t common_hal_os_listdir(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    nx_obj_t inner;
    nx_vfs_mount_t *m = common_hal_os_lookup_dir_path(abs, &inner);
    if (m == NX_VFS_ROOT) {
        m = nx_vfs_root_mount();
        if (m == NULL) {
            m = NX_VFS_ROOT;
        }
        inner = NX_OBJ_NEW_QSTR(NX_QSTR__slash_);
    }
    nx_obj_t iter = nx_vfs_proxy_call(m, NX_QSTR_ilistdir, 1, &inner);
    nx_obj_t list = nx_obj_new_list(0, NULL);
    nx_obj_t entry;
    while ((entry = nx_iternext(iter)) != NX_OBJ_STOP_ITERATION) {
        size_t len;
        nx_obj_t *items;
        nx_obj_tuple_get(entry, &len, &items);
        nx_obj_list_append(list, items[0]);
        background_callback_run_all();
    }
    return list;
}

void common_hal_os_mkdir(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    nx_obj_t inner;
    nx_vfs_mount_t *m = common_hal_os_lookup_dir_path(abs, &inner);
    if (m == NX_VFS_ROOT || (NX_VFS_IS_REAL(m) && strcmp(nx_obj_str_get_str(inner), "/") == 0)) {
        nx_raise_OSError(NX_EEXIST);
    }
    nx_vfs_proxy_call(m, NX_QSTR_mkdir, 1, &inner);
}

void common_hal_os_remove(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    nx_obj_t inner;
    nx_vfs_mount_t *m = common_hal_os_lookup_path(abs, &inner);
    nx_vfs_proxy_call(m, NX_QSTR_remove, 1, &inner);
}

void common_hal_os_rmdir(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    nx_obj_t inner;
    nx_vfs_mount_t *m = common_hal_os_lookup_dir_path(abs, &inner);
    nx_vfs_proxy_call(m, NX_QSTR_rmdir, 1, &inner);
}

void common_hal_os_rename(const char *old_path, const char *new_path) {
    // Both absolute, as for every other call: a filesystem's own current
    // directory (a direct VfsFat.chdir) cannot make it act elsewhere.
    const char *old_abs = common_hal_os_path_abspath(old_path);
    const char *new_abs = common_hal_os_path_abspath(new_path);
    nx_obj_t args[2];
    nx_vfs_mount_t *m_old = common_hal_os_lookup_path(old_abs, &args[0]);
    nx_vfs_mount_t *m_new = common_hal_os_lookup_path(new_abs, &args[1]);
    if (m_old != m_new) {
        nx_raise_OSError(NX_EPERM);
    }
    nx_vfs_proxy_call(m_old, NX_QSTR_rename, 2, args);
}

nx_obj_t common_hal_os_stat(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    nx_obj_t inner;
    nx_vfs_mount_t *m = common_hal_os_lookup_path(abs, &inner);
    if (m == NX_VFS_ROOT) {
        nx_obj_t t[10];
        t[0] = NX_OBJ_NEW_SMALL_INT(0x4000);
        for (int i = 1; i < 10; ++i) {
            t[i] = NX_OBJ_NEW_SMALL_INT(0);
        }
        return nx_obj_new_tuple(10, t);
    }
    return nx_vfs_proxy_call(m, NX_QSTR_stat, 1, &inner);
}

nx_obj_t common_hal_os_statvfs(const char *path) {
    const char *abs = common_hal_os_path_abspath(path);
    nx_obj_t inner;
    nx_vfs_mount_t *m = common_hal_os_lookup_path(abs, &inner);
    if (m == NX_VFS_ROOT) {
        m = nx_vfs_root_mount();
        if (m == NULL) {
            nx_obj_t t[10];
            for (int i = 0; i < 9; ++i) {
                t[i] = NX_OBJ_NEW_SMALL_INT(0);
            }
            t[9] = NX_OBJ_NEW_SMALL_INT(96);
            return nx_obj_new_tuple(10, t);
        }
        inner = NX_OBJ_NEW_QSTR(NX_QSTR__slash_);
    }
    return nx_vfs_proxy_call(m, NX_QSTR_statvfs, 1, &inner);
}

void common_hal_os_utime(const char *path, nx_obj_t times) {
    const char *abs = common_hal_os_path_abspath(path);
    nx_obj_t args[2];
    nx_vfs_mount_t *m = common_hal_os_lookup_path(abs, &args[0]);
    args[1] = times;
    nx_vfs_proxy_call(m, NX_QSTR_utime, 2, args);
}

void common_hal_os_sync(void) {
    // Every FAT volume writes back what it holds (files, window, free
    // count) and then has its device flush.
    for (nx_vfs_mount_t *m = NX_STATE_VM(vfs_mount_table); m != NULL; m = m->next) {
        if (nx_obj_is_type(m->obj, &nx_fat_vfs_type)) {
            fat_vfs_sync((fs_user_mount_t *)NX_OBJ_TO_PTR(m->obj));
        }
    }
}

bool path_exists(const char *path) {
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        common_hal_os_stat(path);
        nlr_pop();
        return true;
    }
    return false;
}
