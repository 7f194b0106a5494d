// Safe mode: the request stored in the saved word and the reset into it.
#include "supervisor/shared/safe_mode.h"

#include "py/nlr.h"
#include "supervisor/port.h"

static safe_mode_t current_safe_mode;

safe_mode_t get_safe_mode(void) {
    return current_safe_mode;
}

void set_safe_mode(safe_mode_t safe_mode) {
    current_safe_mode = safe_mode;
}

void safe_mode_on_next_reset(safe_mode_t reason) {
    port_set_saved_word(SAFE_MODE_DATA_GUARD | ((uint32_t)reason << 8));
}

void reset_into_safe_mode(safe_mode_t reason) {
    // A fault while already in safe mode does not reset again.
    if (current_safe_mode > SAFE_MODE_BROWNOUT && reason > SAFE_MODE_BROWNOUT) {
        port_halt();
    }
    safe_mode_on_next_reset(reason);
    reset_cpu();
}

void nlr_jump_fail(void *val) {
    (void)val;
    reset_into_safe_mode(SAFE_MODE_NLR_JUMP_FAIL);
}
