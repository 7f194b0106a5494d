// Port hooks on QEMU's mps2-an386: the memory map from the linker script,
// the CMSDK UART as the console, SysTick as the time base (1 ms), PRIMASK
// with a nesting count, and semihosting for the exit status.
#include "ports/qemu_m4/qemu_m4.h"

#include "py/runtime.h"
#include "py/stream.h"
#include "supervisor/port.h"
#include "supervisor/shared/background_callback.h"
#include "supervisor/shared/interrupts.h"
#include "supervisor/shared/serial.h"

extern "C" {
extern uint32_t _stack_top, _stack_limit, _heap_bottom;
void qemu_m4_systick_handler(void);
}

namespace {

// CMSDK APB UART0.
struct cmsdk_uart_t {
    volatile uint32_t data;
    volatile uint32_t state;  // bit 0: TX full, bit 1: RX full
    volatile uint32_t ctrl;   // bit 0: TX enable, bit 1: RX enable
    volatile uint32_t intstatus;
    volatile uint32_t bauddiv;
};
cmsdk_uart_t *const UART0 = (cmsdk_uart_t *)0x40004000u;

// SysTick and the system control block.
volatile uint32_t *const SYST_CSR = (volatile uint32_t *)0xE000E010u;
volatile uint32_t *const SYST_RVR = (volatile uint32_t *)0xE000E014u;
volatile uint32_t *const SYST_CVR = (volatile uint32_t *)0xE000E018u;
volatile uint32_t *const SCB_ICSR = (volatile uint32_t *)0xE000ED04u;
volatile uint32_t *const SCB_AIRCR = (volatile uint32_t *)0xE000ED0Cu;
// The board's processor clock.
const uint32_t CORE_CLOCK_HZ = 25000000u;
const uint32_t SYSTICK_RELOAD = CORE_CLOCK_HZ / 1000u - 1u;

volatile uint64_t systick_ms;
uint32_t nesting_count;
// The word that survives a reset lives outside the zeroed bss.
__attribute__((section(".noinit"))) uint32_t saved_word;

// The red zone below the stack limit (see port_heap_get_top).
const uint32_t RED_ZONE_BYTES = 512u;

}  // namespace

extern "C" void qemu_m4_systick_handler(void) {
    systick_ms = systick_ms + 1;
}

uint32_t *port_stack_get_limit(void) {
    return &_stack_limit;
}

uint32_t *port_stack_get_top(void) {
    return &_stack_top;
}

uint32_t *port_heap_get_bottom(void) {
    return &_heap_bottom;
}

uint32_t *port_heap_get_top(void) {
    return (uint32_t *)((uintptr_t)&_stack_limit - RED_ZONE_BYTES);
}

void port_set_saved_word(uint32_t value) {
    saved_word = value;
}

uint32_t port_get_saved_word(void) {
    return saved_word;
}

void qemu_m4_exit(int status) {
    // SYS_EXIT_EXTENDED: the reason "application exit" with the status.
    uint32_t block[2] = {0x20026u, (uint32_t)status};
    register uint32_t r0 __asm__("r0") = 0x20u;
    register uint32_t r1 __asm__("r1") = (uint32_t)block;
    __asm__ volatile("bkpt 0xab" : "+r"(r0) : "r"(r1) : "memory");
    for (;;) {
        __asm__ volatile("wfi");
    }
}

void reset_cpu(void) {
    __asm__ volatile("dsb" ::: "memory");
    *SCB_AIRCR = (0x5FAu << 16) | (*SCB_AIRCR & (7u << 8)) | (1u << 2);
    __asm__ volatile("dsb" ::: "memory");
    for (;;) {
    }
}

void reset_to_bootloader(void) {
    reset_cpu();
}

void port_halt(void) {
    qemu_m4_exit(3);
}

void port_gc_collect(void) {
    background_callback_gc_collect();
}

// ---- Console ---------------------------------------------------------------------------------

void port_serial_early_init(void) {
    UART0->bauddiv = 16;
    UART0->ctrl = 3;
}

void port_serial_init(void) {
}

bool port_serial_connected(void) {
    return true;
}

size_t port_serial_bytes_available(void) {
    return (UART0->state & 2u) != 0 ? 1 : 0;
}

uint8_t port_serial_read(void) {
    return (uint8_t)UART0->data;
}

void port_serial_write_substring(const char *text, size_t length) {
    for (size_t i = 0; i < length; ++i) {
        while ((UART0->state & 1u) != 0) {
        }
        UART0->data = (uint8_t)text[i];
    }
}

void port_serial_write(const char *str, size_t len) {
    port_serial_write_substring(str, len);
}

// ---- Start-up and time -----------------------------------------------------------------------

safe_mode_t port_init(void) {
    port_serial_early_init();
    *SYST_RVR = SYSTICK_RELOAD;
    *SYST_CVR = 0;
    *SYST_CSR = 7;  // processor clock, interrupt, enabled
    return SAFE_MODE_NONE;
}

void board_init(void) {
}

void reset_board(void) {
}

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    uint64_t ms;
    uint32_t cvr;
    // A tick that lands between the two reads is read again.
    do {
        ms = systick_ms;
        cvr = *SYST_CVR;
    } while (ms != systick_ms);
    uint64_t us = ms * 1000u + (SYSTICK_RELOAD - cvr) / (CORE_CLOCK_HZ / 1000000u);
    uint64_t sub32 = us * 1024u * 32u / 1000000u;  // 1/32 of a tick
    if (subticks != NULL) {
        *subticks = (uint8_t)(sub32 % 32u);
    }
    return sub32 / 32u;
}

void port_enable_tick(void) {
}

void port_disable_tick(void) {
}

// SysTick wakes the idle step every millisecond, which is the wait's grain.
void port_interrupt_after_ticks(uint32_t ticks) {
    (void)ticks;
}

void port_idle_until_interrupt(void) {
    common_hal_mcu_disable_interrupts();
    if (!background_callback_pending()) {
        __asm__ volatile("dsb\n wfi\n" ::: "memory");
    }
    common_hal_mcu_enable_interrupts();
}

void port_wake_main_task(void) {
}

void port_background_task(void) {
}

void common_hal_mcu_delay_us(uint32_t us) {
    uint64_t end = port_get_raw_ticks(NULL) * 1000000u / 1024u + us;
    while (port_get_raw_ticks(NULL) * 1000000u / 1024u < end) {
    }
}

void nx_hal_delay_us(uint32_t us) {
    common_hal_mcu_delay_us(us);
}

// ---- Interrupt mask --------------------------------------------------------------------------

// PRIMASK is one bit: only the outermost pair changes it.
void common_hal_mcu_disable_interrupts(void) {
    if (nesting_count == 0) {
        __asm__ volatile("cpsid i\n dmb\n" ::: "memory");
    }
    ++nesting_count;
}

void common_hal_mcu_enable_interrupts(void) {
    if (nesting_count == 0) {
        reset_into_safe_mode(SAFE_MODE_INTERRUPT_ERROR);
    }
    --nesting_count;
    if (nesting_count == 0) {
        __asm__ volatile("dmb\n cpsie i\n" ::: "memory");
    }
}

uint32_t port_interrupt_nesting(void) {
    return nesting_count;
}

bool cpu_interrupt_active(void) {
    return (*SCB_ICSR & 0x1FFu) != 0;
}

void reset_port(void) {
    nesting_count = 0;
    __asm__ volatile("cpsie i" ::: "memory");
}

// QEMU's board has no random-number generator: a generator seeded from
// the cycle position of the tick counter stands in (not for secrets).
bool common_hal_os_urandom(uint8_t *buffer, size_t length) {
    static uint32_t state;
    if (state == 0) {
        state = (uint32_t)port_get_raw_ticks(NULL) * 2654435761u ^ *SYST_CVR ^ 0x9E3779B9u;
        if (state == 0) {
            state = 1;
        }
    }
    for (size_t i = 0; i < length; ++i) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        buffer[i] = (uint8_t)(state >> 24);
    }
    return true;
}
