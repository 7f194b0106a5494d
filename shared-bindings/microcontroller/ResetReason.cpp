// microcontroller.ResetReason: why the processor last started.
#include "shared-bindings/microcontroller/__init__.h"

KV_ENUM_MEMBER(mcu_reset_reason_power_on_obj, mcu_reset_reason_type, MCU_RESET_REASON_POWER_ON, NX_QSTR_POWER_ON);
KV_ENUM_MEMBER(mcu_reset_reason_brownout_obj, mcu_reset_reason_type, MCU_RESET_REASON_BROWNOUT, NX_QSTR_BROWNOUT);
KV_ENUM_MEMBER(mcu_reset_reason_software_obj, mcu_reset_reason_type, MCU_RESET_REASON_SOFTWARE, NX_QSTR_SOFTWARE);
KV_ENUM_MEMBER(mcu_reset_reason_deep_sleep_alarm_obj, mcu_reset_reason_type, MCU_RESET_REASON_DEEP_SLEEP_ALARM,
               NX_QSTR_DEEP_SLEEP_ALARM);
KV_ENUM_MEMBER(mcu_reset_reason_reset_pin_obj, mcu_reset_reason_type, MCU_RESET_REASON_RESET_PIN, NX_QSTR_RESET_PIN);
KV_ENUM_MEMBER(mcu_reset_reason_watchdog_obj, mcu_reset_reason_type, MCU_RESET_REASON_WATCHDOG, NX_QSTR_WATCHDOG);
KV_ENUM_MEMBER(mcu_reset_reason_unknown_obj, mcu_reset_reason_type, MCU_RESET_REASON_UNKNOWN, NX_QSTR_UNKNOWN);
KV_ENUM_MEMBER(mcu_reset_reason_rescue_debug_obj, mcu_reset_reason_type, MCU_RESET_REASON_RESCUE_DEBUG,
               NX_QSTR_RESCUE_DEBUG);

static const nx_rom_map_elem_t mcu_reset_reason_locals_dict_table[] = {
    KV_ENUM_ENTRY(NX_QSTR_POWER_ON, mcu_reset_reason_power_on_obj),
    KV_ENUM_ENTRY(NX_QSTR_BROWNOUT, mcu_reset_reason_brownout_obj),
    KV_ENUM_ENTRY(NX_QSTR_SOFTWARE, mcu_reset_reason_software_obj),
    KV_ENUM_ENTRY(NX_QSTR_DEEP_SLEEP_ALARM, mcu_reset_reason_deep_sleep_alarm_obj),
    KV_ENUM_ENTRY(NX_QSTR_RESET_PIN, mcu_reset_reason_reset_pin_obj),
    KV_ENUM_ENTRY(NX_QSTR_WATCHDOG, mcu_reset_reason_watchdog_obj),
    KV_ENUM_ENTRY(NX_QSTR_UNKNOWN, mcu_reset_reason_unknown_obj),
    KV_ENUM_ENTRY(NX_QSTR_RESCUE_DEBUG, mcu_reset_reason_rescue_debug_obj),
};
KV_ENUM_TYPE(mcu_reset_reason_type, NX_QSTR_microcontroller, NX_QSTR_ResetReason, mcu_reset_reason_locals_dict_table);
