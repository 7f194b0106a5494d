// The time module's Python-facing table: monotonic, monotonic_ns, sleep,
// struct_time, localtime, mktime, time.
#include "shared-bindings/time/__init__.h"

#include <math.h>

#include "py/objfun.h"
#include "py/objint.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "supervisor/port.h"

// ---- struct_time ------------------------------------------------------------------------

// struct_time(seq): seq a tuple or list of exactly 9 items.
static nx_obj_t struct_time_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    nx_arg_check_num(n_args, n_kw, 1, 1, false);
    size_t len;
    nx_obj_t *items;
    nx_obj_get_array(args[0], &len, &items);
    nx_arg_validate_length(len, 9, NX_QSTR_value);
    nx_obj_tuple_t *t = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(nx_obj_new_tuple(9, items));
    t->base.type = type;
    return NX_OBJ_FROM_PTR(t);
}

NX_DEFINE_CONST_NAMEDTUPLE_TYPE(struct_time_type_obj, NX_QSTR_struct_time, struct_time_make_new, 9, NX_QSTR_tm_year,
                                NX_QSTR_tm_mon, NX_QSTR_tm_mday, NX_QSTR_tm_hour, NX_QSTR_tm_min, NX_QSTR_tm_sec,
                                NX_QSTR_tm_wday, NX_QSTR_tm_yday, NX_QSTR_tm_isdst);

// The 9 items of t, a tuple or a struct_time.
static nx_obj_t *time_tuple_items(nx_obj_t t) {
    if (!nx_obj_is_exact_type(t, &nx_type_tuple)) {
        nx_arg_validate_type(t, TIME_STRUCT_TIME_TYPE, NX_QSTR_value);
    }
    size_t len;
    nx_obj_t *items;
    nx_obj_tuple_get(t, &len, &items);
    if (len != 9) {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("function takes %d positional arguments but %d were given"), 9,
                                (int)len);
    }
    return items;
}

void struct_time_to_tm(nx_obj_t t, timeutils_struct_time_t *tm) {
    nx_obj_t *items = time_tuple_items(t);
    // Checked before anything uses them: the month and the day index the
    // calendar tables, and every field must fit its place in the record.
    tm->tm_year = (uint16_t)nx_arg_validate_int_range(nx_obj_get_int(items[0]), TIMEUTILS_YEAR_MIN, TIMEUTILS_YEAR_MAX,
                                                      NX_QSTR_tm_year);
    tm->tm_mon = (uint8_t)nx_arg_validate_int_range(nx_obj_get_int(items[1]), 1, 12, NX_QSTR_tm_mon);
    tm->tm_mday = (uint8_t)nx_arg_validate_int_range(nx_obj_get_int(items[2]), 1, 31, NX_QSTR_tm_mday);
    tm->tm_hour = (uint8_t)nx_arg_validate_int_range(nx_obj_get_int(items[3]), 0, 23, NX_QSTR_tm_hour);
    tm->tm_min = (uint8_t)nx_arg_validate_int_range(nx_obj_get_int(items[4]), 0, 59, NX_QSTR_tm_min);
    tm->tm_sec = (uint8_t)nx_arg_validate_int_range(nx_obj_get_int(items[5]), 0, 61, NX_QSTR_tm_sec);
    // Weekday and day of the year are informative (often -1): nothing is
    // computed from them.
    tm->tm_wday = (uint8_t)nx_obj_get_int(items[6]);
    tm->tm_yday = (uint16_t)nx_obj_get_int(items[7]);
}

nx_obj_t struct_time_from_tm(const timeutils_struct_time_t *tm) {
    timeutils_struct_time_t t;
    timeutils_seconds_since_1970_to_struct_time(
        timeutils_seconds_since_1970(tm->tm_year, tm->tm_mon, tm->tm_mday, tm->tm_hour, tm->tm_min, tm->tm_sec), &t);
    nx_obj_t items[9] = {
        NX_OBJ_NEW_SMALL_INT(t.tm_year), NX_OBJ_NEW_SMALL_INT(t.tm_mon),  NX_OBJ_NEW_SMALL_INT(t.tm_mday),
        NX_OBJ_NEW_SMALL_INT(t.tm_hour), NX_OBJ_NEW_SMALL_INT(t.tm_min),  NX_OBJ_NEW_SMALL_INT(t.tm_sec),
        NX_OBJ_NEW_SMALL_INT(t.tm_wday), NX_OBJ_NEW_SMALL_INT(t.tm_yday), NX_OBJ_NEW_SMALL_INT(-1),
    };
    nx_obj_tuple_t *r = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(nx_obj_new_tuple(9, items));
    r->base.type = TIME_STRUCT_TIME_TYPE;
    return NX_OBJ_FROM_PTR(r);
}

// ---- Clocks and sleeping -----------------------------------------------------------------

static nx_obj_t time_monotonic(void) {
    uint64_t ms = common_hal_time_monotonic_ms();
    // Both words are taken to float and joined in one rounding.
    nx_float_t f = fmaf((nx_float_t)(uint32_t)(ms >> 32), 4294967296.0f, (nx_float_t)(uint32_t)ms);
    return nx_obj_new_float(f / 1000.0f);
}
static NX_DEFINE_CONST_FUN_OBJ_0(time_monotonic_obj, time_monotonic);

static nx_obj_t time_monotonic_ns(void) {
    return nx_obj_new_int_from_ull(common_hal_time_monotonic_ns());
}
static NX_DEFINE_CONST_FUN_OBJ_0(time_monotonic_ns_obj, time_monotonic_ns);

static nx_obj_t time_sleep(nx_obj_t seconds_in) {
    nx_float_t seconds = nx_obj_get_float(seconds_in);
    if (!(seconds >= 0)) {  // NaN included
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q must be >= %d"), NX_QSTR_seconds, 0);
    }
    nx_float_t ms = fmaf(seconds, 1000.0f, 0.5f);
    // The float must fit the delay's range before it is converted, on
    // every target alike (beyond it the conversion is undefined).
    if (!(ms < 4294967296.0f)) {
        nx_raise_msg_varg(&nx_type_OverflowError, NX_ERROR_TEXT("%q out of range"), NX_QSTR_seconds);
    }
    common_hal_time_delay_ms((uint32_t)ms);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(time_sleep_obj, time_sleep);

// ---- Wall-clock time ---------------------------------------------------------------------

static nx_obj_t time_time(void) {
    timeutils_struct_time_t tm;
    rtc_get_time_source_time(&tm);
    return nx_obj_new_int_from_uint(
        timeutils_seconds_since_1970(tm.tm_year, tm.tm_mon, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec));
}
static NX_DEFINE_CONST_FUN_OBJ_0(time_time_obj, time_time);

// localtime([secs]): secs from 2000-01-01 00:00:00 to the end of 2099, the
// dates the calendar keeps.
static nx_obj_t time_localtime(size_t n_args, const nx_obj_t *args) {
    timeutils_struct_time_t tm;
    if (n_args == 0 || args[0] == nx_const_none) {
        rtc_get_time_source_time(&tm);
        return struct_time_from_tm(&tm);
    }
    nx_obj_t secs = args[0];
    if (nx_obj_is_float(secs)) {
        secs = nx_obj_new_int_from_float(nx_obj_float_get(secs));
    }
    if (!nx_obj_is_int(secs)) {
        nx_obj_get_int(secs);  // raises the conversion's TypeError
    }
    nx_obj_t first = nx_obj_new_int_from_uint(TIMEUTILS_SECONDS_1970_TO_2000);
    nx_obj_t last = nx_obj_new_int_from_uint(4102444799u);  // 2099-12-31 23:59:59
    if (nx_obj_is_true(nx_binary_op(NX_BINARY_OP_LESS, secs, first)) ||
        nx_obj_is_true(nx_binary_op(NX_BINARY_OP_MORE, secs, last))) {
        nx_raise_msg(&nx_type_OverflowError, NX_ERROR_TEXT("timestamp out of range for platform time_t"));
    }
    timeutils_seconds_since_1970_to_struct_time((uint32_t)nx_obj_int_get_truncated(secs), &tm);
    return struct_time_from_tm(&tm);
}
static NX_DEFINE_CONST_FUN_OBJ_VAR_BETWEEN(time_localtime_obj, 0, 1, time_localtime);

// mktime(t): fields out of range carry into the next larger ones; the date
// that results must lie in 2000-2099.
static nx_obj_t time_mktime(nx_obj_t t) {
    nx_obj_t *items = time_tuple_items(t);
    timeutils_fields_t f = {nx_obj_get_int(items[0]), nx_obj_get_int(items[1]), nx_obj_get_int(items[2]),
                            nx_obj_get_int(items[3]), nx_obj_get_int(items[4]), nx_obj_get_int(items[5])};
    timeutils_normalize(&f);
    if (f.year < TIMEUTILS_YEAR_MIN || f.year > TIMEUTILS_YEAR_MAX) {
        nx_raise_msg_varg(&nx_type_OverflowError, NX_ERROR_TEXT("%q out of range"), NX_QSTR_tm_year);
    }
    return nx_obj_new_int_from_uint(timeutils_seconds_since_1970((uint32_t)f.year, (uint32_t)f.month,
                                                                 (uint32_t)f.mday, (uint32_t)f.hour,
                                                                 (uint32_t)f.minute, (uint32_t)f.second));
}
static NX_DEFINE_CONST_FUN_OBJ_1(time_mktime_obj, time_mktime);

static const nx_rom_map_elem_t time_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_time)},
    {NX_ROM_QSTR(NX_QSTR_monotonic), NX_ROM_PTR(&time_monotonic_obj)},
    {NX_ROM_QSTR(NX_QSTR_sleep), NX_ROM_PTR(&time_sleep_obj)},
    {NX_ROM_QSTR(NX_QSTR_struct_time), NX_ROM_PTR(&struct_time_type_obj)},
    {NX_ROM_QSTR(NX_QSTR_localtime), NX_ROM_PTR(&time_localtime_obj)},
    {NX_ROM_QSTR(NX_QSTR_mktime), NX_ROM_PTR(&time_mktime_obj)},
    {NX_ROM_QSTR(NX_QSTR_time), NX_ROM_PTR(&time_time_obj)},
    {NX_ROM_QSTR(NX_QSTR_monotonic_ns), NX_ROM_PTR(&time_monotonic_ns_obj)},
};
static NX_DEFINE_CONST_DICT(time_module_globals, time_module_globals_table);

extern const nx_obj_module_t nx_module_time;
const nx_obj_module_t nx_module_time = {{&nx_type_module}, (nx_obj_dict_t *)&time_module_globals};

NX_REGISTER_MODULE(builtin, 24, time, nx_module_time);
