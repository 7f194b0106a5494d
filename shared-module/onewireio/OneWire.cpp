// 1-Wire slots timed by busy-wait delays, each with interrupts masked so
// background work cannot stretch it. "Low" is an open-drain low; "release"
// lets the bus's outside pull-up take the line.
#include "shared-bindings/onewireio/OneWire.h"

#include "py/nxhal.h"
#include "py/runtime.h"
#include "supervisor/port.h"

static void low(onewireio_onewire_obj_t *self) {
    common_hal_digitalio_digitalinout_switch_to_output(&self->pin, false, DRIVE_MODE_OPEN_DRAIN);
}

static void release(onewireio_onewire_obj_t *self) {
    common_hal_digitalio_digitalinout_switch_to_input(&self->pin, PULL_NONE);
}

void common_hal_onewireio_onewire_construct(onewireio_onewire_obj_t *self, const mcu_pin_obj_t *pin) {
    if (common_hal_digitalio_digitalinout_construct(&self->pin, pin) != DIGITALINOUT_OK) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q in use"), NX_QSTR_Pin);
    }
}

bool common_hal_onewireio_onewire_deinited(onewireio_onewire_obj_t *self) {
    return self->pin.pin == nullptr;
}

void common_hal_onewireio_onewire_deinit(onewireio_onewire_obj_t *self) {
    if (!common_hal_onewireio_onewire_deinited(self)) {
        common_hal_digitalio_digitalinout_deinit(&self->pin);
    }
}

// True when no device answered (or the bus is held low).
bool common_hal_onewireio_onewire_reset(onewireio_onewire_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    low(self);
    common_hal_mcu_delay_us(480);
    release(self);
    common_hal_mcu_delay_us(70);
    bool first = common_hal_digitalio_digitalinout_get_value(&self->pin);
    common_hal_mcu_delay_us(410);
    bool second = common_hal_digitalio_digitalinout_get_value(&self->pin);
    common_hal_mcu_enable_interrupts();
    return first || !second;
}

bool common_hal_onewireio_onewire_read_bit(onewireio_onewire_obj_t *self) {
    common_hal_mcu_disable_interrupts();
    low(self);
    common_hal_mcu_delay_us(6);
    release(self);
    common_hal_mcu_delay_us(6);
    bool bit = common_hal_digitalio_digitalinout_get_value(&self->pin);
    common_hal_mcu_delay_us(55);
    common_hal_mcu_enable_interrupts();
    return bit;
}

void common_hal_onewireio_onewire_write_bit(onewireio_onewire_obj_t *self, bool bit) {
    common_hal_mcu_disable_interrupts();
    low(self);
    common_hal_mcu_delay_us(bit ? 6 : 60);
    release(self);
    common_hal_mcu_delay_us(bit ? 64 : 10);
    common_hal_mcu_enable_interrupts();
}
