// busio.I2C: argument checking, the lock, and the Python interface over the
// port's common_hal_busio_i2c_* operations.
#include "shared-bindings/busio/I2C.h"

#include <errno.h>

#include "py/objfun.h"
#include "py/objlist.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/busio/__init__.h"
#include "shared-bindings/util/util.h"

static busio_i2c_obj_t *checked(nx_obj_t self_in) {
    busio_i2c_obj_t *self = (busio_i2c_obj_t *)NX_OBJ_TO_PTR(self_in);
    if (common_hal_busio_i2c_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

static busio_i2c_obj_t *checked_locked(nx_obj_t self_in) {
    busio_i2c_obj_t *self = checked(self_in);
    if (!common_hal_busio_i2c_has_lock(self)) {
        nx_raise_RuntimeError(NX_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

// A 7-bit address: anything else would be cut by the shift into the
// address byte and reach another device.
static uint8_t checked_address(nx_int_t address) {
    if (address < 0 || address > 127) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q must be %d-%d"), NX_QSTR_address, 0, 127);
    }
    return (uint8_t)address;
}

// I2C(scl, sda, *, frequency=100000, timeout=255)
static nx_obj_t busio_i2c_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *all) {
    enum { ARG_scl, ARG_sda, ARG_frequency, ARG_timeout };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_scl, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_obj = nx_const_none}},
        {NX_QSTR_sda, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_obj = nx_const_none}},
        {NX_QSTR_frequency, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = 100000}},
        {NX_QSTR_timeout, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = 255}},
    };
    nx_arg_val_t args[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all_kw_array(n_args, n_kw, all, NX_ARRAY_SIZE(allowed), allowed, args);
    const mcu_pin_obj_t *scl = validate_obj_is_free_pin(args[ARG_scl].u_obj, NX_QSTR_scl);
    const mcu_pin_obj_t *sda = validate_obj_is_free_pin(args[ARG_sda].u_obj, NX_QSTR_sda);
    if (args[ARG_frequency].u_int <= 0) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q out of range"), NX_QSTR_frequency);
    }
    busio_i2c_obj_t *self = nx_obj_malloc_with_finaliser(busio_i2c_obj_t, type);
    self->sda = nullptr;
    common_hal_busio_i2c_construct(self, scl, sda, (uint32_t)args[ARG_frequency].u_int,
                                   (uint32_t)args[ARG_timeout].u_int);
    return NX_OBJ_FROM_PTR(self);
}

static nx_obj_t busio_i2c_deinit(nx_obj_t self_in) {
    common_hal_busio_i2c_deinit((busio_i2c_obj_t *)NX_OBJ_TO_PTR(self_in));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(busio_i2c_deinit_obj, busio_i2c_deinit);

static nx_obj_t busio_i2c_enter(nx_obj_t self_in) {
    checked(self_in);
    return self_in;
}
static NX_DEFINE_CONST_FUN_OBJ_1(busio_i2c_enter_obj, busio_i2c_enter);

static nx_obj_t busio_i2c_try_lock(nx_obj_t self_in) {
    return nx_obj_new_bool(common_hal_busio_i2c_try_lock(checked(self_in)));
}
static NX_DEFINE_CONST_FUN_OBJ_1(busio_i2c_try_lock_obj, busio_i2c_try_lock);

static nx_obj_t busio_i2c_unlock(nx_obj_t self_in) {
    common_hal_busio_i2c_unlock(checked(self_in));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(busio_i2c_unlock_obj, busio_i2c_unlock);

static nx_obj_t busio_i2c_probe(nx_obj_t self_in, nx_obj_t address) {
    busio_i2c_obj_t *self = checked_locked(self_in);
    return nx_obj_new_bool(common_hal_busio_i2c_probe(self, checked_address(nx_obj_get_int(address))));
}
static NX_DEFINE_CONST_FUN_OBJ_2(busio_i2c_probe_obj, busio_i2c_probe);

static nx_obj_t busio_i2c_scan(nx_obj_t self_in) {
    busio_i2c_obj_t *self = checked_locked(self_in);
    nx_obj_t list = nx_obj_new_list(0, nullptr);
    for (int addr = 8; addr <= 119; ++addr) {
        if (common_hal_busio_i2c_probe(self, (uint8_t)addr)) {
            nx_obj_list_append(list, NX_OBJ_NEW_SMALL_INT(addr));
        }
    }
    return list;
}
static NX_DEFINE_CONST_FUN_OBJ_1(busio_i2c_scan_obj, busio_i2c_scan);

static void check_transfer(int err) {
    if (err != 0) {
        nx_raise_OSError(err);
    }
}

// The arguments readfrom_into and writeto share: (address, buffer, *,
// start=0, end=maxint). Returns the buffer's range for the access asked.
static uint8_t *address_and_buffer(size_t n_args, const nx_obj_t *pos, nx_map_t *kw, nx_uint_t access,
                                   busio_i2c_obj_t **self, uint8_t *address, size_t *len) {
    enum { ARG_address, ARG_buffer, ARG_start, ARG_end };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_address, NX_ARG_REQUIRED | NX_ARG_INT, {.u_int = 0}},
        {NX_QSTR_buffer, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_obj = nx_const_none}},
        {NX_QSTR_start, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = 0}},
        {NX_QSTR_end, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = NX_SMALL_INT_MAX}},
    };
    *self = checked_locked(pos[0]);
    nx_arg_val_t args[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all(n_args - 1, pos + 1, kw, NX_ARRAY_SIZE(allowed), allowed, args);
    *address = checked_address(args[ARG_address].u_int);
    return busio_buffer_slice(args[ARG_buffer].u_obj, args[ARG_start].u_int, args[ARG_end].u_int, access, len);
}

// readfrom_into(address, buffer, *, start=0, end=maxint)
static nx_obj_t busio_i2c_readfrom_into(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    busio_i2c_obj_t *self;
    uint8_t address;
    size_t len;
    uint8_t *buf = address_and_buffer(n_args, pos, kw, NX_BUFFER_WRITE, &self, &address, &len);
    if (len == 0) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q length must be >= %d"), NX_QSTR_buffer, 1);
    }
    check_transfer(common_hal_busio_i2c_write_read(self, address, nullptr, 0, buf, len));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_readfrom_into_obj, 1, busio_i2c_readfrom_into);

// writeto(address, buffer, *, start=0, end=maxint)
static nx_obj_t busio_i2c_writeto(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    busio_i2c_obj_t *self;
    uint8_t address;
    size_t len;
    const uint8_t *buf = address_and_buffer(n_args, pos, kw, NX_BUFFER_READ, &self, &address, &len);
    check_transfer(common_hal_busio_i2c_write_read(self, address, buf, len, nullptr, 0));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_writeto_obj, 1, busio_i2c_writeto);

// writeto_then_readfrom(address, out_buffer, in_buffer, *, out_start=0,
// out_end=maxint, in_start=0, in_end=maxint)
static nx_obj_t busio_i2c_writeto_then_readfrom(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    enum { ARG_address, ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_address, NX_ARG_REQUIRED | NX_ARG_INT, {.u_int = 0}},
        {NX_QSTR_out_buffer, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_obj = nx_const_none}},
        {NX_QSTR_in_buffer, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_obj = nx_const_none}},
        {NX_QSTR_out_start, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = 0}},
        {NX_QSTR_out_end, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = NX_SMALL_INT_MAX}},
        {NX_QSTR_in_start, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = 0}},
        {NX_QSTR_in_end, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = NX_SMALL_INT_MAX}},
    };
    busio_i2c_obj_t *self = checked_locked(pos[0]);
    nx_arg_val_t args[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all(n_args - 1, pos + 1, kw, NX_ARRAY_SIZE(allowed), allowed, args);
    uint8_t address = checked_address(args[ARG_address].u_int);
    size_t out_len, in_len;
    const uint8_t *out = busio_buffer_slice(args[ARG_out_buffer].u_obj, args[ARG_out_start].u_int,
                                            args[ARG_out_end].u_int, NX_BUFFER_READ, &out_len);
    uint8_t *in = busio_buffer_slice(args[ARG_in_buffer].u_obj, args[ARG_in_start].u_int, args[ARG_in_end].u_int,
                                     NX_BUFFER_WRITE, &in_len);
    if (in_len == 0) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q length must be >= %d"), NX_QSTR_in_buffer, 1);
    }
    check_transfer(common_hal_busio_i2c_write_read(self, address, out, out_len, in, in_len));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(busio_i2c_writeto_then_readfrom_obj, 1, busio_i2c_writeto_then_readfrom);

static const nx_rom_map_elem_t busio_i2c_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_deinit), NX_ROM_PTR(&busio_i2c_deinit_obj)},
    {NX_ROM_QSTR(NX_QSTR___del__), NX_ROM_PTR(&busio_i2c_deinit_obj)},
    {NX_ROM_QSTR(NX_QSTR___enter__), NX_ROM_PTR(&busio_i2c_enter_obj)},
    {NX_ROM_QSTR(NX_QSTR___exit__), NX_ROM_PTR(&util_exit_deinit_obj)},
    {NX_ROM_QSTR(NX_QSTR_try_lock), NX_ROM_PTR(&busio_i2c_try_lock_obj)},
    {NX_ROM_QSTR(NX_QSTR_unlock), NX_ROM_PTR(&busio_i2c_unlock_obj)},
    {NX_ROM_QSTR(NX_QSTR_probe), NX_ROM_PTR(&busio_i2c_probe_obj)},
    {NX_ROM_QSTR(NX_QSTR_scan), NX_ROM_PTR(&busio_i2c_scan_obj)},
    {NX_ROM_QSTR(NX_QSTR_readfrom_into), NX_ROM_PTR(&busio_i2c_readfrom_into_obj)},
    {NX_ROM_QSTR(NX_QSTR_writeto), NX_ROM_PTR(&busio_i2c_writeto_obj)},
    {NX_ROM_QSTR(NX_QSTR_writeto_then_readfrom), NX_ROM_PTR(&busio_i2c_writeto_then_readfrom_obj)},
};
static NX_DEFINE_CONST_DICT(busio_i2c_locals_dict, busio_i2c_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(busio_i2c_type, NX_QSTR_I2C, NX_TYPE_FLAG_NONE, make_new, busio_i2c_make_new, locals_dict,
                         &busio_i2c_locals_dict);
