// busio.SPI: argument checking, the lock, and the Python interface over the
// port's common_hal_busio_spi_* operations.
#include "shared-bindings/busio/SPI.h"

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/busio/__init__.h"
#include "shared-bindings/util/util.h"

static busio_spi_obj_t *checked(nx_obj_t self_in) {
    busio_spi_obj_t *self = (busio_spi_obj_t *)NX_OBJ_TO_PTR(self_in);
    if (common_hal_busio_spi_deinited(self)) {
        raise_deinited_error();
    }
    return self;
}

static busio_spi_obj_t *checked_locked(nx_obj_t self_in) {
    busio_spi_obj_t *self = checked(self_in);
    if (!self->has_lock) {
        nx_raise_RuntimeError(NX_ERROR_TEXT("Function requires lock"));
    }
    return self;
}

// Frames of 9 bits take two bytes: a range must be whole frames, so the
// transfer never runs past the caller's buffer.
static void check_whole_frames(busio_spi_obj_t *self, size_t len) {
    if (self->bits > 8 && (len & 1) != 0) {
        nx_raise_ValueError(NX_ERROR_TEXT("9-bit frames need an even number of bytes"));
    }
}

// SPI(clock, MOSI=None, MISO=None, *, half_duplex=False)
static nx_obj_t busio_spi_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *all) {
    enum { ARG_clock, ARG_MOSI, ARG_MISO, ARG_half_duplex };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_clock, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_obj = nx_const_none}},
        {NX_QSTR_MOSI, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_MISO, NX_ARG_OBJ, {.u_rom_obj = NX_ROM_NONE}},
        {NX_QSTR_half_duplex, NX_ARG_KW_ONLY | NX_ARG_BOOL, {.u_bool = false}},
    };
    nx_arg_val_t args[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all_kw_array(n_args, n_kw, all, NX_ARRAY_SIZE(allowed), allowed, args);
    const mcu_pin_obj_t *clock = validate_obj_is_free_pin(args[ARG_clock].u_obj, NX_QSTR_clock);
    const mcu_pin_obj_t *mosi = validate_obj_is_free_pin_or_none(args[ARG_MOSI].u_obj, NX_QSTR_MOSI);
    const mcu_pin_obj_t *miso = validate_obj_is_free_pin_or_none(args[ARG_MISO].u_obj, NX_QSTR_MISO);
    if (mosi == nullptr && miso == nullptr) {
        nx_raise_ValueError(NX_ERROR_TEXT("Must provide MISO or MOSI pin"));
    }
    if (mosi == nullptr || miso == nullptr) {
        nx_raise_NotImplementedError(NX_ERROR_TEXT("SPI needs MOSI, MISO, and SCK"));
    }
    busio_spi_obj_t *self = nx_obj_malloc_with_finaliser(busio_spi_obj_t, type);
    self->sck = nullptr;
    common_hal_busio_spi_construct(self, clock, mosi, miso);
    return NX_OBJ_FROM_PTR(self);
}

static nx_obj_t busio_spi_deinit(nx_obj_t self_in) {
    common_hal_busio_spi_deinit((busio_spi_obj_t *)NX_OBJ_TO_PTR(self_in));
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(busio_spi_deinit_obj, busio_spi_deinit);

static nx_obj_t busio_spi_enter(nx_obj_t self_in) {
    checked(self_in);
    return self_in;
}
static NX_DEFINE_CONST_FUN_OBJ_1(busio_spi_enter_obj, busio_spi_enter);

// configure(*, baudrate=100000, polarity=0, phase=0, bits=8)
static nx_obj_t busio_spi_configure(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    enum { ARG_baudrate, ARG_polarity, ARG_phase, ARG_bits };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_baudrate, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = 100000}},
        {NX_QSTR_polarity, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = 0}},
        {NX_QSTR_phase, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = 0}},
        {NX_QSTR_bits, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = 8}},
    };
    busio_spi_obj_t *self = checked_locked(pos[0]);
    nx_arg_val_t args[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all(n_args - 1, pos + 1, kw, NX_ARRAY_SIZE(allowed), allowed, args);
    static const struct {
        uint16_t name;
        int lo, hi;
    } ranges[] = {{NX_QSTR_polarity, 0, 1}, {NX_QSTR_phase, 0, 1}, {NX_QSTR_bits, 8, 9}};
    for (int i = 0; i < 3; ++i) {
        nx_int_t v = args[ARG_polarity + i].u_int;
        if (v < ranges[i].lo || v > ranges[i].hi) {
            nx_raise_ValueError_varg(NX_ERROR_TEXT("%q must be %d-%d"), ranges[i].name, ranges[i].lo, ranges[i].hi);
        }
    }
    nx_int_t baud = args[ARG_baudrate].u_int;
    if (baud <= 0) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q out of range"), NX_QSTR_baudrate);
    }
    common_hal_busio_spi_configure(self, (uint32_t)baud, (uint8_t)args[ARG_polarity].u_int,
                                   (uint8_t)args[ARG_phase].u_int, (uint8_t)args[ARG_bits].u_int);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(busio_spi_configure_obj, 1, busio_spi_configure);

// Always succeeds, even after deinit (the lock is only the object's flag).
static nx_obj_t busio_spi_try_lock(nx_obj_t self_in) {
    ((busio_spi_obj_t *)NX_OBJ_TO_PTR(self_in))->has_lock = true;
    return nx_const_true;
}
static NX_DEFINE_CONST_FUN_OBJ_1(busio_spi_try_lock_obj, busio_spi_try_lock);

static nx_obj_t busio_spi_unlock(nx_obj_t self_in) {
    checked(self_in)->has_lock = false;
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(busio_spi_unlock_obj, busio_spi_unlock);

// write(buffer, *, start=0, end=maxint)
static nx_obj_t busio_spi_write(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    enum { ARG_buffer, ARG_start, ARG_end };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_buffer, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_obj = nx_const_none}},
        {NX_QSTR_start, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = 0}},
        {NX_QSTR_end, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = NX_SMALL_INT_MAX}},
    };
    busio_spi_obj_t *self = checked_locked(pos[0]);
    nx_arg_val_t args[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all(n_args - 1, pos + 1, kw, NX_ARRAY_SIZE(allowed), allowed, args);
    size_t len;
    const uint8_t *buf = busio_buffer_slice(args[ARG_buffer].u_obj, args[ARG_start].u_int, args[ARG_end].u_int,
                                            NX_BUFFER_READ, &len);
    check_whole_frames(self, len);
    common_hal_busio_spi_transfer(self, buf, nullptr, len, 0xFF);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(busio_spi_write_obj, 1, busio_spi_write);

// readinto(buffer, *, start=0, end=maxint, write_value=0)
static nx_obj_t busio_spi_readinto(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    enum { ARG_buffer, ARG_start, ARG_end, ARG_write_value };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_buffer, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_obj = nx_const_none}},
        {NX_QSTR_start, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = 0}},
        {NX_QSTR_end, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = NX_SMALL_INT_MAX}},
        {NX_QSTR_write_value, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = 0}},
    };
    busio_spi_obj_t *self = checked_locked(pos[0]);
    nx_arg_val_t args[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all(n_args - 1, pos + 1, kw, NX_ARRAY_SIZE(allowed), allowed, args);
    size_t len;
    uint8_t *buf = busio_buffer_slice(args[ARG_buffer].u_obj, args[ARG_start].u_int, args[ARG_end].u_int,
                                      NX_BUFFER_WRITE, &len);
    check_whole_frames(self, len);
    common_hal_busio_spi_transfer(self, nullptr, buf, len, (uint8_t)args[ARG_write_value].u_int);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(busio_spi_readinto_obj, 1, busio_spi_readinto);

// write_readinto(out_buffer, in_buffer, *, out_start=0, out_end=maxint,
// in_start=0, in_end=maxint)
static nx_obj_t busio_spi_write_readinto(size_t n_args, const nx_obj_t *pos, nx_map_t *kw) {
    enum { ARG_out_buffer, ARG_in_buffer, ARG_out_start, ARG_out_end, ARG_in_start, ARG_in_end };
    static const nx_arg_t allowed[] = {
        {NX_QSTR_out_buffer, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_obj = nx_const_none}},
        {NX_QSTR_in_buffer, NX_ARG_REQUIRED | NX_ARG_OBJ, {.u_obj = nx_const_none}},
        {NX_QSTR_out_start, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = 0}},
        {NX_QSTR_out_end, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = NX_SMALL_INT_MAX}},
        {NX_QSTR_in_start, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = 0}},
        {NX_QSTR_in_end, NX_ARG_KW_ONLY | NX_ARG_INT, {.u_int = NX_SMALL_INT_MAX}},
    };
    busio_spi_obj_t *self = checked_locked(pos[0]);
    nx_arg_val_t args[NX_ARRAY_SIZE(allowed)];
    nx_arg_parse_all(n_args - 1, pos + 1, kw, NX_ARRAY_SIZE(allowed), allowed, args);
    size_t out_len, in_len;
    const uint8_t *out = busio_buffer_slice(args[ARG_out_buffer].u_obj, args[ARG_out_start].u_int,
                                            args[ARG_out_end].u_int, NX_BUFFER_READ, &out_len);
    uint8_t *in = busio_buffer_slice(args[ARG_in_buffer].u_obj, args[ARG_in_start].u_int, args[ARG_in_end].u_int,
                                     NX_BUFFER_WRITE, &in_len);
    if (out_len != in_len) {
        nx_raise_ValueError(NX_ERROR_TEXT("buffer slices must be of equal length"));
    }
    check_whole_frames(self, out_len);
    common_hal_busio_spi_transfer(self, out, in, out_len, 0xFF);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_KW(busio_spi_write_readinto_obj, 1, busio_spi_write_readinto);

static nx_obj_t busio_spi_get_frequency(nx_obj_t self_in) {
    return nx_obj_new_int_from_uint(checked(self_in)->baudrate);
}
static NX_DEFINE_CONST_FUN_OBJ_1(busio_spi_get_frequency_obj, busio_spi_get_frequency);
NX_PROPERTY_GETTER(busio_spi_frequency_obj, &busio_spi_get_frequency_obj);

static const nx_rom_map_elem_t busio_spi_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_deinit), NX_ROM_PTR(&busio_spi_deinit_obj)},
    {NX_ROM_QSTR(NX_QSTR___del__), NX_ROM_PTR(&busio_spi_deinit_obj)},
    {NX_ROM_QSTR(NX_QSTR___enter__), NX_ROM_PTR(&busio_spi_enter_obj)},
    {NX_ROM_QSTR(NX_QSTR___exit__), NX_ROM_PTR(&util_exit_deinit_obj)},
    {NX_ROM_QSTR(NX_QSTR_configure), NX_ROM_PTR(&busio_spi_configure_obj)},
    {NX_ROM_QSTR(NX_QSTR_try_lock), NX_ROM_PTR(&busio_spi_try_lock_obj)},
    {NX_ROM_QSTR(NX_QSTR_unlock), NX_ROM_PTR(&busio_spi_unlock_obj)},
    {NX_ROM_QSTR(NX_QSTR_write), NX_ROM_PTR(&busio_spi_write_obj)},
    {NX_ROM_QSTR(NX_QSTR_readinto), NX_ROM_PTR(&busio_spi_readinto_obj)},
    {NX_ROM_QSTR(NX_QSTR_write_readinto), NX_ROM_PTR(&busio_spi_write_readinto_obj)},
    {NX_ROM_QSTR(NX_QSTR_frequency), NX_ROM_PTR(&busio_spi_frequency_obj)},
};
static NX_DEFINE_CONST_DICT(busio_spi_locals_dict, busio_spi_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(busio_spi_type, NX_QSTR_SPI, NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new, busio_spi_make_new,
                         locals_dict, &busio_spi_locals_dict);
