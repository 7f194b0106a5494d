// Safe mode: the request kept across a reset and the reset into it. The
// reasons (safe_mode_t) and reset_into_safe_mode are part of the platform
// interface the core sees (py/nxhal.h).
#pragma once

#include <stdint.h>

#include "py/nxhal.h"

// Guard pattern of a safe-mode request in the saved word: bits 24-31 and
// 0-7 form the guard, bits 8-15 carry the reason.
#define SAFE_MODE_DATA_GUARD (0xad0000afu)
#define SAFE_MODE_DATA_GUARD_MASK (0xff0000ffu)

safe_mode_t get_safe_mode(void);
void set_safe_mode(safe_mode_t safe_mode);
void safe_mode_on_next_reset(safe_mode_t reason);
