// Hooks through which the supervisor and the core use the processor port.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Memory map
uint32_t *port_stack_get_limit(void);
uint32_t *port_stack_get_top(void);
uint32_t *port_heap_get_bottom(void);
uint32_t *port_heap_get_top(void);

// The word that survives a software reset.
void port_set_saved_word(uint32_t value);
uint32_t port_get_saved_word(void);

[[noreturn]] void reset_cpu(void);
// Stops the processor for good (a fault while already in safe mode).
[[noreturn]] void port_halt(void);

// Outer allocator (TLSF over the free RAM); memory that outlives one
// interpreter instance comes from here.
void port_heap_init(void);
void *port_malloc(size_t size, bool dma_capable);
void port_free(void *ptr);
void *port_realloc(void *ptr, size_t size, bool dma_capable);
size_t port_heap_get_largest_free_size(void);
// The most bytes the outer allocator had handed out at once since it started.
size_t port_heap_get_peak_use(void);

// Collector hook for port-specific roots (none on this board).
void port_gc_collect(void);

// Raw console output of the port (the serial channel before USB is up).
void port_serial_write(const char *str, size_t len);
