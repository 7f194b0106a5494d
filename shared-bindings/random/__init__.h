// The random module: a small pseudo-random generator (Yasmarang), seeded
// from the hardware random source on its first draw unless a program seeds
// it. Its state lives outside the interpreter and carries on from one
// program to the next.
#pragma once

#include <stdint.h>

#include "py/obj.h"

// Restarts the generator from seed: the same seed gives the same sequence.
void shared_modules_random_seed(nx_uint_t seed);

// The low n bits of one draw (0 for n = 0); n is 0..32.
nx_uint_t shared_modules_random_getrandbits(uint8_t n);

// How many values start, start + step, ... lie before stop (step != 0): 0 or
// less for an empty range. Computed in 64 bits, so every pair of machine
// words gives the true count (at most 2^32 - 1).
int64_t shared_modules_random_range_count(nx_int_t start, nx_int_t stop, nx_int_t step);

// One of start, start + step, ... before stop; the range must not be empty.
nx_int_t shared_modules_random_randrange(nx_int_t start, nx_int_t stop, nx_int_t step);

// One of a..b, both ends included; a <= b.
nx_int_t shared_modules_random_randint(nx_int_t a, nx_int_t b);

// A float in [0, 1) with 23 random bits.
nx_float_t shared_modules_random_random(void);

// a + (b - a) * random(), rounded once (fused multiply-add); either order of
// a and b.
nx_float_t shared_modules_random_uniform(nx_float_t a, nx_float_t b);
