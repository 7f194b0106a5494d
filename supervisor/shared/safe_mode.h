// Safe-mode reasons and the reset into safe mode.
#pragma once

#include <stdint.h>

typedef enum {
    SAFE_MODE_NONE = 0,
    SAFE_MODE_BROWNOUT = 1,
    SAFE_MODE_FLASH_WRITE_FAIL = 2,
    SAFE_MODE_GC_ALLOC_OUTSIDE_VM = 3,
    SAFE_MODE_HARD_FAULT = 4,
    SAFE_MODE_INTERRUPT_ERROR = 5,
    SAFE_MODE_LVGL_OUT_OF_MEMORY = 6,
    SAFE_MODE_MANUAL = 7,
    SAFE_MODE_NLR_JUMP_FAIL = 8,
    SAFE_MODE_NO_KORVANE = 9,
    SAFE_MODE_NO_HEAP = 10,
    SAFE_MODE_PROGRAMMATIC = 11,
    SAFE_MODE_SAFEMODE_PY_ERROR = 12,
    SAFE_MODE_SDK_FATAL_ERROR = 13,
    SAFE_MODE_STACK_OVERFLOW = 14,
    SAFE_MODE_USB_BOOT_DEVICE_NOT_INTERFACE_ZERO = 15,
    SAFE_MODE_USB_TOO_MANY_ENDPOINTS = 16,
    SAFE_MODE_USB_TOO_MANY_INTERFACE_NAMES = 17,
    SAFE_MODE_USER = 18,
    SAFE_MODE_WATCHDOG = 19,
} safe_mode_t;

// Guard pattern of a safe-mode request in the saved word: bits 24-31 and
// 0-7 form the guard, bits 8-15 carry the reason.
#define SAFE_MODE_DATA_GUARD (0xad0000afu)
#define SAFE_MODE_DATA_GUARD_MASK (0xff0000ffu)

safe_mode_t get_safe_mode(void);
void set_safe_mode(safe_mode_t safe_mode);
void safe_mode_on_next_reset(safe_mode_t reason);
[[noreturn]] void reset_into_safe_mode(safe_mode_t reason);
