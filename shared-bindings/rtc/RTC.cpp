// rtc.RTC: the one real-time clock object, with datetime and calibration.
#include "py/objfun.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/rtc/__init__.h"
#include "shared-bindings/time/__init__.h"

static const nx_obj_base_t rtc_rtc_obj = {&rtc_rtc_type};

// RTC(): the single object.
static nx_obj_t rtc_rtc_make_new(const nx_obj_type_t *type, size_t n_args, size_t n_kw, const nx_obj_t *args) {
    (void)type;
    (void)args;
    nx_arg_check_num(n_args, n_kw, 0, 0, false);
    return NX_OBJ_FROM_PTR(&rtc_rtc_obj);
}

static nx_obj_t rtc_rtc_get_datetime(nx_obj_t self) {
    (void)self;
    timeutils_struct_time_t tm;
    common_hal_rtc_get_time(&tm);
    return struct_time_from_tm(&tm);
}
static NX_DEFINE_CONST_FUN_OBJ_1(rtc_rtc_get_datetime_obj, rtc_rtc_get_datetime);

static nx_obj_t rtc_rtc_set_datetime(nx_obj_t self, nx_obj_t datetime) {
    (void)self;
    timeutils_struct_time_t tm;
    struct_time_to_tm(datetime, &tm);
    // The day must exist in its month: a 31st of April would otherwise
    // silently become the 1st of May.
    if (tm.tm_mday > timeutils_days_in_month(tm.tm_year, tm.tm_mon)) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q out of range"), NX_QSTR_tm_mday);
    }
    common_hal_rtc_set_time(&tm);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_2(rtc_rtc_set_datetime_obj, rtc_rtc_set_datetime);
NX_PROPERTY_GETSET(rtc_rtc_datetime_obj, &rtc_rtc_get_datetime_obj, &rtc_rtc_set_datetime_obj);

static nx_obj_t rtc_rtc_get_calibration(nx_obj_t self) {
    (void)self;
    return NX_OBJ_NEW_SMALL_INT(common_hal_rtc_get_calibration());
}
static NX_DEFINE_CONST_FUN_OBJ_1(rtc_rtc_get_calibration_obj, rtc_rtc_get_calibration);

static nx_obj_t rtc_rtc_set_calibration(nx_obj_t self, nx_obj_t calibration) {
    (void)self;
    (void)calibration;
    nx_raise_NotImplementedError_varg(NX_ERROR_TEXT("%q"), NX_QSTR_calibration);
}
static NX_DEFINE_CONST_FUN_OBJ_2(rtc_rtc_set_calibration_obj, rtc_rtc_set_calibration);
NX_PROPERTY_GETSET(rtc_rtc_calibration_obj, &rtc_rtc_get_calibration_obj, &rtc_rtc_set_calibration_obj);

static const nx_rom_map_elem_t rtc_rtc_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_datetime), NX_ROM_PTR(&rtc_rtc_datetime_obj)},
    {NX_ROM_QSTR(NX_QSTR_calibration), NX_ROM_PTR(&rtc_rtc_calibration_obj)},
};
static NX_DEFINE_CONST_DICT(rtc_rtc_locals_dict, rtc_rtc_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(rtc_rtc_type, NX_QSTR_RTC, NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, make_new, rtc_rtc_make_new,
                         locals_dict, &rtc_rtc_locals_dict);
