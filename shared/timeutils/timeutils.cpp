// Calendar arithmetic (see timeutils.h).
#include "shared/timeutils/timeutils.h"

// Days before each month of a common year, then the year's length.
static const uint16_t days_since_jan1[] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};

// Month lengths from March of one year to February of the next (a leap
// February: the walk below never reaches its last day in a common year).
static const uint8_t days_from_march[] = {31, 30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 29};

bool timeutils_is_leap_year(uint32_t year) {
    return year % 4 == 0;
}

uint32_t timeutils_year_day(uint32_t year, uint32_t month, uint32_t date) {
    if (month < 1 || month > 12 || date < 1 || date > 31) {
        return 0;
    }
    uint32_t yday = date + days_since_jan1[month - 1];
    if (month > 2 && timeutils_is_leap_year(year)) {
        yday++;
    }
    return yday;
}

uint32_t timeutils_days_in_month(uint32_t year, uint32_t month) {
    if (month < 1 || month > 12) {
        return 0;
    }
    uint32_t days = days_since_jan1[month] - days_since_jan1[month - 1];
    if (month == 2 && timeutils_is_leap_year(year)) {
        days++;
    }
    return days;
}

uint32_t timeutils_seconds_since_1970(uint32_t year, uint32_t month, uint32_t date, uint32_t hour,
                                      uint32_t minute, uint32_t second) {
    uint32_t days = timeutils_year_day(year, month, date) + year * 365 + ((year - 1969) >> 2) - 719051;
    return days * 86400 + hour * 3600 + minute * 60 + second;
}

void timeutils_seconds_since_1970_to_struct_time(uint32_t seconds, timeutils_struct_time_t *tm) {
    uint32_t days = seconds / 86400;
    uint32_t of_day = seconds % 86400;
    tm->tm_hour = (uint8_t)(of_day / 3600);
    tm->tm_min = (uint8_t)(of_day / 60 % 60);
    tm->tm_sec = (uint8_t)(of_day % 60);
    tm->tm_wday = (uint8_t)((days + 3) % 7);  // 1970-01-01 was a Thursday

    // Days since 1968-03-01, the start of a 4-year cycle whose last day is
    // a leap day.
    uint32_t d = days + 671;
    uint32_t cycle = d / 1461;
    uint32_t in_cycle = d % 1461;
    uint32_t year_in_cycle = in_cycle / 365;
    if (year_in_cycle > 3) {
        year_in_cycle = 3;  // the cycle's leap day
    }
    uint32_t year = 1968 + 4 * cycle + year_in_cycle;
    uint32_t day = in_cycle - 365 * year_in_cycle;
    uint32_t m = 0;
    while (day >= days_from_march[m]) {
        day -= days_from_march[m];
        m++;
    }
    uint32_t month;
    if (m < 10) {
        month = m + 3;
    } else {
        month = m - 9;
        year++;
    }
    tm->tm_year = (uint16_t)year;
    tm->tm_mon = (uint8_t)month;
    tm->tm_mday = (uint8_t)(day + 1);
    tm->tm_yday = (uint16_t)timeutils_year_day(year, month, day + 1);
}

// ---- Folding fields into range ----------------------------------------------------------

static int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// Moves the whole units of *low (of size unit) into the returned carry,
// leaving 0 <= *low < unit.
static int64_t carry(int64_t *low, int64_t unit) {
    int64_t c = floor_div(*low, unit);
    *low -= c * unit;
    return c;
}

// Day number of a date of the civil (proleptic Gregorian) calendar, and the
// date of a day number: 0 is 1970-01-01. Within 1901-2099 the calendar is
// the one of the rest of this file; beyond, it stays the true calendar, so
// that far-out fields fold the way the calendar really runs.
static int64_t days_from_civil(int64_t y, int64_t m, int64_t d) {
    y -= m <= 2;
    int64_t era = floor_div(y, 400);
    int64_t yoe = y - era * 400;                                  // 0..399
    int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;  // 0..365
    int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;           // 0..146096
    return era * 146097 + doe - 719468;
}

static void civil_from_days(int64_t z, int64_t *y, int64_t *m, int64_t *d) {
    z += 719468;
    int64_t era = floor_div(z, 146097);
    int64_t doe = z - era * 146097;
    int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    int64_t mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = yoe + era * 400 + (*m <= 2);
}

void timeutils_normalize(timeutils_fields_t *f) {
    f->minute += carry(&f->second, 60);
    f->hour += carry(&f->minute, 60);
    int64_t extra_days = carry(&f->hour, 24);
    int64_t month0 = f->month - 1;
    f->year += carry(&month0, 12);
    f->month = month0 + 1;
    int64_t day = days_from_civil(f->year, f->month, 1) + (f->mday - 1) + extra_days;
    civil_from_days(day, &f->year, &f->month, &f->mday);
}

uint32_t timeutils_mktime_1970(int64_t year, int64_t month, int64_t mday, int64_t hours, int64_t minutes,
                               int64_t seconds) {
    timeutils_fields_t f = {year, month, mday, hours, minutes, seconds};
    timeutils_normalize(&f);
    return timeutils_seconds_since_1970((uint32_t)f.year, (uint32_t)f.month, (uint32_t)f.mday, (uint32_t)f.hour,
                                        (uint32_t)f.minute, (uint32_t)f.second);
}
