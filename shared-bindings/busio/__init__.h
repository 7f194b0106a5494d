// busio's shared helpers.
#pragma once

#include <stddef.h>
#include <stdint.h>

#include "py/obj.h"

// The byte range [start, end) of a buffer, in elements as Python gives them:
// a negative end counts from the end, an end past the length is the length,
// a negative start counts from the end (clamped at 0), an empty range when
// end < start. *len gets the range's length in bytes.
uint8_t *busio_buffer_slice(nx_obj_t buffer, nx_int_t start, nx_int_t end, nx_uint_t flags, size_t *len);
