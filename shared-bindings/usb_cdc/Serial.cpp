// usb_cdc.Serial. Reads behave as a serial port library's do: read(n)
// returns the bytes that arrived before the timeout (possibly fewer than n,
// b'' when none did), readinto returns that count (0 when none), readline
// returns up to and including the newline or what arrived by the timeout;
// never None.
#include "shared-bindings/usb_cdc/Serial.h"

#include "py/moderrno.h"
#include "py/objfun.h"
#include "py/objstr.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "py/stream.h"
#include "shared-module/usb_cdc/__init__.h"

static usb_cdc_serial_obj_t *serial_self(nx_obj_t o) {
    return (usb_cdc_serial_obj_t *)NX_OBJ_TO_PTR(o);
}

static size_t serial_stream_read(nx_obj_t self, void *buf, size_t size, int *errcode) {
    (void)errcode;
    return common_hal_usb_cdc_serial_read(serial_self(self), (uint8_t *)buf, size, false);
}

static size_t serial_stream_write(nx_obj_t self, const void *buf, size_t size, int *errcode) {
    (void)errcode;
    return common_hal_usb_cdc_serial_write(serial_self(self), (const uint8_t *)buf, size);
}

static size_t serial_stream_ioctl(nx_obj_t self, size_t request, uintptr_t arg, int *errcode) {
    usb_cdc_serial_obj_t *s = serial_self(self);
    if (request == NX_STREAM_FLUSH) {
        tud_cdc_n_write_flush(s->idx);
        return 0;
    }
    if (request == NX_STREAM_POLL) {
        size_t ret = 0;
        if ((arg & NX_STREAM_POLL_RD) && tud_cdc_n_available(s->idx) > 0) {
            ret |= NX_STREAM_POLL_RD;
        }
        if ((arg & NX_STREAM_POLL_WR) && tud_cdc_n_write_available(s->idx) == USB_CDC_BUFSIZE) {
            ret |= NX_STREAM_POLL_WR;
        }
        return ret;
    }
    *errcode = NX_EINVAL;
    return NX_STREAM_ERROR;
}

static const nx_stream_p_t serial_stream_p = {
    0, serial_stream_read, serial_stream_write, serial_stream_ioctl, false, true, true, true,
};

// read(size=-1): a negative or absent size reads until a wait times out.
static nx_obj_t serial_read(size_t n_args, const nx_obj_t *args) {
    usb_cdc_serial_obj_t *s = serial_self(args[0]);
    nx_int_t size = -1;
    if (n_args > 1 && args[1] != nx_const_none) {
        size = nx_obj_get_int(args[1]);
    }
    vstr_t vstr;
    if (size >= 0) {
        vstr_init(&vstr, (size_t)size);
        vstr.len = common_hal_usb_cdc_serial_read(s, (uint8_t *)vstr.buf, (size_t)size, false);
    } else {
        vstr_init(&vstr, 64);
        for (;;) {
            uint8_t *p = (uint8_t *)vstr_add_len(&vstr, 64);
            size_t got = common_hal_usb_cdc_serial_read(s, p, 64, false);
            vstr.len -= 64 - got;
            if (got < 64) {
                break;
            }
        }
    }
    return nx_obj_new_bytes_from_vstr(&vstr);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(serial_read_obj, 1, 2, serial_read);

static nx_obj_t serial_readinto(size_t n_args, const nx_obj_t *args) {
    nx_buffer_info_t bufinfo;
    nx_get_buffer_raise(args[1], &bufinfo, NX_BUFFER_WRITE);
    size_t len = bufinfo.len;
    if (n_args > 2) {
        nx_int_t n = nx_obj_get_int(args[2]);
        if (n < 0) {
            n = 0;
        }
        if ((size_t)n < len) {
            len = (size_t)n;
        }
    }
    size_t got = common_hal_usb_cdc_serial_read(serial_self(args[0]), (uint8_t *)bufinfo.buf, len, false);
    return NX_OBJ_NEW_SMALL_INT((nx_int_t)got);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(serial_readinto_obj, 2, 3, serial_readinto);

static nx_obj_t serial_readline(size_t n_args, const nx_obj_t *args) {
    usb_cdc_serial_obj_t *s = serial_self(args[0]);
    nx_int_t size = -1;
    if (n_args > 1 && args[1] != nx_const_none) {
        size = nx_obj_get_int(args[1]);
    }
    vstr_t vstr;
    if (size >= 0) {
        vstr_init(&vstr, (size_t)size);
        vstr.len = common_hal_usb_cdc_serial_read(s, (uint8_t *)vstr.buf, (size_t)size, true);
    } else {
        vstr_init(&vstr, 64);
        for (;;) {
            uint8_t *p = (uint8_t *)vstr_add_len(&vstr, 64);
            size_t got = common_hal_usb_cdc_serial_read(s, p, 64, true);
            vstr.len -= 64 - got;
            if (got < 64 || p[got - 1] == '\n') {
                break;
            }
        }
    }
    return nx_obj_new_bytes_from_vstr(&vstr);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(serial_readline_obj, 1, 2, serial_readline);

static nx_obj_t serial_write(nx_obj_t self, nx_obj_t data) {
    nx_buffer_info_t bufinfo;
    nx_get_buffer_raise(data, &bufinfo, NX_BUFFER_READ);
    size_t n = common_hal_usb_cdc_serial_write(serial_self(self), (const uint8_t *)bufinfo.buf, bufinfo.len);
    return NX_OBJ_NEW_SMALL_INT((nx_int_t)n);
}
static NX_DEFINE_CONST_FUN_OBJ_2(serial_write_obj, serial_write);

static nx_obj_t serial_get_in_waiting(nx_obj_t self) {
    return NX_OBJ_NEW_SMALL_INT((nx_int_t)tud_cdc_n_available(serial_self(self)->idx));
}
static NX_DEFINE_CONST_FUN_OBJ_1(serial_get_in_waiting_obj, serial_get_in_waiting);
NX_PROPERTY_GETTER(serial_in_waiting_obj, &serial_get_in_waiting_obj);

static nx_obj_t serial_get_out_waiting(nx_obj_t self) {
    return NX_OBJ_NEW_SMALL_INT((nx_int_t)(USB_CDC_BUFSIZE - tud_cdc_n_write_available(serial_self(self)->idx)));
}
static NX_DEFINE_CONST_FUN_OBJ_1(serial_get_out_waiting_obj, serial_get_out_waiting);
NX_PROPERTY_GETTER(serial_out_waiting_obj, &serial_get_out_waiting_obj);

static nx_obj_t serial_get_connected(nx_obj_t self) {
    return nx_obj_new_bool(tud_cdc_n_connected(serial_self(self)->idx));
}
static NX_DEFINE_CONST_FUN_OBJ_1(serial_get_connected_obj, serial_get_connected);
NX_PROPERTY_GETTER(serial_connected_obj, &serial_get_connected_obj);

static nx_obj_t serial_reset_input_buffer(nx_obj_t self) {
    tud_cdc_n_read_flush(serial_self(self)->idx);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(serial_reset_input_buffer_obj, serial_reset_input_buffer);

static nx_obj_t serial_reset_output_buffer(nx_obj_t self) {
    tud_cdc_n_write_clear(serial_self(self)->idx);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(serial_reset_output_buffer_obj, serial_reset_output_buffer);

static nx_obj_t timeout_value(nx_float_t t) {
    return t < 0 ? nx_const_none : nx_obj_new_float(t);
}

static nx_float_t timeout_arg(nx_obj_t v) {
    return v == nx_const_none ? -1.0f : nx_obj_get_float(v);
}

static nx_obj_t serial_get_timeout(nx_obj_t self) {
    return timeout_value(serial_self(self)->timeout);
}
static NX_DEFINE_CONST_FUN_OBJ_1(serial_get_timeout_obj, serial_get_timeout);
static nx_obj_t serial_set_timeout(nx_obj_t self, nx_obj_t v) {
    serial_self(self)->timeout = timeout_arg(v);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(serial_set_timeout_obj, serial_set_timeout);
NX_PROPERTY_GETSET(serial_timeout_obj, &serial_get_timeout_obj, &serial_set_timeout_obj);

static nx_obj_t serial_get_write_timeout(nx_obj_t self) {
    return timeout_value(serial_self(self)->write_timeout);
}
static NX_DEFINE_CONST_FUN_OBJ_1(serial_get_write_timeout_obj, serial_get_write_timeout);
static nx_obj_t serial_set_write_timeout(nx_obj_t self, nx_obj_t v) {
    serial_self(self)->write_timeout = timeout_arg(v);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(serial_set_write_timeout_obj, serial_set_write_timeout);
NX_PROPERTY_GETSET(serial_write_timeout_obj, &serial_get_write_timeout_obj, &serial_set_write_timeout_obj);

static const nx_rom_map_elem_t serial_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_read), NX_ROM_PTR(&serial_read_obj)},
    {NX_ROM_QSTR(NX_QSTR_readinto), NX_ROM_PTR(&serial_readinto_obj)},
    {NX_ROM_QSTR(NX_QSTR_readline), NX_ROM_PTR(&serial_readline_obj)},
    {NX_ROM_QSTR(NX_QSTR_readlines), NX_ROM_PTR(&nx_stream_unbuffered_readlines_obj)},
    {NX_ROM_QSTR(NX_QSTR_write), NX_ROM_PTR(&serial_write_obj)},
    {NX_ROM_QSTR(NX_QSTR_flush), NX_ROM_PTR(&nx_stream_flush_obj)},
    {NX_ROM_QSTR(NX_QSTR_in_waiting), NX_ROM_PTR(&serial_in_waiting_obj)},
    {NX_ROM_QSTR(NX_QSTR_out_waiting), NX_ROM_PTR(&serial_out_waiting_obj)},
    {NX_ROM_QSTR(NX_QSTR_reset_input_buffer), NX_ROM_PTR(&serial_reset_input_buffer_obj)},
    {NX_ROM_QSTR(NX_QSTR_reset_output_buffer), NX_ROM_PTR(&serial_reset_output_buffer_obj)},
    {NX_ROM_QSTR(NX_QSTR_timeout), NX_ROM_PTR(&serial_timeout_obj)},
    {NX_ROM_QSTR(NX_QSTR_write_timeout), NX_ROM_PTR(&serial_write_timeout_obj)},
    {NX_ROM_QSTR(NX_QSTR_connected), NX_ROM_PTR(&serial_connected_obj)},
};
static NX_DEFINE_CONST_DICT(serial_locals_dict, serial_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(usb_cdc_serial_type, NX_QSTR_Serial, NX_TYPE_FLAG_ITER_IS_STREAM | NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, protocol, &serial_stream_p,
                         locals_dict, &serial_locals_dict);
