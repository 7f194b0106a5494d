// The microcontroller module: cpu, delays, interrupt masking, reset control.
#include "shared-bindings/microcontroller/__init__.h"

#include "py/objfun.h"
#include "py/objmodule.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/Pin.h"
#include "supervisor/port.h"

// delay_us(n): busy-waits n microseconds.
static nx_obj_t mcu_delay_us(nx_obj_t delay) {
    nx_int_t us = nx_obj_get_int(delay);
    if (us < 0) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("%q must be >= %d"), NX_QSTR_delay, 0);
    }
    common_hal_mcu_delay_us((uint32_t)us);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(mcu_delay_us_obj, mcu_delay_us);

static nx_obj_t mcu_disable_interrupts(void) {
    common_hal_mcu_disable_interrupts();
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_0(mcu_disable_interrupts_obj, mcu_disable_interrupts);

static nx_obj_t mcu_enable_interrupts(void) {
    common_hal_mcu_enable_interrupts();
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_0(mcu_enable_interrupts_obj, mcu_enable_interrupts);

// on_next_reset(run_mode): a RunMode member.
static nx_obj_t mcu_on_next_reset(nx_obj_t run_mode) {
    if (!nx_obj_is_exact_type(run_mode, &mcu_runmode_type)) {
        nx_raise_ValueError_varg(NX_ERROR_TEXT("Invalid %q"), NX_QSTR_run_mode);
    }
    common_hal_mcu_on_next_reset((mcu_runmode_t)((const kv_enum_obj_t *)NX_OBJ_TO_PTR(run_mode))->value);
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(mcu_on_next_reset_obj, mcu_on_next_reset);

static nx_obj_t mcu_reset(void) {
    common_hal_mcu_reset();
}
static NX_DEFINE_CONST_FUN_OBJ_0(mcu_reset_obj, mcu_reset);

// microcontroller.pin: the chip's pins by name (none on this board).
static const nx_rom_map_elem_t mcu_pin_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_microcontroller_dot_pin)},
};
static NX_DEFINE_CONST_DICT(mcu_pin_globals, mcu_pin_globals_table);
static const nx_obj_module_t mcu_pin_module = {{&nx_type_module}, (nx_obj_dict_t *)&mcu_pin_globals};

static const nx_rom_map_elem_t mcu_module_globals_table[] = {
    {NX_ROM_QSTR(NX_QSTR___name__), NX_ROM_QSTR(NX_QSTR_microcontroller)},
    {NX_ROM_QSTR(NX_QSTR_cpu), NX_ROM_PTR(&common_hal_mcu_processor_obj)},
    {NX_ROM_QSTR(NX_QSTR_delay_us), NX_ROM_PTR(&mcu_delay_us_obj)},
    {NX_ROM_QSTR(NX_QSTR_disable_interrupts), NX_ROM_PTR(&mcu_disable_interrupts_obj)},
    {NX_ROM_QSTR(NX_QSTR_enable_interrupts), NX_ROM_PTR(&mcu_enable_interrupts_obj)},
    {NX_ROM_QSTR(NX_QSTR_on_next_reset), NX_ROM_PTR(&mcu_on_next_reset_obj)},
    {NX_ROM_QSTR(NX_QSTR_reset), NX_ROM_PTR(&mcu_reset_obj)},
    {NX_ROM_QSTR(NX_QSTR_nvm), NX_ROM_NONE},
    {NX_ROM_QSTR(NX_QSTR_watchdog), NX_ROM_NONE},
    {NX_ROM_QSTR(NX_QSTR_ResetReason), NX_ROM_PTR(&mcu_reset_reason_type)},
    {NX_ROM_QSTR(NX_QSTR_RunMode), NX_ROM_PTR(&mcu_runmode_type)},
    {NX_ROM_QSTR(NX_QSTR_Pin), NX_ROM_PTR(&mcu_pin_type)},
    {NX_ROM_QSTR(NX_QSTR_pin), NX_ROM_PTR(&mcu_pin_module)},
    {NX_ROM_QSTR(NX_QSTR_Processor), NX_ROM_PTR(&mcu_processor_type)},
};
static NX_DEFINE_CONST_DICT(mcu_module_globals, mcu_module_globals_table);

const nx_obj_module_t nx_module_microcontroller = {{&nx_type_module}, (nx_obj_dict_t *)&mcu_module_globals};
NX_REGISTER_MODULE(builtin, 12, microcontroller, nx_module_microcontroller);
