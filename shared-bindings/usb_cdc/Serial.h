// usb_cdc.Serial: a USB serial channel as a byte stream.
#pragma once

#include "py/obj.h"

extern const nx_obj_type_t usb_cdc_serial_type;
