// Ticks and the interruptible sleep, over the port's 1024 Hz tick.
#pragma once

#include <stdint.h>

// Sleeps ms milliseconds with the background work running; ends early when
// an exception (Ctrl-C) becomes pending.
void nx_hal_delay_ms(uint32_t ms);
// Counted users of the periodic tick.
void supervisor_enable_tick(void);
void supervisor_disable_tick(void);
