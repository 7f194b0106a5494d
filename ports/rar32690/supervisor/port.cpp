// Port hooks of the RAR32690: memory map and reset. On the PC the chip's
// SRAM is simulated (lib/simchip), at the same addresses where possible.
#include "supervisor/port.h"

#include "lib/simchip/sim_console.h"
#include "lib/simchip/sim_ram.h"
#include "py/nxconfig.h"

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

// The saved word is the first word of the heap region; the outer allocator
// leaves it alone.
void port_set_saved_word(uint32_t value) {
    *(volatile uint32_t *)port_heap_get_bottom() = value;
}

uint32_t port_get_saved_word(void) {
    return *(volatile uint32_t *)port_heap_get_bottom();
}

void reset_cpu(void) {
    sim_reset_cpu(port_get_saved_word());
}

void port_halt(void) {
    sim_halt();
}

void port_gc_collect(void) {
}

void port_serial_write(const char *str, size_t len) {
    sim_console_write(str, len);
}
