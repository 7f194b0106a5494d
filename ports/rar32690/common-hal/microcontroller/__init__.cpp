// The processor as the microcontroller module sees it, and reset control.
#include <math.h>

#include "lib/simchip/rar32690.h"
#include "shared-bindings/microcontroller/__init__.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode.h"

static bool next_reset_to_bootloader;

uint32_t common_hal_mcu_processor_get_frequency(void) {
    return SystemCoreClock;
}

float common_hal_mcu_processor_get_temperature(void) {
    return NAN;
}

float common_hal_mcu_processor_get_voltage(void) {
    return NAN;
}

mcu_reset_reason_t common_hal_mcu_processor_get_reset_reason(void) {
    return MCU_RESET_REASON_UNKNOWN;
}

void common_hal_mcu_processor_get_uid(uint8_t raw_id[COMMON_HAL_MCU_PROCESSOR_UID_LENGTH]) {
    MXC_SYS_GetUSN(raw_id, NULL);
}

void common_hal_mcu_on_next_reset(mcu_runmode_t runmode) {
    switch (runmode) {
        case RUNMODE_SAFE_MODE: safe_mode_on_next_reset(SAFE_MODE_PROGRAMMATIC); break;
        case RUNMODE_BOOTLOADER: next_reset_to_bootloader = true; break;
        case RUNMODE_UF2:
        case RUNMODE_NORMAL: break;
    }
}

void common_hal_mcu_reset(void) {
    if (next_reset_to_bootloader) {
        reset_to_bootloader();
    }
    reset_cpu();
}
