// Unit tests of memoryview (py/objmemoryview.cpp and the shared slots in
// py/objarray.cpp): construction, casts (expected values from python3's
// struct module), slices sharing storage, writability, and views whose
// exporter moves or shrinks its storage.
#include "test_seq_support.h"

#include "py/gc.h"

using namespace seq_test;

namespace {

#define CASES_MEMVIEW_CAST
struct CastCase {
    const char *hex;
    char code;
    std::vector<const char *> values;
};
#include "data/seq_cases.inc"

nx_obj_t from_hex(const char *hex) {
    uint8_t buf[64];
    size_t n = strlen(hex) / 2;
    for (size_t i = 0; i < n; i++) {
        unsigned v;
        sscanf(hex + 2 * i, "%2x", &v);
        buf[i] = (uint8_t)v;
    }
    return nx_obj_new_bytes(buf, n);
}

nx_obj_t cast(nx_obj_t view, const char *code) {
    return call(view, "cast", {S(code)});
}

nx_obj_t sub(nx_obj_t o, nx_obj_t index) {
    return nx_obj_subscr(o, index, NX_OBJ_SENTINEL);
}

nx_obj_memoryview_t *mv(nx_obj_t o) {
    return (nx_obj_memoryview_t *)NX_OBJ_TO_PTR(o);
}

class MemoryviewTest : public NxHeapTest {};

TEST_F(MemoryviewTest, Construction) {
    nx_obj_t m = mview(B("abc"));
    EXPECT_EQ(nx_obj_len(m), I(3));
    EXPECT_EQ(sub(m, I(0)), I(97));
    EXPECT_EQ(rec(m)->typecode, (size_t)'B');  // bytes are read-only
    nx_obj_t w = mview(BA("abc"));
    EXPECT_EQ(rec(w)->typecode, (size_t)(NX_BYTEARRAY_TYPECODE | NX_MEMVIEW_WRITABLE));
    nx_obj_t h = mview(A('h', L({I(1), I(-2), I(3)})));
    EXPECT_EQ(nx_obj_len(h), I(3));
    EXPECT_EQ(sub(h, I(1)), I(-2));
    // A view of a view covers the same elements.
    nx_obj_t part = sub(h, slice(I(1), nx_const_none));
    nx_obj_t again = mview(part);
    EXPECT_EQ(rec(again)->free, 1u);
    EXPECT_EQ(items_repr(again), "[-2, 3]");
    EXPECT_EQ(mv(again)->exporter, mv(h)->exporter);
    EXPECT_EQ(raises([] { mview(L({})); }), "TypeError: object with buffer protocol required");
    EXPECT_EQ(raises([] { mview(I(1)); }), "TypeError: object with buffer protocol required");
    EXPECT_EQ(raises([] { make(&nx_type_memoryview); }),
              "TypeError: function takes 1 positional arguments but 0 were given");
    // No print slot: the default form.
    EXPECT_EQ(repr(m), "<memoryview>");
    EXPECT_FALSE(nx_obj_is_true(mview(B(""))));
    EXPECT_EQ(raises([&] { nx_obj_hash(m); }), "TypeError: unsupported type for __hash__: 'memoryview'");
}

TEST_F(MemoryviewTest, CastTable) {
    for (const CastCase &c : cast_cases) {
        char code[2] = {c.code, 0};
        nx_obj_t v = cast(mview(from_hex(c.hex)), code);
        EXPECT_EQ(items_repr(v), repr(int_list(c.values))) << c.hex << " as " << c.code;
        EXPECT_EQ(nx_obj_len(v), I((nx_int_t)c.values.size()));
    }
    // 6 bytes as H have 3 elements; as i they raise.
    nx_obj_t six = mview(B("abcdef"));
    EXPECT_EQ(nx_obj_len(cast(six, "H")), I(3));
    EXPECT_EQ(raises([&] { cast(six, "i"); }), "TypeError: memoryview: length is not a multiple of itemsize");
    EXPECT_EQ(raises([&] { cast(six, "e"); }), "ValueError: bad typecode");
    EXPECT_EQ(raises([&] { cast(six, "x"); }), "ValueError: bad typecode");
    EXPECT_EQ(raises([&] { cast(six, "?"); }), "ValueError: bad typecode");
    // Floats, and a cast keeping the writable flag.
    nx_obj_t f = cast(mview(B("\x00\x00\xc0\x3f\x00\x00\x00\xc0", 8)), "f");
    EXPECT_EQ(items_repr(f), "[1.5, -2.0]");
    nx_obj_t ba = nx_obj_new_bytearray(8, "\x00\x00\x00\x00\x00\x00\xe0\x3f");
    nx_obj_t d = cast(mview(ba), "d");
    EXPECT_EQ(items_repr(d), "[0.5]");
    nx_obj_subscr(d, I(0), nx_obj_new_float(-2.0f));
    EXPECT_EQ(repr(ba), "bytearray(b'\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\xc0')");
}

// An offset is kept in whole elements: a cast that would start inside an
// element is refused; one on an element boundary keeps the position.
TEST_F(MemoryviewTest, CastOfAnOffsetView) {
    nx_obj_t base = mview(B("\x01\x00\x02\x00\x03\x00\x04\x00", 8));
    nx_obj_t tail = sub(base, slice(I(2), nx_const_none));
    EXPECT_EQ(items_repr(cast(tail, "H")), "[2, 3, 4]");
    EXPECT_EQ(rec(cast(tail, "H"))->free, 1u);
    nx_obj_t odd = sub(base, slice(I(1), I(5)));
    EXPECT_EQ(raises([&] { cast(odd, "H"); }), "TypeError: memoryview: offset is not a multiple of itemsize");
    // And back to bytes.
    nx_obj_t h = cast(base, "H");
    EXPECT_EQ(items_repr(cast(sub(h, slice(I(3), nx_const_none)), "B")), "[4, 0]");
}

TEST_F(MemoryviewTest, SlicesShareStorage) {
    nx_obj_t ba = BA("abcdef");
    nx_obj_t m = mview(ba);
    nx_obj_t s = sub(m, slice(I(2), I(5)));
    EXPECT_EQ(nx_obj_get_type(s), &nx_type_memoryview);
    EXPECT_EQ(items_repr(s), "[99, 100, 101]");
    nx_obj_subscr(s, I(0), I(88));
    nx_obj_subscr(s, I(-1), I(89));
    EXPECT_EQ(repr(ba), "bytearray(b'abXdYf')");
    // Slice assignment of the same size copies into place; overlapping
    // sources are safe.
    nx_obj_subscr(m, slice(I(0), I(2)), B("01"));
    EXPECT_EQ(repr(ba), "bytearray(b'01XdYf')");
    nx_obj_subscr(m, slice(I(1), I(6)), sub(m, slice(I(0), I(5))));
    EXPECT_EQ(repr(ba), "bytearray(b'001XdY')");
    EXPECT_EQ(raises([&] { nx_obj_subscr(m, slice(I(0), I(2)), B("abc")); }),
              "ValueError: lhs and rhs should be compatible");
    EXPECT_EQ(raises([&] { nx_obj_subscr(m, I(0), I(256)); }), "OverflowError: integer out of range");
    EXPECT_EQ(raises([&] { sub(m, slice(nx_const_none, nx_const_none, I(2))); }),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_EQ(raises([&] { sub(m, I(6)); }), "IndexError: index out of range");
    EXPECT_EQ(raises([&] { nx_obj_subscr(m, I(0), NX_OBJ_NULL); }),
              "TypeError: 'memoryview' object doesn't support item deletion");
}

TEST_F(MemoryviewTest, ReadOnlyViews) {
    nx_obj_t m = mview(B("abc"));
    EXPECT_EQ(raises([&] { nx_obj_subscr(m, I(0), I(1)); }),
              "TypeError: 'memoryview' object doesn't support item assignment");
    EXPECT_EQ(raises([&] { nx_obj_subscr(m, slice(I(0), I(1)), B("x")); }),
              "TypeError: 'memoryview' object doesn't support item assignment");
    nx_buffer_info_t b;
    EXPECT_FALSE(nx_get_buffer(m, &b, NX_BUFFER_WRITE));
    EXPECT_TRUE(nx_get_buffer(mview(BA("abc")), &b, NX_BUFFER_WRITE));
    // Slices and casts stay read-only.
    EXPECT_FALSE(nx_get_buffer(cast(sub(m, slice(I(1), nx_const_none)), "b"), &b, NX_BUFFER_WRITE));
    // A view over native storage: writable only when the caller says so.
    uint8_t storage[4] = {1, 2, 3, 4};
    nx_obj_t ro = nx_obj_new_memoryview('B', 4, storage);
    EXPECT_EQ(raises([&] { nx_obj_subscr(ro, I(0), I(9)); }),
              "TypeError: 'memoryview' object doesn't support item assignment");
    nx_obj_t rw = nx_obj_new_memoryview('H' | NX_MEMVIEW_WRITABLE, 2, storage);
    nx_obj_subscr(rw, I(1), I(0x0a0b));
    EXPECT_EQ(storage[2], 0x0b);
    EXPECT_EQ(storage[3], 0x0a);
}

// A native type whose buffer reports a type code with bit 7 set and
// refuses writes.
nx_int_t foreign_get_buffer(nx_obj_t self_in, nx_buffer_info_t *bufinfo, nx_uint_t flags) {
    (void)self_in;
    static uint8_t data[4] = {1, 0, 2, 0};
    if (flags & NX_BUFFER_WRITE) {
        return 1;
    }
    bufinfo->buf = data;
    bufinfo->len = 4;
    bufinfo->typecode = 'h' | 0x80;
    return 0;
}
NX_DEFINE_CONST_OBJ_TYPE(test_type_foreign_buffer, NX_QSTR_object, NX_TYPE_FLAG_NONE, buffer, foreign_get_buffer);

TEST_F(MemoryviewTest, ForeignTypeCodeIsMasked) {
    static const nx_obj_base_t foreign = {&test_type_foreign_buffer};
    nx_obj_t m = mview(NX_OBJ_FROM_PTR(&foreign));
    // Read-only: the foreign bit 7 is not taken for the writable flag.
    EXPECT_EQ(rec(m)->typecode, (size_t)'h');
    EXPECT_EQ(raises([&] { nx_obj_subscr(m, I(0), I(5)); }),
              "TypeError: 'memoryview' object doesn't support item assignment");
    EXPECT_EQ(items_repr(m), "[1, 2]");
}

TEST_F(MemoryviewTest, OffsetLimit) {
    // Slicing is done on the record alone: storage this large is never read.
    static uint8_t storage[16];
    nx_obj_t big = nx_obj_new_memoryview('B', 0x2000000, storage);
    nx_obj_t ok = sub(big, slice(I(0xffffff), nx_const_none));
    EXPECT_EQ(rec(ok)->free, 0xffffffu);
    EXPECT_EQ(raises([&] { sub(big, slice(I(0x1000000), nx_const_none)); }),
              "OverflowError: memoryview offset too large");
    EXPECT_EQ(raises([&] { sub(ok, slice(I(1), nx_const_none)); }), "OverflowError: memoryview offset too large");
    // A cast to a smaller element multiplies the offset.
    nx_obj_t q = nx_obj_new_memoryview('Q', 0x400000, storage);
    nx_obj_t q_tail = sub(q, slice(I(0x300000), nx_const_none));
    EXPECT_EQ(raises([&] { cast(q_tail, "B"); }), "OverflowError: memoryview offset too large");
    EXPECT_EQ(rec(cast(q_tail, "I"))->free, 0x600000u);
}

// The exporter's storage moves when it grows: the view follows it.
TEST_F(MemoryviewTest, ExporterGrowsAndMoves) {
    nx_obj_t ba = BA("abcd");
    nx_obj_t m = mview(ba);
    nx_obj_t s = sub(m, slice(I(1), I(3)));
    void *before = rec(ba)->items;
    for (int i = 0; i < 40; i++) {
        call(ba, "extend", {B("0123456789")});
    }
    EXPECT_NE(rec(ba)->items, before);
    nx_obj_subscr(s, I(0), I('B'));
    EXPECT_EQ(repr(sub(ba, slice(I(0), I(4)))), "bytearray(b'aBcd')");
    EXPECT_EQ(items_repr(s), "[66, 99]");
    EXPECT_EQ(repr(binop(NX_BINARY_OP_ADD, BA(""), s)), "bytearray(b'Bc')");
    EXPECT_EQ(nx_obj_len(m), I(4));  // a view keeps its own length
}

// The exporter shrinks below the view: every access through the view
// raises instead of touching storage beyond the exporter's contents.
TEST_F(MemoryviewTest, ExporterShrinks) {
    nx_obj_t ba = BA("abcdefgh");
    nx_obj_t m = mview(ba);
    nx_obj_t tail = sub(m, slice(I(6), nx_const_none));
    nx_obj_subscr(ba, slice(I(2), nx_const_none), B(""));
    EXPECT_EQ(repr(ba), "bytearray(b'ab')");
    const char *msg = "ValueError: memoryview: underlying buffer is smaller than the view";
    EXPECT_EQ(raises([&] { sub(m, I(5)); }), msg);
    EXPECT_EQ(raises([&] { sub(m, I(0)); }), msg);
    EXPECT_EQ(raises([&] { nx_obj_subscr(m, I(0), I(1)); }), msg);
    EXPECT_EQ(raises([&] { sub(tail, I(0)); }), msg);
    EXPECT_EQ(raises([&] { items_repr(m); }), msg);
    EXPECT_EQ(raises([&] { binop(NX_BINARY_OP_ADD, BA(""), m); }), msg);
    EXPECT_EQ(raises([&] { call(ba, "extend", {tail}); }), msg);
    EXPECT_EQ(raises([&] { nx_obj_subscr(m, slice(I(0), I(8)), B("12345678")); }), msg);
    // A view that still fits keeps working.
    nx_obj_t head = sub(mview(ba), slice(I(0), I(2)));
    EXPECT_EQ(items_repr(head), "[97, 98]");
    // Growing again brings the old view back into range.
    call(ba, "extend", {B("CDEFGH")});
    EXPECT_EQ(sub(m, I(7)), I('H'));
    binop(NX_BINARY_OP_INPLACE_MULTIPLY, ba, I(0));
    EXPECT_EQ(raises([&] { sub(m, I(0)); }), msg);
}

// A view keeps its exporter alive.
TEST_F(MemoryviewTest, ViewKeepsExporterAlive) {
    nx_obj_t m = mview(make(&nx_type_bytearray, {L({I(7), I(8), I(9)})}));
    for (int i = 0; i < 50; i++) {
        nx_obj_new_bytearray(64, NULL);
    }
    gc_collect();
    for (int i = 0; i < 50; i++) {
        nx_obj_new_bytearray(64, NULL);
    }
    EXPECT_EQ(items_repr(m), "[7, 8, 9]");
}

TEST_F(MemoryviewTest, Operators) {
    nx_obj_t m = mview(B("ab"));
    EXPECT_TRUE(nx_obj_equal(m, B("ab")));
    EXPECT_TRUE(nx_obj_equal(B("ab"), m));
    EXPECT_TRUE(nx_obj_equal(m, BA("ab")));
    EXPECT_FALSE(nx_obj_equal(m, B("abc")));
    EXPECT_FALSE(nx_obj_equal(m, L({})));
    EXPECT_EQ(binop(NX_BINARY_OP_LESS, m, B("b")), nx_const_true);
    // A view of a slice compares its own elements.
    EXPECT_TRUE(nx_obj_equal(sub(mview(B("xaby")), slice(I(1), I(3))), B("ab")));
    EXPECT_EQ(raises([&] { binop(NX_BINARY_OP_ADD, m, B("c")); }),
              "TypeError: unsupported types for __add__: 'memoryview', 'bytes'");
    EXPECT_EQ(repr(binop(NX_BINARY_OP_MULTIPLY, mview(BA("ab")), I(2))), "bytearray(b'abab')");
    EXPECT_EQ(repr(binop(NX_BINARY_OP_MULTIPLY, mview(A('h', L({I(-1)}))), I(2))), "array('h', [-1, -1])");
    EXPECT_EQ(binop(NX_BINARY_OP_IN, B("a"), m), nx_const_false);
    EXPECT_EQ(raises([&] { binop(NX_BINARY_OP_IN, I(97), m); }), "NotImplementedError: ");
    EXPECT_EQ(repr(call(sub(mview(B("\x01\xab\xff", 3)), slice(I(1), nx_const_none)), "hex")), "'abff'");
    // Iteration starts at the view's offset.
    EXPECT_EQ(items_repr(sub(mview(A('i', L({I(5), I(6), I(7)}))), slice(I(1), nx_const_none))), "[6, 7]");
}

}  // namespace
