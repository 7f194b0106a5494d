// The stream protocol helpers and the generic stream methods (read, readinto,
// readline, readlines, write, seek, tell, flush, close, __exit__) that stream
// types put into their attribute tables.
#include "py/stream.h"

#include "py/moderrno.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/runtime.h"

// ---- Protocol lookup ------------------------------------------------------------------

const nx_stream_p_t *nx_get_stream(nx_const_obj_t o) {
    const nx_obj_type_t *type = nx_obj_get_type(o);
    if (!NX_OBJ_TYPE_HAS_SLOT(type, protocol)) {
        return NULL;
    }
    const nx_stream_p_t *stream = (const nx_stream_p_t *)NX_OBJ_TYPE_GET_SLOT(type, protocol);
    // A nonzero name marks a protocol of another kind, whose function pointers must not be called
    // as stream functions.
    if (stream == NULL || stream->name != 0) {
        return NULL;
    }
    return stream;
}

// ops is a set of NX_STREAM_OP_ bits, and each requested function must exist. A missing protocol
// and a missing function raise the same OSError. After a normal return the requested pointers can
// be called without a null check.
const nx_stream_p_t *nx_get_stream_raise(nx_obj_t o, int ops) {
    const nx_stream_p_t *stream = nx_get_stream(o);
    if (stream == NULL || ((ops & NX_STREAM_OP_READ) && stream->read == NULL) ||
        ((ops & NX_STREAM_OP_WRITE) && stream->write == NULL) ||
        ((ops & NX_STREAM_OP_IOCTL) && stream->ioctl == NULL)) {
        nx_raise_msg(&nx_type_OSError, NX_ERROR_TEXT("stream operation not supported"));
    }
    return stream;
}

// ---- Transfers ------------------------------------------------------------------------------

size_t nx_stream_rw(nx_obj_t o, void *buf_in, size_t size, int *errcode, uint8_t flags) {
    // The caller must have checked the object first, as nx_get_stream_raise does, since the result
    // is used directly.
    const nx_stream_p_t *stream = nx_get_stream(o);
    uint8_t *buf = (uint8_t *)buf_in;
    size_t done = 0;
    *errcode = 0;
    // One call may transfer less than asked: for size 10, calls returning 4 and then 6 finish the
    // request. A zero result, an error or NX_STREAM_RW_ONCE ends the loop early. Errors other than
    // EAGAIN leave *errcode set even if bytes were moved, so callers look at *errcode before the
    // count.
    while (size > 0) {
        size_t out = (flags & NX_STREAM_RW_WRITE) ? stream->write(o, buf, size, errcode)
                                                  : stream->read(o, buf, size, errcode);
        if (out == NX_STREAM_ERROR) {
            // A partial transfer is not an error: the caller gets what was done.
            if (*errcode == NX_EAGAIN && done != 0) {
                *errcode = 0;
            }
            return done;
        }
        if (out == 0) {
            return done;
        }
        if (out > size) {
            out = size;  // a protocol function never accounts for more than it was given
        }
        buf += out;
        size -= out;
        done += out;
        if (flags & NX_STREAM_RW_ONCE) {
            return done;
        }
    }
    return done;
}

// Serves both directions, chosen by flags; for a read, buf is filled despite its const type. A
// stream that would block before any byte moved gives None, another error raises OSError, and
// otherwise the count is returned.
nx_obj_t nx_stream_write(nx_obj_t o, const void *buf, size_t len, uint8_t flags) {
    nx_get_stream_raise(o, (flags & NX_STREAM_RW_WRITE) ? NX_STREAM_OP_WRITE : NX_STREAM_OP_READ);
    int errcode;
    size_t out = nx_stream_rw(o, (void *)buf, len, &errcode, flags);
    if (errcode != 0) {
        if (errcode == NX_EAGAIN) {
            return nx_const_none;
        }
        nx_raise_OSError(errcode);
    }
    return nx_obj_new_int_from_uint(out);
}

void nx_stream_write_adaptor(void *self, const char *buf, size_t len) {
    nx_stream_write(NX_OBJ_FROM_PTR(self), buf, len, NX_STREAM_RW_WRITE);
}

nx_int_t nx_stream_seek(nx_obj_t o, nx_int_t offset, int whence, int *errcode) {
    const nx_stream_p_t *stream = nx_get_stream_raise(o, NX_STREAM_OP_IOCTL);
    nx_stream_seek_t seek_s;
    seek_s.offset = offset;
    seek_s.whence = whence;
    // seek_s goes both ways: it carries the requested offset in, and the position is read back
    // from it afterwards. A failed ioctl is reported by the return value, with the reason in
    // *errcode, and does not raise here.
    if (stream->ioctl(o, NX_STREAM_SEEK, (uintptr_t)&seek_s, errcode) == NX_STREAM_ERROR) {
        return (nx_int_t)NX_STREAM_ERROR;
    }
    return seek_s.offset;
}

static nx_obj_t stream_ioctl_none(nx_obj_t o, size_t request) {
    const nx_stream_p_t *stream = nx_get_stream_raise(o, NX_STREAM_OP_IOCTL);
    int errcode;
    if (stream->ioctl(o, request, 0, &errcode) == NX_STREAM_ERROR) {
        nx_raise_OSError(errcode);
    }
    return nx_const_none;
}

nx_obj_t nx_stream_flush(nx_obj_t o) {
    return stream_ioctl_none(o, NX_STREAM_FLUSH);
}

nx_obj_t nx_stream_close(nx_obj_t o) {
    return stream_ioctl_none(o, NX_STREAM_CLOSE);
}

// ---- read ------------------------------------------------------------------------------------

static nx_obj_t stream_result(const nx_stream_p_t *stream, vstr_t *vstr) {
    if (stream->is_text) {
        return nx_obj_new_str_from_vstr(vstr);  // checks the text is valid UTF-8
    }
    return nx_obj_new_bytes_from_vstr(vstr);
}

// Everything up to the end of the stream, in steps of 256 bytes.
static nx_obj_t stream_readall(nx_obj_t self, const nx_stream_p_t *stream) {
    const size_t step = 256;
    vstr_t vstr;
    vstr_init(&vstr, step);
    // Throughout the loop the buffer length is total + room: total bytes hold data, and the rest
    // is space for the next read. Reads of 200 and 56 bytes use up the first 256, so another 256
    // are added.
    size_t total = 0;
    size_t room = step;
    vstr_add_len(&vstr, step);
    for (;;) {
        int errcode;
        size_t out = stream->read(self, vstr.buf + total, room, &errcode);
        if (out == NX_STREAM_ERROR) {
            if (errcode == NX_EAGAIN) {
                if (total == 0) {
                    vstr_clear(&vstr);
                    return nx_const_none;
                }
                break;
            }
            nx_raise_OSError(errcode);
        }
        if (out == 0) {
            break;
        }
        if (out > room) {
            out = room;
        }
        total += out;
        room -= out;
        if (room == 0) {
            vstr_add_len(&vstr, step);
            room = step;
        }
    }
    vstr.len = total;
    return stream_result(stream, &vstr);
}

// Bytes of the UTF-8 character whose lead byte is c (5 for a byte that
// cannot start one).
static size_t utf8_unit_len(uint8_t c) {
    if (c < 0x80) {
        return 1;
    }
    if ((c & 0xe0) == 0xc0) {
        return 2;
    }
    if ((c & 0xf0) == 0xe0) {
        return 3;
    }
    if ((c & 0xf8) == 0xf0) {
        return 4;
    }
    // Continuation bytes 0x80 to 0xbf match none of the masks and end up here, as do 0xf8 and
    // above.
    return 5;
}

// read(n) on a text stream: n characters, never reading beyond them.
static nx_obj_t stream_read_text(nx_obj_t self, const nx_stream_p_t *stream, size_t n_chars) {
    vstr_t vstr;
    vstr_init(&vstr, n_chars);
    size_t chars_done = 0;
    size_t scan = 0;  // start of the first character not yet counted
    // Every character has at least one byte, so asking for one byte per missing character cannot
    // overshoot. read(2) on C3 A9 E2 82 AC first takes two bytes and counts one character, then
    // takes one byte, which shows that two are missing, then takes those two.
    size_t more = n_chars;
    while (more > 0) {
        size_t before = vstr.len;
        char *p = vstr_add_len(&vstr, more);
        int errcode;
        size_t out = nx_stream_rw(self, p, more, &errcode, NX_STREAM_RW_READ);
        vstr.len = before + out;
        if (errcode != 0) {
            // nx_stream_rw clears EAGAIN once it has moved a byte, so this round got nothing.
            // Earlier rounds may still have left bytes to return.
            if (errcode == NX_EAGAIN) {
                if (vstr.len == 0) {
                    vstr_clear(&vstr);
                    return nx_const_none;
                }
                break;
            }
            nx_raise_OSError(errcode);
        }
        if (out < more) {
            break;  // end of stream: a short read
        }
        size_t missing = 0;
        while (scan < vstr.len && chars_done < n_chars) {
            size_t unit = utf8_unit_len((uint8_t)vstr.buf[scan]);
            // scan stays on the lead byte of an incomplete character, so that the character is
            // measured again once its other bytes have arrived.
            if (scan + unit > vstr.len) {
                missing = scan + unit - vstr.len;
                break;
            }
            scan += unit;
            chars_done += 1;
        }
        if (chars_done >= n_chars) {
            break;
        }
        // The incomplete character's missing bytes, plus one byte for each
        // character still wanted after it.
        more = missing != 0 ? missing + (n_chars - chars_done - 1) : n_chars - chars_done;
    }
    return stream_result(stream, &vstr);
}

static nx_obj_t stream_read(size_t n_args, const nx_obj_t *args) {
    nx_obj_t self = args[0];
    const nx_stream_p_t *stream = nx_get_stream_raise(self, NX_STREAM_OP_READ);
    nx_int_t size = -1;
    if (n_args > 1 && args[1] != nx_const_none) {
        size = nx_obj_get_int(args[1]);
    }
    if (size < 0) {
        return stream_readall(self, stream);
    }
    // For text, size counts characters and not bytes, so it needs its own loop.
    if (stream->is_text) {
        return stream_read_text(self, stream, (size_t)size);
    }
    vstr_t vstr;
    vstr_init(&vstr, (size_t)size);
    int errcode;
    // Fills the buffer directly, and vstr.len is set afterwards from the count. Size 0 makes no
    // protocol call and returns an empty object.
    size_t out = nx_stream_rw(self, vstr.buf, (size_t)size, &errcode, NX_STREAM_RW_READ);
    if (errcode != 0) {
        vstr_clear(&vstr);
        if (errcode == NX_EAGAIN) {
            return nx_const_none;
        }
        nx_raise_OSError(errcode);
    }
    vstr.len = out;
    return stream_result(stream, &vstr);
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_stream_read_obj, 1, 2, stream_read);

// ---- readinto / write --------------------------------------------------------------------------

// A count argument: negative values count as 0.
static size_t stream_count_arg(nx_obj_t arg) {
    nx_int_t n = nx_obj_get_int(arg);
    return n < 0 ? 0 : (size_t)n;
}

// After the stream and the buffer comes either a maximum length, or an offset and a maximum
// length. For a 10-byte buffer, write(buf, 4, 20) starts at 4 and passes 6 bytes, while write(buf,
// 3) passes the first 3.
static nx_obj_t stream_transfer_method(size_t n_args, const nx_obj_t *args, uint8_t flags) {
    nx_buffer_info_t bufinfo;
    // The access is the reverse of the transfer: writing to the stream reads the buffer, and
    // reading from the stream needs a writable one.
    nx_get_buffer_raise(args[1], &bufinfo, (flags & NX_STREAM_RW_WRITE) ? NX_BUFFER_READ : NX_BUFFER_WRITE);
    size_t off = 0;
    size_t max_len = bufinfo.len;
    if (n_args == 3) {
        max_len = stream_count_arg(args[2]);
    } else if (n_args == 4) {
        off = stream_count_arg(args[2]);
        // Without this clamp the unsigned subtraction below would wrap for an offset past the end;
        // with it the length becomes 0.
        if (off > bufinfo.len) {
            off = bufinfo.len;
        }
        max_len = stream_count_arg(args[3]);
    }
    size_t len = bufinfo.len - off;
    if (len > max_len) {
        len = max_len;
    }
    return nx_stream_write(args[0], (uint8_t *)bufinfo.buf + off, len, flags);
}

static nx_obj_t stream_readinto(size_t n_args, const nx_obj_t *args) {
    return stream_transfer_method(n_args, args, NX_STREAM_RW_READ);
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_stream_readinto_obj, 2, 3, stream_readinto);

static nx_obj_t stream_write_method(size_t n_args, const nx_obj_t *args) {
    return stream_transfer_method(n_args, args, NX_STREAM_RW_WRITE);
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_stream_write_obj, 2, 4, stream_write_method);

// ---- readline / readlines ------------------------------------------------------------------------

// Reads one byte into the end of vstr: 1, 0 at end of stream, or -1 with *errcode.
static int stream_read_byte(nx_obj_t self, const nx_stream_p_t *stream, vstr_t *vstr, int *errcode) {
    char *p = vstr_add_len(vstr, 1);
    size_t out = stream->read(self, p, 1, errcode);
    if (out == NX_STREAM_ERROR || out == 0) {
        vstr->len -= 1;
        return out == 0 ? 0 : -1;
    }
    return 1;
}

// Asks the stream for one byte at a time, so nothing past the newline is consumed. The newline is
// kept in the result, a negative max_size means no limit, and a limit of 0 returns an empty object
// without reading.
static nx_obj_t stream_readline_impl(nx_obj_t self, nx_int_t max_size) {
    const nx_stream_p_t *stream = nx_get_stream_raise(self, NX_STREAM_OP_READ);
    vstr_t vstr;
    vstr_init(&vstr, max_size < 0 ? 16 : (size_t)max_size + 1);
    size_t n_done = 0;  // characters for text streams, bytes otherwise
    while (max_size < 0 || n_done < (size_t)max_size) {
        int errcode;
        int r = stream_read_byte(self, stream, &vstr, &errcode);
        if (r < 0) {
            if (errcode == NX_EAGAIN) {
                if (vstr.len == 0) {
                    vstr_clear(&vstr);
                    return nx_const_none;
                }
                break;
            }
            nx_raise_OSError(errcode);
        }
        if (r == 0) {
            break;
        }
        uint8_t c = (uint8_t)vstr.buf[vstr.len - 1];
        // A lead byte pulls in the bytes that follow it, so readline(1) on a text stream holding
        // C3 A9 returns both bytes as one character.
        if (stream->is_text && c >= 0xc0) {
            // The rest of this character belongs to the same count.
            size_t rest = utf8_unit_len(c) - 1;
            // A byte that cannot start a character is counted alone; fetching four more bytes
            // after it could swallow the newline.
            if (rest > 3) {
                rest = 0;
            }
            while (rest-- > 0) {
                r = stream_read_byte(self, stream, &vstr, &errcode);
                if (r < 0 && errcode != NX_EAGAIN) {
                    nx_raise_OSError(errcode);
                }
                if (r <= 0) {
                    break;
                }
            }
        }
        n_done += 1;
        // c is still the first byte of the character. Bytes of longer UTF-8 characters are 0x80 or
        // above, so none can pass for a newline.
        if (c == '\n') {
            break;
        }
    }
    return stream_result(stream, &vstr);
}

static nx_obj_t stream_unbuffered_readline(size_t n_args, const nx_obj_t *args) {
    nx_int_t max_size = -1;
    if (n_args > 1 && args[1] != nx_const_none) {
        max_size = nx_obj_get_int(args[1]);
    }
    return stream_readline_impl(args[0], max_size);
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_stream_unbuffered_readline_obj, 1, 2, stream_unbuffered_readline);

static bool line_is_end(nx_obj_t line) {
    if (line == nx_const_none) {
        return true;
    }
    // A blank line in the data still holds its newline and has length 1, so only an empty result
    // means the end.
    size_t len;
    nx_obj_str_get_data(line, &len);
    return len == 0;
}

static nx_obj_t stream_unbuffered_readlines(nx_obj_t self) {
    nx_obj_t lines = nx_obj_new_list(0, NULL);
    for (;;) {
        nx_obj_t line = stream_readline_impl(self, -1);
        if (line_is_end(line)) {
            break;
        }
        nx_obj_list_append(lines, line);
    }
    return lines;
}
NX_DEFINE_CONST_FUN_OBJ_1(nx_stream_unbuffered_readlines_obj, stream_unbuffered_readlines);

nx_obj_t nx_stream_unbuffered_iter(nx_obj_t self) {
    nx_obj_t line = stream_readline_impl(self, -1);
    if (line_is_end(line)) {
        // The end is reported by returning a marker value and not by raising an exception.
        return NX_OBJ_STOP_ITERATION;
    }
    return line;
}

// ---- seek / tell / flush / close -------------------------------------------------------------------

static nx_obj_t stream_seek_method(size_t n_args, const nx_obj_t *args) {
    nx_int_t offset = nx_obj_get_int(args[1]);
    int whence = n_args > 2 ? (int)nx_obj_get_int(args[2]) : 0;
    // A negative offset makes sense only relative to the current position or the end, not from the
    // start.
    if (whence == 0 && offset < 0) {
        nx_raise_OSError(NX_EINVAL);
    }
    int errcode;
    nx_int_t pos = nx_stream_seek(args[0], offset, whence, &errcode);
    if (pos == (nx_int_t)NX_STREAM_ERROR) {
        nx_raise_OSError(errcode);
    }
    return nx_obj_new_int_from_uint((nx_uint_t)pos);
}
NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(nx_stream_seek_obj, 2, 3, stream_seek_method);

static nx_obj_t stream_tell(nx_obj_t self) {
    // Moving by 0 relative to the current position changes nothing and returns that position.
    nx_obj_t args[3] = {self, NX_OBJ_NEW_SMALL_INT(0), NX_OBJ_NEW_SMALL_INT(1)};
    return stream_seek_method(3, args);
}
NX_DEFINE_CONST_FUN_OBJ_1(nx_stream_tell_obj, stream_tell);

NX_DEFINE_CONST_FUN_OBJ_1(nx_stream_flush_obj, nx_stream_flush);
NX_DEFINE_CONST_FUN_OBJ_1(nx_stream_close_obj, nx_stream_close);

// The exception details passed on leaving a with block are ignored, and the None result lets an
// exception carry on.
static nx_obj_t stream___exit__(size_t n_args, const nx_obj_t *args) {
    (void)n_args;
    return nx_stream_close(args[0]);
}
NX_DEFINE_CONST_FUN_OBJ_VAR(nx_stream___exit___obj, 1, stream___exit__);

// Gives back the object itself, which is what __iter__ must do on a type that is its own iterator.
static nx_obj_t identity(nx_obj_t self) {
    return self;
}
NX_DEFINE_CONST_FUN_OBJ_1(nx_identity_obj, identity);
