// Port hooks of the RAR32690: memory map, start-up, ticks from the
// real-time counter, idling and reset. On the PC the chip (lib/simchip)
// and its SRAM are simulated, at the same addresses where possible.
#include "supervisor/port.h"

#include "lib/simchip/rar32690.h"
#include "lib/simchip/sim_chip.h"
#include "lib/simchip/sim_console.h"
#include "lib/simchip/sim_ram.h"
#include "py/nxconfig.h"
#include "supervisor/shared/background_callback.h"

// Memory map of the on-chip SRAM: the heap region from the end of the
// zero-initialised data up to the stack limit, the machine stack above.
#define RAM_HEAP_BOTTOM (0x20008000u)
#define RAM_STACK_LIMIT (0x200F9C00u)
#define RAM_STACK_TOP (0x20100000u)
// The top of the heap region is a red zone that the outer allocator never
// hands out: a machine stack that overran its limit writes there first, and
// the checks (stack_red_zone_ok) find it before the heap is harmed.
#define RAM_RED_ZONE_BYTES (512u)
// The sanitizer build scales the stack (its frames are larger): the limit
// stays, the top moves up into RAM the simulator maps beyond the board's.
#define RAM_SCALED_STACK_TOP (RAM_STACK_LIMIT + (RAM_STACK_TOP - RAM_STACK_LIMIT) * NIMBEX_STACK_SCALE)
static_assert(RAM_SCALED_STACK_TOP <= SIM_RAM_BOARD_BASE + SIM_RAM_SIZE + SIM_RAM_EXTRA,
              "the scaled machine stack must fit the simulated RAM");

uint32_t *port_stack_get_limit(void) {
    return (uint32_t *)sim_ram_addr(RAM_STACK_LIMIT);
}

uint32_t *port_stack_get_top(void) {
    return (uint32_t *)sim_ram_addr(RAM_SCALED_STACK_TOP);
}

uint32_t *port_heap_get_bottom(void) {
    return (uint32_t *)sim_ram_addr(RAM_HEAP_BOTTOM);
}

uint32_t *port_heap_get_top(void) {
    return (uint32_t *)sim_ram_addr(RAM_STACK_LIMIT - RAM_RED_ZONE_BYTES);
}

// The saved word is the first word of the heap region; the outer allocator's
// pool starts past it, so neither setting the pool up nor using it touches
// the word.
void port_set_saved_word(uint32_t value) {
    *(volatile uint32_t *)port_heap_get_bottom() = value;
}

uint32_t port_get_saved_word(void) {
    return *(volatile uint32_t *)port_heap_get_bottom();
}

void reset_cpu(void) {
    // The reset request keeps the priority grouping.
    SCB->AIRCR = (0x5FAu << SCB_AIRCR_VECTKEY_Pos) | (SCB->AIRCR & SCB_AIRCR_PRIGROUP_Msk) | SCB_AIRCR_SYSRESETREQ_Msk;
    sim_reset_cpu(port_get_saved_word());
}

void reset_to_bootloader(void) {
    reset_cpu();
}

void port_halt(void) {
    sim_halt();
}

void port_gc_collect(void) {
    background_callback_gc_collect();
}

void port_serial_write(const char *str, size_t len) {
    sim_console_write(str, len);
}

// ---- Start-up ------------------------------------------------------------------------------

static volatile uint32_t systick_ms;
// The last reading of the counter.
static uint32_t rtc_sec;
static uint32_t rtc_subsec;

static void SysTick_Handler(void) {
    systick_ms = systick_ms + 1;
    MXC_DelayHandler();
}

static void RTC_IRQHandler(void) {
    // Every flag read is cleared: a flag left set (ready beside an alarm)
    // would keep the level interrupt firing.
    int flags = MXC_RTC_GetFlags();
    if (flags != 0) {
        MXC_RTC_ClearFlags(flags);
    }
}

static void TRNG_IRQHandler(void) {
    MXC_TRNG_Handler();
}

safe_mode_t port_init(void) {
    NVIC_SetRAM();
    NVIC_SetVector(SysTick_IRQn, SysTick_Handler);
    NVIC_SetVector(RTC_IRQn, RTC_IRQHandler);
    NVIC_SetVector(TRNG_IRQn, TRNG_IRQHandler);
    uint32_t reload = SystemCoreClock / 1000 - 1;
    if (reload <= SysTick_LOAD_RELOAD_Msk) {
        SysTick_Config(reload + 1);
        NVIC_SetPriority(SysTick_IRQn, 0xE0);
    }
    for (uint32_t port = 0; port < 5; ++port) {
        if (MXC_GPIO_Init(1u << port) != E_NO_ERROR) {
            return SAFE_MODE_PROGRAMMATIC;
        }
    }
    MXC_GCR->clkctrl |= MXC_F_GCR_CLKCTRL_ERTCO_EN;
    while ((MXC_GCR->clkctrl & MXC_F_GCR_CLKCTRL_ERTCO_RDY) == 0) {
    }
    NVIC_EnableIRQ(RTC_IRQn);
    NVIC_EnableIRQ(USB_IRQn);
    while (MXC_RTC_Init(0, 0) != E_NO_ERROR) {
    }
    MXC_RTC_DisableInt(MXC_RTC_INT_EN_SHORT);
    while (MXC_RTC_SetSubsecondAlarm(0xFFFFF000u) != E_NO_ERROR) {
    }
    MXC_RTC_EnableInt(MXC_RTC_INT_EN_SHORT);
    while (MXC_RTC_Start() != E_NO_ERROR) {
    }
    MXC_TRNG_Init();
    return SAFE_MODE_NONE;
}

void board_init(void) {
}

void reset_board(void) {
}

// ---- Ticks -----------------------------------------------------------------------------------

uint64_t port_get_raw_ticks(uint8_t *subticks) {
    if (MXC_RTC->ctrl & MXC_F_RTC_CTRL_EN) {
        while (MXC_RTC_GetTime(&rtc_sec, &rtc_subsec) != E_NO_ERROR) {
        }
    } else {
        rtc_sec = MXC_RTC->sec;
        rtc_subsec = MXC_RTC->ssec;
    }
    if (subticks != NULL) {
        *subticks = (uint8_t)((rtc_subsec % 4) * 8);
    }
    return (uint64_t)rtc_sec * 1024 + rtc_subsec / 4;
}

// The counter is the only time base: it runs from start-up on, and the
// tick users' count only decides about the periodic interrupt, which this
// port does not need.
void port_enable_tick(void) {
}

void port_disable_tick(void) {
}

// The sub-second alarm counts 4 per tick in 32 bits; longer waits re-arm.
#define MAX_ALARM_TICKS (0xFFFFFFFFu / 4)

void port_interrupt_after_ticks(uint32_t ticks) {
    if (ticks == 0) {
        ticks = 1;
    }
    if (ticks > MAX_ALARM_TICKS) {
        ticks = MAX_ALARM_TICKS;
    }
    MXC_RTC_DisableInt(MXC_RTC_INT_EN_LONG | MXC_RTC_INT_EN_SHORT | MXC_RTC_INT_EN_READY);
    port_get_raw_ticks(NULL);
    while (MXC_RTC_SetSubsecondAlarm(0u - ticks * 4) != E_NO_ERROR) {
    }
    MXC_RTC_EnableInt(MXC_RTC_INT_EN_SHORT);
}

void port_idle_until_interrupt(void) {
    if (MXC_RTC_GetFlags() == (MXC_RTC_INT_FL_LONG | MXC_RTC_INT_FL_SHORT)) {
        return;
    }
    common_hal_mcu_disable_interrupts();
    if (!background_callback_pending()) {
        __DSB();
        // Sleeps until an interrupt is pending (taken once unmasked).
        __WFI();
    }
    common_hal_mcu_enable_interrupts();
}

void port_wake_main_task(void) {
}

bool port_boot_button_pressed(void) {
    return false;
}

void port_background_task(void) {
    // Interrupts raised by the host's I/O are taken here in the simulator
    // (on the chip they arrive by themselves).
    sim_irq_poll();
}

void common_hal_mcu_delay_us(uint32_t us) {
    MXC_Delay(us);
}

void nx_hal_delay_us(uint32_t us) {
    common_hal_mcu_delay_us(us);
}
