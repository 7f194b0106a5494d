// In-memory files: io.StringIO (text) and io.BytesIO (bytes). The content is
// one heap buffer; a str or bytes given to the constructor is shared until
// the first write.
#include "py/moderrno.h"
#include "py/nxprint.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/runtime.h"
#include "py/stream.h"

// Gate for the operations that need content. Closing sets vstr to NULL, so that pointer is the
// open/closed flag, and a closed object raises ValueError here before anything dereferences it.
static nx_obj_stringio_t *stringio_open(nx_obj_t self_in) {
    nx_obj_stringio_t *self = (nx_obj_stringio_t *)NX_OBJ_TO_PTR(self_in);
    if (self->vstr == NULL) {
        nx_raise_ValueError(NX_ERROR_TEXT("I/O operation on closed file"));
    }
    return self;
}

// Copies at most the bytes left after pos and advances pos by that count. With 5 bytes of content,
// pos 3 and size 10, it copies 2 and leaves pos at 5; the next call returns 0, which means end of
// file.
static size_t stringio_read(nx_obj_t self_in, void *buf, size_t size, int *errcode) {
    (void)errcode;
    nx_obj_stringio_t *self = stringio_open(self_in);
    // A seek may leave pos beyond the end, so this test must come before the subtraction, which
    // would otherwise wrap to a huge unsigned value.
    if (self->pos >= self->vstr->len) {
        return 0;
    }
    size_t remaining = self->vstr->len - self->pos;
    if (size > remaining) {
        size = remaining;
    }
    memcpy(buf, self->vstr->buf + self->pos, size);
    self->pos += size;
    return size;
}

// Copies a shared buffer into a private one so it can be written.
static void stringio_make_private(nx_obj_stringio_t *self) {
    // fixed_buf marks a buffer borrowed from the constructor argument. Once it is cleared, later
    // writes return here without copying.
    if (!self->vstr->fixed_buf) {
        return;
    }
    size_t len = self->vstr->len;
    // Empty content still gets one byte, so the private buffer and alloc are never of size zero.
    char *buf = (char *)m_malloc_without_collect(len == 0 ? 1 : len);
    memcpy(buf, self->vstr->buf, len);
    self->vstr->buf = buf;
    self->vstr->alloc = len == 0 ? 1 : len;
    self->vstr->fixed_buf = false;
    // The owner may be released only now, because the copy above still read from its data.
    self->ref_obj = NX_OBJ_NULL;
}

// Overwrites from pos and extends the content only when the write passes the end. With content
// "abc", pos 5 and a write of "xy", end is 7: the buffer grows by 4, bytes 3 and 4 are zeroed, and
// "xy" lands at 5 and 6.
static size_t stringio_write(nx_obj_t self_in, const void *buf, size_t size, int *errcode) {
    nx_obj_stringio_t *self = stringio_open(self_in);
    size_t end;
    // Checked before any state changes, so a failed write leaves both content and position as they
    // were.
    if (__builtin_add_overflow(self->pos, size, &end)) {
        *errcode = 27;  // EFBIG
        return NX_STREAM_ERROR;
    }
    // Must precede the growing and copying below; otherwise the write would alter the data of an
    // immutable str or bytes object.
    stringio_make_private(self);
    vstr_t *vstr = self->vstr;
    if (end > vstr->len) {
        size_t old_len = vstr->len;
        vstr_add_len(vstr, end - old_len);
        if (self->pos > old_len) {
            // Writing beyond the end: the gap reads as zero bytes.
            memset(vstr->buf + old_len, 0, self->pos - old_len);
        }
    }
    // buf is fetched through vstr again here because growing may have moved the buffer.
    memcpy(vstr->buf + self->pos, buf, size);
    self->pos = end;
    return size;
}

static size_t stringio_ioctl(nx_obj_t self_in, size_t request, uintptr_t arg, int *errcode) {
    // The plain cast replaces stringio_open because a close request must also succeed on an object
    // that is already closed.
    nx_obj_stringio_t *self = (nx_obj_stringio_t *)NX_OBJ_TO_PTR(self_in);
    if (request == NX_STREAM_CLOSE) {
        // Closing twice is allowed, as for files.
        self->vstr = NULL;
        self->ref_obj = NX_OBJ_NULL;
        return 0;
    }
    // Called only for its check: every request other than close raises ValueError on a closed
    // object.
    stringio_open(self_in);
    switch (request) {
        case NX_STREAM_SEEK: {
            nx_stream_seek_t *s = (nx_stream_seek_t *)arg;
            size_t base;
            if (s->whence == 0) {
                base = 0;
            } else if (s->whence == 1) {
                base = self->pos;
            } else if (s->whence == 2) {
                base = self->vstr->len;
            } else {
                *errcode = NX_EINVAL;
                return NX_STREAM_ERROR;
            }
            size_t new_pos;
            if (s->offset < 0) {
                // A backward seek from the current position or the end stops at 0 instead of
                // failing. With 10 bytes and whence 2, offset -3 gives 7 and offset -15 gives 0. A
                // negative absolute offset has no such meaning and is rejected.
                size_t back = (size_t)(-(int64_t)s->offset);
                if (s->whence == 0) {
                    *errcode = NX_EINVAL;
                    return NX_STREAM_ERROR;
                }
                new_pos = back > base ? 0 : base - back;
            } else if (__builtin_add_overflow(base, (size_t)s->offset, &new_pos) || new_pos > (size_t)INT32_MAX) {
                *errcode = NX_EINVAL;
                return NX_STREAM_ERROR;
            }
            // The position is not limited to the content length, and seeking never resizes the
            // buffer. A later read there returns 0, and a later write fills the gap.
            self->pos = new_pos;
            // The resulting absolute position goes back to the caller through the request
            // structure; the return value only signals success.
            s->offset = (nx_int_t)new_pos;
            return 0;
        }
        // Nothing to do, since writes go straight into the buffer.
        case NX_STREAM_FLUSH:
            return 0;
        default:
            *errcode = NX_EINVAL;
            return NX_STREAM_ERROR;
    }
}

static void stringio_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    // Does not touch vstr, so a closed object can still be printed.
    nx_printf(print, "<io.%q 0x%x>", (unsigned)nx_obj_get_type(self_in)->name, (unsigned)(uintptr_t)self_in);
}

// Chooses the initial buffer by argument: none gives an empty buffer, a small int gives an empty
// buffer with that capacity, a str or bytes is shared, and other objects are copied through the
// buffer protocol. The position starts at 0 in each case, so a first write overwrites initial
// content rather than appending.
static nx_obj_t stringio_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_arg_check_num(n_args, n_kw, 0, 1, false);
    nx_obj_stringio_t *o = nx_obj_malloc(nx_obj_stringio_t, type);
    o->pos = 0;
    o->ref_obj = NX_OBJ_NULL;
    if (n_args == 0) {
        o->vstr = vstr_new(16);
        return NX_OBJ_FROM_PTR(o);
    }
    nx_obj_t arg = args[0];
    if (nx_obj_is_small_int(arg)) {
        o->vstr = vstr_new((size_t)NX_OBJ_SMALL_INT_VALUE(arg));
        return NX_OBJ_FROM_PTR(o);
    }
    const nx_obj_type_t *arg_type = nx_obj_get_type(arg);
    if (nx_obj_is_qstr(arg) ||
        (NX_OBJ_TYPE_HAS_SLOT(arg_type, binary_op) && NX_OBJ_TYPE_GET_SLOT(arg_type, binary_op) == nx_obj_str_binary_op)) {
        // Share the immutable data; ref_obj keeps its owner alive.
        size_t len;
        const char *data = nx_obj_str_get_data_no_check(arg, &len);
        o->vstr = m_new_obj(vstr_t);
        vstr_init_fixed_buf(o->vstr, len, (char *)data);
        // Reads, end-relative seeks and getvalue take the content size from len, so it must cover
        // the whole shared string.
        o->vstr->len = len;
        o->ref_obj = arg;
        return NX_OBJ_FROM_PTR(o);
    }
    nx_buffer_info_t bufinfo;
    // Raises if the object offers no readable buffer. The bytes are copied because the source may
    // be mutable, and later changes to it must not show up here.
    nx_get_buffer_raise(arg, &bufinfo, NX_BUFFER_READ);
    o->vstr = vstr_new(bufinfo.len);
    vstr_add_strn(o->vstr, (const char *)bufinfo.buf, bufinfo.len);
    return NX_OBJ_FROM_PTR(o);
}

// Returns the whole content whatever the position is, and leaves the position alone. The object's
// type decides whether the result is str or bytes.
static nx_obj_t stringio_getvalue(nx_obj_t self_in) {
    nx_obj_stringio_t *self = stringio_open(self_in);
    if (nx_obj_get_type(self_in) == &nx_type_stringio) {
        return nx_obj_new_str(self->vstr->buf, self->vstr->len);
    }
    return nx_obj_new_bytes((const uint8_t *)self->vstr->buf, self->vstr->len);
}
static NX_DEFINE_CONST_FUN_OBJ_1(stringio_getvalue_obj, stringio_getvalue);

// StringIO.write takes text only.
static nx_obj_t stringio_text_write(size_t n_args, const nx_obj_t *args) {
    // args[0] is the stream and args[1] the data. The check runs before the shared write method,
    // which BytesIO uses directly.
    if (!nx_obj_is_str(args[1])) {
        nx_obj_str_bad_implicit_conversion(args[1]);
    }
    return nx_call_function_n_kw(NX_OBJ_FROM_PTR(&nx_stream_write_obj), n_args, 0, args);
}
// The argument count includes self, so a call takes the data plus up to two optional arguments,
// which are passed on unchanged.
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(stringio_text_write_obj, 2, 4, stringio_text_write);

// Entries common to both method tables. write is left out because the two types need different
// versions.
#define STRINGIO_COMMON_METHODS                                                    \
    {NX_ROM_QSTR(NX_QSTR_read), NX_ROM_PTR(&nx_stream_read_obj)},                  \
        {NX_ROM_QSTR(NX_QSTR_readinto), NX_ROM_PTR(&nx_stream_readinto_obj)},      \
        {NX_ROM_QSTR(NX_QSTR_readline), NX_ROM_PTR(&nx_stream_unbuffered_readline_obj)}, \
        {NX_ROM_QSTR(NX_QSTR_seek), NX_ROM_PTR(&nx_stream_seek_obj)},              \
        {NX_ROM_QSTR(NX_QSTR_tell), NX_ROM_PTR(&nx_stream_tell_obj)},              \
        {NX_ROM_QSTR(NX_QSTR_flush), NX_ROM_PTR(&nx_stream_flush_obj)},            \
        {NX_ROM_QSTR(NX_QSTR_close), NX_ROM_PTR(&nx_stream_close_obj)},            \
        {NX_ROM_QSTR(NX_QSTR_getvalue), NX_ROM_PTR(&stringio_getvalue_obj)},       \
        {NX_ROM_QSTR(NX_QSTR___enter__), NX_ROM_PTR(&nx_identity_obj)},            \
        {NX_ROM_QSTR(NX_QSTR___exit__), NX_ROM_PTR(&nx_stream___exit___obj)}

static const nx_rom_map_elem_t stringio_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_write), NX_ROM_PTR(&stringio_text_write_obj)},
    STRINGIO_COMMON_METHODS,
};
static NX_DEFINE_CONST_DICT(stringio_locals_dict, stringio_locals_dict_table);

static const nx_rom_map_elem_t bytesio_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_write), NX_ROM_PTR(&nx_stream_write_obj)},
    STRINGIO_COMMON_METHODS,
};
static NX_DEFINE_CONST_DICT(bytesio_locals_dict, bytesio_locals_dict_table);

// Both protocol tables use the same callbacks and differ only in the first flag after them, true
// for the text type and false for the bytes type.
static const nx_stream_p_t stringio_stream_p = {0, stringio_read, stringio_write, stringio_ioctl, true, false, false, false};
static const nx_stream_p_t bytesio_stream_p = {0, stringio_read, stringio_write, stringio_ioctl, false, false, false, false};

NX_DEFINE_CONST_OBJ_TYPE(nx_type_stringio, NX_QSTR_StringIO, NX_TYPE_FLAG_ITER_IS_STREAM, make_new, stringio_make_new,
                         print, stringio_print, protocol, &stringio_stream_p, locals_dict, &stringio_locals_dict);
NX_DEFINE_CONST_OBJ_TYPE(nx_type_bytesio, NX_QSTR_BytesIO, NX_TYPE_FLAG_ITER_IS_STREAM, make_new, stringio_make_new,
                         print, stringio_print, protocol, &bytesio_stream_p, locals_dict, &bytesio_locals_dict);
