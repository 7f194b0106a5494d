// bytes and the minimal bytearray: construction, printing, indexing and
// slicing, iteration, operators with buffers, hex/fromhex, and the rules
// for handing back the receiver.
#include <functional>
#include <string>

#include "py/objarray.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "test_support.h"

namespace {

// Checks how bytes and bytearray are built, printed, indexed, iterated, combined and converted, by
// calling the runtime's C interface and comparing results. The short helpers below turn C text and
// integers into objects. A result is then compared either by its printed form, which proves
// content, or by its handle, which proves that the very same object came back. Expected failures
// run inside a lambda given to nx_test_exc_of, which yields the exception as "Type: message", so
// an exception without a message ends in a colon and a space.
class BytesTest : public NxHeapTest {};

// The length comes from strlen, so text passed here ends at its first zero byte. The same holds
// for B and BA below; data with embedded zeros goes straight to the constructors with an explicit
// length.
nx_obj_t S(const char *text) {
    return nx_obj_new_str(text, strlen(text));
}

nx_obj_t B(const char *data) {
    return nx_obj_new_bytes((const uint8_t *)data, strlen(data));
}

// nx_obj_new_bytearray takes the length first and the data second, the reverse of the bytes
// constructor.
nx_obj_t BA(const char *data) {
    return nx_obj_new_bytearray(strlen(data), data);
}

nx_obj_t I(nx_int_t v) {
    return NX_OBJ_NEW_SMALL_INT(v);
}

std::string repr(nx_obj_t o) {
    return nx_test_print(o, PRINT_REPR);
}

// Calls the slot of the left operand's type directly, with no dispatch around it. A test can
// therefore see the raw NX_OBJ_NULL that a slot returns for an unsupported pair. The left
// operand's type must have a binary_op slot.
nx_obj_t binop(nx_binary_op_t op, nx_obj_t a, nx_obj_t b) {
    const nx_obj_type_t *t = nx_obj_get_type(a);
    return NX_OBJ_TYPE_GET_SLOT(t, binary_op)(op, a, b);
}

// The sentinel as third argument asks for a load. Tests that store call nx_obj_subscr themselves
// with a real value there.
nx_obj_t subscr(nx_obj_t base, nx_obj_t index) {
    return nx_obj_subscr(base, index, NX_OBJ_SENTINEL);
}

// ---- Construction ---------------------------------------------------------------------

TEST_F(BytesTest, Constructor) {
    // Comparing handles is deliberate here: an empty result must be the shared empty object, not
    // merely another object of length zero.
    EXPECT_EQ(nx_test_call_type(&nx_type_bytes, {}), nx_const_empty_bytes);
    // A lone integer is a count of zero bytes, not a byte value, so 3 gives three zeros, 0 gives
    // the shared empty object and a negative count is refused.
    EXPECT_EQ(repr(nx_test_call_type(&nx_type_bytes, {I(3)})), "b'\\x00\\x00\\x00'");
    EXPECT_EQ(nx_test_call_type(&nx_type_bytes, {I(0)}), nx_const_empty_bytes);
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_bytes, {I(-1)}); }), "ValueError: ");
    nx_obj_t b = B("keep");
    // Bytes cannot change, so converting bytes to bytes may return the argument itself.
    EXPECT_EQ(nx_test_call_type(&nx_type_bytes, {b}), b);
    // The largest byte value is 255, and True counts as 1, so the items become 01 ff 01.
    nx_obj_t items[3] = {I(1), I(255), nx_const_true};
    EXPECT_EQ(repr(nx_test_call_type(&nx_type_bytes, {nx_obj_new_list(3, items)})), "b'\\x01\\xff\\x01'");
    EXPECT_EQ(repr(nx_test_call_type(&nx_type_bytes, {nx_obj_new_tuple(3, items)})), "b'\\x01\\xff\\x01'");
    // 256 is the first value too large for a byte. The lambdas capture this array by reference and
    // build the list when they run, so each later change to bad[1] reaches the next check.
    nx_obj_t bad[2] = {I(1), I(256)};
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_type(&nx_type_bytes, {nx_obj_new_list(2, bad)}); }),
              "ValueError: bytes value out of range");
    bad[1] = I(-1);
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_type(&nx_type_bytes, {nx_obj_new_list(2, bad)}); }),
              "ValueError: bytes value out of range");
    bad[1] = S("x");
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_type(&nx_type_bytes, {nx_obj_new_list(2, bad)}); }),
              "TypeError: can't convert str to int");
    EXPECT_EQ(repr(nx_test_call_type(&nx_type_bytes, {BA("a\x01")})), "b'a\\x01'");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_bytes, {I(1), I(2)}); }), "TypeError: wrong number of arguments");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_bytes, {nx_const_none}); }), "TypeError: 'NoneType' object isn't iterable");
    // Keyword arguments follow the positional ones as name and value pairs: one positional 1, then
    // x=2.
    nx_obj_t kw[3] = {I(1), S("x"), I(2)};
    EXPECT_EQ(nx_test_exc_of([&] { nx_call_function_n_kw(NX_OBJ_FROM_PTR(&nx_type_bytes), 1, 1, kw); }),
              "TypeError: keyword argument(s) not implemented - use normal args instead");
}

TEST_F(BytesTest, FromStrWithEncoding) {
    // The data comparison below casts both handles to nx_obj_str_t, so this text has to live in a
    // string object and not be a bare qstr.
    nx_obj_t s = S("caf\xc3\xa9 with a long enough text");
    nx_obj_t b = nx_test_call_type(&nx_type_bytes, {s, S("utf-8")});
    EXPECT_EQ(repr(b), "b'caf\\xc3\\xa9 with a long enough text'");
    // The bytes share the text and its hash.
    EXPECT_EQ(((nx_obj_str_t *)NX_OBJ_TO_PTR(b))->data, ((nx_obj_str_t *)NX_OBJ_TO_PTR(s))->data);
    // Equal hashes do not make the two equal: OperatorsUseBuffers shows that bytes and str with
    // the same content compare unequal.
    EXPECT_EQ(nx_obj_hash(b), nx_obj_hash(s));
    EXPECT_EQ(repr(nx_test_call_type(&nx_type_bytes, {S("split"), S("ascii")})), "b'split'");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_bytes, {S("\xc3\xa9"), S("ascii")}); }), "UnicodeError: ");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_bytes, {S("abc")}); }), "TypeError: string argument without an encoding");
    // Four arguments are too many, yet the message is the same as for a missing encoding.
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_bytes, {S("a"), S("utf-8"), S("x"), S("y")}); }),
              "TypeError: string argument without an encoding");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_bytes, {S("a"), S("utf-16")}); }), "LookupError: unknown encoding: utf-16");
}

// Single quotes are the default. Double quotes are used only when the data holds a single quote
// and no double quote; with both present, single quotes stay and the inner single quote is
// escaped.
TEST_F(BytesTest, Repr) {
    // The length is stored beside the text because one case begins with a zero byte, where strlen
    // would report 0 instead of 5.
    struct {
        const char *in;
        size_t len;
        const char *out;
    } cases[] = {
        {"", 0, "b''"},
        {"abc", 3, "b'abc'"},
        {"it's", 4, "b\"it's\""},
        {"'\"", 2, "b'\\'\"'"},
        {"\\", 1, "b'\\\\'"},
        {"\x00\x1f\x7f\x80\xff", 5, "b'\\x00\\x1f\\x7f\\x80\\xff'"},
        {"\t\n\r", 3, "b'\\t\\n\\r'"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(repr(nx_obj_new_bytes((const uint8_t *)c.in, c.len)), c.out);
        // For bytes the str form equals the repr form, prefix and escapes included. Only
        // PRINT_RAW, checked below, writes the bytes as they are.
        EXPECT_EQ(nx_test_print(nx_obj_new_bytes((const uint8_t *)c.in, c.len), PRINT_STR), c.out);
    }
    EXPECT_EQ(nx_test_print(B("raw\x01"), PRINT_RAW), "raw\x01");
    EXPECT_EQ(repr(BA("it's")), "bytearray(b\"it's\")");
    EXPECT_EQ(repr(BA("")), "bytearray(b'')");
}

// ---- Indexing, iteration ----------------------------------------------------------------

TEST_F(BytesTest, IndexingAndSlicing) {
    // Four bytes but three characters: 61, c3 a9, 7a. Lengths and indices count bytes, so index 1
    // gives 0xc3, half of a character, and -1 means 4 - 1 = 3, the z.
    nx_obj_t b = nx_obj_new_bytes((const uint8_t *)"a\xc3\xa9z", 4);
    EXPECT_EQ(nx_obj_len(b), I(4));
    EXPECT_EQ(subscr(b, I(1)), I(0xc3));
    EXPECT_EQ(subscr(b, I(-1)), I('z'));
    EXPECT_EQ(nx_test_exc_of([&] { subscr(b, I(4)); }), "IndexError: index out of range");
    // A float is refused by type, even when its value is a whole number.
    EXPECT_EQ(nx_test_exc_of([&] { subscr(b, nx_obj_new_float(0.0f)); }), "TypeError: bytes indices must be integers, not float");
    nx_obj_t none = nx_const_none;
    // Slice bounds are clamped instead of raising: -2 becomes 2, 100 becomes 4, and a start of 3
    // beyond a stop of 1 gives an empty result. A plain index of 4 above raises.
    EXPECT_EQ(repr(subscr(b, nx_obj_new_slice(I(1), I(3), none))), "b'\\xc3\\xa9'");
    EXPECT_EQ(repr(subscr(b, nx_obj_new_slice(I(-2), none, none))), "b'\\xa9z'");
    EXPECT_EQ(repr(subscr(b, nx_obj_new_slice(I(3), I(1), none))), "b''");
    EXPECT_EQ(repr(subscr(b, nx_obj_new_slice(none, I(100), none))), "b'a\\xc3\\xa9z'");
    EXPECT_EQ(nx_test_exc_of([&] { subscr(b, nx_obj_new_slice(none, none, I(2))); }),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_subscr(b, I(0), I(1)); }), "TypeError: 'bytes' object doesn't support item assignment");
}

TEST_F(BytesTest, IterationYieldsIntegers) {
    const char *kinds[] = {"bytes", "bytearray"};
    for (const char *kind : kinds) {
        // Index 5 is the terminator of "bytes" but an r in "bytearray", which is enough to tell
        // the two kinds apart.
        nx_obj_t b = kind[5] == 0 ? nx_obj_new_bytes((const uint8_t *)"\x00\x7f\xff", 3) : nx_obj_new_bytearray(3, "\x00\x7f\xff");
        // The caller supplies storage for the iterator, so this buffer has to outlive every use of
        // the iterator.
        nx_obj_iter_buf_t buf;
        nx_obj_t it = nx_getiter(b, &buf);
        EXPECT_EQ(nx_iternext(it), I(0)) << kind;
        EXPECT_EQ(nx_iternext(it), I(0x7f)) << kind;
        // The last byte must come out as 255. Reading it through a signed char would give -1.
        EXPECT_EQ(nx_iternext(it), I(0xff)) << kind;
        EXPECT_EQ(nx_iternext(it), NX_OBJ_STOP_ITERATION) << kind;
    }
}

// ---- Operators ---------------------------------------------------------------------------------

TEST_F(BytesTest, OperatorsUseBuffers) {
    nx_obj_t ab = B("ab");
    EXPECT_EQ(repr(binop(NX_BINARY_OP_ADD, ab, B("cd"))), "b'abcd'");
    // A str operand is used through its buffer.
    nx_obj_t r = binop(NX_BINARY_OP_ADD, ab, S("\xc3\xa9"));
    // The left operand decides the type of the sum, so bytes plus str stays bytes.
    EXPECT_TRUE(nx_obj_is_exact_type(r, &nx_type_bytes));
    EXPECT_EQ(repr(r), "b'ab\\xc3\\xa9'");
    // The slot takes the container first and the searched value second, the reverse of how the in
    // operator is written.
    EXPECT_EQ(binop(NX_BINARY_OP_CONTAINS, ab, S("b")), nx_const_true);
    EXPECT_EQ(binop(NX_BINARY_OP_CONTAINS, ab, BA("ab")), nx_const_true);
    EXPECT_EQ(binop(NX_BINARY_OP_CONTAINS, ab, B("ba")), nx_const_false);
    // An integer has no buffer to add. The slot reports this by returning NX_OBJ_NULL and raises
    // nothing itself.
    EXPECT_EQ(binop(NX_BINARY_OP_ADD, ab, I(1)), NX_OBJ_NULL);
    // Adding an empty right side gives the left; an empty left gives the
    // right only when that is bytes too.
    EXPECT_EQ(binop(NX_BINARY_OP_ADD, ab, nx_const_empty_bytes), ab);
    EXPECT_EQ(binop(NX_BINARY_OP_ADD, nx_const_empty_bytes, ab), ab);
    nx_obj_t ba = BA("xy");
    // The right side is a bytearray here, so it cannot be handed back as the result; its content
    // is put into a bytes object instead.
    r = binop(NX_BINARY_OP_ADD, nx_const_empty_bytes, ba);
    EXPECT_TRUE(nx_obj_is_exact_type(r, &nx_type_bytes)) << repr(r);
    EXPECT_EQ(repr(r), "b'xy'");
    EXPECT_EQ(repr(binop(NX_BINARY_OP_MULTIPLY, ab, I(2))), "b'abab'");
    EXPECT_EQ(binop(NX_BINARY_OP_MULTIPLY, ab, I(0)), nx_const_empty_bytes);
    EXPECT_EQ(binop(NX_BINARY_OP_LESS, ab, B("abc")), nx_const_true);
    // Order is by unsigned value: 0xff is 255 and sorts after a, which is 97.
    EXPECT_EQ(binop(NX_BINARY_OP_MORE, B("\xff"), B("a")), nx_const_true);
    EXPECT_EQ(binop(NX_BINARY_OP_LESS, ab, ba), nx_const_true);
    EXPECT_TRUE(nx_obj_equal(ab, B("ab")));
    // Bytes and bytearray compare by content in either order, while a str is never equal to bytes
    // here, although addition accepts its buffer.
    EXPECT_TRUE(nx_obj_equal(ab, BA("ab")));
    EXPECT_TRUE(nx_obj_equal(BA("ab"), ab));
    EXPECT_FALSE(nx_obj_equal(BA("ab"), BA("abc")));
    EXPECT_FALSE(nx_obj_equal(BA("ab"), I(1)));
    EXPECT_FALSE(nx_obj_equal(ab, S("ab")));
}

// ---- hex and fromhex ------------------------------------------------------------------------------

TEST_F(BytesTest, Hex) {
    // The separator goes between bytes only, so n bytes give 2n + (n - 1) characters: two bytes
    // give five, and a single byte shows no separator at all.
    EXPECT_EQ(nx_test_print(nx_test_call_method(B("ab"), "hex", {S(":")})), "61:62");
    EXPECT_EQ(nx_test_print(nx_test_call_method(nx_obj_new_bytes((const uint8_t *)"\x00\xff\x10", 3), "hex", {})), "00ff10");
    EXPECT_EQ(nx_test_call_method(nx_const_empty_bytes, "hex", {}), NX_OBJ_NEW_QSTR(NX_QSTR_));
    EXPECT_EQ(nx_test_call_method(nx_const_empty_bytes, "hex", {S("-")}), NX_OBJ_NEW_QSTR(NX_QSTR_));
    EXPECT_EQ(nx_test_print(nx_test_call_method(B("a"), "hex", {S("-")})), "61");
    EXPECT_EQ(nx_test_print(nx_test_call_method(BA("abc"), "hex", {B(" ")})), "61 62 63");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(B("ab"), "hex", {S("::")}); }), "ValueError: sep must be length 1.");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(B("ab"), "hex", {S("")}); }), "ValueError: sep must be length 1.");
    // One character, but two bytes in UTF-8: the length is counted in bytes. It is also checked
    // before the ASCII rule, which the single byte 0xff below reaches.
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(B("ab"), "hex", {S("\xc3\xa9")}); }), "ValueError: sep must be length 1.");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(B("ab"), "hex", {B("\xff")}); }), "ValueError: sep must be ASCII.");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(B("ab"), "hex", {I(1)}); }), "TypeError: can't convert 'int' object to str implicitly");
}

TEST_F(BytesTest, FromHex) {
    // The first argument is the class to build, so the same parser serves bytes and bytearray.
    nx_obj_t bytes_type = NX_OBJ_FROM_PTR(&nx_type_bytes);
    EXPECT_EQ(repr(nx_obj_bytes_fromhex(bytes_type, S("6162"))), "b'ab'");
    // Whitespace of any amount may stand before, between and after pairs, and digits may be of
    // either case. It may not split a pair: "6 1" fails below, as does an odd number of digits.
    EXPECT_EQ(repr(nx_obj_bytes_fromhex(bytes_type, S(" 61  62\t0A "))), "b'ab\\n'");
    EXPECT_EQ(nx_obj_bytes_fromhex(bytes_type, S("")), nx_const_empty_bytes);
    EXPECT_EQ(repr(nx_obj_bytes_fromhex(bytes_type, B("ff00"))), "b'\\xff\\x00'");
    EXPECT_EQ(repr(nx_obj_bytes_fromhex(NX_OBJ_FROM_PTR(&nx_type_bytearray), S("01 02"))), "bytearray(b'\\x01\\x02')");
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_bytes_fromhex(bytes_type, S("616")); }), "ValueError: non-hex digit");
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_bytes_fromhex(bytes_type, S("6 1")); }), "ValueError: non-hex digit");
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_bytes_fromhex(bytes_type, S("zz")); }), "ValueError: non-hex digit");
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_bytes_fromhex(bytes_type, I(1)); }), "TypeError: object with buffer protocol required");
    // Looked up on the class, it is a class method.
    nx_obj_t call[3];
    // The lookup fills call[0] with the function and call[1] with the object it is bound to, here
    // the class itself. If nothing is found call[0] stays null, so the assertion has to stop the
    // test before the call.
    nx_load_method_maybe(bytes_type, qstr_from_str("fromhex"), call);
    ASSERT_NE(call[0], NX_OBJ_NULL);
    EXPECT_EQ(call[1], bytes_type);
    call[2] = S("7a");
    // The count of 1 covers only call[2]; the bound class in call[1] is not included.
    EXPECT_EQ(repr(nx_call_method_n_kw(1, 0, call)), "b'z'");
}

// ---- Methods on bytes and bytearray --------------------------------------------------------------

TEST_F(BytesTest, FindAcceptsAByteValue) {
    nx_obj_t b = B("abcb");
    EXPECT_EQ(nx_test_call_method(b, "find", {I('b')}), I(1));
    EXPECT_EQ(nx_test_call_method(b, "rfind", {I('b')}), I(3));
    EXPECT_EQ(nx_test_call_method(b, "find", {I('z')}), I(-1));
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_method(b, "find", {I(256)}); }), "ValueError: bytes value out of range");
    // A negative value is rejected as a byte before any search, so index reports the range and not
    // a missing substring.
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_method(b, "index", {I(-1)}); }), "ValueError: bytes value out of range");
    EXPECT_EQ(nx_test_call_method(b, "find", {BA("cb")}), I(2));
    EXPECT_EQ(nx_test_call_method(BA("abcb"), "find", {B("cb")}), I(2));
    EXPECT_EQ(nx_test_call_method(B("\xc3\xa9z"), "find", {B("z")}), I(2));  // a byte offset
}

TEST_F(BytesTest, BytearrayResultsAreNewObjects) {
    nx_obj_t ba = BA("text");
    const char *same_methods[] = {"strip", "lstrip", "rstrip", "lower"};
    // The text has no outer whitespace and no capitals, so these methods change nothing. That is
    // when returning the receiver would be tempting, but a bytearray can change, and a later edit
    // to the result would then alter the original too.
    for (const char *m : same_methods) {
        nx_obj_t r = nx_test_call_method(ba, m, {});
        EXPECT_NE(r, ba) << m;
        EXPECT_TRUE(nx_obj_is_exact_type(r, &nx_type_bytearray)) << m;
        EXPECT_EQ(repr(r), "bytearray(b'text')") << m;
    }
    nx_obj_t r = nx_test_call_method(ba, "replace", {B("q"), B("r")});
    EXPECT_NE(r, ba);
    EXPECT_EQ(repr(r), "bytearray(b'text')");
    // A count of 0 forbids every replacement, even though t occurs twice.
    r = nx_test_call_method(ba, "replace", {B("t"), B("r"), I(0)});
    EXPECT_NE(r, ba);
    // A width of 2 is below the length of 4, so no padding is added, yet a copy is still due.
    r = nx_test_call_method(ba, "center", {I(2)});
    EXPECT_NE(r, ba);
    EXPECT_EQ(repr(r), "bytearray(b'text')");
    nx_obj_t part = nx_test_call_method(ba, "partition", {B("#")});
    nx_obj_tuple_t *t = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(part);
    EXPECT_NE(t->items[0], ba);
    // The separator is not found, so the last two parts are both empty. They must be separate
    // objects, or appending to one would show in the other.
    EXPECT_NE(t->items[1], t->items[2]);
    EXPECT_EQ(repr(part), "(bytearray(b'text'), bytearray(b''), bytearray(b''))");
    EXPECT_EQ(repr(nx_test_call_method(ba, "split", {B("x")})), "[bytearray(b'te'), bytearray(b't')]");
    nx_obj_t items[2] = {B("a"), BA("b")};
    // Items may mix bytes and bytearray; the separator's type alone decides the type of the joined
    // result.
    EXPECT_EQ(repr(nx_test_call_method(BA("-"), "join", {nx_obj_new_list(2, items)})), "bytearray(b'a-b')");
    EXPECT_EQ(repr(nx_test_call_method(B("-"), "join", {nx_obj_new_list(2, items)})), "b'a-b'");
    // Immutable receivers come back unchanged.
    nx_obj_t b = B("text");
    EXPECT_EQ(nx_test_call_method(b, "strip", {}), b);
    EXPECT_EQ(nx_test_call_method(b, "center", {I(2)}), b);
}

TEST_F(BytesTest, DecodeAndStrOfBytes) {
    nx_obj_t s = nx_test_call_method(B("caf\xc3\xa9"), "decode", {});
    EXPECT_EQ(nx_test_print(s), "caf\xc3\xa9");
    // Five bytes decode to four characters, because c3 a9 is one character, and the length of a
    // str counts characters.
    EXPECT_EQ(nx_obj_len(s), I(4));
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(B("\xff"), "decode", {}); }), "UnicodeError: ");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(B("\xc3\xa9"), "decode", {S("ascii")}); }), "UnicodeError: ");
    EXPECT_EQ(nx_test_print(nx_test_call_method(BA("ok"), "decode", {S("utf-8"), S("ignore")})), "ok");
}

// ---- bytearray basics -----------------------------------------------------------------------------

TEST_F(BytesTest, BytearrayConstructAppendExtend) {
    EXPECT_EQ(repr(nx_test_call_type(&nx_type_bytearray, {})), "bytearray(b'')");
    EXPECT_EQ(repr(nx_test_call_type(&nx_type_bytearray, {I(3)})), "bytearray(b'\\x00\\x00\\x00')");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_bytearray, {I(3), I(1)}); }), "TypeError: wrong number of arguments");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_bytearray, {S("abc")}); }), "TypeError: string argument without an encoding");
    EXPECT_EQ(repr(nx_test_call_type(&nx_type_bytearray, {S("\xc3\xa9"), S("utf-8")})), "bytearray(b'\\xc3\\xa9')");
    EXPECT_EQ(repr(nx_test_call_type(&nx_type_bytearray, {B("xy")})), "bytearray(b'xy')");
    nx_obj_t items[2] = {I(1), I(2)};
    EXPECT_EQ(repr(nx_test_call_type(&nx_type_bytearray, {nx_obj_new_list(2, items)})), "bytearray(b'\\x01\\x02')");

    nx_obj_t ba = nx_test_call_type(&nx_type_bytearray, {});
    // This pointer stays in use through the whole test, so it relies on the array object keeping
    // its address while its storage grows.
    nx_obj_array_t *a = (nx_obj_array_t *)NX_OBJ_TO_PTR(ba);
    nx_test_call_method(ba, "append", {I('a')});
    // The first append to an empty array makes room for 8: one used, 7 free. Seven more fill it,
    // and the ninth adds 8 again, giving 9 used and 7 free of 16.
    EXPECT_EQ(a->len, 1u);
    EXPECT_EQ(a->free, 7u);
    for (int i = 0; i < 7; i++) {
        nx_test_call_method(ba, "append", {I('b')});
    }
    EXPECT_EQ(a->free, 0u);
    nx_test_call_method(ba, "append", {I('c')});
    EXPECT_EQ(a->len, 9u);
    EXPECT_EQ(a->free, 7u);
    // Append reports a bad value as OverflowError, where the constructor raises ValueError. The
    // length must still be 9 afterwards: a failed append leaves no element behind.
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_method(ba, "append", {I(256)}); }), "OverflowError: integer out of range");
    EXPECT_EQ(a->len, 9u);
    nx_test_call_method(ba, "extend", {B("xyz")});
    EXPECT_EQ(repr(ba), "bytearray(b'abbbbbbbcxyz')");
    // The source is the array being extended. Its storage may move while growing, so the 12 bytes
    // to copy must be read correctly after that, giving 24.
    nx_test_call_method(ba, "extend", {ba});
    EXPECT_EQ(nx_obj_len(ba), I(24));
    nx_obj_t more[2] = {I(1), I(2)};
    // A list has no byte buffer, so its items are appended one by one: 24 + 2 = 26.
    nx_test_call_method(ba, "extend", {nx_obj_new_list(2, more)});
    EXPECT_EQ(nx_obj_len(ba), I(26));
}

TEST_F(BytesTest, BytearraySubscriptAndOperators) {
    nx_obj_t ba = BA("abcd");
    EXPECT_EQ(subscr(ba, I(-1)), I('d'));
    nx_obj_subscr(ba, I(0), I('z'));
    EXPECT_EQ(repr(ba), "bytearray(b'zbcd')");
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_subscr(ba, I(0), I(256)); }), "OverflowError: integer out of range");
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_subscr(ba, I(9), I(1)); }), "IndexError: index out of range");
    nx_obj_t none = nx_const_none;
    EXPECT_EQ(repr(subscr(ba, nx_obj_new_slice(I(1), I(3), none))), "bytearray(b'bc')");
    // Three bytes into a two-byte slice grow it by one; one byte shrinks it.
    nx_obj_subscr(ba, nx_obj_new_slice(I(1), I(3), none), B("XYZ"));
    EXPECT_EQ(repr(ba), "bytearray(b'zXYZd')");
    nx_obj_subscr(ba, nx_obj_new_slice(I(1), I(3), none), B("Q"));
    EXPECT_EQ(repr(ba), "bytearray(b'zQZd')");
    // The slice 0:0 is empty, so this inserts without removing anything. Source and target are the
    // same array, and the four original bytes must survive being shifted, giving eight.
    nx_obj_subscr(ba, nx_obj_new_slice(I(0), I(0), none), ba);
    EXPECT_EQ(repr(ba), "bytearray(b'zQZdzQZd')");
    // A str is refused here, unlike on the right side of bytes addition.
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_subscr(ba, nx_obj_new_slice(I(0), I(1), none), S("x")); }),
              "NotImplementedError: array/bytes required on right side");
    EXPECT_EQ(binop(NX_BINARY_OP_CONTAINS, BA("abcd"), B("bc")), nx_const_true);
    // None is simply not contained, while an integer raises NotImplementedError from the slot
    // instead of returning NX_OBJ_NULL.
    EXPECT_EQ(binop(NX_BINARY_OP_CONTAINS, BA("abcd"), nx_const_none), nx_const_false);
    EXPECT_EQ(nx_test_exc_of([] { binop(NX_BINARY_OP_CONTAINS, BA("abcd"), I(1)); }), "NotImplementedError: ");
    EXPECT_EQ(repr(binop(NX_BINARY_OP_ADD, BA("ab"), B("cd"))), "bytearray(b'abcd')");
    nx_obj_t x = BA("ab");
    // The in-place form must return the left object itself, changed: two bytes times 3 give six.
    // Multiplying by 0 then empties that same object.
    EXPECT_EQ(binop(NX_BINARY_OP_INPLACE_MULTIPLY, x, I(3)), x);
    EXPECT_EQ(repr(x), "bytearray(b'ababab')");
    binop(NX_BINARY_OP_INPLACE_MULTIPLY, x, I(0));
    EXPECT_EQ(repr(x), "bytearray(b'')");
    EXPECT_EQ(binop(NX_BINARY_OP_MORE, BA("b"), B("a")), nx_const_true);
}

TEST_F(BytesTest, CenterAndClasses) {
    // Padding is 5 - 2 = 3, and the odd space goes to the right: one before, two after.
    EXPECT_EQ(repr(nx_test_call_method(B("ab"), "center", {I(5)})), "b' ab  '");
    EXPECT_EQ(repr(nx_test_call_method(BA("ab"), "center", {I(4)})), "bytearray(b' ab ')");
    // Bytes of 128 and above belong to no class and have no case.
    EXPECT_EQ(nx_test_call_method(B("\xc3\xa9"), "isalpha", {}), nx_const_false);
    // Only A changes. The bytes c3 89 would be a capital letter in UTF-8, but case is applied to
    // single ASCII bytes.
    EXPECT_EQ(repr(nx_test_call_method(B("A\xc3\x89z"), "lower", {})), "b'a\\xc3\\x89z'");
    EXPECT_EQ(nx_test_call_method(nx_const_empty_bytes, "isspace", {}), nx_const_false);
    // Digits are ignored as long as at least one letter is present and lower case; with digits
    // alone the answer is false.
    EXPECT_EQ(nx_test_call_method(B("1a"), "islower", {}), nx_const_true);
    EXPECT_EQ(nx_test_call_method(B("12"), "islower", {}), nx_const_false);
}

}  // namespace
