// What the supervisor asks of the port's interrupt handling beyond masking
// (py/nxhal.h).
#pragma once

#include <stdint.h>

// Depth of common_hal_mcu_disable_interrupts calls not yet matched.
uint32_t port_interrupt_nesting(void);
// True while an interrupt handler runs (output then writes what fits once
// and never waits).
bool cpu_interrupt_active(void);
