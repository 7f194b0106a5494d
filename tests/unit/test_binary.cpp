// Unit tests of the typed-value packing layer (py/binary.cpp): sizes and
// alignment, packing and unpacking in the three layouts (expected bytes
// from python3's struct module), half floats, and array element access.
#include <math.h>

#include "test_seq_support.h"

#include "py/binary.h"

using namespace seq_test;

namespace {

#define CASES_HALF
// One row of half_pack_cases. The float is held as its 32 raw bits and compared by bit pattern, so
// the sign of a zero and the payload of a NaN count as well.
struct HalfPackCase {
    uint32_t f;
    uint16_t h;
};
// The opposite direction: the half's bits come first and f holds the float bits expected from
// them.
struct HalfUnpackCase {
    uint16_t h;
    uint32_t f;
};
#include "data/seq_cases.inc"

class BinaryTest : public NxHeapTest {};

TEST_F(BinaryTest, SizesAndAlignment) {
    struct {
        char code;
        size_t size;
    } sizes[] = {{'b', 1}, {'B', 1}, {'x', 1}, {'h', 2}, {'H', 2}, {'e', 2}, {'i', 4}, {'I', 4},
                 {'l', 4}, {'L', 4}, {'f', 4}, {'q', 8}, {'Q', 8}, {'d', 8}};
    for (auto &s : sizes) {
        // 99 is not an expected alignment for any row, so a call that leaves align unwritten fails
        // the check. It is set again before each layout for the same reason.
        size_t align = 99;
        // In the '@' layout each code aligns to its own size, up to 8 for q, Q and d.
        EXPECT_EQ(nx_binary_get_size('@', s.code, &align), s.size) << s.code;
        EXPECT_EQ(align, s.size) << s.code;
        for (char layout : {'<', '>'}) {
            align = 99;
            EXPECT_EQ(nx_binary_get_size(layout, s.code, &align), s.size) << s.code;
            // With an explicit byte order values are packed without gaps, so the alignment is 1
            // whatever the size.
            EXPECT_EQ(align, 1u) << s.code;
        }
    }
    // A NULL alignment pointer is accepted. The bytearray code has a size in the '@' layout but
    // raises in '<'.
    EXPECT_EQ(nx_binary_get_size('@', NX_BINARY_TYPECODE_BYTEARRAY, NULL), 1u);
    EXPECT_EQ(raises([] { nx_binary_get_size('<', NX_BINARY_TYPECODE_BYTEARRAY, NULL); }), "ValueError: bad typecode");
    EXPECT_EQ(raises([] { nx_binary_get_size('@', 'z', NULL); }), "ValueError: bad typecode");
    // The code b is valid, so here it is the layout character that is refused, with the same
    // message as a bad code.
    EXPECT_EQ(raises([] { nx_binary_get_size('=', 'b', NULL); }), "ValueError: bad typecode");
    EXPECT_EQ(raises([] { nx_binary_get_size('!', 'h', NULL); }), "ValueError: bad typecode");
    // Array element sizes: the packing-only codes are not element types.
    EXPECT_EQ(nx_binary_array_item_size('e'), 0u);
    // A code that is no element type gives size 0 here instead of raising as nx_binary_get_size
    // does, so a caller has to test for 0.
    EXPECT_EQ(nx_binary_array_item_size('x'), 0u);
    EXPECT_EQ(nx_binary_array_item_size(0xe8), 0u);
    EXPECT_EQ(nx_binary_array_item_size('d'), 8u);
}

// Digits are written in memory order, high nibble first and without separators: the bytes fe ff
// give "feff".
std::string hex(const uint8_t *p, size_t n) {
    static const char dig[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; i++) {
        s += dig[p[i] >> 4];
        s += dig[p[i] & 15];
    }
    return s;
}

// Packs values by a layout and codes; returns the bytes written as hex.
std::string pack(char layout, const char *codes, std::initializer_list<nx_obj_t> values) {
    // The buffer starts as zeros so that padding bytes have a known value in the expected strings.
    uint8_t buf[64] = {0};
    uint8_t *p = buf;
    const nx_obj_t *v = values.begin();
    for (const char *c = codes; *c; c++) {
        // An 'x' writes a pad byte and takes no value, so v stays put. The list must hold one
        // value for each other code, because v is not checked against its end. The start of the
        // buffer is passed beside the moving p, and the expected strings count alignment from that
        // start.
        nx_binary_set_val(layout, *c, *c == 'x' ? nx_const_none : *v++, buf, &p);
    }
    // The length comes from how far p moved, so padding and 'x' bytes are part of the result.
    return hex(buf, (size_t)(p - buf));
}

// Unpacks bytes by a layout and codes; returns the repr of the values.
template <size_t N>
std::string unpack(char layout, const char *codes, const uint8_t (&data)[N]) {
    static_assert(N <= 64, "test data fits the buffer");
    uint8_t buf[64] = {0};
    // The codes decide how many bytes are read, not N. Working on a zeroed 64-byte copy lets a
    // test pass an array longer or shorter than the codes need.
    memcpy(buf, data, N);
    uint8_t *p = buf;
    nx_obj_t list = nx_obj_new_list(0, NULL);
    for (const char *c = codes; *c; c++) {
        // The call is made for 'x' too, since it has to move p past the pad byte; its value is
        // then left out of the list.
        nx_obj_t v = nx_binary_get_val(layout, *c, buf, &p);
        if (*c != 'x') {
            nx_obj_list_append(list, v);
        }
    }
    return repr(list);
}

TEST_F(BinaryTest, PackAndUnpackAsStructDoes) {
    struct {
        char layout;
        const char *codes;
        std::vector<const char *> ints;  // decimal texts, or floats given below
        const char *hex;
    } cases[] = {
        {'<', "hI", {"-2", "4000000000"}, "feff00286bee"},
        {'>', "hI", {"-2", "4000000000"}, "fffeee6b2800"},
        {'@', "bi", {"-1", "258"}, "ff00000002010000"},
        {'@', "bhq", {"1", "-2", "-3"}, "0100feff00000000fdffffffffffffff"},
        {'<', "q", {"-9223372036854775808"}, "0000000000000080"},
        {'>', "Q", {"18446744073709551615"}, "ffffffffffffffff"},
        {'<', "bx", {"1"}, "0100"},
        {'@', "xh", {"7"}, "00000700"},
        {'>', "lL", {"-1", "3000000000"}, "ffffffffb2d05e00"},
    };
    for (auto &c : cases) {
        std::vector<nx_obj_t> vals;
        nx_obj_t list = int_list(c.ints);  // holds the values for the collector
        for (size_t i = 0; i < c.ints.size(); i++) {
            // With NX_OBJ_SENTINEL as the third argument the subscript call reads the item.
            vals.push_back(nx_obj_subscr(list, I((nx_int_t)i), NX_OBJ_SENTINEL));
        }
        uint8_t buf[64] = {0};
        uint8_t *p = buf;
        size_t k = 0;
        for (const char *code = c.codes; *code; code++) {
            // k moves on only for codes that take a value: for "bx" one value covers both codes.
            nx_binary_set_val(c.layout, *code, *code == 'x' ? nx_const_none : vals[k++], buf, &p);
        }
        // For '@' and "bi" with -1 and 258 the b gives ff, three zero bytes bring the offset to 4,
        // and 258 = 0x0102 follows as 02 01 00 00.
        EXPECT_EQ(hex(buf, (size_t)(p - buf)), c.hex) << c.layout << c.codes;
        EXPECT_EQ(unpack(c.layout, c.codes, buf), repr(list)) << c.layout << c.codes;
    }
    EXPECT_EQ(pack('<', "f", {nx_obj_new_float(1.5f)}), "0000c03f");
    // 0.375 is 1.5 * 2^-2, so the biased exponent is 1021 = 0x3fd and the top mantissa bit gives
    // the 8 after it.
    EXPECT_EQ(pack('>', "d", {nx_obj_new_float(0.375f)}), "3fd8000000000000");
    EXPECT_EQ(pack('<', "e", {nx_obj_new_float(1.0f)}), "003c");
    // A float code also accepts an int object.
    EXPECT_EQ(pack('>', "e", {I(-2)}), "c000");
    // One byte, seven bytes of padding, then the eight bytes of the double: 16 in total.
    EXPECT_EQ(pack('@', "bd", {I(1), nx_obj_new_float(0.5f)}), "0100000000000000000000000000e03f");
    // The d takes the first eight bytes and the e the next two, c0 00 = -2.0; the last six are
    // never read.
    const uint8_t fd[] = {0x3f, 0xd8, 0, 0, 0, 0, 0, 0, 0xc0, 0x00, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(unpack('>', "de", fd), "[0.375, -2.0]");
    // Small values above the small-int range come back as big ints.
    const uint8_t top[] = {0xff, 0xff, 0xff, 0x7f, 0x00, 0x00, 0x00, 0x40};
    EXPECT_EQ(unpack('<', "iI", top), "[2147483647, 1073741824]");
}

TEST_F(BinaryTest, PackRangeErrors) {
    uint8_t buf[8];
    // The failing calls share this p, so the single comparison at the end covers them together.
    uint8_t *p = buf;
    EXPECT_EQ(raises([&] { nx_binary_set_val('<', 'b', I(128), buf, &p); }),
              "OverflowError: value would overflow a 1 byte buffer");
    // A negative value for an unsigned code has its own message, distinct from that for a value
    // too large.
    EXPECT_EQ(raises([&] { nx_binary_set_val('<', 'H', I(-1), buf, &p); }),
              "OverflowError: can't convert negative int to unsigned");
    EXPECT_EQ(raises([&] { nx_binary_set_val('>', 'I', INT("4294967296"), buf, &p); }),
              "OverflowError: value would overflow a 4 byte buffer");
    EXPECT_EQ(raises([&] { nx_binary_set_val('<', 'h', S("a"), buf, &p); }), "TypeError: can't convert str to int");
    EXPECT_EQ(raises([&] { nx_binary_set_val('<', 'z', I(1), buf, &p); }), "ValueError: bad typecode");
    EXPECT_EQ(p, buf);  // nothing advanced
}

uint16_t half_of(float f) {
    uint32_t u;
    // memcpy copies the float's bits without breaking the aliasing rules, which a pointer cast
    // would do.
    memcpy(&u, &f, 4);
    return nx_binary_float_bits_to_half(u);
}

float float_of_half(uint16_t h) {
    uint32_t u = nx_binary_half_to_float_bits(h);
    float f;
    memcpy(&f, &u, 4);
    return f;
}

TEST_F(BinaryTest, HalfFloats) {
    for (const HalfPackCase &c : half_pack_cases) {
        EXPECT_EQ(nx_binary_float_bits_to_half(c.f), c.h) << std::hex << c.f;
    }
    for (const HalfUnpackCase &c : half_unpack_cases) {
        EXPECT_EQ(nx_binary_half_to_float_bits(c.h), c.f) << std::hex << c.h;
    }
    EXPECT_EQ(half_of(1.0f), 0x3c00);
    // 65504 is the largest finite half; 65536 needs an exponent that a half does not have and
    // becomes infinity.
    EXPECT_EQ(half_of(65504.0f), 0x7bff);
    EXPECT_EQ(half_of(65536.0f), 0x7c00);
    EXPECT_EQ(half_of(131072.0f), 0x7c00);
    EXPECT_EQ(half_of(-1e30f), 0xfc00);
    EXPECT_EQ(half_of(ldexpf(1.0f, -24)), 0x0001);
    // 2^-15 is below the smallest normal half, 2^-14, so it is stored as a subnormal: 512 units of
    // 2^-24, which is 0x0200.
    EXPECT_EQ(half_of(ldexpf(1.0f, -15)), 0x0200);
    // A quarter of the smallest subnormal is below the halfway point and goes to zero.
    EXPECT_EQ(half_of(ldexpf(1.0f, -26)), 0x0000);
    EXPECT_EQ(half_of(-0.0f), 0x8000);
    // Ties round away from zero: 1 + 2^-11 lies halfway between two halves.
    EXPECT_EQ(half_of(1.0f + ldexpf(1.0f, -11)), 0x3c01);
    // 1 + 3 * 2^-11 lies halfway between 0x3c01 and 0x3c02, and the sign bit turns 0x3c02 into
    // 0xbc02. Ties to even would give the same result, so it is the case before this one that
    // tells the two rules apart.
    EXPECT_EQ(half_of(-(1.0f + 3 * ldexpf(1.0f, -11))), 0xbc02);
    EXPECT_EQ(half_of(ldexpf(3.0f, -25)), 0x0002);  // 1.5 units of the smallest subnormal
    // A carry runs into the exponent, up to infinity.
    EXPECT_EQ(half_of(65520.0f), 0x7c00);
    // Halves just below 2048 are 1 apart, so 2047.5 rounds up to 2048, which is the next exponent
    // with an empty mantissa.
    EXPECT_EQ(half_of(2047.5f), 0x6800);
    // Infinities and NaNs keep their kind.
    EXPECT_TRUE(isinf(float_of_half(0x7c00)) && float_of_half(0x7c00) > 0);
    EXPECT_TRUE(isnan(float_of_half(0x7e00)));
    EXPECT_EQ(half_of(NAN) & 0x7c00, 0x7c00);
    EXPECT_NE(half_of(NAN) & 0x03ff, 0);
    // The one mantissa bit set here is among the 13 that a half drops. Without special care the
    // result would be 0x7c00, an infinity instead of a NaN.
    uint32_t nan_low_payload = 0x7f800001u;
    EXPECT_NE(nx_binary_float_bits_to_half(nan_low_payload) & 0x03ff, 0);
    EXPECT_EQ(float_of_half(0x0001), ldexpf(1.0f, -24));
    EXPECT_EQ(float_of_half(0x8000), -0.0f);
    // -0.0f compares equal to 0.0f, so the sign needs a check of its own.
    EXPECT_TRUE(signbit(float_of_half(0x8000)));
}

TEST_F(BinaryTest, ArrayElements) {
    uint8_t items[16] = {0};
    // The index counts elements, not bytes: element 1 of type h lies at bytes 2 and 3.
    nx_binary_set_val_array('h', items, 1, I(-2));
    EXPECT_EQ(hex(items, 4), "0000feff");
    EXPECT_EQ(nx_binary_get_val_array('h', items, 1), I(-2));
    // The same bytes fe ff read as unsigned give 0xfffe = 65534.
    EXPECT_EQ(nx_binary_get_val_array('H', items, 1), I(65534));
    nx_binary_set_val_array('Q', items, 1, INT("18446744073709551615"));
    EXPECT_EQ(repr(nx_binary_get_val_array('Q', items, 1)), "18446744073709551615");
    EXPECT_EQ(repr(nx_binary_get_val_array('q', items, 1)), "-1");
    EXPECT_EQ(repr(nx_binary_get_val_array('I', items, 3)), "4294967295");
    // Storage need not be aligned for the element type.
    nx_binary_set_val_array('i', items + 1, 0, I(0x01020304));
    // Byte 0 still holds its initial zero, which shows that the write began at items + 1. The
    // value follows low byte first.
    EXPECT_EQ(hex(items, 5), "0004030201");
    EXPECT_EQ(nx_binary_get_val_array('i', items + 1, 0), I(0x01020304));
    // Array storing reports a range error with a different text from nx_binary_set_val.
    EXPECT_EQ(raises([&] { nx_binary_set_val_array('b', items, 0, I(200)); }), "OverflowError: integer out of range");
    EXPECT_EQ(raises([&] { nx_binary_set_val_array('x', items, 0, I(0)); }), "ValueError: bad typecode");
    // Unknown codes read as 0.
    EXPECT_EQ(nx_binary_get_val_array('z', items, 0), I(0));
}

}  // namespace
