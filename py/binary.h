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

// ---- Typed values -----------------------------------------------------------------
// Layouts: '@' native (sizes and alignment of the machine), '<' and '>'
// little- and big-endian without alignment.

#include "py/obj.h"

// Internal type code of a bytearray element (an unsigned byte).
#define NX_BINARY_TYPECODE_BYTEARRAY (1)

// Size of one value of type code val_type under struct_type; *palign (may be
// NULL) receives its alignment. Unknown layouts or codes raise ValueError
// "bad typecode".
size_t nx_binary_get_size(char struct_type, char val_type, size_t *palign);
// Native element size of an array type code, 0 for a code arrays do not
// hold (never raises).
size_t nx_binary_array_item_size(int typecode);

// Element index of a native array of type code typecode.
nx_obj_t nx_binary_get_val_array(char typecode, void *items, size_t index);
// Stores value at index with the range check of the type code.
void nx_binary_set_val_array(char typecode, void *items, size_t index, nx_obj_t value);

// One packed value at *ptr (aligned from p_base for '@'); *ptr advances.
// A pad byte 'x' reads as None and is written as zero.
nx_obj_t nx_binary_get_val(char struct_type, char val_type, uint8_t *p_base, uint8_t **ptr);
void nx_binary_set_val(char struct_type, char val_type, nx_obj_t value, uint8_t *p_base, uint8_t **ptr);

// IEEE 754 binary16 <-> binary32 bit patterns.
uint32_t nx_binary_half_to_float_bits(uint16_t h);
uint16_t nx_binary_float_bits_to_half(uint32_t f);
