// Binary packing of values into bytes: the integer reader and writer that
// int.to_bytes/from_bytes, struct and array build on.
#pragma once

#include <stdbool.h>

#include "py/nxconfig.h"

// Reads size bytes (1-8) at src as an integer, most significant first (the
// first byte for big-endian, the last for little-endian); with is_signed the
// top bit of the most significant byte extends the sign.
long long nx_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src);

// Writes the machine integer val, val_sz bytes wide (1-8), into dest_sz
// bytes at dest. A wider destination is first filled with the sign (0xFF
// for a negative val, else 0x00) and val goes to its low-order end;
// otherwise the low dest_sz bytes of val are written.
void nx_binary_set_int(size_t dest_sz, uint8_t *dest, size_t val_sz, long long val, bool big_endian);
