// digitalio: a pad driven as a digital input or output.
#pragma once

#include <stdint.h>

#include "py/obj.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "shared-bindings/util/kv_enum.h"

typedef enum { DIRECTION_INPUT = 0, DIRECTION_OUTPUT = 1 } digitalio_direction_t;
typedef enum { DRIVE_MODE_PUSH_PULL = 0, DRIVE_MODE_OPEN_DRAIN = 1 } digitalio_drive_mode_t;
typedef enum { PULL_NONE = 0, PULL_UP = 1, PULL_DOWN = 2 } digitalio_pull_t;
typedef enum {
    DIGITALINOUT_OK = 0,
    DIGITALINOUT_PIN_BUSY = 1,
    DIGITALINOUT_INVALID_DRIVE_MODE = 2,
} digitalinout_result_t;

typedef struct {
    nx_obj_base_t base;
    const mcu_pin_obj_t *pin;  // null once deinitialised
    bool open_drain;
    uint8_t vssel;  // supply selection applied on every value write
} digitalio_digitalinout_obj_t;

extern const nx_obj_type_t digitalio_digitalinout_type;
extern const nx_obj_type_t digitalio_direction_type;
extern const nx_obj_type_t digitalio_drive_mode_type;
extern const nx_obj_type_t digitalio_pull_type;
extern const kv_enum_obj_t digitalio_direction_input_obj;
extern const kv_enum_obj_t digitalio_direction_output_obj;
extern const kv_enum_obj_t digitalio_drive_mode_push_pull_obj;
extern const kv_enum_obj_t digitalio_drive_mode_open_drain_obj;
extern const kv_enum_obj_t digitalio_pull_up_obj;
extern const kv_enum_obj_t digitalio_pull_down_obj;

// The port layer.
digitalinout_result_t common_hal_digitalio_digitalinout_construct(digitalio_digitalinout_obj_t *self,
                                                                  const mcu_pin_obj_t *pin);
void common_hal_digitalio_digitalinout_deinit(digitalio_digitalinout_obj_t *self);
bool common_hal_digitalio_digitalinout_deinited(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_input(digitalio_digitalinout_obj_t *self,
                                                                        digitalio_pull_t pull);
digitalinout_result_t common_hal_digitalio_digitalinout_switch_to_output(digitalio_digitalinout_obj_t *self,
                                                                         bool value,
                                                                         digitalio_drive_mode_t drive_mode);
digitalio_direction_t common_hal_digitalio_digitalinout_get_direction(digitalio_digitalinout_obj_t *self);
void common_hal_digitalio_digitalinout_set_value(digitalio_digitalinout_obj_t *self, bool value);
bool common_hal_digitalio_digitalinout_get_value(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_drive_mode(digitalio_digitalinout_obj_t *self,
                                                                       digitalio_drive_mode_t drive_mode);
digitalio_drive_mode_t common_hal_digitalio_digitalinout_get_drive_mode(digitalio_digitalinout_obj_t *self);
digitalinout_result_t common_hal_digitalio_digitalinout_set_pull(digitalio_digitalinout_obj_t *self,
                                                                 digitalio_pull_t pull);
digitalio_pull_t common_hal_digitalio_digitalinout_get_pull(digitalio_digitalinout_obj_t *self);
// True when the pad is held by a DigitalInOut in open-drain mode (what the
// simulator's control interface reports as the pin's drive mode).
bool common_hal_digitalio_pad_is_open_drain(unsigned port, unsigned pad);
