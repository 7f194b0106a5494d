// The rainbowio module: colorwheel(n), a colour around the wheel red, green,
// blue and back to red every 256 steps.
#include <math.h>

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"

#ifndef NX_REGISTER_MODULE
#define NX_REGISTER_MODULE(table, position, name, obj)
#endif

// 3 * pos as a colour component: truncated and held to 0..255. A NaN (from
// an infinite or NaN position) counts as 0, as the board's float-to-int
// conversion gives.
static uint32_t wheel_component(float pos) {
    float v = 3 * pos;
    if (v >= 255) {
        return 255;
    }
    return v > 0 ? (uint32_t)v : 0;
}

// 0xRRGGBB for a position on the wheel, taken modulo 256 (in float).
static uint32_t colorwheel(float pos) {
    pos = pos - truncf(pos / 256) * 256;
    if (pos < 0) {
        pos += 256;
    }
    if (pos < 85) {
        uint32_t up = wheel_component(pos);
        return (255 - up) << 16 | up << 8;
    }
    if (pos < 170) {
        uint32_t up = wheel_component(pos - 85);
        return (255 - up) << 8 | up;
    }
    uint32_t up = wheel_component(pos - 170);
    return up << 16 | (255 - up);
}

static nx_obj_t rainbowio_colorwheel(nx_obj_t n) {
    return NX_OBJ_NEW_SMALL_INT(colorwheel(nx_obj_get_float(n)));
}
static NX_DEFINE_CONST_FUN_OBJ_1(rainbowio_colorwheel_obj, rainbowio_colorwheel);

static const nx_rom_map_elem_t rainbowio_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_rainbowio)},
    {NX_ROM_QSTR(NX_QSTR_colorwheel), NX_ROM_PTR(&rainbowio_colorwheel_obj)},
};
static NX_DEFINE_CONST_DICT(rainbowio_module_globals, rainbowio_module_globals_table);

const nx_obj_module_t nx_module_rainbowio = {{&nx_type_module}, (nx_obj_dict_t *)&rainbowio_module_globals};

NX_REGISTER_MODULE(builtin, 17, rainbowio, nx_module_rainbowio);
