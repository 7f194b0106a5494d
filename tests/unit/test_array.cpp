// Unit tests of array.array and bytearray (py/objarray.cpp): every element
// type, construction, slicing and slice assignment, growth, operators,
// comparisons, printing, and the size and aliasing faults.
#include <limits.h>

#include "test_seq_support.h"

#include "py/gc.h"
#include "py/objmodule.h"
#include "py/objslice.h"

using namespace seq_test;

namespace {

constexpr int NONE = INT_MIN;

#define CASES_ARRAY_STORE
#define CASES_ARRAY_REPR
#define CASES_SLICE_STORE
#define CASES_ARRAY_CMP
struct ArrayStoreCase {
    char code;
    const char *value;
    bool ok;
    const char *hex;
};
struct ArrayReprCase {
    char code;
    std::initializer_list<const char *> values;
    const char *repr;
};
struct SliceStoreCase {
    std::initializer_list<int> base;
    int start, stop;
    std::initializer_list<int> repl, result;
};
struct ArrayCmpCase {
    char code;
    std::initializer_list<const char *> a, b;
    bool expect[5];  // < <= == > >=
};
#include "data/seq_cases.inc"

nx_obj_t opt_obj(int v) {
    return v == NONE ? nx_const_none : I(v);
}

class ArrayTest : public NxHeapTest {};

// Storing each edge value into each integer type: accepted values pack as
// the struct module packs them and read back equal; the others raise.
TEST_F(ArrayTest, StoreEveryIntegerCode) {
    for (const ArrayStoreCase &c : array_store_cases) {
        std::string what = std::string(1, c.code) + " " + c.value;
        nx_obj_t a = A(c.code);
        nx_obj_t v = INT(c.value);
        std::string err = raises([&] { call(a, "append", {v}); });
        if (!c.ok) {
            EXPECT_NE(err, "") << what;
            EXPECT_TRUE(err.rfind("OverflowError: ", 0) == 0) << what << ": " << err;
            EXPECT_EQ(nx_obj_len(a), I(0)) << what;  // append leaves len unchanged
            continue;
        }
        ASSERT_EQ(err, "") << what;
        EXPECT_EQ(hex_of(a), c.hex) << what;
        EXPECT_EQ(repr(nx_obj_subscr(a, I(0), NX_OBJ_SENTINEL)), c.value) << what;
        // Item assignment takes the same path.
        nx_obj_t b = A(c.code, L({I(0)}));
        nx_obj_subscr(b, I(-1), v);
        EXPECT_EQ(hex_of(b), c.hex) << what;
    }
    // The messages of the two paths: small values against the table's
    // range, big integers through the byte conversion.
    EXPECT_EQ(raises([] { call(BA(""), "append", {I(256)}); }), "OverflowError: integer out of range");
    EXPECT_EQ(raises([] { call(A('H'), "append", {I(-1)}); }), "OverflowError: integer out of range");
    EXPECT_EQ(raises([] { call(A('b'), "append", {I(-129)}); }), "OverflowError: integer out of range");
    EXPECT_EQ(raises([] { call(A('I'), "append", {INT("4294967296")}); }),
              "OverflowError: value would overflow a 4 byte buffer");
    EXPECT_EQ(raises([] { call(A('Q'), "append", {INT("-9223372036854775808")}); }),
              "OverflowError: can't convert negative int to unsigned");
    EXPECT_EQ(raises([] { call(A('h'), "append", {S("x")}); }), "TypeError: can't convert str to int");
    EXPECT_EQ(raises([] { call(A('h'), "append", {nx_obj_new_float(1.5f)}); }),
              "TypeError: can't convert float to int");
    // An I array holding 0xFFFFFFFF reads it back as a big int.
    nx_obj_t big = nx_obj_subscr(A('I', L({INT("4294967295")})), I(0), NX_OBJ_SENTINEL);
    EXPECT_TRUE(nx_obj_is_obj(big));
    EXPECT_EQ(repr(big), "4294967295");
}

TEST_F(ArrayTest, FloatCodes) {
    nx_obj_t f = A('f', L({nx_obj_new_float(1.5f), I(-2), nx_obj_new_float(0.375f)}));
    EXPECT_EQ(hex_of(f), "0000c03f000000c00000c03e");
    EXPECT_EQ(repr(f), "array('f', [1.5, -2.0, 0.375])");
    // A d array stores doubles and reads them back as single floats.
    nx_obj_t d = A('d', L({nx_obj_new_float(0.375f), nx_obj_new_float(-1024.5f)}));
    EXPECT_EQ(hex_of(d), "000000000000d83f00000000000290c0");
    nx_obj_t x = nx_obj_subscr(d, I(0), NX_OBJ_SENTINEL);
    EXPECT_TRUE(nx_obj_is_float(x));
    EXPECT_EQ(nx_obj_float_get(x), 0.375f);
    EXPECT_EQ(repr(d), "array('d', [0.375, -1024.5])");
    // Doubles beyond the single range read back as infinities.
    nx_obj_t wide = A('d', B("\x00\x00\x00\x00\x00\x00\xf0\x7f\x00\x00\x00\x00\x00\x00\xf0\x47", 16));
    EXPECT_EQ(repr(wide), "array('d', [inf, inf])");
    EXPECT_EQ(raises([] { A('f', L({S("a")})); }), "TypeError: can't convert str to float");
}

TEST_F(ArrayTest, Printing) {
    for (const ArrayReprCase &c : array_repr_cases) {
        EXPECT_EQ(repr(A(c.code, int_list(c.values))), c.repr);
    }
    EXPECT_EQ(repr(A('h')), "array('h')");
    EXPECT_EQ(nx_test_print(A('b', L({I(1)})), PRINT_STR), "array('b', [1])");
    EXPECT_EQ(repr(BA("it's")), "bytearray(b\"it's\")");
    EXPECT_EQ(repr(BA("a'\"")), "bytearray(b'a\\'\"')");
}

TEST_F(ArrayTest, Construction) {
    // Only the first character of the code counts; unknown codes, half
    // floats and pad bytes are refused.
    EXPECT_EQ(repr(make(&nx_type_array, {S("hxyz"), L({I(1)})})), "array('h', [1])");
    for (const char *bad : {"e", "x", "", "u", "z", "\x01", "\xc3\xa9"}) {
        EXPECT_EQ(raises([&] { make(&nx_type_array, {S(bad)}); }), "ValueError: bad typecode") << bad;
    }
    EXPECT_EQ(raises([] { make(&nx_type_array, {I(1)}); }), "TypeError: can't convert 'int' object to str implicitly");
    EXPECT_EQ(raises([] { make(&nx_type_array); }), "TypeError: function missing 1 required positional arguments");
    EXPECT_EQ(raises([] { make(&nx_type_array, {S("b"), L({}), L({})}); }),
              "TypeError: function expected at most 2 arguments, got 3");
    // Raw bytes from bytes/bytearray (a multiple of the size), items from
    // anything else.
    EXPECT_EQ(repr(A('h', B("\x01\x00\xff\xff", 4))), "array('h', [1, -1])");
    EXPECT_EQ(repr(A('H', BA("\x02\x01"))), "array('H', [258])");
    EXPECT_EQ(raises([] { A('h', B("abc")); }), "ValueError: bytes length not a multiple of item size");
    EXPECT_EQ(repr(A('b', T({I(1), I(-2)}))), "array('b', [1, -2])");
    EXPECT_EQ(repr(A('b', make(&nx_type_range, {I(3)}))), "array('b', [0, 1, 2])");
    EXPECT_EQ(repr(A('h', A('b', L({I(-1), I(5)})))), "array('h', [-1, 5])");
    // A bytearray target copies any readable buffer raw.
    EXPECT_EQ(repr(make(&nx_type_bytearray, {A('h', L({I(1), I(-2)}))})), "bytearray(b'\\x01\\x00\\xfe\\xff')");
    EXPECT_EQ(repr(make(&nx_type_bytearray, {I(3)})), "bytearray(b'\\x00\\x00\\x00')");
    EXPECT_EQ(raises([] { make(&nx_type_bytearray, {I(-1)}); }), "ValueError: negative count");
    EXPECT_EQ(raises([] { make(&nx_type_bytearray, {I(3), I(1)}); }), "TypeError: wrong number of arguments");
    EXPECT_EQ(raises([] { make(&nx_type_bytearray, {S("abc")}); }), "TypeError: string argument without an encoding");
    EXPECT_EQ(repr(make(&nx_type_bytearray, {S("\xc3\xa9"), S("utf-8")})), "bytearray(b'\\xc3\\xa9')");
    // array_new itself.
    nx_obj_array_t *z = array_new('q', 3);
    EXPECT_EQ(repr(NX_OBJ_FROM_PTR(z)), "array('q', [0, 0, 0])");
    EXPECT_EQ(z->free, 0u);
    EXPECT_EQ(raises([] { array_new('x', 1); }), "ValueError: bad typecode");
    EXPECT_EQ(nx_obj_get_type(NX_OBJ_FROM_PTR(array_new(NX_BYTEARRAY_TYPECODE, 0))), &nx_type_bytearray);
}

// An iterable that announces more items than it yields: the array holds
// what was really stored.
TEST_F(ArrayTest, AnnouncedLengthIsOnlyAHint) {
    nx_obj_t a = A('i', make(&nx_type_range, {I(5)}));
    EXPECT_EQ(nx_obj_len(a), I(5));
    EXPECT_EQ(rec(a)->free, 0u);
    nx_obj_t d = nx_obj_new_dict(0);
    nx_obj_dict_store(d, I(7), I(0));
    EXPECT_EQ(repr(A('i', d)), "array('i', [7])");
}

TEST_F(ArrayTest, AppendGrowsByEight) {
    nx_obj_t ba = make(&nx_type_bytearray);
    EXPECT_EQ(rec(ba)->free, 0u);
    call(ba, "append", {I(1)});
    EXPECT_EQ(rec(ba)->len, 1u);
    EXPECT_EQ(rec(ba)->free, 7u);
    EXPECT_EQ(gc_nbytes(rec(ba)->items), 16u);
    for (int i = 2; i <= 8; i++) {
        call(ba, "append", {I(i)});
    }
    EXPECT_EQ(rec(ba)->free, 0u);
    call(ba, "append", {I(9)});
    EXPECT_EQ(rec(ba)->free, 7u);
    EXPECT_EQ(repr(ba), "bytearray(b'\\x01\\x02\\x03\\x04\\x05\\x06\\x07\\x08\\t')");
    nx_obj_t q = A('q');
    call(q, "append", {I(-1)});
    EXPECT_EQ(rec(q)->free, 7u);
    EXPECT_EQ(gc_nbytes(rec(q)->items), 64u);
    // A failed store changes nothing.
    EXPECT_NE(raises([&] { call(q, "append", {S("no")}); }), "");
    EXPECT_EQ(repr(q), "array('q', [-1])");
}

TEST_F(ArrayTest, Extend) {
    nx_obj_t a = A('h', L({I(1)}));
    call(a, "extend", {L({I(2), I(3)})});
    call(a, "extend", {A('h', L({I(-4)}))});
    // Raw bytes as whole elements; a partial trailing element is ignored.
    call(a, "extend", {B("\x05\x00\x06", 3)});
    EXPECT_EQ(repr(a), "array('h', [1, 2, 3, -4, 5])");
    EXPECT_EQ(rec(a)->free, 4u);
    // Extending with itself doubles it.
    call(a, "extend", {a});
    EXPECT_EQ(repr(a), "array('h', [1, 2, 3, -4, 5, 1, 2, 3, -4, 5])");
    nx_obj_t ba = BA("xyz");
    nx_obj_t r = binop(NX_BINARY_OP_INPLACE_ADD, ba, B("!"));
    EXPECT_EQ(r, ba);
    EXPECT_EQ(repr(ba), "bytearray(b'xyz!')");
    EXPECT_EQ(raises([&] { call(ba, "extend", {I(5)}); }), "TypeError: 'int' object isn't iterable");
}

// A source that is a view of the target is copied before the target's
// storage can move (checked for reads of freed memory by the sanitizer and
// the collector stress build).
TEST_F(ArrayTest, ExtendWithAViewOfItself) {
    nx_obj_t ba = BA("abcdefgh");
    nx_obj_t view = mview(ba);
    call(ba, "extend", {view});
    EXPECT_EQ(repr(ba), "bytearray(b'abcdefghabcdefgh')");
    call(ba, "extend", {nx_obj_subscr(view, slice(I(2), I(4)), NX_OBJ_SENTINEL)});
    EXPECT_EQ(repr(ba), "bytearray(b'abcdefghabcdefghcd')");
    nx_obj_t h = A('H', L({I(1), I(2), I(3)}));
    binop(NX_BINARY_OP_INPLACE_ADD, h, mview(h));
    EXPECT_EQ(repr(h), "array('H', [1, 2, 3, 1, 2, 3])");
}

TEST_F(ArrayTest, SliceLoad) {
    nx_obj_t a = A('i', L({I(10), I(20), I(30), I(40)}));
    EXPECT_EQ(repr(nx_obj_subscr(a, slice(I(1), I(3)), NX_OBJ_SENTINEL)), "array('i', [20, 30])");
    EXPECT_EQ(repr(nx_obj_subscr(a, slice(I(-1), nx_const_none), NX_OBJ_SENTINEL)), "array('i', [40])");
    EXPECT_EQ(repr(nx_obj_subscr(a, slice(I(3), I(1)), NX_OBJ_SENTINEL)), "array('i')");
    EXPECT_EQ(raises([&] { nx_obj_subscr(a, slice(nx_const_none, nx_const_none, I(2)), NX_OBJ_SENTINEL); }),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_EQ(raises([&] { nx_obj_subscr(a, I(4), NX_OBJ_SENTINEL); }), "IndexError: index out of range");
    EXPECT_EQ(nx_obj_subscr(a, I(-4), NX_OBJ_SENTINEL), I(10));
    EXPECT_EQ(raises([&] { nx_obj_subscr(a, S("x"), NX_OBJ_SENTINEL); }),
              "TypeError: array indices must be integers, not str");
    EXPECT_EQ(raises([&] { nx_obj_subscr(a, I(0), NX_OBJ_NULL); }),
              "TypeError: 'array' object doesn't support item deletion");
    EXPECT_EQ(repr(nx_obj_subscr(BA("hello"), slice(I(1), I(-1)), NX_OBJ_SENTINEL)), "bytearray(b'ell')");
}

// Slice assignment matches list slice assignment, for bytearray and for an
// array of another size; growth leaves no spare room.
TEST_F(ArrayTest, SliceStoreTable) {
    for (const SliceStoreCase &c : slice_store_cases) {
        for (char code : {(char)NX_BYTEARRAY_TYPECODE, 'h'}) {
            nx_obj_t target = code == 'h' ? A('h', ints_list(c.base)) : make(&nx_type_bytearray, {ints_list(c.base)});
            nx_obj_t src = code == 'h' ? A('h', ints_list(c.repl)) : make(&nx_type_bytearray, {ints_list(c.repl)});
            nx_obj_subscr(target, slice(opt_obj(c.start), opt_obj(c.stop)), src);
            nx_obj_t expect = code == 'h' ? A('h', ints_list(c.result)) : make(&nx_type_bytearray, {ints_list(c.result)});
            EXPECT_EQ(repr(target), repr(expect)) << repr(ints_list(c.base)) << "[" << c.start << ":" << c.stop
                                                  << "] = " << repr(ints_list(c.repl));
            if (c.result.size() > c.base.size()) {
                EXPECT_EQ(rec(target)->free, 0u);
            } else {
                EXPECT_EQ(rec(target)->free, c.base.size() - c.result.size());
            }
        }
    }
}

TEST_F(ArrayTest, SliceStoreSources) {
    nx_obj_t ba = BA("abcd");
    nx_obj_subscr(ba, slice(I(1), I(3)), B("XYZ"));
    EXPECT_EQ(repr(ba), "bytearray(b'aXYZd')");
    nx_obj_subscr(ba, slice(I(1), I(3)), B("Q"));
    EXPECT_EQ(repr(ba), "bytearray(b'aQZd')");
    // An array of byte elements and a view serve a bytearray.
    nx_obj_subscr(ba, slice(I(0), I(1)), A('b', L({I(65), I(66)})));
    EXPECT_EQ(repr(ba), "bytearray(b'ABQZd')");
    nx_obj_subscr(ba, slice(I(0), I(0)), mview(B("<>")));
    EXPECT_EQ(repr(ba), "bytearray(b'<>ABQZd')");
    // Element sizes must agree; bytes serve only byte-sized elements.
    nx_obj_t h = A('h', L({I(1), I(2)}));
    EXPECT_EQ(raises([&] { nx_obj_subscr(h, slice(I(0), I(1)), A('i', L({I(1)}))); }),
              "ValueError: lhs and rhs should be compatible");
    EXPECT_EQ(raises([&] { nx_obj_subscr(h, slice(I(0), I(1)), B("ab")); }),
              "ValueError: lhs and rhs should be compatible");
    EXPECT_EQ(raises([&] { nx_obj_subscr(h, slice(I(0), I(1)), L({I(1)})); }),
              "NotImplementedError: array/bytes required on right side");
    EXPECT_EQ(raises([&] { nx_obj_subscr(ba, slice(I(0), I(1)), S("x")); }),
              "NotImplementedError: array/bytes required on right side");
    nx_obj_subscr(h, slice(I(1), nx_const_none), A('H', L({I(65535), I(7)})));
    EXPECT_EQ(repr(h), "array('h', [1, -1, 7])");
    EXPECT_EQ(raises([&] { nx_obj_subscr(h, slice(I(0), I(1), I(2)), A('h')); }),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
}

// Sources that alias the target (itself, or a view of it) are read as they
// were before the assignment.
TEST_F(ArrayTest, SliceStoreFromItselfAndItsViews) {
    nx_obj_t ba = BA("abcdef");
    nx_obj_subscr(ba, slice(I(2), I(3)), ba);
    EXPECT_EQ(repr(ba), "bytearray(b'ababcdefdef')");
    ba = BA("abcdef");
    nx_obj_subscr(ba, slice(I(0), I(4)), nx_obj_subscr(mview(ba), slice(I(3), I(5)), NX_OBJ_SENTINEL));
    EXPECT_EQ(repr(ba), "bytearray(b'deef')");
    ba = BA("abcdef");
    nx_obj_subscr(ba, slice(I(1), I(2)), nx_obj_subscr(mview(ba), slice(I(0), I(5)), NX_OBJ_SENTINEL));
    EXPECT_EQ(repr(ba), "bytearray(b'aabcdecdef')");
    nx_obj_t q = A('q', L({I(1), I(2), I(3)}));
    nx_obj_subscr(q, slice(I(0), I(0)), q);
    EXPECT_EQ(repr(q), "array('q', [1, 2, 3, 1, 2, 3])");
}

TEST_F(ArrayTest, ConcatenateAndRepeat) {
    nx_obj_t a = A('h', L({I(1), I(2)}));
    EXPECT_EQ(repr(binop(NX_BINARY_OP_ADD, a, A('h', L({I(3)})))), "array('h', [1, 2, 3])");
    // The right operand's bytes as whole elements of the left's size.
    EXPECT_EQ(repr(binop(NX_BINARY_OP_ADD, a, B("\x04\x00\x05", 3))), "array('h', [1, 2, 4])");
    EXPECT_EQ(raises([&] { binop(NX_BINARY_OP_ADD, a, L({})); }),
              "TypeError: object with buffer protocol required");
    EXPECT_EQ(repr(binop(NX_BINARY_OP_ADD, BA("ab"), B("cd"))), "bytearray(b'abcd')");
    EXPECT_EQ(repr(binop(NX_BINARY_OP_MULTIPLY, a, I(3))), "array('h', [1, 2, 1, 2, 1, 2])");
    EXPECT_EQ(repr(binop(NX_BINARY_OP_MULTIPLY, a, I(0))), "array('h')");
    EXPECT_EQ(repr(binop(NX_BINARY_OP_MULTIPLY, a, I(-2))), "array('h')");
    EXPECT_EQ(repr(binop(NX_BINARY_OP_MULTIPLY, a, nx_const_true)), "array('h', [1, 2])");
    EXPECT_EQ(raises([&] { binop(NX_BINARY_OP_MULTIPLY, a, S("x")); }),
              "TypeError: unsupported types for __mul__: 'array', 'str'");
    // In place: 3 times holds the contents three times over; 0 empties.
    nx_obj_t ba = BA("xy");
    EXPECT_EQ(binop(NX_BINARY_OP_INPLACE_MULTIPLY, ba, I(3)), ba);
    EXPECT_EQ(repr(ba), "bytearray(b'xyxyxy')");
    EXPECT_EQ(rec(ba)->free, 0u);
    binop(NX_BINARY_OP_INPLACE_MULTIPLY, ba, I(0));
    EXPECT_EQ(repr(ba), "bytearray(b'')");
    nx_obj_t d = A('d', L({nx_obj_new_float(0.5f)}));
    binop(NX_BINARY_OP_INPLACE_MULTIPLY, d, I(2));
    EXPECT_EQ(repr(d), "array('d', [0.5, 0.5])");
}

// Sizes that do not fit a machine size fail cleanly and change nothing.
TEST_F(ArrayTest, SizesAreOverflowChecked) {
    nx_obj_t q = A('q', L({I(1)}));
    EXPECT_EQ(raises([&] { binop(NX_BINARY_OP_MULTIPLY, q, I(1 << 29)); }).rfind("MemoryError", 0), 0u);
    EXPECT_EQ(raises([&] { binop(NX_BINARY_OP_INPLACE_MULTIPLY, q, I(1 << 29)); }).rfind("MemoryError", 0), 0u);
    EXPECT_EQ(repr(q), "array('q', [1])");
    nx_obj_t big = A('q', L({I(1), I(2), I(3)}));
    EXPECT_EQ(raises([&] { binop(NX_BINARY_OP_MULTIPLY, big, INT("1431655766")); }),
              "OverflowError: small int overflow");
    EXPECT_EQ(raises([&] { binop(NX_BINARY_OP_MULTIPLY, big, INT("100000000000")); }),
              "OverflowError: overflow converting long int to machine word");
    EXPECT_EQ(raises([] { array_new('d', SIZE_MAX / 4); }).rfind("MemoryError", 0), 0u);
    EXPECT_EQ(raises([] { make(&nx_type_bytearray, {I(NX_SMALL_INT_MAX)}); }).rfind("MemoryError", 0), 0u);
}

TEST_F(ArrayTest, UnaryOperations) {
    EXPECT_FALSE(nx_obj_is_true(A('h')));
    EXPECT_TRUE(nx_obj_is_true(A('h', L({I(0)}))));
    EXPECT_EQ(nx_obj_len(A('Q', L({I(0), I(0)}))), I(2));
    EXPECT_EQ(raises([] { nx_obj_hash(A('b')); }), "TypeError: unsupported type for __hash__: 'array'");
    EXPECT_EQ(raises([] { nx_obj_hash(BA("")); }), "TypeError: unsupported type for __hash__: 'bytearray'");
}

TEST_F(ArrayTest, Iteration) {
    EXPECT_EQ(items_repr(A('h', L({I(-1), I(2)}))), "[-1, 2]");
    EXPECT_EQ(items_repr(A('I', L({INT("4294967295")}))), "[4294967295]");
    EXPECT_EQ(items_repr(BA("ab")), "[97, 98]");
    nx_obj_t a = A('b', L({I(1), I(2)}));
    nx_obj_iter_buf_t buf;
    nx_obj_t it = nx_getiter(a, &buf);
    EXPECT_EQ(nx_obj_get_type(it), &nx_type_array_it);
    EXPECT_EQ(nx_iternext(it), I(1));
    // The length is read at each step: items appended meanwhile are seen.
    call(a, "append", {I(3)});
    EXPECT_EQ(nx_iternext(it), I(2));
    EXPECT_EQ(nx_iternext(it), I(3));
    EXPECT_EQ(nx_iternext(it), NX_OBJ_STOP_ITERATION);
}

// Unsigned arrays order element by element (not by their little-endian
// bytes), as CPython does; equality compares the bytes.
TEST_F(ArrayTest, UnsignedOrderingTable) {
    const nx_binary_op_t ops[] = {NX_BINARY_OP_LESS, NX_BINARY_OP_LESS_EQUAL, NX_BINARY_OP_EQUAL, NX_BINARY_OP_MORE,
                                  NX_BINARY_OP_MORE_EQUAL};
    for (const ArrayCmpCase &c : array_cmp_cases) {
        nx_obj_t a = A(c.code, int_list(c.a));
        nx_obj_t b = A(c.code, int_list(c.b));
        for (int k = 0; k < 5; k++) {
            EXPECT_EQ(binop(ops[k], a, b), nx_obj_new_bool(c.expect[k])) << repr(a) << " op" << k << " " << repr(b);
        }
    }
}

TEST_F(ArrayTest, ComparisonRules) {
    // A bytearray equals bytes with the same contents in either order.
    EXPECT_TRUE(nx_obj_equal(BA("abc"), B("abc")));
    EXPECT_TRUE(nx_obj_equal(B("abc"), BA("abc")));
    EXPECT_FALSE(nx_obj_equal(BA("abc"), B("abd")));
    EXPECT_EQ(binop(NX_BINARY_OP_LESS, BA("ab"), B("abc")), nx_const_true);
    EXPECT_EQ(binop(NX_BINARY_OP_MORE, BA("b"), BA("abc")), nx_const_true);
    // An h array equals an H array with the same bytes.
    EXPECT_TRUE(nx_obj_equal(A('h', L({I(-1)})), A('H', L({I(65535)}))));
    // Signed ordering and float comparisons are not supported.
    EXPECT_EQ(raises([] { binop(NX_BINARY_OP_LESS, A('h', L({I(1)})), A('h', L({I(2)}))); }),
              "NotImplementedError: ");
    EXPECT_EQ(raises([] { binop(NX_BINARY_OP_LESS, A('i'), B("")); }), "NotImplementedError: ");
    EXPECT_EQ(raises([] { nx_obj_equal(A('f'), A('f')); }), "NotImplementedError: ");
    EXPECT_EQ(raises([] { nx_obj_equal(BA(""), A('i')); }), "NotImplementedError: ");
    // An array and bytes are simply unequal; against a list, false.
    EXPECT_FALSE(nx_obj_equal(A('i'), B("")));
    EXPECT_FALSE(nx_obj_equal(A('b', L({I(1)})), L({I(1)})));
    EXPECT_EQ(binop(NX_BINARY_OP_LESS, A('b'), L({I(1)})), nx_const_false);
    EXPECT_FALSE(nx_obj_equal(BA("a"), I(97)));
    // Text is never equal to binary data.
    EXPECT_FALSE(nx_obj_equal(BA("abc"), S("abc")));
    EXPECT_EQ(raises([] { binop(NX_BINARY_OP_LESS, BA("abc"), S("abc")); }),
              "TypeError: unsupported types for __lt__: 'bytearray', 'str'");
}

TEST_F(ArrayTest, Contains) {
    EXPECT_EQ(binop(NX_BINARY_OP_IN, B("bc"), BA("abcd")), nx_const_true);
    EXPECT_EQ(binop(NX_BINARY_OP_IN, B("bd"), BA("abcd")), nx_const_false);
    EXPECT_EQ(binop(NX_BINARY_OP_IN, nx_const_none, BA("abcd")), nx_const_false);
    EXPECT_EQ(binop(NX_BINARY_OP_IN, B("\x01"), A('b', L({I(1)}))), nx_const_false);
    EXPECT_EQ(raises([] { binop(NX_BINARY_OP_IN, I(1), A('b', L({I(1)}))); }), "NotImplementedError: ");
    EXPECT_EQ(raises([] { binop(NX_BINARY_OP_IN, nx_obj_new_float(1.0f), BA("a")); }), "NotImplementedError: ");
}

TEST_F(ArrayTest, Methods) {
    nx_obj_t dest[2];
    // array has append and extend only; bytearray has the bytes methods.
    nx_load_method_maybe(A('b'), NX_QSTR_decode, dest);
    EXPECT_EQ(dest[0], NX_OBJ_NULL);
    EXPECT_EQ(repr(call(BA("a-b"), "split", {B("-")})), "[bytearray(b'a'), bytearray(b'b')]");
    EXPECT_EQ(repr(call(BA("\x01\xff"), "hex")), "'01ff'");
    // The module table: its name, then the type.
    nx_map_t *globals = &nx_obj_module_get_globals(NX_OBJ_FROM_PTR(&nx_module_array))->map;
    EXPECT_EQ(repr(nx_map_lookup(globals, S("__name__"), NX_MAP_LOOKUP)->value), "'array'");
    EXPECT_EQ(nx_map_lookup(globals, S("array"), NX_MAP_LOOKUP)->value, NX_OBJ_FROM_PTR(&nx_type_array));
}

// A by-reference bytearray takes only a whole heap block; anything else is
// copied.
TEST_F(ArrayTest, ByReferenceOnlyOverAWholeBlock) {
    uint8_t *block = (uint8_t *)m_malloc(32);
    memcpy(block, "0123456789abcdefghijklmnopqrstuv", 32);
    nx_obj_t whole = nx_obj_new_bytearray_by_ref(20, block);
    EXPECT_EQ(rec(whole)->items, block);
    nx_obj_t inner = nx_obj_new_bytearray_by_ref(4, block + 16);
    EXPECT_NE(rec(inner)->items, block + 16);
    EXPECT_EQ(repr(inner), "bytearray(b'ghij')");
    nx_obj_t longer = nx_obj_new_bytearray_by_ref(40, block);
    EXPECT_NE(rec(longer)->items, block);
    static const char rom[] = "rom";
    nx_obj_t foreign = nx_obj_new_bytearray_by_ref(3, (void *)rom);
    EXPECT_NE(rec(foreign)->items, (void *)rom);
    EXPECT_EQ(repr(foreign), "bytearray(b'rom')");
    block[0] = 'X';
    EXPECT_EQ(repr(nx_obj_subscr(whole, slice(I(0), I(2)), NX_OBJ_SENTINEL)), "bytearray(b'X1')");
}

}  // namespace
