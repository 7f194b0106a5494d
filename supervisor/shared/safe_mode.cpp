// Safe mode: the request stored in the saved word, the start-up window, the
// messages and the reset into it.
#include "supervisor/shared/safe_mode.h"

#include "py/nlr.h"
#include "py/nxprint.h"
#include "py/runtime.h"
#include "supervisor/port.h"
#include "supervisor/shared/safe_mode_reasons.h"
#include "supervisor/shared/settings.h"
#include "supervisor/shared/status_leds.h"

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

safe_mode_t safe_mode_from_saved_word(uint32_t word) {
    if ((word & SAFE_MODE_DATA_GUARD_MASK) != SAFE_MODE_DATA_GUARD) {
        return SAFE_MODE_NONE;
    }
    uint32_t reason = (word >> 8) & 0xffff;  // bits 16-23 belong to no reason
    // Only a reason the message table knows: anything else in the word
    // (stale RAM, another program's value) is no request.
    if (reason < 1 || reason > SAFE_MODE_REASON_MAX) {
        return SAFE_MODE_NONE;
    }
    return (safe_mode_t)reason;
}

uint32_t safe_mode_window_ms(double seconds) {
    // The product is converted only when it fits: a float-to-unsigned
    // conversion out of range is undefined.
    if (!(seconds >= 0.0) || seconds * 1000.0 > 4294967295.0) {
        return 1000;
    }
    return (uint32_t)(seconds * 1000.0);
}

safe_mode_t wait_for_safe_mode_reset(void) {
    uint32_t saved = port_get_saved_word();
    safe_mode_t carried = safe_mode_from_saved_word(saved);
    if (carried != SAFE_MODE_NONE) {
        port_set_saved_word(SAFE_MODE_DATA_GUARD);
        set_safe_mode(carried);
        return carried;
    }
    set_safe_mode(SAFE_MODE_NONE);
    // A reset during the window starts the next boot in user safe mode.
    safe_mode_on_next_reset(SAFE_MODE_USER);
    status_led_init();
    nx_float_t delay = 1.0f;
    double seconds = 1.0;
    if (settings_get_float("KORVANE_SAFE_MODE_DELAY", &delay) == SETTINGS_OK) {
        seconds = (double)delay;
    }
    uint32_t window = safe_mode_window_ms(seconds);
    uint32_t start = supervisor_ticks_ms32();
    bool pressed = false;
    for (;;) {
        uint32_t elapsed = supervisor_ticks_ms32() - start;
        if (elapsed >= window) {
            break;
        }
        if (!pressed) {
            new_status_color(elapsed % 250 < 125 ? SAFE_MODE_COLOR : BLACK);
            if (port_boot_button_pressed()) {
                pressed = true;
                new_status_color(SAFE_MODE_COLOR);
                start = supervisor_ticks_ms32();
                window = 1000;
            }
        }
        uint32_t left = window - elapsed;
        uint32_t ms = left < 125 ? left : 125;
        port_interrupt_after_ticks((ms * 1024 + 999) / 1000);  // ticks of 1/1024 s
        port_idle_until_interrupt();
    }
    new_status_color(BLACK);
    status_led_deinit();
    // The word goes back as it was in both cases, so that the reset that
    // leaves a button-chosen safe mode does not enter it again.
    port_set_saved_word(saved);
    return pressed ? SAFE_MODE_USER : SAFE_MODE_NONE;
}

#define SAFE_MODE_TEXT(value, name, crash, text) text,
static const nx_rom_error_text_t reason_texts[] = {SAFE_MODE_REASONS(SAFE_MODE_TEXT)};
#define SAFE_MODE_CRASH(value, name, crash, text) crash,
static const uint8_t reason_crash[] = {SAFE_MODE_REASONS(SAFE_MODE_CRASH)};

void print_safe_mode_message(safe_mode_t reason) {
    if (reason == SAFE_MODE_NONE || (unsigned)reason > SAFE_MODE_REASON_MAX) {
        return;
    }
    const nx_print_t *p = &nx_plat_print;
    nx_cprintf(p, NX_ERROR_TEXT("\r\nYou are in safe mode because:\r\n"));
    bool crash = reason_crash[reason - 1];
    if (crash) {
        nx_cprintf(p, NX_ERROR_TEXT("Korvane core code crashed hard. Whoops!\r\n"));
    }
    nx_cprintf(p, reason_texts[reason - 1]);
    if (crash) {
        nx_cprintf(p, NX_ERROR_TEXT("\r\nPlease file an issue with your program at "));
        nx_print_str(p, "https://issues.korvane.dev/firmware");
    }
    nx_cprintf(p, NX_ERROR_TEXT("\r\nPress reset to exit safe mode.\r\n"));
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
