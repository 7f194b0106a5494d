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
// Stops the processor for good (a fault while already in safe mode).
[[noreturn]] void port_halt(void);

// Outer allocator (TLSF over the free RAM); memory that outlives one
// interpreter instance comes from here. port_malloc, port_free and
// port_heap_get_largest_free_size are in py/nxhal.h.
void port_heap_init(void);
void *port_realloc(void *ptr, size_t size, bool dma_capable);
// The most bytes the outer allocator had handed out at once since it started.
size_t port_heap_get_peak_use(void);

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
