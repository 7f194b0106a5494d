// The board's wall clock: the real-time counter's seconds plus the offset a
// program set, from 2000-01-01 (the counter itself is never written).
#include "py/runtime.h"
#include "shared-bindings/rtc/__init__.h"
#include "shared-bindings/time/__init__.h"
#include "shared/timeutils/timeutils.h"
#include "supervisor/port.h"

// Signed seconds added to the counter to give the wall-clock time (set by
// the rtc module's datetime). Kept while the firmware runs, lost at reset.
static int64_t rtc_offset;
#define TIMEUTILS_LAST_SECOND (INT64_C(4102444799))  // 2099-12-31 23:59:59

static int64_t counter_seconds(void) {
    return (int64_t)(port_get_raw_ticks(NULL) / 1024);
}

void common_hal_rtc_set_time(const timeutils_struct_time_t *tm) {
    int64_t since_1970 = (int64_t)timeutils_seconds_since_1970(tm->tm_year, tm->tm_mon, tm->tm_mday, tm->tm_hour,
                                                                tm->tm_min, tm->tm_sec);
    rtc_offset = since_1970 - counter_seconds() - (int64_t)TIMEUTILS_SECONDS_1970_TO_2000;
}

int common_hal_rtc_get_calibration(void) {
    return 0;
}

void common_hal_rtc_get_time(timeutils_struct_time_t *tm) {
    int64_t since_1970 = counter_seconds() + rtc_offset + TIMEUTILS_SECONDS_1970_TO_2000;
    if (since_1970 < (int64_t)TIMEUTILS_SECONDS_1970_TO_2000) {
        since_1970 = TIMEUTILS_SECONDS_1970_TO_2000;
    } else if (since_1970 > TIMEUTILS_LAST_SECOND) {
        since_1970 = TIMEUTILS_LAST_SECOND;  // the calendar ends with 2099
    }
    timeutils_seconds_since_1970_to_struct_time((uint32_t)since_1970, tm);
}

// The time module's wall clock: an object given to rtc.set_time_source
// answers, else the real-time clock.
void rtc_get_time_source_time(timeutils_struct_time_t *tm) {
    nx_obj_t source = NX_STATE_VM(rtc_time_source);
    if (source != NX_OBJ_NULL && source != nx_const_none) {
        struct_time_to_tm(nx_load_attr(source, NX_QSTR_datetime), tm);
        return;
    }
    common_hal_rtc_get_time(tm);
}
