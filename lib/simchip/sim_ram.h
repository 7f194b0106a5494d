// The simulated chip's on-chip SRAM: 1 MB mapped at the chip's own address
// (0x20000000) so that object addresses, id() values and the collector's view
// match the board. Where that range is taken (the 32-bit AddressSanitizer
// build keeps its shadow memory there) the RAM is mapped elsewhere.
#pragma once

#include <stddef.h>
#include <stdint.h>

#define SIM_RAM_BOARD_BASE (0x20000000u)
#define SIM_RAM_SIZE (0x00100000u)
// Mapped above the board's RAM: room for the sanitizer build's larger
// machine stack, whose top the port moves up.
#if defined(__SANITIZE_ADDRESS__)
#define SIM_RAM_EXTRA (0x00040000u)
#else
#define SIM_RAM_EXTRA (0u)
#endif

// Maps the RAM on first use; returns its base address.
uintptr_t sim_ram_base(void);
// Translates a board address (0x2000_0000 + offset) into the simulated RAM.
static inline uintptr_t sim_ram_addr(uint32_t board_addr) {
    return sim_ram_base() + (board_addr - SIM_RAM_BOARD_BASE);
}
// True when the RAM sits at the board's own address.
bool sim_ram_at_board_address(void);

// Resets the simulated processor: the supervisor's reset request. On the PC
// the program ends (status 3) after reporting the word kept across resets.
[[noreturn]] void sim_reset_cpu(uint32_t saved_word);
// Replaces that ending: the board simulator restarts the firmware instead.
// The handler does not return.
typedef void (*sim_reset_handler_t)(uint32_t saved_word);
void sim_set_reset_handler(sim_reset_handler_t handler);
// Halts the simulated processor: the program ends with status 4, or the
// halt handler (which does not return) takes over.
[[noreturn]] void sim_halt(void);
typedef void (*sim_halt_handler_t)(void);
void sim_set_halt_handler(sim_halt_handler_t handler);
