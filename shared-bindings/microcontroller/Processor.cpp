// microcontroller.Processor: the single processor object, microcontroller.cpu.
#include <math.h>

#include "py/objarray.h"
#include "py/objfun.h"
#include "py/objint.h"
#include "py/objtype.h"
#include "py/runtime.h"
#include "shared-bindings/microcontroller/__init__.h"

// A measurement the port does not make (NaN) reads None.
static nx_obj_t float_or_none(float value) {
    return isnan(value) ? nx_const_none : nx_obj_new_float(value);
}

static nx_obj_t mcu_processor_get_architecture(nx_obj_t self) {
    (void)self;
    return nx_const_none;
}
static NX_DEFINE_CONST_FUN_OBJ_1(mcu_processor_get_architecture_obj, mcu_processor_get_architecture);
NX_PROPERTY_GETTER(mcu_processor_architecture_obj, &mcu_processor_get_architecture_obj);

static nx_obj_t mcu_processor_get_frequency(nx_obj_t self) {
    (void)self;
    return nx_obj_new_int_from_uint(common_hal_mcu_processor_get_frequency());
}
static NX_DEFINE_CONST_FUN_OBJ_1(mcu_processor_get_frequency_obj, mcu_processor_get_frequency);
NX_PROPERTY_GETTER(mcu_processor_frequency_obj, &mcu_processor_get_frequency_obj);

static nx_obj_t mcu_processor_get_reset_reason(nx_obj_t self) {
    (void)self;
    return kv_enum_find(&mcu_reset_reason_type, common_hal_mcu_processor_get_reset_reason());
}
static NX_DEFINE_CONST_FUN_OBJ_1(mcu_processor_get_reset_reason_obj, mcu_processor_get_reset_reason);
NX_PROPERTY_GETTER(mcu_processor_reset_reason_obj, &mcu_processor_get_reset_reason_obj);

static nx_obj_t mcu_processor_get_temperature(nx_obj_t self) {
    (void)self;
    return float_or_none(common_hal_mcu_processor_get_temperature());
}
static NX_DEFINE_CONST_FUN_OBJ_1(mcu_processor_get_temperature_obj, mcu_processor_get_temperature);
NX_PROPERTY_GETTER(mcu_processor_temperature_obj, &mcu_processor_get_temperature_obj);

static nx_obj_t mcu_processor_get_uid(nx_obj_t self) {
    (void)self;
    uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH];
    common_hal_mcu_processor_get_uid(raw_id);
    return nx_obj_new_bytearray(sizeof(raw_id), raw_id);
}
static NX_DEFINE_CONST_FUN_OBJ_1(mcu_processor_get_uid_obj, mcu_processor_get_uid);
NX_PROPERTY_GETTER(mcu_processor_uid_obj, &mcu_processor_get_uid_obj);

static nx_obj_t mcu_processor_get_voltage(nx_obj_t self) {
    (void)self;
    return float_or_none(common_hal_mcu_processor_get_voltage());
}
static NX_DEFINE_CONST_FUN_OBJ_1(mcu_processor_get_voltage_obj, mcu_processor_get_voltage);
NX_PROPERTY_GETTER(mcu_processor_voltage_obj, &mcu_processor_get_voltage_obj);

static const nx_rom_map_elem_t mcu_processor_locals_dict_table[] = {
    {NX_ROM_QSTR(NX_QSTR_architecture), NX_ROM_PTR(&mcu_processor_architecture_obj)},
    {NX_ROM_QSTR(NX_QSTR_frequency), NX_ROM_PTR(&mcu_processor_frequency_obj)},
    {NX_ROM_QSTR(NX_QSTR_reset_reason), NX_ROM_PTR(&mcu_processor_reset_reason_obj)},
    {NX_ROM_QSTR(NX_QSTR_temperature), NX_ROM_PTR(&mcu_processor_temperature_obj)},
    {NX_ROM_QSTR(NX_QSTR_uid), NX_ROM_PTR(&mcu_processor_uid_obj)},
    {NX_ROM_QSTR(NX_QSTR_voltage), NX_ROM_PTR(&mcu_processor_voltage_obj)},
};
static NX_DEFINE_CONST_DICT(mcu_processor_locals_dict, mcu_processor_locals_dict_table);

NX_DEFINE_CONST_OBJ_TYPE(mcu_processor_type, NX_QSTR_Processor, NX_TYPE_FLAG_HAS_SPECIAL_ACCESSORS, locals_dict,
                         &mcu_processor_locals_dict);

const nx_obj_base_t common_hal_mcu_processor_obj = {&mcu_processor_type};
