// Interrupt masking on the chip: PRIMASK with a nesting count, so that only
// the outermost enable unmasks.
#include "lib/simchip/rar32690.h"
#include "supervisor/port.h"
#include "supervisor/shared/interrupts.h"

static uint32_t nesting_count;

void common_hal_mcu_disable_interrupts(void) {
    __disable_irq();
    __DMB();
    ++nesting_count;
}

void common_hal_mcu_enable_interrupts(void) {
    if (nesting_count == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    --nesting_count;
    __enable_irq();
    if (nesting_count == 0) {
        __DMB();
    }
}

uint32_t port_interrupt_nesting(void) {
    return nesting_count;
}

bool cpu_interrupt_active(void) {
    return (SCB->ICSR & SCB_ICSR_VECTACTIVE_Msk) != 0;
}

void reset_port(void) {
    // A program that ended inside disable_interrupts() must not leave the
    // interrupts (ticks, the console, Ctrl-C) off for the next one.
    nesting_count = 0;
    __set_PRIMASK(0);
}
