#include "lib/simchip/sim_ram.h"

#include <stdio.h>
#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

static uintptr_t ram_base;

uintptr_t sim_ram_base(void) {
    if (ram_base != 0) {
        return ram_base;
    }
    void *want = (void *)(uintptr_t)SIM_RAM_BOARD_BASE;
    void *p = mmap(want, SIM_RAM_SIZE + SIM_RAM_EXTRA, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
    if (p == MAP_FAILED || p != want) {
        if (p != MAP_FAILED) {
            munmap(p, SIM_RAM_SIZE + SIM_RAM_EXTRA);
        }
        p = mmap(NULL, SIM_RAM_SIZE + SIM_RAM_EXTRA, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (p == MAP_FAILED) {
            fputs("simulated RAM: cannot map the RAM\n", stderr);
            abort();
        }
    }
    ram_base = (uintptr_t)p;
    return ram_base;
}

bool sim_ram_at_board_address(void) {
    return sim_ram_base() == SIM_RAM_BOARD_BASE;
}

static sim_reset_handler_t reset_handler;

void sim_set_reset_handler(sim_reset_handler_t handler) {
    reset_handler = handler;
}

void sim_reset_cpu(uint32_t saved_word) {
    if (reset_handler != NULL) {
        reset_handler(saved_word);
    }
    fflush(stdout);
    fprintf(stderr, "\n[board reset requested, saved word 0x%08x]\n", (unsigned)saved_word);
    _exit(3);
}

static sim_halt_handler_t halt_handler;

void sim_set_halt_handler(sim_halt_handler_t handler) {
    halt_handler = handler;
}

void sim_halt(void) {
    if (halt_handler != NULL) {
        halt_handler();
    }
    fflush(stdout);
    fputs("\n[board halted]\n", stderr);
    _exit(4);
}
