// Binary packing: the integer reader and writer.
#include "py/binary.h"

#include <string.h>

long long nx_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src) {
    NX_ASSERT(size >= 1 && size <= 8);
    const uint8_t *p = big_endian ? src : src + size - 1;
    int step = big_endian ? 1 : -1;
    unsigned long long acc = (is_signed && (*p & 0x80)) ? ~0ull : 0ull;
    for (size_t i = 0; i < size; ++i, p += step) {
        acc = (acc << 8) | *p;
    }
    return (long long)acc;
}

void nx_binary_set_int(size_t dest_sz, uint8_t *dest, size_t val_sz, long long val, bool big_endian) {
    NX_ASSERT(val_sz >= 1 && val_sz <= 8);
    size_t n = dest_sz;
    if (dest_sz > val_sz) {
        memset(dest, val < 0 ? 0xff : 0x00, dest_sz);
        n = val_sz;
    }
    // Byte k (from the least significant end) of val.
    unsigned long long u = (unsigned long long)val;
    for (size_t k = 0; k < n; ++k) {
        uint8_t b = (uint8_t)(u >> (8 * k));
        dest[big_endian ? dest_sz - 1 - k : k] = b;
    }
}
