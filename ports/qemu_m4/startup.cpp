// Start-up of the Cortex-M4F on QEMU's mps2-an386: the vector table, the
// copy of the initialised data, the cleared bss, the FPU switched on, and
// the faults that enter safe mode.
#include <stdint.h>

#include "py/nxhal.h"

extern "C" {
extern uint32_t _data_load, _data_start, _data_end, _bss_start, _bss_end, _stack_top;
int main(void);
void Reset_Handler(void);
void qemu_m4_systick_handler(void);
}

namespace {

[[noreturn]] void fault_handler(void) {
    reset_into_safe_mode(SAFE_MODE_HARD_FAULT);
}

[[noreturn]] void unexpected_handler(void) {
    reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
}

}  // namespace

extern "C" __attribute__((noreturn, used)) void Reset_Handler(void) {
    // CP10 and CP11 full access: the FPU, before any floating-point code.
    *(volatile uint32_t *)0xE000ED88u |= 0xFu << 20;
    __asm__ volatile("dsb\n isb\n" ::: "memory");
    uint32_t *src = &_data_load;
    for (uint32_t *dst = &_data_start; dst < &_data_end;) {
        *dst++ = *src++;
    }
    for (uint32_t *dst = &_bss_start; dst < &_bss_end;) {
        *dst++ = 0;
    }
    main();
    for (;;) {
    }
}

typedef void (*vector_t)(void);

extern "C" __attribute__((section(".vectors"), used)) const vector_t qemu_m4_vectors[16 + 32] = {
    (vector_t)&_stack_top,
    Reset_Handler,
    unexpected_handler,  // NMI
    fault_handler,       // HardFault
    fault_handler,       // MemManage
    fault_handler,       // BusFault
    fault_handler,       // UsageFault
    0, 0, 0, 0,
    unexpected_handler,  // SVCall
    unexpected_handler,  // DebugMonitor
    0,
    unexpected_handler,  // PendSV
    qemu_m4_systick_handler,
    // External interrupts: none are enabled.
    unexpected_handler, unexpected_handler, unexpected_handler, unexpected_handler,
    unexpected_handler, unexpected_handler, unexpected_handler, unexpected_handler,
    unexpected_handler, unexpected_handler, unexpected_handler, unexpected_handler,
    unexpected_handler, unexpected_handler, unexpected_handler, unexpected_handler,
    unexpected_handler, unexpected_handler, unexpected_handler, unexpected_handler,
    unexpected_handler, unexpected_handler, unexpected_handler, unexpected_handler,
    unexpected_handler, unexpected_handler, unexpected_handler, unexpected_handler,
    unexpected_handler, unexpected_handler, unexpected_handler, unexpected_handler,
};

// The C library's assert lands where the firmware's own assertions do.
extern "C" [[noreturn]] void __assert_func(const char *file, int line, const char *func, const char *expr) {
    (void)func;
    nx_assert_fail(expr, file, line);
}
