// The status LED colour. This board has no status LED wired for the
// firmware, so the colour is only kept (and scaled by the brightness): the
// calls have no visible effect.
#pragma once

#include <stdint.h>

#define STATUS_INTENSITY (0x30)
#define BLACK (0x000000u)
#define GREEN (0x003000u)
#define RED (0x300000u)
#define YELLOW (0x303000u)
#define WHITE (0x303030u)
#define ALL_DONE_COLOR GREEN
#define ALL_DONE_BLINKS (1)
#define EXCEPTION_COLOR RED
#define EXCEPTION_BLINKS (2)
#define SAFE_MODE_COLOR YELLOW
#define SAFE_MODE_BLINKS (3)
#define REPL_RUNNING_COLOR WHITE
#define LED_SLEEP_TIME_MS (5000u)

void status_led_init(void);
void status_led_deinit(void);
void new_status_color(uint32_t rgb);
// The colour last asked for, and what it is scaled to.
uint32_t status_led_current_color(void);
uint32_t status_led_scaled_color(void);
void set_status_brightness(uint8_t level);
uint8_t get_status_brightness(void);
// No activity LEDs on this board.
void init_rxtx_leds(void);
void toggle_rx_led(void);
void toggle_tx_led(void);
