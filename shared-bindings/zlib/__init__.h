// The zlib module: decompression of DEFLATE data in the zlib, gzip and raw
// forms.
#pragma once

#include "py/obj.h"

// The whole of data (any readable buffer) decompressed: wbits > 15 a gzip
// member, 0..15 a zlib stream, below 0 raw DEFLATE. Returns a bytearray
// owning the output. A malformed stream raises ValueError with the
// decoder's status as its argument (-3 data, -4 check value, -5 preset
// dictionary); sizes that do not fit raise MemoryError.
nx_obj_t common_hal_zlib_decompress(nx_obj_t data, nx_int_t wbits);
