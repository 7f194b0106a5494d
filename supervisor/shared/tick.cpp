// Milliseconds and sleeping, from the port's ticks (1/1024 s, with 32
// sub-ticks each).
#include "supervisor/shared/tick.h"

#include "py/scheduler.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"

static int tick_enable_count;

uint64_t supervisor_ticks_ms64(void) {
    return port_get_raw_ticks(NULL) * 1000 / 1024;
}

uint32_t supervisor_ticks_ms32(void) {
    return (uint32_t)supervisor_ticks_ms64();
}

static uint64_t now_subticks(void) {
    uint8_t sub;
    uint64_t ticks = port_get_raw_ticks(&sub);
    return ticks * 32 + sub;
}

void nx_hal_delay_ms(uint32_t ms) {
    // 64 bits: ms x 32768 overflows 32 bits from about 131 s on. Rounded up:
    // a delay never ends before the time asked for.
    uint64_t end = now_subticks() + ((uint64_t)ms * 32768 + 999) / 1000;
    for (;;) {
        uint64_t now = now_subticks();
        if (now >= end || nx_hal_is_interrupted()) {
            break;
        }
        background_callback_run_all();
        if (nx_hal_is_interrupted()) {
            break;
        }
        uint64_t remaining = end - now;
        if (remaining >= 32) {
            uint64_t ticks = remaining / 32;
            port_interrupt_after_ticks(ticks > UINT32_MAX ? UINT32_MAX : (uint32_t)ticks);
            port_idle_until_interrupt();
        } else {
            // Less than a tick: busy-wait the rest (1 sub-tick is 30.5 us).
            common_hal_mcu_delay_us((uint32_t)((remaining * 1000000 + 32767) / 32768));
        }
    }
}

void supervisor_enable_tick(void) {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count++ == 0) {
        port_enable_tick();
    }
    common_hal_mcu_enable_interrupts();
}

void supervisor_disable_tick(void) {
    common_hal_mcu_disable_interrupts();
    if (tick_enable_count > 0) {
        --tick_enable_count;
    }
    if (tick_enable_count == 0) {
        port_disable_tick();
    }
    common_hal_mcu_enable_interrupts();
}
