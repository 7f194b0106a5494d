// Touch sensing: ten cycles of driving the pin to the level away from its
// outside resistor, letting go and counting the samples until the pin
// follows the resistor. A touch adds capacitance, so the count grows.
#include "shared-bindings/touchio/TouchIn.h"

#include "py/runtime.h"
#include "supervisor/port.h"

#define TOUCH_TIMEOUT (10000)

static uint16_t raw_reading(touchio_touchin_obj_t *self) {
    bool level = self->pull != PULL_UP;
    uint32_t count = 0;
    for (int cycle = 0; cycle < 10; ++cycle) {
        common_hal_digitalio_digitalinout_switch_to_output(&self->pin, level, DRIVE_MODE_PUSH_PULL);
        common_hal_mcu_delay_us(10);
        common_hal_digitalio_digitalinout_switch_to_input(&self->pin, PULL_NONE);
        while (common_hal_digitalio_digitalinout_get_value(&self->pin) == level) {
            if (++count > TOUCH_TIMEOUT) {
                return TOUCH_TIMEOUT;
            }
        }
    }
    return (uint16_t)count;
}

void common_hal_touchio_touchin_construct(touchio_touchin_obj_t *self, const mcu_pin_obj_t *pin,
                                          digitalio_pull_t pull) {
    if (common_hal_digitalio_digitalinout_construct(&self->pin, pin) != DIGITALINOUT_OK) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q in use"), NX_QSTR_Pin);
    }
    self->pull = pull;
    uint16_t raw = raw_reading(self);
    if (raw == TOUCH_TIMEOUT) {
        common_hal_touchio_touchin_deinit(self);
        if (pull == PULL_UP) {
            nx_raise_ValueError(NX_ERROR_TEXT("No pullup on pin; 1Mohm recommended"));
        }
        nx_raise_ValueError(NX_ERROR_TEXT("No pulldown on pin; 1Mohm recommended"));
    }
    self->threshold = (uint16_t)(uint32_t)((float)raw * 1.05f + 100.0f);
}

bool common_hal_touchio_touchin_deinited(touchio_touchin_obj_t *self) {
    return self->pin.pin == nullptr;
}

void common_hal_touchio_touchin_deinit(touchio_touchin_obj_t *self) {
    if (!common_hal_touchio_touchin_deinited(self)) {
        common_hal_digitalio_digitalinout_deinit(&self->pin);
    }
}

uint16_t common_hal_touchio_touchin_get_raw_value(touchio_touchin_obj_t *self) {
    return raw_reading(self);
}

bool common_hal_touchio_touchin_get_value(touchio_touchin_obj_t *self) {
    return raw_reading(self) > self->threshold;
}
