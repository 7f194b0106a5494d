// The console objects behind sys.stdin, sys.stdout and sys.stderr.
#include "py/moderrno.h"
#include "py/nxprint.h"
#include "py/objfun.h"
#include "py/runtime.h"
#include "py/stream.h"

static int stdio_fd(nx_obj_t self_in) {
    return ((const nx_sys_stdio_obj_t *)NX_OBJ_TO_PTR(self_in))->fd;
}

// Reads size bytes from the console (fewer only at the end of the input);
// a carriage return arrives as a newline.
static size_t stdio_read(nx_obj_t self_in, void *buf, size_t size, int *errcode) {
    if (stdio_fd(self_in) != 0) {
        *errcode = NX_EPERM;
        return NX_STREAM_ERROR;
    }
    uint8_t *p = (uint8_t *)buf;
    size_t done = 0;
    while (done < size) {
        int c = nx_hal_stdin_rx_chr();
        if (c < 0) {
            break;
        }
        p[done++] = c == '\r' ? '\n' : (uint8_t)c;
    }
    return done;
}

static size_t stdio_write(nx_obj_t self_in, const void *buf, size_t size, int *errcode) {
    int fd = stdio_fd(self_in);
    if (fd != 1 && fd != 2) {
        *errcode = NX_EPERM;
        return NX_STREAM_ERROR;
    }
    // Both output objects end up in the same console output, and the full size is reported, so
    // callers never see a short write.
    nx_hal_stdout_tx_strn_cooked((const char *)buf, size);
    return size;
}

static size_t stdio_ioctl(nx_obj_t self_in, size_t request, uintptr_t arg, int *errcode) {
    (void)self_in;
    if (request == NX_STREAM_POLL) {
        return nx_hal_stdio_poll(arg) & NX_STREAM_POLL_RD;
    }
    if (request == NX_STREAM_CLOSE || request == NX_STREAM_FLUSH) {
        // Nothing is buffered here: flushing (print(..., flush=True)) succeeds.
        return 0;
    }
    *errcode = NX_EINVAL;
    return NX_STREAM_ERROR;
}

static void stdio_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)kind;
    nx_printf(print, "<io.%q %d>", (unsigned)nx_obj_get_type(self_in)->name, stdio_fd(self_in));
}

// close() on a console object keeps it open.
static nx_obj_t stdio_close(nx_obj_t self_in) {
    return self_in;
}
static NX_DEFINE_CONST_FUN_OBJ_1(stdio_close_obj, stdio_close);

static const nx_rom_map_elem_t stdio_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_read), NX_ROM_PTR(&nx_stream_read_obj)},
    {NX_ROM_QSTR(NX_QSTR_readinto), NX_ROM_PTR(&nx_stream_readinto_obj)},
    {NX_ROM_QSTR(NX_QSTR_readline), NX_ROM_PTR(&nx_stream_unbuffered_readline_obj)},
    {NX_ROM_QSTR(NX_QSTR_readlines), NX_ROM_PTR(&nx_stream_unbuffered_readlines_obj)},
    {NX_ROM_QSTR(NX_QSTR_write), NX_ROM_PTR(&nx_stream_write_obj)},
    {NX_ROM_QSTR(NX_QSTR_flush), NX_ROM_PTR(&nx_stream_flush_obj)},
    {NX_ROM_QSTR(NX_QSTR_close), NX_ROM_PTR(&stdio_close_obj)},
    {NX_ROM_QSTR(NX_QSTR___enter__), NX_ROM_PTR(&nx_identity_obj)},
    {NX_ROM_QSTR(NX_QSTR___exit__), NX_ROM_PTR(&nx_stream___exit___obj)},
};
static NX_DEFINE_CONST_DICT(stdio_locals_dict, stdio_locals_dict_table);

// The fields are positional: name 0, the three functions, then is_text set, so reads give str, and
// the three compatibility flags off.
static const nx_stream_p_t stdio_stream_p = {0, stdio_read, stdio_write, stdio_ioctl, true, false, false, false};

NX_DEFINE_CONST_OBJ_TYPE(nx_type_sys_stdio, NX_QSTR_TextIOWrapper, NX_TYPE_FLAG_ITER_IS_STREAM, print, stdio_print,
                         protocol, &stdio_stream_p, locals_dict, &stdio_locals_dict);

// The last number is the fd that stdio_read and stdio_write test; the objects are const and hold
// no other state.
const nx_sys_stdio_obj_t nx_sys_stdin_obj = {{&nx_type_sys_stdio}, 0};
const nx_sys_stdio_obj_t nx_sys_stdout_obj = {{&nx_type_sys_stdio}, 1};
const nx_sys_stdio_obj_t nx_sys_stderr_obj = {{&nx_type_sys_stdio}, 2};
