// The busio module: the chip's hardware buses.
#include "shared-bindings/busio/__init__.h"

#include "py/binary.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/busio/I2C.h"
#include "shared-bindings/busio/SPI.h"

uint8_t *busio_buffer_slice(nx_obj_t buffer, nx_int_t start, nx_int_t end, nx_uint_t flags, size_t *len) {
    nx_buffer_info_t info;
    nx_get_buffer_raise(buffer, &info, flags);
    size_t item = nx_binary_array_item_size(info.typecode);
    if (item == 0) {
        item = 1;
    }
    nx_int_t n = (nx_int_t)(info.len / item);
    if (end < 0) {
        end += n;
    } else if (end > n) {
        end = n;
    }
    if (start < 0) {
        start += n;
        if (start < 0) {
            start = 0;
        }
    }
    if (start > n) {
        start = n;
    }
    size_t count = end > start ? (size_t)(end - start) : 0;
    *len = count * item;
    return (uint8_t *)info.buf + (size_t)start * item;
}

static const nx_rom_map_elem_t busio_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_busio)},
    {NX_ROM_QSTR(NX_QSTR_I2C), NX_ROM_PTR(&busio_i2c_type)},
    {NX_ROM_QSTR(NX_QSTR_SPI), NX_ROM_PTR(&busio_spi_type)},
};
static NX_DEFINE_CONST_DICT(busio_module_globals, busio_module_globals_table);

const nx_obj_module_t nx_module_busio = {{&nx_type_module}, (nx_obj_dict_t *)&busio_module_globals};
NX_REGISTER_MODULE(builtin, 5, busio, nx_module_busio);
