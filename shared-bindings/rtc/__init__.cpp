// The rtc module: RTC and set_time_source.
#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/rtc/__init__.h"

// set_time_source(obj): time's wall-clock functions read obj.datetime.
static nx_obj_t rtc_set_time_source(nx_obj_t source) {
    NX_STATE_VM(rtc_time_source) = source;
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(rtc_set_time_source_obj, rtc_set_time_source);

static const nx_rom_map_elem_t rtc_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_rtc)},
    {NX_ROM_QSTR(NX_QSTR_set_time_source), NX_ROM_PTR(&rtc_set_time_source_obj)},
    {NX_ROM_QSTR(NX_QSTR_RTC), NX_ROM_PTR(&rtc_rtc_type)},
};
static NX_DEFINE_CONST_DICT(rtc_module_globals, rtc_module_globals_table);

const nx_obj_module_t nx_module_rtc = {{&nx_type_module}, (nx_obj_dict_t *)&rtc_module_globals};
NX_REGISTER_MODULE(builtin, 19, rtc, nx_module_rtc);
