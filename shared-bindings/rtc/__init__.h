// The rtc module: the real-time clock and the time module's time source.
#pragma once

#include "py/obj.h"
#include "shared/timeutils/timeutils.h"

extern const nx_obj_type_t rtc_rtc_type;

// The port layer: the wall clock over the real-time counter.
void common_hal_rtc_get_time(timeutils_struct_time_t *tm);
// tm holds a valid date of 2000-2099.
void common_hal_rtc_set_time(const timeutils_struct_time_t *tm);
int common_hal_rtc_get_calibration(void);
