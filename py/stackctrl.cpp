// Machine-stack depth check, canary and red zone.
#include "py/stackctrl.h"

#include "py/runtime.h"

#if NIMBEX_ASAN
#include <sanitizer/asan_interface.h>
#endif

// The address of a local variable of this function: the current depth.
static __attribute__((noinline)) char *current_stack_position(void) {
    return (char *)__builtin_frame_address(0);
}

void nx_stack_ctrl_init(void) {
    // Usage is measured from here, so this belongs near the base of the stack.
    NX_STATE_THREAD(stack_top) = current_stack_position();
}

void nx_stack_set_top(void *top) {
    NX_STATE_THREAD(stack_top) = (char *)top;
}

void nx_stack_set_limit(size_t limit) {
    NX_STATE_THREAD(stack_limit) = limit;
}

void nx_stack_use_port_stack(size_t reserve) {
    uint8_t *top = (uint8_t *)port_stack_get_top();
    nx_stack_set_top(top);
    nx_stack_set_limit((size_t)(top - (uint8_t *)port_stack_get_limit()) - reserve);
}

size_t nx_stack_usage(void) {
    // Positive because the stack grows down: top 0x2000 and position 0x1c00 give 1024 bytes.
    return (size_t)(NX_STATE_THREAD(stack_top) - current_stack_position());
}

void nx_stack_check(void) {
    // Reaching the limit exactly already raises.
    if (nx_stack_usage() >= NX_STATE_THREAD(stack_limit)) {
        nx_raise_recursion_depth();
    }
}

// ---- Canary and red zone -----------------------------------------------------------

// Set once the red zone holds its pattern.
static bool red_zone_filled;

static inline volatile uint32_t *red_zone_start(void) {
    return (volatile uint32_t *)port_heap_get_top();
}
static inline volatile uint32_t *red_zone_end(void) {
    return (volatile uint32_t *)port_stack_get_limit();
}

// The red zone is poisoned for the sanitizer: these read and write it
// uninstrumented (word by word, so that no library call is made).
NX_NO_SANITIZE_ADDRESS static void fill_words(volatile uint32_t *from, volatile uint32_t *to) {
    for (volatile uint32_t *p = from; p < to; ++p) {
        *p = STACK_FILL_VALUE;
    }
}

NX_NO_SANITIZE_ADDRESS static volatile uint32_t *first_changed_word(volatile uint32_t *from, volatile uint32_t *to) {
    volatile uint32_t *p = from;
    while (p < to && *p == STACK_FILL_VALUE) {
        ++p;
    }
    return p;
}

static void poison_red_zone(void) {
#if NIMBEX_ASAN
    ASAN_POISON_MEMORY_REGION((const void *)red_zone_start(),
                              (size_t)((uintptr_t)red_zone_end() - (uintptr_t)red_zone_start()));
#endif
}

void stack_init(void) {
    *(volatile uint32_t *)port_stack_get_limit() = STACK_CANARY_VALUE;
#if NIMBEX_ASAN
    ASAN_UNPOISON_MEMORY_REGION((const void *)red_zone_start(),
                                (size_t)((uintptr_t)red_zone_end() - (uintptr_t)red_zone_start()));
#endif
    fill_words(red_zone_start(), red_zone_end());
    poison_red_zone();
    red_zone_filled = true;
}

bool stack_ok(void) {
    // volatile forces a real read of memory on each call.
    return *(volatile uint32_t *)port_stack_get_limit() == STACK_CANARY_VALUE;
}

// Tests only the stack canary; the heap itself is not examined.
void assert_heap_ok(void) {
    if (!stack_ok()) {
        reset_into_safe_mode(SAFE_MODE_STACK_OVERFLOW);
    }
}

bool stack_red_zone_ok(void) {
    if (!red_zone_filled) {
        return true;
    }
    bool ok = first_changed_word(red_zone_start(), red_zone_end()) == red_zone_end();
    // A raise deep in the stack lets the sanitizer clear the poison of the
    // page below it: poison again.
    poison_red_zone();
    return ok;
}

void assert_stack_red_zone_ok(void) {
    if (!stack_red_zone_ok()) {
        reset_into_safe_mode(SAFE_MODE_STACK_OVERFLOW);
    }
}

// ---- Measuring ----------------------------------------------------------------------

// Leaves the words just below the caller's frame alone: this function's own
// frame and what it calls live there.
#define FILL_CLEARANCE (256)

// Measuring needs the port's machine stack (not a host stack the tests may
// run on).
static bool on_port_stack(const void *p) {
    return (uintptr_t)p > (uintptr_t)port_stack_get_limit() && (uintptr_t)p <= (uintptr_t)port_stack_get_top();
}

NX_NO_SANITIZE_ADDRESS void nx_stack_fill_unused(void) {
    volatile uint32_t *below = (volatile uint32_t *)(__builtin_frame_address(0)) - FILL_CLEARANCE / 4;
    if (on_port_stack((const void *)below)) {
        fill_words(red_zone_end() + 1, below);
    }
}

size_t nx_stack_peak_use(void) {
    if (!on_port_stack(NX_STATE_THREAD(stack_top))) {
        return 0;
    }
    // The red zone and the stack region in one scan, from the bottom up; the
    // canary word counts as reached when it changed.
    volatile uint32_t *p = first_changed_word(red_zone_start(), red_zone_end());
    if (p == red_zone_end() && stack_ok()) {
        p = first_changed_word(red_zone_end() + 1, (volatile uint32_t *)NX_STATE_THREAD(stack_top));
    }
    return (size_t)((uintptr_t)NX_STATE_THREAD(stack_top) - (uintptr_t)p);
}
