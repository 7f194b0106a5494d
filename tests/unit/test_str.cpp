// str: construction and interning, validity, printing, indexing and
// slicing by code point, iteration, operators, hashing and the behaviour of
// the methods where this dialect differs from CPython or must guard sizes.
#include <functional>
#include <string>

#include "py/objarray.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objslice.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "test_support.h"

namespace {

class StrTest : public NxHeapTest {};

// Measures the text with strlen, so it cannot hold a zero byte. The result is a qstr when the text
// is already interned and a heap object otherwise, which matters wherever a test compares objects
// rather than text.
nx_obj_t S(const char *text) {
    return nx_obj_new_str(text, strlen(text));
}

// Takes an explicit length in bytes, so the data may contain zero bytes or invalid UTF-8.
nx_obj_t B(const char *data, size_t len) {
    return nx_obj_new_bytes((const uint8_t *)data, len);
}

// For values in the small int range; the test of huge indices builds its number with
// nx_obj_new_int_from_ll instead.
nx_obj_t I(nx_int_t v) {
    return NX_OBJ_NEW_SMALL_INT(v);
}

std::string repr(nx_obj_t o) {
    return nx_test_print(o, PRINT_REPR);
}

// The raw bytes of the text without quotes or escapes, for comparing content; repr shows the type
// and the escapes as well.
std::string text(nx_obj_t o) {
    size_t len;
    const char *d = nx_obj_str_get_data(o, &len);
    return std::string(d, len);
}

// The sentinel as third argument asks for a load. Another object there would mean a store and
// NX_OBJ_NULL a deletion, as IndexingByCodePoint shows.
nx_obj_t subscr(nx_obj_t base, nx_obj_t index) {
    return nx_obj_subscr(base, index, NX_OBJ_SENTINEL);
}

// Calls the operator function of str directly, so an unsupported operand shows up as NX_OBJ_NULL
// and not as a TypeError.
nx_obj_t binop(nx_binary_op_t op, nx_obj_t a, nx_obj_t b) {
    return nx_obj_str_binary_op(op, a, b);
}

// ---- Construction and validity ----------------------------------------------------

TEST_F(StrTest, KnownTextComesBackInterned) {
    nx_obj_t s = S("append");
    EXPECT_TRUE(nx_obj_is_qstr(s));
    EXPECT_EQ(NX_OBJ_QSTR_VALUE(s), (size_t)NX_QSTR_append);
    // New text is not interned by the lookup.
    nx_obj_t t = S("no such interned text 123");
    EXPECT_FALSE(nx_obj_is_qstr(t));
    EXPECT_TRUE(nx_obj_is_exact_type(t, &nx_type_str));
    EXPECT_TRUE(nx_obj_str_equal(t, S("no such interned text 123")));
    // A qstr and a heap object with the same text are equal.
    nx_obj_t heap = nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)"append", 6);
    EXPECT_FALSE(nx_obj_is_qstr(heap));
    EXPECT_TRUE(nx_obj_equal(heap, s));
    // Equal objects must hash alike, or a dict filled with one form would not find the other.
    EXPECT_EQ(nx_obj_hash(heap), nx_obj_hash(s));
}

TEST_F(StrTest, InvalidUtf8IsRefused) {
    // In order: a byte that cannot occur, a lead byte without its continuation, a three-byte
    // sequence cut short, a lone continuation byte, a lead byte beyond the range, and U+110000,
    // one past the last code point. Every constructor in the loop must refuse each of them.
    const char *bad[] = {"\xff", "a\xc3", "\xe2\x82", "\x80", "\xf5\x80\x80\x80", "\xf4\x90\x80\x80"};
    for (const char *b : bad) {
        nx_obj_t exc = nx_test_catch_call([&] { nx_obj_new_str(b, strlen(b)); });
        EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_UnicodeError)) << repr(nx_obj_new_bytes((const uint8_t *)b, strlen(b)));
        vstr_t vstr;
        vstr_init(&vstr, 4);
        vstr_add_str(&vstr, b);
        exc = nx_test_catch_call([&] { nx_obj_new_str_from_vstr(&vstr); });
        EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_UnicodeError));
        // Set up afresh, because the previous constructor was handed the buffer of this vstr.
        vstr_init(&vstr, 4);
        vstr_add_str(&vstr, b);
        exc = nx_test_catch_call([&] { nx_obj_new_str_type_from_vstr(&nx_type_str, &vstr); });
        EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_UnicodeError));
        exc = nx_test_catch_call([&] { nx_obj_new_str_of_type(&nx_type_str, (const uint8_t *)b, strlen(b)); });
        EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_UnicodeError));
    }
    // Valid sequences of two, three and four bytes pass through unchanged.
    EXPECT_EQ(text(S("\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80")), "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80");
}

TEST_F(StrTest, FromVstrTakesTheBuffer) {
    vstr_t vstr;
    vstr_init(&vstr, 64);
    vstr_add_str(&vstr, "some text not interned anywhere");
    nx_obj_t s = nx_obj_new_str_from_vstr(&vstr);
    EXPECT_EQ(text(s), "some text not interned anywhere");
    const nx_obj_str_t *o = (const nx_obj_str_t *)NX_OBJ_TO_PTR(s);
    // A zero byte follows the text and is not counted in len, so the data can also be read as a C
    // string.
    EXPECT_EQ(o->data[o->len], 0);
    // The hash is stored at creation and must match the one computed for interned text.
    EXPECT_EQ(o->hash, qstr_compute_hash(o->data, o->len));
    vstr_init(&vstr, 8);
    vstr_add_str(&vstr, "split");
    // Known text gives the existing qstr here as well, instead of an object around the buffer.
    EXPECT_TRUE(nx_obj_is_qstr(nx_obj_new_str_from_vstr(&vstr)));
    vstr_init(&vstr, 8);
    vstr_add_str(&vstr, "xy");
    nx_obj_t ba = nx_obj_new_str_type_from_vstr(&nx_type_bytearray, &vstr);
    EXPECT_EQ(repr(ba), "bytearray(b'xy')");
}

TEST_F(StrTest, StrConstructor) {
    EXPECT_EQ(nx_test_call_type(&nx_type_str, {}), NX_OBJ_NEW_QSTR(NX_QSTR_));
    EXPECT_EQ(text(nx_test_call_type(&nx_type_str, {I(-42)})), "-42");
    // Without an encoding, bytes are not decoded: the result is their printed form, prefix and
    // quotes included. Double quotes are used because the data contains a single one.
    EXPECT_EQ(text(nx_test_call_type(&nx_type_str, {B("a'b", 3)})), "b\"a'b\"");
    EXPECT_EQ(text(nx_test_call_type(&nx_type_str, {nx_const_none})), "None");
    nx_obj_t items[2] = {S("x"), I(1)};
    nx_obj_t list = nx_obj_new_list(2, items);
    EXPECT_EQ(text(nx_test_call_type(&nx_type_str, {list})), "['x', 1]");
    // Decoding.
    nx_obj_t bytes = B("caf\xc3\xa9 long enough not interned", 30);
    nx_obj_t s = nx_test_call_type(&nx_type_str, {bytes, S("utf-8")});
    EXPECT_EQ(text(s), "caf\xc3\xa9 long enough not interned");
    // The str shares the bytes' data.
    EXPECT_EQ(((nx_obj_str_t *)NX_OBJ_TO_PTR(s))->data, ((nx_obj_str_t *)NX_OBJ_TO_PTR(bytes))->data);
    // Known text becomes a qstr even when it is decoded from bytes, so sharing of data cannot be
    // relied on.
    EXPECT_TRUE(nx_obj_is_qstr(nx_test_call_type(&nx_type_str, {B("join", 4), S("utf8")})));
    EXPECT_EQ(text(nx_test_call_type(&nx_type_str, {B("abc", 3), S("ascii"), S("strict")})), "abc");
    EXPECT_EQ(text(nx_test_call_type(&nx_type_str, {nx_obj_new_bytearray(2, "hi"), S("UTF-8")})), "hi");
    // These two bytes are valid UTF-8, but ascii refuses bytes above 0x7f.
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_str, {B("\xc3\xa9", 2), S("ascii")}); }), "UnicodeError: ");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_str, {B("\xff", 1), S("utf-8")}); }), "UnicodeError: ");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_str, {B("a", 1), S("latin-1")}); }),
              "LookupError: unknown encoding: latin-1");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_str, {I(1), S("utf-8")}); }),
              "TypeError: object with buffer protocol required");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_str, {I(1), I(2), I(3), I(4)}); }),
              "TypeError: function expected at most 3 arguments, got 4");
    // Positional arguments come first, then a name and value for each keyword; the call states one
    // of each.
    nx_obj_t kw_args[3] = {B("a", 1), S("encoding"), S("utf-8")};
    EXPECT_EQ(nx_test_exc_of([&] { nx_call_function_n_kw(NX_OBJ_FROM_PTR(&nx_type_str), 1, 1, kw_args); }),
              "TypeError: keyword argument(s) not implemented - use normal args instead");
}

// ---- Printing ----------------------------------------------------------------------------

TEST_F(StrTest, ReprQuotingAndEscapes) {
    struct {
        const char *in;
        const char *out;
    } cases[] = {
        {"", "''"},
        {"abc", "'abc'"},
        {"it's \"x\"", "'it\\'s \"x\"'"},
        {"it's", "\"it's\""},
        {"say \"hi\"", "'say \"hi\"'"},
        {"back\\slash", "'back\\\\slash'"},
        {"\t\n\r\x01\x1f", "'\\t\\n\\r\\x01\\x1f'"},
        {"\x7f", "'\\x7f'"},
        {"\xc2\x85\xc2\xa0\xc2\xad", "'\\x85\\xa0\\xad'"},
        {"\xc2\xa1\xc3\xa9", "'\xc2\xa1\xc3\xa9'"},
        {"\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\x80\xe2\x80\x8f", "'\\u2028\\u2029\\u2000\\u200f'"},
        {"\xe2\x80\x90", "'\xe2\x80\x90'"},
        {"\xef\xbf\xbf", "'\\uffff'"},
        {"\xed\xa0\x80", "'\\ud800'"},
        {"\xf0\x9f\x98\x80", "'\xf0\x9f\x98\x80'"},
        {"\xf0\x9f\xbf\xbf", "'\\U0001ffff'"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(repr(S(c.in)), c.out) << c.in;
        // Plain printing must give back the input bytes, with no quoting or escaping.
        EXPECT_EQ(nx_test_print(S(c.in), PRINT_STR), c.in);
    }
}

TEST_F(StrTest, JsonText) {
    EXPECT_EQ(nx_test_print(S("a\"b\\c\n\r\t\x01\xc3\xa9"), PRINT_JSON), "\"a\\\"b\\\\c\\n\\r\\t\\u0001\xc3\xa9\"");
    std::string out;
    // A printer that appends each piece to out. Output may arrive in several calls, so the
    // callback must append and not assign.
    nx_print_t print = {&out, [](void *d, const char *str, size_t len) { ((std::string *)d)->append(str, len); }};
    // The length is passed separately, and the function writes the surrounding quotes itself.
    nx_str_print_json(&print, (const uint8_t *)"x\"\x1f", 3);
    EXPECT_EQ(out, "\"x\\\"\\u001f\"");
}

// ---- Indexing, slicing, length ------------------------------------------------------------

TEST_F(StrTest, IndexingByCodePoint) {
    nx_obj_t s = S("a\xc3\xa9");  // two characters, three bytes
    EXPECT_EQ(nx_obj_len(s), I(2));
    EXPECT_EQ(text(subscr(s, I(0))), "a");
    EXPECT_EQ(text(subscr(s, I(1))), "\xc3\xa9");
    // Negative indices count characters too: -1 + 2 = 1, the whole é and not its last byte.
    EXPECT_EQ(text(subscr(s, I(-1))), "\xc3\xa9");
    EXPECT_EQ(text(subscr(s, I(-2))), "a");
    // A single character comes back interned, even outside ASCII.
    EXPECT_TRUE(nx_obj_is_qstr(subscr(s, I(1))));
    EXPECT_EQ(nx_test_exc_of([&] { subscr(s, I(2)); }), "IndexError: string index out of range");
    // -3 + 2 is still negative. An index is not clipped the way a slice bound is.
    EXPECT_EQ(nx_test_exc_of([&] { subscr(s, I(-3)); }), "IndexError: string index out of range");
    EXPECT_EQ(nx_test_exc_of([&] { subscr(S(""), I(0)); }), "IndexError: string index out of range");
    EXPECT_EQ(nx_test_exc_of([&] { subscr(s, nx_obj_new_float(1.0f)); }), "TypeError: string indices must be integers, not float");
    EXPECT_EQ(nx_test_exc_of([&] { subscr(s, S("x")); }), "TypeError: string indices must be integers, not str");
    // True is accepted as the integer 1.
    EXPECT_EQ(text(subscr(s, nx_const_true)), "\xc3\xa9");
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_subscr(s, I(0), S("x")); }), "TypeError: 'str' object doesn't support item assignment");
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_subscr(s, I(0), NX_OBJ_NULL); }), "TypeError: 'str' object doesn't support item deletion");
}

TEST_F(StrTest, SlicingByCodePoint) {
    // Four characters in 1 + 2 + 3 + 1 = 7 bytes. The literal is split before the b because a hex
    // escape takes in every hex digit that follows, and \xacb would be one escape.
    nx_obj_t s = S("a\xc3\xa9\xe2\x82\xac" "b");  // a é € b
    nx_obj_t none = nx_const_none;
    // Bounds count characters and are clipped to 0..4. For example, a stop of -3 becomes 1 and
    // gives "a", a start of -2 becomes 2 and gives "€b", and a start past the stop gives an empty
    // text instead of an error.
    struct {
        nx_obj_t start, stop;
        const char *out;
    } cases[] = {
        {I(0), I(10), "a\xc3\xa9\xe2\x82\xac" "b"},
        {none, none, "a\xc3\xa9\xe2\x82\xac" "b"},
        {I(1), I(3), "\xc3\xa9\xe2\x82\xac"},
        {I(-2), none, "\xe2\x82\xac" "b"},
        {none, I(-3), "a"},
        {I(3), I(1), ""},
        {I(-100), I(1), "a"},
        {I(4), I(100), ""},
        {I(2), I(-1), "\xe2\x82\xac"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(text(subscr(s, nx_obj_new_slice(c.start, c.stop, none))), c.out);
    }
    // An explicit step of 1 is as good as None; the calls below show that other steps are refused,
    // including -1.
    EXPECT_EQ(text(subscr(s, nx_obj_new_slice(I(0), I(2), I(1)))), "a\xc3\xa9");
    EXPECT_EQ(nx_test_exc_of([&] { subscr(s, nx_obj_new_slice(none, none, I(2))); }),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_EQ(nx_test_exc_of([&] { subscr(s, nx_obj_new_slice(none, none, I(-1))); }),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_EQ(nx_test_exc_of([&] { subscr(s, nx_obj_new_slice(nx_obj_new_float(1.0f), none, none)); }),
              "TypeError: string indices must be integers, not float");
}

TEST_F(StrTest, IterationYieldsInternedCharacters) {
    nx_obj_t s = S("x\xc3\xa9\xf0\x9f\x98\x80");
    nx_obj_iter_buf_t buf;
    nx_obj_t it = nx_getiter(s, &buf);
    std::string seen;
    nx_obj_t item;
    int n = 0;
    while ((item = nx_iternext(it)) != NX_OBJ_STOP_ITERATION) {
        EXPECT_TRUE(nx_obj_is_qstr(item));
        seen += text(item) + "|";
        n++;
    }
    // Three characters from 1 + 2 + 4 bytes: the iterator advances by whole characters.
    EXPECT_EQ(n, 3);
    EXPECT_EQ(seen, "x|\xc3\xa9|\xf0\x9f\x98\x80|");
    // An exhausted iterator keeps reporting the end when it is asked again.
    EXPECT_EQ(nx_iternext(it), NX_OBJ_STOP_ITERATION);
}

// ---- Operators ------------------------------------------------------------------------------

TEST_F(StrTest, ConcatenationRepetitionComparison) {
    nx_obj_t ab = S("ab"), empty = S("");
    EXPECT_EQ(text(binop(NX_BINARY_OP_ADD, ab, S("cd"))), "abcd");
    // Adding an empty text returns the other operand itself. This compares objects and not text,
    // so a copy would fail.
    EXPECT_EQ(binop(NX_BINARY_OP_ADD, empty, ab), ab);
    EXPECT_EQ(binop(NX_BINARY_OP_ADD, ab, empty), ab);
    // NX_OBJ_NULL says that the operation is not supported for these operands; str does not join
    // with bytes or int.
    EXPECT_EQ(binop(NX_BINARY_OP_ADD, ab, B("x", 1)), NX_OBJ_NULL);
    EXPECT_EQ(binop(NX_BINARY_OP_ADD, ab, I(1)), NX_OBJ_NULL);
    EXPECT_EQ(text(binop(NX_BINARY_OP_MULTIPLY, ab, I(3))), "ababab");
    EXPECT_EQ(binop(NX_BINARY_OP_MULTIPLY, ab, I(0)), NX_OBJ_NEW_QSTR(NX_QSTR_));
    // A negative count acts like 0 and gives the interned empty text.
    EXPECT_EQ(binop(NX_BINARY_OP_MULTIPLY, ab, I(-5)), NX_OBJ_NEW_QSTR(NX_QSTR_));
    EXPECT_EQ(text(binop(NX_BINARY_OP_MULTIPLY, ab, nx_const_true)), "ab");
    EXPECT_EQ(binop(NX_BINARY_OP_MULTIPLY, ab, nx_obj_new_float(2.0f)), NX_OBJ_NULL);
    // Comparison goes byte by byte: é starts with 0xc3 and so sorts after z, which is 0x7a. A
    // prefix sorts before the longer text.
    struct {
        const char *a, *b;
        bool lt, le, eq, ge, gt;
    } cmp[] = {
        {"abc", "abd", true, true, false, false, false},
        {"ab", "abc", true, true, false, false, false},
        {"abc", "abc", false, true, true, true, false},
        {"b", "abc", false, false, false, true, true},
        {"", "", false, true, true, true, false},
        {"\xc3\xa9", "z", false, false, false, true, true},
    };
    for (auto &c : cmp) {
        nx_obj_t a = S(c.a), b = S(c.b);
        EXPECT_EQ(binop(NX_BINARY_OP_LESS, a, b), nx_obj_new_bool(c.lt)) << c.a << " " << c.b;
        EXPECT_EQ(binop(NX_BINARY_OP_LESS_EQUAL, a, b), nx_obj_new_bool(c.le)) << c.a << " " << c.b;
        EXPECT_EQ(binop(NX_BINARY_OP_EQUAL, a, b), nx_obj_new_bool(c.eq)) << c.a << " " << c.b;
        EXPECT_EQ(binop(NX_BINARY_OP_MORE_EQUAL, a, b), nx_obj_new_bool(c.ge)) << c.a << " " << c.b;
        EXPECT_EQ(binop(NX_BINARY_OP_MORE, a, b), nx_obj_new_bool(c.gt)) << c.a << " " << c.b;
    }
    // The bytes are the same but the types differ, which makes them unequal without an exception.
    EXPECT_FALSE(nx_obj_equal(S("a"), B("a", 1)));
}

TEST_F(StrTest, RepetitionSizeIsChecked) {
    nx_obj_t s = S("abcd");
    nx_obj_t exc = nx_test_catch_call([&] { binop(NX_BINARY_OP_MULTIPLY, s, I(NX_SMALL_INT_MAX)); });
    // Either error will do: the size may overflow in the multiplication, or come out as a number
    // that cannot be allocated.
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_OverflowError) || nx_test_exc_is(exc, &nx_type_MemoryError))
        << nx_test_exc_text(exc);
    // Repeating a text of 2^30 - 1 bytes is not needed: 4 x (2^30 - 1) wraps
    // a 32-bit size, and that must be refused rather than truncated.
    exc = nx_test_catch_call([&] { binop(NX_BINARY_OP_MULTIPLY, S("abcdefgh"), I(0x20000001)); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_OverflowError)) << nx_test_exc_text(exc);
}

TEST_F(StrTest, Membership) {
    nx_obj_t s = S("hello \xc3\xa9t\xc3\xa9");
    // The container is the left operand and the text to look for the right one, the reverse of how
    // "in" is written.
    EXPECT_EQ(binop(NX_BINARY_OP_CONTAINS, s, S("lo \xc3\xa9")), nx_const_true);
    EXPECT_EQ(binop(NX_BINARY_OP_CONTAINS, s, S("")), nx_const_true);
    EXPECT_EQ(binop(NX_BINARY_OP_CONTAINS, s, S("xyz")), nx_const_false);
    // A wrong type raises here instead of giving False or NX_OBJ_NULL.
    EXPECT_EQ(nx_test_exc_of([&] { binop(NX_BINARY_OP_CONTAINS, s, B("h", 1)); }),
              "TypeError: can't convert 'bytes' object to str implicitly");
    EXPECT_EQ(nx_test_exc_of([&] { binop(NX_BINARY_OP_CONTAINS, s, I(1)); }),
              "TypeError: can't convert 'int' object to str implicitly");
}

TEST_F(StrTest, HashAndTruth) {
    nx_obj_t a = nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)"hash me please", 14);
    nx_obj_t b = nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)"hash me please", 14);
    EXPECT_NE(a, b);
    EXPECT_EQ(nx_obj_hash(a), nx_obj_hash(b));
    EXPECT_EQ(nx_obj_hash(a), I(qstr_compute_hash((const uint8_t *)"hash me please", 14)));
    // A long text is hashed when first asked, and keeps it; equality of
    // texts with and without a hash yet compares the bytes.
    std::string t(300, 'q');
    t[150] = 'r';
    nx_obj_t l1 = nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)t.data(), t.size());
    nx_obj_t l2 = nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)t.data(), t.size());
    t[151] = 's';
    nx_obj_t l3 = nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)t.data(), t.size());
    const nx_obj_str_t *o1 = (const nx_obj_str_t *)NX_OBJ_TO_PTR(l1);
    EXPECT_EQ(o1->hash, 0u);
    EXPECT_EQ(nx_obj_hash(l1), I(qstr_compute_hash(o1->data, o1->len)));
    EXPECT_EQ(o1->hash, qstr_compute_hash(o1->data, o1->len));
    EXPECT_TRUE(nx_obj_equal(l1, l2));
    EXPECT_TRUE(nx_obj_equal(l2, l1));
    EXPECT_FALSE(nx_obj_equal(l1, l3));
    EXPECT_FALSE(nx_obj_equal(l3, l2));
    EXPECT_EQ(nx_obj_hash(l2), nx_obj_hash(l1));
    EXPECT_TRUE(nx_obj_is_true(S("x")));
    EXPECT_FALSE(nx_obj_is_true(S("")));
}

TEST_F(StrTest, ImplicitConversionErrors) {
    size_t len;
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_str_get_data(I(3), &len); }), "TypeError: can't convert 'int' object to str implicitly");
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_str_get_qstr(B("a", 1)); }), "TypeError: can't convert 'bytes' object to str implicitly");
    // The message names the type of the receiver as the target, so str and bytes report the same
    // mistake in opposite directions.
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_method(S("abc"), "find", {B("a", 1)}); }),
              "TypeError: can't convert 'bytes' object to str implicitly");
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_method(B("abc", 3), "find", {S("a")}); }),
              "TypeError: can't convert 'str' object to bytes implicitly");
    // A heap object whose text is already known maps to the existing qstr number.
    EXPECT_EQ(nx_obj_str_get_qstr(nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)"rfind", 5)), (qstr)NX_QSTR_rfind);
}

// ---- Methods: the dialect's own rules ---------------------------------------------------------

TEST_F(StrTest, CenterPutsTheSmallerHalfLeft) {
    // The padding is split by halving it and rounding down for the left side: "ab" in width 5 has
    // 3 spaces to place, 1 left and 2 right. Width counts characters, so é takes one column. A
    // width not above the length, negative ones included, leaves the text as it is.
    struct {
        const char *in;
        int width;
        const char *out;
    } cases[] = {
        {"ab", 5, " ab  "},  {"a", 4, " a  "},  {"abc", 3, "abc"}, {"abc", 1, "abc"},
        {"", 2, "  "},       {"\xc3\xa9", 3, " \xc3\xa9 "},      {"ab", -3, "ab"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(text(nx_test_call_method(S(c.in), "center", {I(c.width)})), c.out) << c.in << " " << c.width;
    }
    nx_obj_t s = S("long enough not interned");
    // With nothing to pad, the receiver itself is returned. The text is one that is not interned,
    // so equal objects here mean that no copy was made.
    EXPECT_EQ(nx_test_call_method(s, "center", {I(3)}), s);
}

TEST_F(StrTest, MethodsReturnTheReceiverWhenNothingChanges) {
    // The checks on s below compare objects: a method that changes nothing must hand back its
    // receiver, not an equal copy.
    nx_obj_t s = S("unchanged text here");
    EXPECT_EQ(nx_test_call_method(s, "strip", {}), s);
    EXPECT_EQ(nx_test_call_method(s, "lstrip", {S("xyz")}), s);
    EXPECT_EQ(nx_test_call_method(s, "replace", {S("q"), S("r")}), s);
    // A count of 0 permits no replacement, although "u" does occur.
    EXPECT_EQ(nx_test_call_method(s, "replace", {S("u"), S("r"), I(0)}), s);
    // The text to replace is longer than the receiver, so it cannot match.
    EXPECT_EQ(nx_test_call_method(s, "replace", {S("unchanged text here and more"), S("r")}), s);
    nx_obj_t part = nx_test_call_method(s, "partition", {S("#")});
    // When the separator is missing, the first part is the whole receiver, again without a copy.
    EXPECT_EQ(((nx_obj_tuple_t *)NX_OBJ_TO_PTR(part))->items[0], s);
    EXPECT_EQ(text(nx_test_call_method(S("  \t\n"), "strip", {})), "");
    // When everything is stripped, the result is the interned empty text.
    EXPECT_EQ(nx_test_call_method(S("  \t\n"), "strip", {}), NX_OBJ_NEW_QSTR(NX_QSTR_));
}

TEST_F(StrTest, StripWorksOnWholeCharacters) {
    // Stripping bytes of a multi-byte character would leave invalid text.
    EXPECT_EQ(text(nx_test_call_method(S("\xc3\xa9" "a\xc3\xa9"), "strip", {S("\xc3\xa8")})), "\xc3\xa9" "a\xc3\xa9");
    EXPECT_EQ(text(nx_test_call_method(S("\xc3\xa9" "a\xc3\xa9"), "strip", {S("\xc3\xa9")})), "a");
    // rstrip works on the right end alone, so the leading € stays.
    EXPECT_EQ(text(nx_test_call_method(S("\xe2\x82\xac" "1\xe2\x82\xac"), "rstrip", {S("\xe2\x82\xac")})), "\xe2\x82\xac" "1");
}

TEST_F(StrTest, ReplaceWithEmptyOld) {
    // An empty old text matches before each character and once at the end, which makes 4 places
    // for "abc".
    EXPECT_EQ(text(nx_test_call_method(S("abc"), "replace", {S(""), S("-")})), "-a-b-c-");
    // Places lie between characters: nothing may be inserted between the two bytes of é.
    EXPECT_EQ(text(nx_test_call_method(S("a\xc3\xa9"), "replace", {S(""), S("|")})), "|a|\xc3\xa9|");
    // The limit is used up from the left, so the places after b and c get nothing.
    EXPECT_EQ(text(nx_test_call_method(S("abc"), "replace", {S(""), S("-"), I(2)})), "-a-bc");
    // An empty receiver still has one place.
    EXPECT_EQ(text(nx_test_call_method(S(""), "replace", {S(""), S("x")})), "x");
}

TEST_F(StrTest, ReplaceAndJoinSizesAreChecked) {
    // A result beyond any memory is refused, never built short.
    nx_obj_t big = binop(NX_BINARY_OP_MULTIPLY, S("a"), I(5000));
    nx_obj_t huge = binop(NX_BINARY_OP_MULTIPLY, S("b"), I(4000));
    // The first replace already asks for 5000 x 4000 = 20,000,000 bytes, which the test heap is
    // expected to refuse.
    nx_obj_t exc = nx_test_catch_call([&] {
        nx_obj_t r = big;
        for (int i = 0; i < 4; i++) {
            r = nx_test_call_method(r, "replace", {S("a"), huge});
        }
    });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_MemoryError) || nx_test_exc_is(exc, &nx_type_OverflowError))
        << nx_test_exc_text(exc);
    nx_obj_t items[3] = {huge, huge, huge};
    nx_obj_t list = nx_obj_new_list(3, items);
    // A join of moderate size still works after the failure: 3 x 4000 bytes and 2 separators make
    // 12002.
    EXPECT_EQ(nx_obj_len(nx_test_call_method(S(","), "join", {list})), I(12002));
}

TEST_F(StrTest, SplitEdgeCases) {
    EXPECT_EQ(repr(nx_test_call_method(S("a,,b"), "split", {S(",")})), "['a', '', 'b']");
    // Splitting on None skips leading whitespace and treats a run of it as one separator. Once the
    // limit of 1 is used up, the rest is kept as it stands, trailing spaces included. An explicit
    // separator, as above, keeps the empty parts instead.
    EXPECT_EQ(repr(nx_test_call_method(S("  a b  c  "), "split", {nx_const_none, I(1)})), "['a', 'b  c  ']");
    EXPECT_EQ(repr(nx_test_call_method(S(""), "split", {})), "[]");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(S("abc"), "split", {S("")}); }), "ValueError: empty separator");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(S("abc"), "rsplit", {S(""), I(1)}); }), "ValueError: empty separator");
    // Splitting at whitespace from the right with a limit is not supported. A negative limit means
    // no limit and works, as the next call shows.
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(S("a b"), "rsplit", {nx_const_none, I(1)}); }),
              "NotImplementedError: rsplit(None,n)");
    EXPECT_EQ(repr(nx_test_call_method(S("a b c"), "rsplit", {nx_const_none, I(-1)})), "['a', 'b', 'c']");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(S("abc"), "partition", {S("")}); }), "ValueError: empty separator");
}

TEST_F(StrTest, SplitlinesKeyword) {
    // Loading the method fills the first two slots with the function and its receiver. The keyword
    // name and its value follow, and the call then states 0 positional arguments and 1 keyword.
    nx_obj_t call[5];
    nx_load_method_maybe(S("a\nb\r\nc"), NX_QSTR_splitlines, call);
    call[2] = NX_OBJ_NEW_QSTR(NX_QSTR_keepends);
    call[3] = nx_const_true;
    EXPECT_EQ(repr(nx_call_method_n_kw(0, 1, call)), "['a\\n', 'b\\r\\n', 'c']");
    // \r\n counts as one line end, and a line end at the very end does not add an empty last line.
    EXPECT_EQ(repr(nx_test_call_method(S("a\nb\r\nc\r"), "splitlines", {})), "['a', 'b', 'c']");
}

TEST_F(StrTest, RangesEndingBeforeTheStartFindNothing) {
    // With start 4 and stop 2 the range is not swapped or treated as a valid empty place: even the
    // empty text, which matches everywhere else, is not found and counts 0.
    nx_obj_t s = S("abcabc");
    EXPECT_EQ(nx_test_call_method(s, "find", {S("b"), I(4), I(2)}), I(-1));
    EXPECT_EQ(nx_test_call_method(s, "count", {S(""), I(4), I(2)}), I(0));
    EXPECT_EQ(nx_test_call_method(s, "count", {S("a"), I(4), I(2)}), I(0));
    EXPECT_EQ(nx_test_call_method(s, "startswith", {S(""), I(4), I(2)}), nx_const_false);
    EXPECT_EQ(nx_test_call_method(s, "endswith", {S(""), I(4), I(2)}), nx_const_false);
    // index raises where find returns -1.
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_method(s, "index", {S("a"), I(4), I(2)}); }), "ValueError: substring not found");
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_method(s, "find", {S("a"), nx_obj_new_float(1.0f)}); }),
              "TypeError: string indices must be integers, not float");
}

TEST_F(StrTest, JoinChecksItems) {
    nx_obj_t items[2] = {S("a"), I(1)};
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_method(S(","), "join", {nx_obj_new_list(2, items)}); }),
              "TypeError: join expects a list of str/bytes objects consistent with self object");
    // The items must match the type of the separator, so a single bytes item among str is enough
    // to fail.
    nx_obj_t bitems[2] = {S("a"), B("b", 1)};
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_method(S(","), "join", {nx_obj_new_tuple(2, bitems)}); }),
              "TypeError: join expects a list of str/bytes objects consistent with self object");
    // Any iterable: a str is iterated character by character.
    EXPECT_EQ(text(nx_test_call_method(S("-"), "join", {S("a\xc3\xa9z")})), "a-\xc3\xa9-z");
}

TEST_F(StrTest, EncodeAndClassesAreAsciiOnly) {
    nx_obj_t b = nx_test_call_method(S("caf\xc3\xa9 and more text"), "encode", {});
    EXPECT_TRUE(nx_obj_is_exact_type(b, &nx_type_bytes));
    // The bytes are the UTF-8 form of the text, so é shows as two escapes.
    EXPECT_EQ(repr(b), "b'caf\\xc3\\xa9 and more text'");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(S("\xc3\xa9"), "encode", {S("ascii")}); }), "UnicodeError: ");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(S("a"), "encode", {S("cp1252")}); }), "LookupError: unknown encoding: cp1252");
    // Classification and case mapping know ASCII letters alone. É and é pass through upper
    // unchanged, and isupper ignores é and decides by the A.
    EXPECT_EQ(nx_test_call_method(S("\xc3\xa9"), "isalpha", {}), nx_const_false);
    EXPECT_EQ(text(nx_test_call_method(S("\xc3\x89t\xc3\xa9"), "upper", {})), "\xc3\x89T\xc3\xa9");
    EXPECT_EQ(nx_test_call_method(S("A\xc3\xa9"), "isupper", {}), nx_const_true);
    // Formatting is reached through the method table and the operator.
    EXPECT_EQ(text(nx_test_call_method(S("a{}"), "format", {I(1)})), "a1");
    EXPECT_EQ(text(binop(NX_BINARY_OP_MODULO, S("%d"), I(1))), "1");
}

TEST_F(StrTest, HugeIndicesAreRefusedNotWrapped) {
    // 2^40 has its low 32 bits all zero, so cutting it down would give index 0 and quietly return
    // "a". Each use must raise OverflowError instead.
    nx_obj_t big = nx_obj_new_int_from_ll(1LL << 40);
    // The checks below are about integers outside the small range, so the test stops here if this
    // one fits.
    ASSERT_FALSE(nx_obj_is_small_int(big));
    nx_obj_t s = S("abc");
    nx_obj_t exc = nx_test_catch_call([&] { subscr(s, big); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_OverflowError)) << nx_test_exc_text(exc);
    exc = nx_test_catch_call([&] { nx_test_call_method(s, "find", {S("a"), big}); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_OverflowError)) << nx_test_exc_text(exc);
    exc = nx_test_catch_call([&] { subscr(B("abc", 3), big); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_OverflowError)) << nx_test_exc_text(exc);
    exc = nx_test_catch_call([&] { binop(NX_BINARY_OP_MULTIPLY, s, big); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_OverflowError)) << nx_test_exc_text(exc);
}

TEST_F(StrTest, ConstructorHelpers) {
    // Unlike S, this helper interns text that was not known before. The 14 counts bytes, two of
    // them for é.
    EXPECT_TRUE(nx_obj_is_qstr(nx_obj_new_str_via_qstr("q\xc3\xa9 fresh text", 14)));
    EXPECT_EQ(text(nx_obj_new_str_from_cstr("from c")), "from c");
    EXPECT_EQ(nx_test_print(nx_obj_new_bytes_of_zeros(2), PRINT_REPR), "b'\\x00\\x00'");
    // The type argument selects the kind of object made from the same bytes.
    EXPECT_EQ(repr(nx_obj_new_str_of_type(&nx_type_str, (const uint8_t *)"ab", 2)), "'ab'");
    EXPECT_EQ(repr(nx_obj_new_str_of_type(&nx_type_bytes, (const uint8_t *)"ab", 2)), "b'ab'");
    EXPECT_EQ(repr(nx_obj_new_str_of_type(&nx_type_bytearray, (const uint8_t *)"ab", 2)), "bytearray(b'ab')");
    nx_obj_t s = S("same object back");
    // str of an exact str is the same object and not a copy.
    EXPECT_EQ(nx_test_call_type(&nx_type_str, {s}), s);
    // A bytearray without an encoding is printed, not decoded, just like bytes.
    EXPECT_EQ(text(nx_test_call_type(&nx_type_str, {nx_obj_new_bytearray(1, "z")})), "bytearray(b'z')");
}

TEST_F(StrTest, ReadOnlyBuffer) {
    nx_obj_t s = S("buf\xc3\xa9");
    nx_buffer_info_t info;
    ASSERT_TRUE(nx_get_buffer(s, &info, NX_BUFFER_READ));
    // The buffer exposes the UTF-8 bytes, so its length is 5 for 4 characters.
    EXPECT_EQ(info.len, 5u);
    EXPECT_EQ(info.typecode, 'B');
    EXPECT_EQ(memcmp(info.buf, "buf\xc3\xa9", 5), 0);
    // Text is immutable, and hashes and shared data depend on that, so requests that include
    // writing are refused. The same goes for bytes below.
    EXPECT_FALSE(nx_get_buffer(s, &info, NX_BUFFER_WRITE));
    EXPECT_FALSE(nx_get_buffer(s, &info, NX_BUFFER_RW));
    EXPECT_FALSE(nx_get_buffer(B("x", 1), &info, NX_BUFFER_WRITE));
    // A qstr is not a heap object, yet it must offer its text through the same interface.
    EXPECT_TRUE(nx_get_buffer(NX_OBJ_NEW_QSTR(NX_QSTR_append), &info, NX_BUFFER_READ));
    EXPECT_EQ(info.len, 6u);
}

TEST_F(StrTest, IteratorWithoutCallerBuffer) {
    nx_obj_t it = nx_getiter(S("ab"), nullptr);
    EXPECT_EQ(text(nx_iternext(it)), "a");
    // A collection between two steps: the iterator, and the temporary str that nothing else in
    // this test holds, must both survive it.
    gc_collect_root_set();
    EXPECT_EQ(text(nx_iternext(it)), "b");
    EXPECT_EQ(nx_iternext(it), NX_OBJ_STOP_ITERATION);
}

TEST_F(StrTest, StartswithCandidates) {
    // With a tuple, one matching candidate is enough: "x" fails and "he" matches. Neither is a
    // suffix, so endswith gives False.
    nx_obj_t cands[2] = {S("x"), S("he")};
    EXPECT_EQ(nx_test_call_method(S("hello"), "startswith", {nx_obj_new_tuple(2, cands)}), nx_const_true);
    EXPECT_EQ(nx_test_call_method(S("hello"), "endswith", {nx_obj_new_tuple(2, cands)}), nx_const_false);
    cands[0] = I(1);
    // The candidates are checked for type as they are tried, and an int raises instead of counting
    // as no match.
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_method(S("hello"), "startswith", {nx_obj_new_tuple(2, cands)}); }),
              "TypeError: can't convert 'int' object to str implicitly");
    // Code-point ranges.
    EXPECT_EQ(nx_test_call_method(S("\xc3\xa9t\xc3\xa9"), "startswith", {S("t"), I(1)}), nx_const_true);
    // The range 0 to 2 covers "ét", three bytes, so the t is at its end.
    EXPECT_EQ(nx_test_call_method(S("\xc3\xa9t\xc3\xa9"), "endswith", {S("t"), I(0), I(2)}), nx_const_true);
    // The result is a character index as well: the second é is at 2, though its byte offset is 3.
    EXPECT_EQ(nx_test_call_method(S("\xc3\xa9t\xc3\xa9"), "find", {S("\xc3\xa9"), I(1)}), I(2));
    EXPECT_EQ(nx_test_call_method(S("\xc3\xa9t\xc3\xa9"), "rindex", {S("t")}), I(1));
    // From character 1 the range is "té", and an empty text fits before, between and after its 2
    // characters.
    EXPECT_EQ(nx_test_call_method(S("\xc3\xa9t\xc3\xa9"), "count", {S(""), I(1)}), I(3));
}

}  // namespace
