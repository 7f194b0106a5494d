// The time module: the monotonic clock, sleeping, and the wall-clock time
// of the real-time clock's time source as struct_time or seconds since 1970.
#pragma once

#include "py/obj.h"
#include "py/objtuple.h"
#include "shared/timeutils/timeutils.h"

// time.struct_time: a named tuple of the nine fields tm_year, tm_mon,
// tm_mday, tm_hour, tm_min, tm_sec, tm_wday, tm_yday, tm_isdst.
extern const nx_obj_namedtuple_type_t<9> struct_time_type_obj;
#define TIME_STRUCT_TIME_TYPE ((const nx_obj_type_t *)&struct_time_type_obj)

// The broken-down time of t, a tuple or a struct_time of 9 items (TypeError
// otherwise): items 1 to 6 are checked (year 2000-2099, month 1-12, day
// 1-31, hour 0-23, minute 0-59, second 0-61; ValueError naming the field),
// items 7 and 8 are taken as they are, item 9 is ignored.
void struct_time_to_tm(nx_obj_t t, timeutils_struct_time_t *tm);
// A struct_time of tm (a date in range), its weekday and day of the year
// recomputed from the date, tm_isdst -1.
nx_obj_t struct_time_from_tm(const timeutils_struct_time_t *tm);

// Milliseconds since start-up.
uint64_t common_hal_time_monotonic_ms(void);
// Nanoseconds since start-up, at the resolution of the port's sub-ticks.
uint64_t common_hal_time_monotonic_ns(void);
// Waits ms milliseconds; ends early on Ctrl-C (the exception stays pending).
void common_hal_time_delay_ms(uint32_t ms);
