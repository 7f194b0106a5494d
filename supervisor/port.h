// Hooks through which the supervisor uses the processor port. The ones the
// core also needs (machine stack, heap bounds, outer allocator, collector roots) are
// declared with the rest of the core's platform in py/nxhal.h.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/nxhal.h"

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
