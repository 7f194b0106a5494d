// Calendar arithmetic for the clock of the board: broken-down times and
// seconds since 1970-01-01 00:00:00. Leap years are the years divisible by
// 4, which holds for 1901-2099; the clock keeps dates of 2000-2099. Used by
// the time module, the real-time clock and the filesystem's file dates.
#pragma once

#include <stdbool.h>
#include <stdint.h>

typedef struct _timeutils_struct_time_t {
    uint16_t tm_year;  // e.g. 2024
    uint8_t tm_mon;    // 1-12
    uint8_t tm_mday;   // 1-31
    uint8_t tm_hour;   // 0-23
    uint8_t tm_min;    // 0-59
    uint8_t tm_sec;    // 0-59
    uint8_t tm_wday;   // 0-6, Monday = 0
    uint16_t tm_yday;  // 1-366
} timeutils_struct_time_t;

// The years the clock keeps (the range time.mktime accepts).
#define TIMEUTILS_YEAR_MIN (2000)
#define TIMEUTILS_YEAR_MAX (2099)
// Seconds since 1970 of 2000-01-01 00:00:00, the start of the clock.
#define TIMEUTILS_SECONDS_1970_TO_2000 (946684800u)

bool timeutils_is_leap_year(uint32_t year);

// Day of the year (1-366) of a date. A month outside 1..12 or a date
// outside 1..31 gives 0 (no table is read with it).
uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t date);

// Days in the month (28-31); 0 for a month outside 1..12.
uint32_t timeutils_days_in_month(uint32_t year, uint32_t month);

// Seconds since 1970 of a date and time in range (unsigned 32-bit
// arithmetic; 1970-01-01 00:00:00 gives 0). A month or date out of range
// counts as day of the year 0.
uint32_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t date, uint32_t hour,
                                      uint32_t minute, uint32_t second);

// The broken-down time (weekday and day of the year included) of a count of
// seconds since 1970, for dates up to 2099-12-31 (the leap rule).
void timeutils_seconds_since_1970_to_struct_time(uint32_t seconds, timeutils_struct_time_t *tm);

// A date and time given by fields that may lie outside their ranges,
// carried into range with floor division: seconds into minutes, minutes
// into hours, hours into days, months into years, and days through the
// calendar as whole days (negative days step back). Arithmetic throughout:
// the time taken does not depend on the fields, which may each be any
// 32-bit value. The year of the result is not limited: the caller checks it
// against the years it can keep.
typedef struct _timeutils_fields_t {
    int64_t year, month, mday, hour, minute, second;
} timeutils_fields_t;
void timeutils_normalize(timeutils_fields_t *fields);

// timeutils_normalize, then the seconds since 1970 of the result; the
// caller makes sure that the year of the result lies in 1970..2099.
uint32_t timeutils_mktime_1970(int64_t year, int64_t month, int64_t mday, int64_t hours, int64_t minutes,
                               int64_t seconds);
