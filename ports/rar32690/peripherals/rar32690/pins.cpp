// The chip's pin objects: constant records in the image, every pad on the
// VDDIO supply.
#include "ports/rar32690/peripherals/rar32690/pins.h"

#define RAR32690_PIN_DEFINE(name, port, pad) \
    const mcu_pin_obj_t pin_##name = {{&mcu_pin_type}, (port), 0, 1u << (pad)};
RAR32690_PINS(RAR32690_PIN_DEFINE)
#undef RAR32690_PIN_DEFINE
