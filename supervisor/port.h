// Hooks through which the supervisor uses the processor port. The ones the
// core also needs (machine stack, heap bounds, outer allocator, collector roots) are
// declared with the rest of the core's platform in py/nxhal.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/nxhal.h"
#include "shared/timeutils/timeutils.h"

// The word that survives a software reset.
void port_set_saved_word(uint32_t value);
uint32_t port_get_saved_word(void);

[[noreturn]] void reset_cpu(void);
// The same system reset: the chip has no separate bootloader entry.
[[noreturn]] void reset_to_bootloader(void);
// Stops the processor for good (a fault while already in safe mode).
[[noreturn]] void port_halt(void);

// Outer allocator (TLSF over the free RAM); memory that outlives one
// interpreter instance comes from here. port_malloc, port_free and
// port_heap_get_largest_free_size are in py/nxhal.h.
void port_heap_init(void);
void *port_realloc(void *ptr, size_t size, bool dma_capable);
// The most bytes the outer allocator had handed out at once since it started.
size_t port_heap_get_peak_use(void);

// Start-up of the chip (clocks, the real-time counter, GPIO, random
// numbers): SAFE_MODE_NONE on success.
safe_mode_t port_init(void);
// Between programs: the interrupt mask is cleared (a program may end inside
// disable_interrupts()); no peripheral is reset.
void reset_port(void);
void board_init(void);
void reset_board(void);

// Ticks of 1/1024 s since start-up; subticks (when not NULL) gets the
// position inside the tick in 1/32 of a tick.
uint64_t port_get_raw_ticks(uint8_t *subticks);
// The periodic tick: the real-time counter keeps running either way, since
// it is the only time base.
void port_enable_tick(void);
void port_disable_tick(void);
// An interrupt after ticks ticks (the wait loops re-arm for longer waits).
void port_interrupt_after_ticks(uint32_t ticks);
// One idle step of a wait loop: returns after an interrupt (or at once).
void port_idle_until_interrupt(void);
void port_wake_main_task(void);
// The board's boot button (none on this board: always false).
bool port_boot_button_pressed(void);
// The port's own polling, run with the background work.
void port_background_task(void);
// Busy-waits us microseconds.
void common_hal_mcu_delay_us(uint32_t us);

// Raw console output of the port (the serial channel before USB is up).
void port_serial_write(const char *str, size_t len);

// ---- Time --------------------------------------------------------------------------------

// Ticks of 1/1024 s since start-up; when subticks is not NULL it receives
// the position within the current tick in 1/32 of a tick (0-31).
uint64_t port_get_raw_ticks(uint8_t *subticks);

// The wall-clock time of the real-time clock's time source: the object
// given to rtc.set_time_source (its datetime) when there is one, else the
// real-time clock. Raises what reading a time source raises.
void rtc_get_time_source_time(timeutils_struct_time_t *tm);
