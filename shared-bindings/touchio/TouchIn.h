// touchio.TouchIn: capacitive touch on a pin with an outside high-value
// resistor, sensed by how long the pin keeps a driven level.
#pragma once

#include <stdint.h>

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

typedef struct {
    nx_obj_base_t base;
    digitalio_digitalinout_obj_t pin;  // pin.pin null once deinitialised
    digitalio_pull_t pull;
    uint16_t threshold;
} touchio_touchin_obj_t;

extern const nx_obj_type_t touchio_touchin_type;

void common_hal_touchio_touchin_construct(touchio_touchin_obj_t *self, const mcu_pin_obj_t *pin, digitalio_pull_t pull);
void common_hal_touchio_touchin_deinit(touchio_touchin_obj_t *self);
bool common_hal_touchio_touchin_deinited(touchio_touchin_obj_t *self);
bool common_hal_touchio_touchin_get_value(touchio_touchin_obj_t *self);
uint16_t common_hal_touchio_touchin_get_raw_value(touchio_touchin_obj_t *self);
