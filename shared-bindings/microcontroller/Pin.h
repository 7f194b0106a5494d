// Pins: the chip's GPIO pads as constant objects, the bookkeeping of which
// are in use, and their validation for the hardware modules.
#pragma once

#include <stdint.h>

#include "py/obj.h"

// One pad: port 0-4 and the one-bit mask of the pad in its port.
typedef struct {
    nx_obj_base_t base;
    uint8_t port;
    uint8_t level;  // supply selection recorded for the pin (0: VDDIO)
    uint32_t mask;
} mcu_pin_obj_t;

extern const nx_obj_type_t mcu_pin_type;

// The pad number: the index of the mask's bit.
static inline unsigned mcu_pin_pad(const mcu_pin_obj_t *pin) {
    return (unsigned)__builtin_ctz(pin->mask);
}

// The port's bookkeeping (common-hal).
void common_hal_mcu_pin_claim(const mcu_pin_obj_t *pin);
bool common_hal_mcu_pin_is_free(const mcu_pin_obj_t *pin);
void common_hal_reset_pin(const mcu_pin_obj_t *pin);
void reset_pin_number(uint8_t port, uint8_t pad);
// Frees every pin (start-up).
void reset_all_pins(void);

// The pin's board name (the first entry of the board table holding it).
qstr mcu_pin_board_name(const mcu_pin_obj_t *pin);
const mcu_pin_obj_t *validate_obj_is_pin(nx_obj_t obj, qstr arg_name);
const mcu_pin_obj_t *validate_obj_is_free_pin(nx_obj_t obj, qstr arg_name);
// None gives null.
const mcu_pin_obj_t *validate_obj_is_free_pin_or_none(nx_obj_t obj, qstr arg_name);
NX_NORETURN void raise_ValueError_invalid_pins(void);
