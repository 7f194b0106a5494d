// The growable byte buffer. Buffers made here are unscanned heap blocks (they
// hold only bytes); a caller-supplied fixed buffer is never reallocated or
// freed, and running out of room in one is a RuntimeError.
#include <assert.h>
#include <string.h>

#include "py/misc.h"
#include "py/nxprint.h"
#include "py/runtime.h"

// Every size computation below goes through the overflow-checked helpers:
// a size that would wrap becomes SIZE_MAX, which the allocator refuses with
// MemoryError.

static char *vstr_alloc_bytes(size_t n) {
    return (char *)m_malloc_without_collect(n);
}

// Reallocates the buffer to exactly new_alloc bytes (it may move).
static void vstr_set_alloc(vstr_t *vstr, size_t new_alloc) {
    if (vstr->fixed_buf) {
        // The caller promised the room would be enough.
        nx_raise_msg(&nx_type_RuntimeError, NULL);
    }
    char *new_buf = vstr->buf == NULL ? vstr_alloc_bytes(new_alloc) : (char *)m_realloc(vstr->buf, new_alloc);
    vstr->buf = new_buf;
    vstr->alloc = new_alloc;
}

// Makes room for n more bytes after len. The new size overshoots the need by
// 17 to 24 bytes, so that runs of small appends do not reallocate each time.
static void vstr_ensure_extra(vstr_t *vstr, size_t n) {
    size_t need = nx_size_add(vstr->len, n);
    if (need <= vstr->alloc) {
        return;
    }
    vstr_set_alloc(vstr, nx_size_add(need & ~(size_t)7, 24));
}

void vstr_init(vstr_t *vstr, size_t alloc) {
    if (alloc == 0) {
        alloc = 1;
    }
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->fixed_buf = false;
    vstr->buf = NULL;
    vstr->buf = vstr_alloc_bytes(alloc);
}

void vstr_init_len(vstr_t *vstr, size_t len) {
    // len + 1 for the usual terminator; SIZE_MAX never fits and raises.
    vstr_init(vstr, nx_size_add(len, 1));
    vstr->len = len;
}

void vstr_init_fixed_buf(vstr_t *vstr, size_t alloc, char *buf) {
    vstr->alloc = alloc;
    vstr->len = 0;
    vstr->buf = buf;
    vstr->fixed_buf = true;
}

void vstr_print_strn(void *data, const char *str, size_t len) {
    vstr_add_strn((vstr_t *)data, str, len);
}

void vstr_init_print(vstr_t *vstr, size_t alloc, nx_print_t *print) {
    vstr_init(vstr, alloc);
    print->data = vstr;
    print->print_strn = vstr_print_strn;
}

void vstr_clear(vstr_t *vstr) {
    if (!vstr->fixed_buf && vstr->buf != NULL) {
        m_free(vstr->buf);
    }
    // No room is left: a later append allocates afresh, or raises for a fixed buffer.
    vstr->alloc = 0;
    vstr->len = 0;
    vstr->buf = NULL;
}

vstr_t *vstr_new(size_t alloc) {
    vstr_t *vstr = m_new_obj(vstr_t);
    vstr_init(vstr, alloc);
    return vstr;
}

void vstr_free(vstr_t *vstr) {
    if (vstr == NULL) {
        return;
    }
    if (!vstr->fixed_buf && vstr->buf != NULL) {
        m_free(vstr->buf);
    }
    m_del_obj(vstr_t, vstr);
}

void vstr_hint_size(vstr_t *vstr, size_t size) {
    vstr_ensure_extra(vstr, size);
}

char *vstr_extend(vstr_t *vstr, size_t size) {
    size_t old_alloc = vstr->alloc;
    if (size == 0) {
        return vstr->buf + old_alloc;
    }
    vstr_set_alloc(vstr, nx_size_add(old_alloc, size));
    return vstr->buf + old_alloc;
}

char *vstr_add_len(vstr_t *vstr, size_t len) {
    vstr_ensure_extra(vstr, len);
    char *p = vstr->buf + vstr->len;
    vstr->len += len;
    return p;
}

char *vstr_null_terminated_str(vstr_t *vstr) {
    if (vstr->len == vstr->alloc) {
        vstr_extend(vstr, 1);
    }
    vstr->buf[vstr->len] = '\0';
    return vstr->buf;
}

void vstr_add_byte(vstr_t *vstr, uint8_t b) {
    *vstr_add_len(vstr, 1) = (char)b;
}

void vstr_add_char(vstr_t *vstr, uint32_t c) {
    assert(c <= 0x10ffff);
    if (c < 0x80) {
        vstr_add_byte(vstr, (uint8_t)c);
    } else if (c < 0x800) {
        char *p = vstr_add_len(vstr, 2);
        p[0] = (char)(0xc0 | (c >> 6));
        p[1] = (char)(0x80 | (c & 0x3f));
    } else if (c < 0x10000) {
        char *p = vstr_add_len(vstr, 3);
        p[0] = (char)(0xe0 | (c >> 12));
        p[1] = (char)(0x80 | ((c >> 6) & 0x3f));
        p[2] = (char)(0x80 | (c & 0x3f));
    } else {
        char *p = vstr_add_len(vstr, 4);
        p[0] = (char)(0xf0 | ((c >> 18) & 0x07));
        p[1] = (char)(0x80 | ((c >> 12) & 0x3f));
        p[2] = (char)(0x80 | ((c >> 6) & 0x3f));
        p[3] = (char)(0x80 | (c & 0x3f));
    }
}

void vstr_add_str(vstr_t *vstr, const char *str) {
    vstr_add_strn(vstr, str, strlen(str));
}

void vstr_add_strn(vstr_t *vstr, const char *str, size_t len) {
    if (len == 0) {
        return;
    }
    // str may point into the buffer itself, which the growth may move: then
    // copy from the same offset of the new buffer.
    uintptr_t s = (uintptr_t)str, b = (uintptr_t)vstr->buf;
    if (vstr->buf != NULL && s >= b && s < b + vstr->alloc) {
        size_t off = (size_t)(s - b);
        char *p = vstr_add_len(vstr, len);
        memmove(p, vstr->buf + off, len);
    } else {
        char *p = vstr_add_len(vstr, len);
        memcpy(p, str, len);
    }
}

char *vstr_ins_blank_bytes(vstr_t *vstr, size_t byte_pos, size_t byte_len) {
    size_t l = vstr->len;
    if (byte_pos > l) {
        byte_pos = l;
    }
    if (byte_len > 0) {
        vstr_ensure_extra(vstr, byte_len);
        memmove(vstr->buf + byte_pos + byte_len, vstr->buf + byte_pos, l - byte_pos);
        vstr->len += byte_len;
    }
    return vstr->buf + byte_pos;
}

void vstr_ins_byte(vstr_t *vstr, size_t byte_pos, uint8_t b) {
    *vstr_ins_blank_bytes(vstr, byte_pos, 1) = (char)b;
}

void vstr_cut_head_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    if (bytes_to_cut == 0) {
        return;
    }
    if (bytes_to_cut >= vstr->len) {
        vstr->len = 0;
        return;
    }
    vstr->len -= bytes_to_cut;
    memmove(vstr->buf, vstr->buf + bytes_to_cut, vstr->len);
}

void vstr_cut_tail_bytes(vstr_t *vstr, size_t bytes_to_cut) {
    if (bytes_to_cut >= vstr->len) {
        vstr->len = 0;
    } else {
        vstr->len -= bytes_to_cut;
    }
}

void vstr_cut_out_bytes(vstr_t *vstr, size_t byte_pos, size_t bytes_to_cut) {
    if (byte_pos >= vstr->len) {
        return;
    }
    if (bytes_to_cut >= vstr->len - byte_pos) {
        vstr->len = byte_pos;
    } else {
        memmove(vstr->buf + byte_pos, vstr->buf + byte_pos + bytes_to_cut, vstr->len - byte_pos - bytes_to_cut);
        vstr->len -= bytes_to_cut;
    }
}

void vstr_printf(vstr_t *vstr, const char *fmt, ...) {
    nx_print_t print = {vstr, vstr_print_strn};
    va_list ap;
    va_start(ap, fmt);
    nx_vprintf(&print, fmt, ap);
    va_end(ap);
}
