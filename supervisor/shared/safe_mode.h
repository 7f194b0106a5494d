// Safe mode: the request kept across a reset, the start-up window, the
// messages and the reset into it. The reasons (safe_mode_t) and
// reset_into_safe_mode are part of the platform interface the core sees
// (py/nxhal.h).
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

// The reason a request in the saved word names (guard intact, reason a
// known one), or SAFE_MODE_NONE.
safe_mode_t safe_mode_from_saved_word(uint32_t word);

// The start-up decision: a request carried across the reset, else the
// window ("KORVANE_SAFE_MODE_DELAY" seconds, default 1) in which a reset
// starts the next boot in user safe mode.
safe_mode_t wait_for_safe_mode_reset(void);
// The window in milliseconds for a delay setting of seconds (out of range
// or not a number: the default second).
uint32_t safe_mode_window_ms(double seconds);

// Nothing for SAFE_MODE_NONE, else why the board is in safe mode.
void print_safe_mode_message(safe_mode_t reason);
