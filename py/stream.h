// The stream protocol every byte-oriented object implements (files, the
// console, serial channels, in-memory files), the native helpers over it and
// the generic Python methods that stream types put into their tables.
#pragma once

#include "py/obj.h"

// Returned by read/write/ioctl on failure (errcode set).
#define NX_STREAM_ERROR ((size_t)-1)

// Ioctl requests.
#define NX_STREAM_FLUSH (1)
#define NX_STREAM_SEEK (2)
#define NX_STREAM_POLL (3)
#define NX_STREAM_CLOSE (4)
#define NX_STREAM_TIMEOUT (5)
#define NX_STREAM_GET_OPTS (6)
#define NX_STREAM_SET_OPTS (7)
#define NX_STREAM_GET_DATA_OPTS (8)
#define NX_STREAM_SET_DATA_OPTS (9)
#define NX_STREAM_GET_FILENO (10)
#define NX_STREAM_GET_BUFFER_SIZE (11)

// Poll masks (argument and result of NX_STREAM_POLL).
#define NX_STREAM_POLL_RD (0x0001)
#define NX_STREAM_POLL_WR (0x0004)
#define NX_STREAM_POLL_ERR (0x0008)
#define NX_STREAM_POLL_HUP (0x0010)
#define NX_STREAM_POLL_NVAL (0x0020)

// Operations a caller needs (nx_get_stream_raise).
#define NX_STREAM_OP_READ (1)
#define NX_STREAM_OP_WRITE (2)
#define NX_STREAM_OP_IOCTL (4)

// Transfer flags of nx_stream_rw.
#define NX_STREAM_RW_READ (0)
#define NX_STREAM_RW_WRITE (2)
#define NX_STREAM_RW_ONCE (1)

// Argument of NX_STREAM_SEEK; the new position is stored back into offset.
typedef struct _nx_stream_seek_t {
    nx_int_t offset;
    int whence;
} nx_stream_seek_t;

// The protocol record, referenced from a type's protocol slot. A missing
// function is null. Protocol functions never raise: they report an errno.
typedef struct _nx_stream_p_t {
    uint16_t name;  // 0 for the stream protocol
    size_t (*read)(nx_obj_t obj, void *buf, size_t size, int *errcode);
    size_t (*write)(nx_obj_t obj, const void *buf, size_t size, int *errcode);
    size_t (*ioctl)(nx_obj_t obj, size_t request, uintptr_t arg, int *errcode);
    bool is_text : 1;  // reads give str; read(n) counts characters
    bool pyserial_readinto_compatibility : 1;
    bool pyserial_read_compatibility : 1;
    bool pyserial_dont_return_none_compatibility : 1;
} nx_stream_p_t;

// ---- Native helpers ------------------------------------------------------------

// The stream protocol of o, or NULL.
const nx_stream_p_t *nx_get_stream(nx_const_obj_t o);
// The protocol, which must offer every function selected by ops (NX_STREAM_OP_*),
// else OSError "stream operation not supported".
const nx_stream_p_t *nx_get_stream_raise(nx_obj_t o, int ops);
// Transfers up to size bytes (read, or write with NX_STREAM_RW_WRITE); with
// NX_STREAM_RW_ONCE only one call of the protocol function. Returns bytes done;
// *errcode is 0, or the error that stopped the transfer (an EAGAIN after some
// bytes were done is cleared).
size_t nx_stream_rw(nx_obj_t o, void *buf, size_t size, int *errcode, uint8_t flags);
// nx_stream_rw converted: the count as a small int, None on EAGAIN, other errors raise OSError.
nx_obj_t nx_stream_write(nx_obj_t o, const void *buf, size_t len, uint8_t flags);
// The write function of a print sink whose data is the stream object.
void nx_stream_write_adaptor(void *self, const char *buf, size_t len);
// Ioctl seek: the new position, or NX_STREAM_ERROR with *errcode set.
nx_int_t nx_stream_seek(nx_obj_t o, nx_int_t offset, int whence, int *errcode);
nx_obj_t nx_stream_flush(nx_obj_t o);
nx_obj_t nx_stream_close(nx_obj_t o);
// Line iteration of stream types: the next line, or NX_OBJ_STOP_ITERATION.
nx_obj_t nx_stream_unbuffered_iter(nx_obj_t self);

// ---- Python methods (argument counts include self) ----------------------------------------
extern const struct _nx_obj_fun_builtin_var_t nx_stream_read_obj;        // read([n])
extern const struct _nx_obj_fun_builtin_var_t nx_stream_readinto_obj;    // readinto(buf[, nbytes])
extern const struct _nx_obj_fun_builtin_var_t nx_stream_unbuffered_readline_obj;  // readline([size])
extern const struct _nx_obj_fun_builtin_fixed_t nx_stream_unbuffered_readlines_obj;
extern const struct _nx_obj_fun_builtin_var_t nx_stream_write_obj;       // write(buf[, off_or_len[, len]])
extern const struct _nx_obj_fun_builtin_var_t nx_stream_seek_obj;        // seek(offset[, whence])
extern const struct _nx_obj_fun_builtin_fixed_t nx_stream_tell_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_stream_flush_obj;
extern const struct _nx_obj_fun_builtin_fixed_t nx_stream_close_obj;
extern const struct _nx_obj_fun_builtin_var_t nx_stream___exit___obj;    // closes the stream
// __enter__ shared by the stream types: returns self.
extern const struct _nx_obj_fun_builtin_fixed_t nx_identity_obj;

// ---- In-memory files (io.StringIO, io.BytesIO) ------------------------------------------
typedef struct _nx_obj_stringio_t {
    nx_obj_base_t base;
    vstr_t *vstr;      // the whole content; NULL once closed
    size_t pos;        // current position in bytes
    nx_obj_t ref_obj;  // str/bytes whose data the buffer still shares, or NX_OBJ_NULL
} nx_obj_stringio_t;

extern const nx_obj_type_t nx_type_stringio;
extern const nx_obj_type_t nx_type_bytesio;

// ---- The console objects (sys.stdin, sys.stdout, sys.stderr) --------------------------
typedef struct _nx_sys_stdio_obj_t {
    nx_obj_base_t base;
    int fd;
} nx_sys_stdio_obj_t;

extern const nx_obj_type_t nx_type_sys_stdio;  // "TextIOWrapper"
extern const nx_sys_stdio_obj_t nx_sys_stdin_obj;
extern const nx_sys_stdio_obj_t nx_sys_stdout_obj;
extern const nx_sys_stdio_obj_t nx_sys_stderr_obj;

// The stdin object reads the console through nx_hal_stdin_rx_chr and polls
// it through nx_hal_stdio_poll (py/nxhal.h).
