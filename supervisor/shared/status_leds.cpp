// The status LED colour (kept; no LED to drive on this board).
#include "supervisor/shared/status_leds.h"

static uint32_t current_status_color;
static uint32_t scaled_status_color;
static uint8_t rgb_status_brightness = 255;
static bool status_led_init_in_progress;

static uint32_t color_brightness(uint32_t rgb, uint8_t brightness) {
    uint32_t r = ((rgb >> 16) & 0xff) * brightness / 255;
    uint32_t g = ((rgb >> 8) & 0xff) * brightness / 255;
    uint32_t b = (rgb & 0xff) * brightness / 255;
    return (r << 16) | (g << 8) | b;
}

void status_led_init(void) {
    if (status_led_init_in_progress) {
        return;
    }
    status_led_init_in_progress = true;
    uint32_t rgb = current_status_color;
    current_status_color = 0x1000000u;  // no colour: the next one is applied
    new_status_color(rgb);
    status_led_init_in_progress = false;
}

void status_led_deinit(void) {
}

void new_status_color(uint32_t rgb) {
    if (rgb == current_status_color) {
        return;
    }
    scaled_status_color = color_brightness(rgb, rgb_status_brightness);
    current_status_color = rgb;
}

uint32_t status_led_current_color(void) {
    return current_status_color;
}

uint32_t status_led_scaled_color(void) {
    return scaled_status_color;
}

void set_status_brightness(uint8_t level) {
    rgb_status_brightness = level;
}

uint8_t get_status_brightness(void) {
    return rgb_status_brightness;
}

void init_rxtx_leds(void) {
}

void toggle_rx_led(void) {
}

void toggle_tx_led(void) {
}
