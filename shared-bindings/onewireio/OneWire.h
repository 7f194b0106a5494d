// onewireio.OneWire: the 1-Wire bus on one pin, bit by bit.
#pragma once

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

typedef struct {
    nx_obj_base_t base;
    digitalio_digitalinout_obj_t pin;  // pin.pin null once deinitialised
} onewireio_onewire_obj_t;

extern const nx_obj_type_t onewireio_onewire_type;

void common_hal_onewireio_onewire_construct(onewireio_onewire_obj_t *self, const mcu_pin_obj_t *pin);
void common_hal_onewireio_onewire_deinit(onewireio_onewire_obj_t *self);
bool common_hal_onewireio_onewire_deinited(onewireio_onewire_obj_t *self);
bool common_hal_onewireio_onewire_reset(onewireio_onewire_obj_t *self);
bool common_hal_onewireio_onewire_read_bit(onewireio_onewire_obj_t *self);
void common_hal_onewireio_onewire_write_bit(onewireio_onewire_obj_t *self, bool bit);
