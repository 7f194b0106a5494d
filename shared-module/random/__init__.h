// The random generator's state. It is static: it outlives the interpreter
// instances, so a sequence carries on across programs until one seeds it.
#pragma once

#include <stdint.h>

typedef struct {
    uint32_t pad;
    uint32_t n;
    uint32_t d;
    uint8_t dat;
    bool seeded;  // false until the first draw or seed()
} shared_modules_random_state_t;

extern shared_modules_random_state_t shared_modules_random_state;
