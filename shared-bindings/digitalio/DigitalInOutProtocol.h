// The DigitalInOut protocol: how other drivers (the bit-banged buses) use a
// pin, a native DigitalInOut or any object that behaves like one.
#pragma once

#include "py/obj.h"
#include "shared-bindings/digitalio/DigitalInOut.h"

// In the protocol slot of DigitalInOut: the native operations. set_pull
// and get_pull are null in the native record.
typedef struct {
    uint16_t name;  // qstr: DigitalInOut
    void (*deinit)(nx_obj_t self);
    bool (*deinited)(nx_obj_t self);
    digitalinout_result_t (*switch_to_input)(nx_obj_t self, digitalio_pull_t pull);
    digitalinout_result_t (*switch_to_output)(nx_obj_t self, bool value, digitalio_drive_mode_t drive_mode);
    digitalio_direction_t (*get_direction)(nx_obj_t self);
    void (*set_value)(nx_obj_t self, bool value);
    bool (*get_value)(nx_obj_t self);
    digitalinout_result_t (*set_drive_mode)(nx_obj_t self, digitalio_drive_mode_t drive_mode);
    digitalio_drive_mode_t (*get_drive_mode)(nx_obj_t self);
    digitalinout_result_t (*set_pull)(nx_obj_t self, digitalio_pull_t pull);
    digitalio_pull_t (*get_pull)(nx_obj_t self);
} digitalinout_p_t;

extern const digitalinout_p_t digitalio_digitalinout_proto;

// obj as a DigitalInOut for a driver: None (when allowed) as is; a free Pin
// wrapped in a new native DigitalInOut that the caller then owns (*owns_pin
// set; from the outer allocator with use_port_allocation, else the heap);
// a DigitalInOut or an object with its methods and attributes as is.
nx_obj_t digitalinout_protocol_from_pin(nx_obj_t obj, qstr arg_name, bool allow_none, bool use_port_allocation,
                                        bool *owns_pin);
void digitalinout_protocol_deinit(nx_obj_t obj);
digitalinout_result_t digitalinout_protocol_switch_to_input(nx_obj_t obj, digitalio_pull_t pull);
void digitalinout_protocol_switch_to_output(nx_obj_t obj, bool value, digitalio_drive_mode_t drive_mode);
void digitalinout_protocol_set_value(nx_obj_t obj, bool value);
bool digitalinout_protocol_get_value(nx_obj_t obj);
