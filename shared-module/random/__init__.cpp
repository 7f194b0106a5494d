// The Yasmarang generator behind the random module, and the ranges, ints and
// floats drawn from it.
#include "shared-module/random/__init__.h"

#include <math.h>
#include <string.h>

#include "py/nxhal.h"
#include "shared-bindings/random/__init__.h"

shared_modules_random_state_t shared_modules_random_state = {0, 69, 233, 0, false};

// On the first draw of an unseeded generator: the pad from the hardware
// random source, or from the millisecond ticks if it has none to give.
static void seed_from_hardware(void) {
    shared_modules_random_state_t *st = &shared_modules_random_state;
    st->seeded = true;
    uint8_t bytes[4];
    if (common_hal_os_urandom(bytes, sizeof(bytes))) {
        memcpy(&st->pad, bytes, sizeof(bytes));
    } else {
        st->pad = supervisor_ticks_ms32();
    }
}

// One 32-bit draw.
static uint32_t yasmarang(void) {
    shared_modules_random_state_t *st = &shared_modules_random_state;
    if (!st->seeded) {
        seed_from_hardware();
    }
    uint32_t pad = st->pad + st->dat + st->d * st->n;
    pad = (pad << 3) | (pad >> 29);
    st->pad = pad;
    st->n = pad | 2;
    st->d ^= (pad << 31) | (pad >> 1);
    st->dat = (uint8_t)(st->dat ^ (pad & 0xff) ^ (st->d >> 8) ^ 1);
    return pad ^ (st->d << 5) ^ (pad >> 18) ^ ((uint32_t)st->dat << 1);
}

// A value below n (n > 0) without modulo bias: draws under the smallest
// all-ones mask that covers n until one falls below n.
static uint32_t yasmarang_randbelow(uint32_t n) {
    uint32_t mask = 1;
    while ((n & mask) < n) {
        mask = mask * 2 + 1;
    }
    uint32_t r;
    do {
        r = yasmarang() & mask;
    } while (r >= n);
    return r;
}

void shared_modules_random_seed(nx_uint_t seed) {
    shared_modules_random_state_t *st = &shared_modules_random_state;
    st->pad = (uint32_t)seed;
    st->n = 69;
    st->d = 233;
    st->dat = 0;
    st->seeded = true;
}

nx_uint_t shared_modules_random_getrandbits(uint8_t n) {
    if (n == 0) {
        return 0;
    }
    return yasmarang() & (0xffffffffu >> (32 - n));
}

int64_t shared_modules_random_range_count(nx_int_t start, nx_int_t stop, nx_int_t step) {
    int64_t span = (int64_t)stop - start;
    return step > 0 ? (span + step - 1) / step : (span + step + 1) / step;
}

nx_int_t shared_modules_random_randrange(nx_int_t start, nx_int_t stop, nx_int_t step) {
    uint32_t count = (uint32_t)shared_modules_random_range_count(start, stop, step);
    return (nx_int_t)(start + (int64_t)step * yasmarang_randbelow(count));
}

nx_int_t shared_modules_random_randint(nx_int_t a, nx_int_t b) {
    int64_t count = (int64_t)b - a + 1;
    if (count == (int64_t)1 << 32) {
        // Every machine word: one draw, offset with wrap-around.
        return (nx_int_t)((uint32_t)a + yasmarang());
    }
    return (nx_int_t)(a + (int64_t)yasmarang_randbelow((uint32_t)count));
}

nx_float_t shared_modules_random_random(void) {
    uint32_t bits = (yasmarang() & 0x7fffff) | 0x3f800000;
    float one_to_two;
    memcpy(&one_to_two, &bits, sizeof(bits));
    return one_to_two - 1.0f;
}

nx_float_t shared_modules_random_uniform(nx_float_t a, nx_float_t b) {
    return fmaf(b - a, shared_modules_random_random(), a);
}
