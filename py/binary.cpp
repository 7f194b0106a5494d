// Binary packing: the integer reader and writer.
#include "py/binary.h"

#include <string.h>

#include "py/objint.h"
#include "py/runtime.h"

// Converts between raw bytes and integers, floats and runtime objects. Packed access sizes and
// aligns a cursor through prepare_ptr, then moves the value with the two integer routines; floats
// take the same route, carried as integer bit patterns, so byte order is handled in one place.
// Array access instead indexes native elements and uses no cursor. No state is kept between calls,
// and no buffer length is passed in, so the caller must guarantee the room.
long long nx_binary_get_int(size_t size, bool is_signed, bool big_endian, const uint8_t *src) {
    NX_ASSERT(size >= 1 && size <= 8);
    const uint8_t *p = big_endian ? src : src + size - 1;
    int step = big_endian ? 1 : -1;
    // Seeding with ones leaves the sign in the bits above the value: the single byte 0x80 gives
    // -128 when signed and 128 when not. With size 8 the seed is shifted out completely, so a
    // large unsigned value comes back negative and the caller has to cast it.
    unsigned long long acc = (is_signed && (*p & 0x80)) ? ~0ull : 0ull;
    for (size_t i = 0; i < size; ++i, p += step) {
        acc = (acc << 8) | *p;
    }
    return (long long)acc;
}

void nx_binary_set_int(size_t dest_sz, uint8_t *dest, size_t val_sz, long long val, bool big_endian) {
    NX_ASSERT(val_sz >= 1 && val_sz <= 8);
    size_t n = dest_sz;
    // Capping n at val_sz also keeps the shift below 64 bits when the destination is longer than 8
    // bytes. The fill has to come first, because the loop then overwrites only the low-order end.
    if (dest_sz > val_sz) {
        memset(dest, val < 0 ? 0xff : 0x00, dest_sz);
        n = val_sz;
    }
    // Byte k (from the least significant end) of val.
    unsigned long long u = (unsigned long long)val;
    for (size_t k = 0; k < n; ++k) {
        uint8_t b = (uint8_t)(u >> (8 * k));
        // Big-endian counts back from the end of dest, so a narrow value lands right-aligned
        // behind its sign fill: -2 from 4 bytes into 8 ends in FF FE.
        dest[big_endian ? dest_sz - 1 - k : k] = b;
    }
}

// ---- Typed values -----------------------------------------------------------------


NX_NORETURN static void raise_bad_typecode(void) {
    nx_raise_ValueError(NX_ERROR_TEXT("bad typecode"));
}

// Size of a code in every layout; 0 for an unknown code.
static size_t code_size(char val_type) {
    switch (val_type) {
        case 'b':
        case 'B':
        case 'x':
            return 1;
        case 'h':
        case 'H':
        case 'e':
            return 2;
        case 'i':
        case 'I':
        case 'l':
        case 'L':
        case 'f':
            return 4;
        case 'q':
        case 'Q':
        case 'd':
            return 8;
        default:
            return 0;
    }
}

size_t nx_binary_get_size(char struct_type, char val_type, size_t *palign) {
    size_t size = 0;
    if (struct_type == '@') {
        size = val_type == NX_BINARY_TYPECODE_BYTEARRAY ? 1 : code_size(val_type);
    } else if (struct_type == '<' || struct_type == '>') {
        size = code_size(val_type);
    }
    // Zero stands for an unknown layout as well as an unknown code. The bytearray code gets past
    // this only under '@'.
    if (size == 0) {
        raise_bad_typecode();
    }
    // Native alignment equals the size, so 'd' aligns to 8; the other layouts report 1.
    if (palign != NULL) {
        *palign = struct_type == '@' ? size : 1;
    }
    return size;
}

size_t nx_binary_array_item_size(int typecode) {
    if (typecode == NX_BINARY_TYPECODE_BYTEARRAY) {
        return 1;
    }
    // The range test must precede the cast to char, which could turn a larger number into a valid
    // code. Pad bytes and half floats have a size but are no array elements.
    if (typecode == 'x' || typecode == 'e' || typecode <= 0 || typecode > 127) {
        return 0;
    }
    return code_size((char)typecode);
}

uint32_t nx_binary_half_to_float_bits(uint16_t h) {
    uint32_t sign = (uint32_t)(h >> 15) << 31;
    uint32_t exp = (h >> 10) & 0x1f;
    uint32_t mant = h & 0x3ff;
    if (exp == 0) {
        if (mant == 0) {
            return sign;
        }
        // Subnormal: shift the leading one into the implicit position.
        int e = 1;
        // Ends because mant is not zero here. For h = 1 it shifts ten times, leaving e = -9 and a
        // float exponent of 103, which is 2^-24.
        while ((mant & 0x400) == 0) {
            mant <<= 1;
            e--;
        }
        return sign | (uint32_t)(e + 112) << 23 | (mant & 0x3ff) << 13;
    }
    // Infinity keeps its zero mantissa, and a NaN keeps its payload in the upper mantissa bits.
    if (exp == 31) {
        return sign | 0x7f800000u | mant << 13;
    }
    // 112 is the difference of the exponent biases, 127 - 15: 0x3c00 has exponent 15 and becomes
    // 0x3f800000, which is 1.0.
    return sign | (exp + 112) << 23 | mant << 13;
}

uint16_t nx_binary_float_bits_to_half(uint32_t f) {
    uint16_t sign = (uint16_t)((f >> 16) & 0x8000);
    uint32_t exp = (f >> 23) & 0xff;
    uint32_t mant = f & 0x7fffff;
    if (exp == 255) {
        uint16_t hm = (uint16_t)(mant >> 13);
        if (mant != 0 && hm == 0) {
            hm = 0x200;  // a NaN whose payload sits in the dropped bits stays a NaN
        }
        return sign | 0x7c00 | hm;
    }
    // 142 maps to 30, the largest finite half exponent; anything above becomes infinity.
    if (exp > 142) {
        return sign | 0x7c00;
    }
    // From 113 up the result is a normal half. 65520.0 has exponent 142 and a mantissa of
    // 0x7ff000, so the rounding bit carries 0x7bff to 0x7c00, infinity.
    if (exp >= 113) {
        // Ties away from zero: add the highest dropped bit; a carry runs
        // into the exponent (and up to infinity).
        uint32_t h = ((exp - 112) << 10) + (mant >> 13) + ((mant >> 12) & 1);
        return sign | (uint16_t)h;
    }
    // Subnormal results: the implicit one is made explicit and shifted into the mantissa. Exponent
    // 102 shifts by 24, leaving only the rounding bit, so 2^-25 becomes the smallest half;
    // exponent 101 already gives zero. Rounding up from 0x3ff yields 0x400, which is correctly the
    // smallest normal half.
    if (exp >= 101) {
        uint32_t full = mant | 0x800000;
        unsigned shift = 126 - exp;
        uint32_t h = (full >> shift) + ((full >> (shift - 1)) & 1);
        return sign | (uint16_t)h;
    }
    // Too small for a half: zero that keeps its sign.
    return sign;
}

// Copies the bit pattern without converting the number; nx_float_t is taken to be four bytes wide.
static nx_float_t float_from_bits(uint32_t u) {
    nx_float_t f;
    memcpy(&f, &u, 4);
    return f;
}

static uint32_t float_to_bits(nx_float_t f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

static nx_obj_t double_bits_to_obj(uint64_t u) {
    double d;
    memcpy(&d, &u, 8);
    return nx_obj_new_float((nx_float_t)d);
}

static uint64_t obj_to_double_bits(nx_obj_t value) {
    double d = (double)nx_obj_get_float(value);
    uint64_t u;
    memcpy(&u, &d, 8);
    return u;
}

// Goes by letter case alone, so the bytearray code counts as unsigned and the float codes as
// signed.
static inline bool code_is_signed(char val_type) {
    return val_type >= 'a' && val_type <= 'z';
}

// An integer read from size bytes as a value.
static nx_obj_t int_value(char val_type, long long v) {
    if (code_is_signed(val_type)) {
        if (v >= NX_SMALL_INT_MIN && v <= NX_SMALL_INT_MAX) {
            return NX_OBJ_NEW_SMALL_INT((nx_int_t)v);
        }
        return nx_obj_new_int_from_ll(v);
    }
    // Undoes the signed return type of nx_binary_get_int: eight 0xff bytes under 'Q' arrive as -1
    // and become 2^64 - 1 here.
    unsigned long long u = (unsigned long long)v;
    if (u <= (unsigned long long)NX_SMALL_INT_MAX) {
        return NX_OBJ_NEW_SMALL_INT((nx_int_t)u);
    }
    return nx_obj_new_int_from_ull(u);
}

// Element access goes through memcpy: a view's storage need not be aligned
// for its element type.
template <class T>
static inline T load_elem(const void *items, size_t index) {
    T v;
    memcpy(&v, (const uint8_t *)items + index * sizeof(T), sizeof(T));
    return v;
}

nx_obj_t nx_binary_get_val_array(char typecode, void *items, size_t index) {
    switch (typecode) {
        case NX_BINARY_TYPECODE_BYTEARRAY:
        case 'B':
            return NX_OBJ_NEW_SMALL_INT(((uint8_t *)items)[index]);
        case 'b':
            return NX_OBJ_NEW_SMALL_INT(((int8_t *)items)[index]);
        case 'H':
            return NX_OBJ_NEW_SMALL_INT(load_elem<uint16_t>(items, index));
        case 'h':
            return NX_OBJ_NEW_SMALL_INT(load_elem<int16_t>(items, index));
        case 'I':
        case 'L':
            return nx_obj_new_int_from_uint(load_elem<uint32_t>(items, index));
        case 'i':
        case 'l':
            return nx_obj_new_int(load_elem<int32_t>(items, index));
        case 'Q':
            return nx_obj_new_int_from_ull(load_elem<uint64_t>(items, index));
        case 'q':
            return nx_obj_new_int_from_ll(load_elem<int64_t>(items, index));
        case 'f':
            return nx_obj_new_float(load_elem<float>(items, index));
        case 'd':
            return nx_obj_new_float((nx_float_t)load_elem<double>(items, index));
        // An unknown code reads as 0, whereas nx_binary_set_val_array raises for it.
        default:
            return NX_OBJ_NEW_SMALL_INT(0);
    }
}

NX_NORETURN static void raise_out_of_range(void) {
    nx_raise_msg(&nx_type_OverflowError, NX_ERROR_TEXT("integer out of range"));
}

static inline bool is_big_int(nx_obj_t o) {
    return nx_obj_is_exact_type(o, &nx_type_int);
}

void nx_binary_set_val_array(char typecode, void *items, size_t index, nx_obj_t value) {
    // The float codes leave first, since below this point the size alone selects an integer range.
    if (typecode == 'f') {
        float f = nx_obj_get_float(value);
        memcpy((uint8_t *)items + index * sizeof(float), &f, sizeof(float));
        return;
    }
    if (typecode == 'd') {
        double d = (double)nx_obj_get_float(value);
        memcpy((uint8_t *)items + index * sizeof(double), &d, sizeof(double));
        return;
    }
    size_t size = nx_binary_array_item_size(typecode);
    if (size == 0) {
        raise_bad_typecode();
    }
    uint8_t *dest = (uint8_t *)items + index * size;
    bool is_signed = code_is_signed(typecode);
    if (is_big_int(value)) {
        // The first false selects little-endian, the same order as the nx_binary_set_int call
        // below.
        nx_obj_int_to_bytes(value, size, dest, false, is_signed, true);
        return;
    }
    nx_int_t v = nx_obj_get_int(value);
    bool ok;
    switch (size) {
        case 1:
            ok = is_signed ? (v >= -128 && v <= 127) : (v >= 0 && v <= 255);
            break;
        case 2:
            ok = is_signed ? (v >= -32768 && v <= 32767) : (v >= 0 && v <= 65535);
            break;
        default:
            ok = is_signed || v >= 0;
            break;
    }
    // Must come before the store, because nx_binary_set_int silently drops high bytes: 300 under
    // 'B' would be written as 44.
    if (!ok) {
        raise_out_of_range();
    }
    nx_binary_set_int(size, dest, sizeof(nx_int_t), v, false);
}

// Aligns *ptr for '@' and returns the size of val_type.
static size_t prepare_ptr(char struct_type, char val_type, uint8_t *p_base, uint8_t **ptr) {
    size_t align;
    size_t size = nx_binary_get_size(struct_type, val_type, &align);
    if (struct_type == '@' && align > 1) {
        size_t off = (size_t)(*ptr - p_base);
        // Rounds the offset from p_base, not the address itself, up to a multiple of align, which
        // must be a power of two. Offset 5 with align 4 becomes 8.
        off = (off + align - 1) & ~(align - 1);
        *ptr = p_base + off;
    }
    return size;
}

nx_obj_t nx_binary_get_val(char struct_type, char val_type, uint8_t *p_base, uint8_t **ptr) {
    size_t size = prepare_ptr(struct_type, val_type, p_base, ptr);
    bool big_endian = struct_type == '>';
    // The start is kept because the cursor moves on before the value is read, which lets a pad
    // byte return early with *ptr already past it.
    const uint8_t *p = *ptr;
    *ptr += size;
    if (val_type == 'x') {
        return nx_const_none;
    }
    // Float codes may arrive sign-extended; the casts below cut them back to their own width.
    long long v = nx_binary_get_int(size, code_is_signed(val_type), big_endian, p);
    switch (val_type) {
        case 'e':
            return nx_obj_new_float(float_from_bits(nx_binary_half_to_float_bits((uint16_t)v)));
        case 'f':
            return nx_obj_new_float(float_from_bits((uint32_t)v));
        case 'd':
            return double_bits_to_obj((uint64_t)v);
        default:
            return int_value(val_type, v);
    }
}

void nx_binary_set_val(char struct_type, char val_type, nx_obj_t value, uint8_t *p_base, uint8_t **ptr) {
    // A bad type code raises in here, before the cursor moves or a byte is written.
    size_t size = prepare_ptr(struct_type, val_type, p_base, ptr);
    bool big_endian = struct_type == '>';
    // *ptr advances only after the switch, so if a conversion raises, the cursor stays at the
    // aligned start of this value.
    uint8_t *p = *ptr;
    switch (val_type) {
        case 'x':
            *p = 0;
            break;
        case 'e':
            nx_binary_set_int(2, p, 2, nx_binary_float_bits_to_half(float_to_bits(nx_obj_get_float(value))),
                              big_endian);
            break;
        case 'f':
            nx_binary_set_int(4, p, 4, float_to_bits(nx_obj_get_float(value)), big_endian);
            break;
        case 'd':
            nx_binary_set_int(8, p, 8, (long long)obj_to_double_bits(value), big_endian);
            break;
        default: {
            bool is_signed = code_is_signed(val_type);
            if (is_big_int(value)) {
                nx_obj_int_to_bytes(value, size, p, big_endian, is_signed, true);
            } else {
                nx_int_t v = nx_obj_get_int(value);
                // The width check has to precede the write, which would otherwise truncate without
                // notice.
                nx_small_int_check_bytes(v, size, is_signed);
                nx_binary_set_int(size, p, sizeof(nx_int_t), v, big_endian);
            }
            break;
        }
    }
    *ptr += size;
}
