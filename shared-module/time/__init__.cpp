// The clocks and the delay behind the time module, over the supervisor's
// ticks and the port's raw tick count.
#include "shared-bindings/time/__init__.h"

#include "supervisor/port.h"

uint64_t common_hal_time_monotonic_ms(void) {
    return supervisor_ticks_ms64();
}

uint64_t common_hal_time_monotonic_ns(void) {
    uint8_t subticks = 0;
    uint64_t ticks = port_get_raw_ticks(&subticks);
    // A tick is 976562.5 ns, a sub-tick (1/32 tick) about 30518 ns.
    return ticks * 976562 + ticks / 2 + (uint64_t)subticks * 30518;
}

void common_hal_time_delay_ms(uint32_t ms) {
    nx_hal_delay_ms(ms);
}
