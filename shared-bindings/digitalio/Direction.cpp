// digitalio.Direction: INPUT, OUTPUT.
#include "shared-bindings/digitalio/DigitalInOut.h"

KV_ENUM_MEMBER(digitalio_direction_input_obj, digitalio_direction_type, DIRECTION_INPUT, NX_QSTR_INPUT);
KV_ENUM_MEMBER(digitalio_direction_output_obj, digitalio_direction_type, DIRECTION_OUTPUT, NX_QSTR_OUTPUT);

static const nx_rom_map_elem_t digitalio_direction_locals_dict_table[] = {
    KV_ENUM_ENTRY(NX_QSTR_INPUT, digitalio_direction_input_obj),
    KV_ENUM_ENTRY(NX_QSTR_OUTPUT, digitalio_direction_output_obj),
};
KV_ENUM_TYPE(digitalio_direction_type, NX_QSTR_digitalio, NX_QSTR_Direction, digitalio_direction_locals_dict_table);
