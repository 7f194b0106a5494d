// The microcontroller module: the processor, interrupt masking, delays and
// reset control.
#pragma once

#include <stdint.h>

#include "py/obj.h"
#include "shared-bindings/util/kv_enum.h"

typedef enum {
    RUNMODE_UF2 = 0,
    RUNMODE_NORMAL = 1,
    RUNMODE_SAFE_MODE = 2,
    RUNMODE_BOOTLOADER = 3,
} mcu_runmode_t;

typedef enum {
    MCU_RESET_REASON_POWER_ON = 0,
    MCU_RESET_REASON_BROWNOUT = 1,
    MCU_RESET_REASON_SOFTWARE = 2,
    MCU_RESET_REASON_DEEP_SLEEP_ALARM = 3,
    MCU_RESET_REASON_RESET_PIN = 4,
    MCU_RESET_REASON_WATCHDOG = 5,
    MCU_RESET_REASON_UNKNOWN = 6,
    MCU_RESET_REASON_RESCUE_DEBUG = 7,
} mcu_reset_reason_t;

extern const nx_obj_type_t mcu_runmode_type;
extern const nx_obj_type_t mcu_reset_reason_type;
extern const nx_obj_type_t mcu_processor_type;
extern const nx_obj_base_t common_hal_mcu_processor_obj;

// The port layer.
uint32_t common_hal_mcu_processor_get_frequency(void);
float common_hal_mcu_processor_get_temperature(void);  // NaN: not measured
float common_hal_mcu_processor_get_voltage(void);      // NaN: not measured
mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void);
// The 12-byte unique serial number.
#define COMMON_HAL_MCU_PROCESSOR_UID_LENGTH (12)
void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]);
void common_hal_mcu_on_next_reset(mcu_runmode_t runmode);
NX_NORETURN void common_hal_mcu_reset(void);
