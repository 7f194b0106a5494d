// The chip's pin objects, pin_P0_00 to pin_P4_01.
#pragma once

#include "ports/rar32690/peripherals/rar32690/pin_list.h"
#include "shared-bindings/microcontroller/Pin.h"

#define RAR32690_PIN_DECLARE(name, port, pad) extern const mcu_pin_obj_t pin_##name;
RAR32690_PINS(RAR32690_PIN_DECLARE)
#undef RAR32690_PIN_DECLARE
