// The virtual filesystem: mount table, path lookup, calls forwarded to the
// owning filesystem, open, the import check and the lexer's file reader.
#include "extmod/vfs.h"

#include <string.h>

#include "py/moderrno.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/runtime.h"
#include "py/scheduler.h"
#include "py/stream.h"

const char *nx_vfs_path_text(nx_obj_t path, size_t *len_out) {
    size_t len;
    const char *text = nx_obj_str_get_data(path, &len);
    if (memchr(text, '\0', len) != NULL) {
        nx_raise_ValueError(NX_ERROR_TEXT("embedded null byte"));
    }
    if (len_out != NULL) {
        *len_out = len;
    }
    return text;  // str and bytes data always end in a NUL
}

nx_vfs_mount_t *nx_vfs_lookup_path(const char *path, const char **path_out) {
    nx_vfs_mount_t *cur = NX_STATE_VM(vfs_cur);
    if (path[0] != '/' && NX_VFS_IS_REAL(cur)) {
        *path_out = path;
        return cur;
    }
    bool had_slash = path[0] == '/';
    const char *rest = had_slash ? path + 1 : path;
    if (rest[0] == '\0') {
        *path_out = NULL;
        return NX_VFS_ROOT;
    }
    size_t rest_len = strlen(rest);
    for (nx_vfs_mount_t *m = NX_STATE_VM(vfs_mount_table); m != NULL; m = m->next) {
        if (m->len == 1) {
            *path_out = had_slash ? rest - 1 : rest;
            return m;
        }
        size_t point_len = m->len - 1;  // without its leading "/"
        if (rest_len >= point_len && memcmp(rest, m->str + 1, point_len) == 0) {
            if (rest[point_len] == '/') {
                *path_out = rest + point_len;
                return m;
            }
            if (rest[point_len] == '\0') {
                *path_out = "/";
                return m;
            }
        }
    }
    *path_out = NULL;
    return NX_VFS_NONE;
}

nx_vfs_mount_t *nx_vfs_root_mount(void) {
    for (nx_vfs_mount_t *m = NX_STATE_VM(vfs_mount_table); m != NULL; m = m->next) {
        if (m->len == 1) {
            return m;
        }
    }
    return NULL;
}

nx_obj_t nx_vfs_proxy_call(nx_vfs_mount_t *vfs, qstr meth, size_t n_args, const nx_obj_t *args) {
    if (vfs == NX_VFS_NONE) {
        nx_raise_OSError(NX_ENODEV);
    }
    if (vfs == NX_VFS_ROOT) {
        nx_raise_OSError(NX_EPERM);
    }
    nx_obj_t call[2 + 4];
    NX_ASSERT(n_args <= 4);
    nx_load_method(vfs->obj, meth, call);
    for (size_t i = 0; i < n_args; ++i) {
        call[2 + i] = args[i];
    }
    return nx_call_method_n_kw(n_args, 0, call);
}

void nx_vfs_unlink_and_umount(nx_vfs_mount_t *m) {
    // The filesystem's umount comes first: one that refuses (files still
    // open) leaves the mount as it was.
    nx_obj_t umount[2];
    nx_load_method(m->obj, NX_QSTR_umount, umount);
    nx_call_method_n_kw(0, 0, umount);
    for (nx_vfs_mount_t **link = &NX_STATE_VM(vfs_mount_table); *link != NULL; link = &(*link)->next) {
        if (*link == m) {
            *link = m->next;
            break;
        }
    }
    if (NX_STATE_VM(vfs_cur) == m) {
        NX_STATE_VM(vfs_cur) = NX_VFS_ROOT;
        NX_STATE_VM(cwd_path) = NX_OBJ_NULL;
    }
}

// The mount owning path (a str or bytes) and the inner path as an object of
// the same type.
static nx_vfs_mount_t *lookup_path_obj(nx_obj_t path, nx_obj_t *path_out) {
    const char *text = nx_vfs_path_text(path, NULL);
    const char *inner;
    nx_vfs_mount_t *m = nx_vfs_lookup_path(text, &inner);
    if (!NX_VFS_IS_REAL(m)) {
        *path_out = NX_OBJ_NULL;
        return m;
    }
    const nx_obj_type_t *type = nx_obj_is_str(path) ? &nx_type_str : nx_obj_get_type(path);
    *path_out = nx_obj_new_str_of_type(type, (const uint8_t *)inner, strlen(inner));
    return m;
}

nx_obj_t nx_vfs_open(size_t n_args, const nx_obj_t *args, nx_map_t *kw_args) {
    enum { ARG_file, ARG_mode, ARG_buffering, ARG_encoding };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_file, NX_ARG_OBJ | NX_ARG_REQUIRED, {.u_obj = NX_OBJ_NULL}},
        {NX_QSTR_mode, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_QSTR(NX_QSTR_r)}},
        {NX_QSTR_buffering, NX_ARG_INT, {.u_int = -1}},
        {NX_QSTR_encoding, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
    };
    nx_arg_val_t vals[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all(n_args, args, kw_args, NX_ARRAY_SIZE(allowed), allowed, vals);
    nx_obj_t inner;
    nx_vfs_mount_t *m = lookup_path_obj(vals[ARG_file].u_obj, &inner);
    nx_obj_t call_args[2] = {inner, vals[ARG_mode].u_obj};
    return nx_vfs_proxy_call(m, NX_QSTR_open, 2, call_args);
}

int nx_vfs_import_stat(const char *path) {
    const char *inner;
    nx_vfs_mount_t *m = nx_vfs_lookup_path(path, &inner);
    if (!NX_VFS_IS_REAL(m)) {
        return NX_IMPORT_STAT_NO_EXIST;
    }
    const nx_obj_type_t *type = nx_obj_get_type(m->obj);
    const nx_vfs_proto_t *proto = (const nx_vfs_proto_t *)NX_OBJ_TYPE_GET_SLOT_OR_NULL(type, protocol);
    if (proto != NULL && proto->name == NX_QSTR_protocol_vfs) {
        return proto->import_stat(m->obj, inner);
    }
    int result = NX_IMPORT_STAT_NO_EXIST;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_obj_t arg = nx_obj_new_str(inner, strlen(inner));
        nx_obj_t st = nx_vfs_proxy_call(m, NX_QSTR_stat, 1, &arg);
        size_t len;
        nx_obj_t *items;
        nx_obj_tuple_get(st, &len, &items);
        if (len > 0) {
            result = (nx_obj_get_int(items[0]) & 0x4000) ? NX_IMPORT_STAT_DIR : NX_IMPORT_STAT_FILE;
        }
        nlr_pop();
    }
    return result;
}

// ---- The lexer's file reader -------------------------------------------------------------

typedef struct _nx_reader_vfs_t {
    nx_obj_t file;
    uint8_t bufpos;
    uint8_t buflen;
    uint8_t bufsize;
    uint8_t buf[];
} nx_reader_vfs_t;

static size_t reader_vfs_fill(nx_reader_vfs_t *r) {
    int errcode = 0;
    const nx_stream_p_t *stream = nx_get_stream(r->file);
    size_t n = stream->read(r->file, r->buf, r->bufsize, &errcode);
    return n == NX_STREAM_ERROR ? 0 : n;
}

static size_t reader_vfs_readbyte(void *data) {
    nx_reader_vfs_t *r = (nx_reader_vfs_t *)data;
    if (r->bufpos >= r->buflen) {
        if (r->buflen < r->bufsize) {
            return NX_READER_EOF;  // the last fill was short: the end
        }
        nx_event_handle_nowait();
        r->buflen = (uint8_t)reader_vfs_fill(r);
        r->bufpos = 0;
        if (r->buflen == 0) {
            return NX_READER_EOF;
        }
    }
    return r->buf[r->bufpos++];
}

static void reader_vfs_close(void *data) {
    nx_reader_vfs_t *r = (nx_reader_vfs_t *)data;
    nx_stream_close(r->file);
    m_free(r);
}

void nx_vfs_reader_new_file(nx_reader_t *reader, qstr filename) {
    nx_obj_t args[2] = {NX_OBJ_NEW_QSTR(filename), NX_OBJ_NEW_QSTR(NX_QSTR_rb)};
    nx_obj_t file = nx_vfs_open(2, args, NULL);
    const nx_stream_p_t *stream = nx_get_stream_raise(file, NX_STREAM_OP_READ | NX_STREAM_OP_IOCTL);
    int errcode = 0;
    size_t size = stream->ioctl(file, NX_STREAM_GET_BUFFER_SIZE, 0, &errcode);
    if (size == NX_STREAM_ERROR || size == 0) {
        size = 25;
    } else if (size < 9) {
        size = 9;
    } else if (size > 255) {
        size = 255;
    }
    nx_reader_vfs_t *r = (nx_reader_vfs_t *)m_malloc(sizeof(nx_reader_vfs_t) + size);
    r->file = file;
    r->bufsize = (uint8_t)size;
    errcode = 0;
    size_t n = stream->read(file, r->buf, size, &errcode);
    if (n == NX_STREAM_ERROR) {
        nx_stream_close(file);
        nx_raise_OSError(errcode);
    }
    r->buflen = (uint8_t)n;
    r->bufpos = 0;
    reader->data = r;
    reader->readbyte = reader_vfs_readbyte;
    reader->close = reader_vfs_close;
}
