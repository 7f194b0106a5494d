// Single-precision floats to decimal text, and the decimal core that reads
// text back into a float. The formatter checks its output by reading it
// back with that same core, so what it prints is what the parser sees.
#pragma once

#include "py/nxconfig.h"

// Smallest buffer nx_format_float accepts: enough for the shortest form of
// every float, with sign and terminator.
#define NX_FORMAT_FLOAT_MIN_BUF_SIZE (19)
// The precision that asks for the shortest text reading back as the same
// value (as repr and str print floats).
#define NX_FORMAT_FLOAT_PREC_SHORTEST (99)

// Writes f as text into buf (always zero-terminated, never more than
// buf_size bytes) and returns its length. fmt is 'e', 'f', 'g' or their upper
// case forms; prec -1 means 6, NX_FORMAT_FLOAT_PREC_SHORTEST the shortest
// round-trip form, and any other precision is reduced until the text fits.
// sign is written before non-negative values ('+' or ' '), or 0 for none.
// Fixed notation that cannot fit the buffer is written in exponent form.
int nx_format_float(nx_float_t f, char *buf, size_t buf_size, char fmt, int prec, char sign);

// x * 10^e: the power of two is applied exactly through the binary exponent,
// the power of five by one multiplication (or, for -10 <= e < 0, a division
// by the exactly representable 5^-e).
nx_float_t nx_decimal_exp(nx_float_t x, int e);

// Reads an unsigned decimal number (digits, optional '.', more digits,
// optional exponent; '_' skipped among the digits) from str[0..len) into
// *result. Returns the position after the number: str itself when there is
// no digit at all, NULL when an exponent marker has no digits after it.
// Digits beyond what a 32-bit mantissa holds are truncated, not rounded.
const char *nx_parse_float_internal(const char *str, size_t len, nx_float_t *result);
