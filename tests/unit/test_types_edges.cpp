// Edge cases of integers, strings, sequences, dicts and sets, checked through
// the runtime's operations and the types' methods.
#include <string>

#include <cmath>
#include <cstring>

#include "py/objarray.h"
#include "py/objdict.h"
#include "py/objint.h"
#include "py/objslice.h"
#include "py/objlist.h"
#include "py/objset.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "test_support.h"

namespace {

// Pins down edge cases of the built-in integer, string, sequence, dict and set types by running
// operators and methods through the runtime. Short helpers build the operands, and most results
// are turned into their repr so that one string comparison covers both type and value. Where an
// exception is expected, its text is compared instead, sometimes only up to the colon when just
// the type matters. Direct comparison of two handles checks identity, used where an operation must
// return its operand unchanged or, for mutable types, must not.
class TypesEdges : public NxHeapTest {};

nx_obj_t S(const char *s) {
    return nx_obj_new_str(s, strlen(s));
}
// The length comes from strlen, so the data can't hold a zero byte; tests that need one call
// nx_obj_new_bytes with an explicit length. S has the same limit.
nx_obj_t B(const char *s) {
    return nx_obj_new_bytes((const uint8_t *)s, strlen(s));
}
// Parses decimal text, which lets a test write integers of any size, far beyond what a C++ literal
// can hold.
nx_obj_t I(const char *s) {
    return nx_parse_num_integer(s, strlen(s), 10, nullptr);
}
nx_obj_t N(int v) {
    return NX_OBJ_NEW_SMALL_INT(v);
}
// The repr form keeps quotes, prefixes and type names, so '1' and 1 or b'a' and 'a' can't be
// mistaken for each other.
std::string R(nx_obj_t o) {
    return nx_test_print(o, PRINT_REPR);
}

// Operands are decimal texts, so small and large integers share one table.
struct IntOpCase {
    nx_binary_op_t op;
    const char *a, *b, *expect;
};

TEST_F(TypesEdges, IntegerOperations) {
    // Division rounds down and the remainder takes the divisor's sign: -7 // 2 is -4 and -7 % 2 is
    // -7 + 8 = 1, while 7 % -2 is 7 - 8 = -1. Several rows cross the small int limit, such as
    // -2^30 // -1 = 2^30. The long divisions can be checked by hand: (2^128 + 1) // (2^64 + 1) is
    // 2^64 - 1 with remainder 2, and (2^96 - 1) // (2^32 + 1) is 2^64 - 2^32 with remainder 2^32 -
    // 1. Bit operations treat negatives as endless two's complement.
    const IntOpCase cases[] = {
        {NX_BINARY_OP_FLOOR_DIVIDE, "-1073741824", "-1", "1073741824"},
        {NX_BINARY_OP_DIVMOD, "-1073741824", "-1", "(1073741824, 0)"},
        {NX_BINARY_OP_FLOOR_DIVIDE, "-7", "2", "-4"},
        {NX_BINARY_OP_MODULO, "-7", "2", "1"},
        {NX_BINARY_OP_FLOOR_DIVIDE, "7", "-2", "-4"},
        {NX_BINARY_OP_MODULO, "7", "-2", "-1"},
        {NX_BINARY_OP_FLOOR_DIVIDE, "-70000000000000000000001", "2", "-35000000000000000000001"},
        {NX_BINARY_OP_MODULO, "-70000000000000000000001", "2", "1"},
        {NX_BINARY_OP_FLOOR_DIVIDE, "70000000000000000000001", "-2", "-35000000000000000000001"},
        {NX_BINARY_OP_MODULO, "70000000000000000000001", "-2", "-1"},
        {NX_BINARY_OP_RSHIFT, "-1", "100", "-1"},
        {NX_BINARY_OP_LSHIFT, "1", "31", "2147483648"},
        {NX_BINARY_OP_AND, "-1267650600228229401496703205376", "255", "0"},
        {NX_BINARY_OP_XOR, "-1", "1180591620717411303424", "-1180591620717411303425"},
        {NX_BINARY_OP_SUBTRACT, "1073741824", "1", "1073741823"},
        {NX_BINARY_OP_MULTIPLY, "65536", "65536", "4294967296"},
        {NX_BINARY_OP_MULTIPLY, "-32768", "32768", "-1073741824"},
        {NX_BINARY_OP_MULTIPLY, "32768", "32768", "1073741824"},
        {NX_BINARY_OP_POWER, "2", "30", "1073741824"},
        {NX_BINARY_OP_POWER, "-2", "31", "-2147483648"},
        {NX_BINARY_OP_POWER, "3", "40", "12157665459056928801"},
        {NX_BINARY_OP_ADD, "1073741823", "1", "1073741824"},
        {NX_BINARY_OP_SUBTRACT, "-1073741824", "1", "-1073741825"},
        {NX_BINARY_OP_FLOOR_DIVIDE, "340282366920938463463374607431768211457", "18446744073709551617",
         "18446744073709551615"},
        {NX_BINARY_OP_MODULO, "340282366920938463463374607431768211457", "18446744073709551617", "2"},
        {NX_BINARY_OP_FLOOR_DIVIDE, "79228162514264337593543950335", "4294967297", "18446744069414584320"},
        {NX_BINARY_OP_MODULO, "79228162514264337593543950335", "4294967297", "4294967295"},
        {NX_BINARY_OP_RSHIFT, "-1267650600228229401496703205377", "100", "-2"},
        {NX_BINARY_OP_RSHIFT, "-1267650600228229401496703205376", "100", "-1"},
        {NX_BINARY_OP_OR, "-1267650600228229401496703205376", "255", "-1267650600228229401496703205121"},
        {NX_BINARY_OP_LESS, "-1267650600228229401496703205376", "1", "True"},
        {NX_BINARY_OP_EQUAL, "1267650600228229401496703205376", "1267650600228229401496703205376", "True"},
    };
    for (const auto &c : cases) {
        std::string got;
        // Parsing happens inside the caught call too, so any exception becomes the compared text
        // and the remaining rows still run.
        nx_obj_t exc = nx_test_catch_call([&] { got = R(nx_binary_op(c.op, I(c.a), I(c.b))); });
        if (exc != NX_OBJ_NULL) {
            got = nx_test_exc_text(exc);
        }
        EXPECT_EQ(got, c.expect) << c.a << " op" << (int)c.op << " " << c.b;
    }
}

TEST_F(TypesEdges, IntegerUnaryAndConversions) {
    nx_obj_t m = N(-1073741824);
    EXPECT_EQ(R(nx_unary_op(NX_UNARY_OP_NEGATIVE, m)), "1073741824");
    EXPECT_FALSE(nx_obj_is_small_int(nx_unary_op(NX_UNARY_OP_NEGATIVE, m)));
    EXPECT_EQ(R(nx_unary_op(NX_UNARY_OP_ABS, m)), "1073741824");
    EXPECT_EQ(R(nx_unary_op(NX_UNARY_OP_INVERT, I("1180591620717411303424"))), "-1180591620717411303425");
    EXPECT_EQ(nx_test_exc_of([] { nx_binary_op(NX_BINARY_OP_LSHIFT, N(1), N(-1)); }),
              "ValueError: negative shift count");
    EXPECT_EQ(nx_test_exc_of([] { nx_binary_op(NX_BINARY_OP_RSHIFT, I("100000000000000000000"), N(-1)); }),
              "ValueError: negative shift count");
    EXPECT_EQ(R(nx_obj_int_pow3(N(3), N(4), N(5))), "1");
    EXPECT_EQ(R(nx_obj_int_pow3(N(2), N(10), N(-7))), "-5");
    EXPECT_EQ(R(nx_obj_int_pow3(N(2), N(-1), N(5))), "3");
    EXPECT_EQ(R(nx_obj_int_pow3(N(2), N(0), N(-7))), "-6");
    EXPECT_EQ(nx_test_exc_of([] { nx_obj_int_pow3(N(2), N(3), N(0)); }), "ValueError: divide by zero");
    struct {
        const char *text;
        int base;
        const char *expect;
    } parse[] = {
        {"0x1f", 16, "31"},
        {"0x1f", 0, "31"},
        {"0x1f", 10, "ValueError: invalid syntax for integer with base 10"},
        {"012", 0, "ValueError: invalid syntax for integer with base 0"},
        {"00", 0, "0"},
        {" 12 ", 10, "12"},
        {"1_000", 10, "1000"},
        {"1_234_567_890_123_456_789_012_345_678_901_234_567_890", 10, "1234567890123456789012345678901234567890"},
        {"-1_073_741_825", 0, "-1073741825"},
        {"0b102", 0, "ValueError: invalid syntax for integer with base 2"},
        {"", 10, "ValueError: invalid syntax for integer with base 10"},
        {"12", 37, "ValueError: base must be 2-36"},
        {"zz", 36, "1295"},
    };
    for (const auto &c : parse) {
        std::string got;
        nx_obj_t exc =
            nx_test_catch_call([&] { got = R(nx_parse_num_integer(c.text, strlen(c.text), c.base, nullptr)); });
        if (exc != NX_OBJ_NULL) {
            got = nx_test_exc_text(exc);
        }
        EXPECT_EQ(got, c.expect) << c.text << " base " << c.base;
    }
    EXPECT_EQ(R(nx_obj_new_int_from_float(3.9f)), "3");
    EXPECT_EQ(R(nx_obj_new_int_from_float(-3.9f)), "-3");
    EXPECT_EQ(R(nx_obj_new_int_from_float(1099511627776.0f)), "1099511627776");
    EXPECT_EQ(nx_test_exc_of([] { nx_obj_new_int_from_float(NAN); }), "ValueError: can't convert NaN to int");
    EXPECT_EQ(nx_test_exc_of([] { nx_obj_new_int_from_float(-INFINITY); }),
              "OverflowError: can't convert inf to int");
}

TEST_F(TypesEdges, IntegerBytesAndBitLength) {
    // 255 is the largest value of one unsigned byte; 256 needs a second.
    EXPECT_EQ(R(nx_test_call_method(N(255), "to_bytes", {N(1), S("big")})), "b'\\xff'");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(N(256), "to_bytes", {N(1), S("big")}); }),
              "OverflowError: value would overflow a 1 byte buffer");
    // Without the signed option a negative number is refused however many bytes are offered.
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(N(-1), "to_bytes", {N(2), S("little")}); }),
              "OverflowError: can't convert negative int to unsigned");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(N(1), "to_bytes", {N(-1), S("little")}); }),
              "ValueError: ");
    // The sign is ignored: the magnitude 2^30 takes 31 bits, 0 takes none and 2^70 takes 71.
    EXPECT_EQ(R(nx_test_call_method(N(-1073741824), "bit_length", {})), "31");
    EXPECT_EQ(R(nx_test_call_method(N(0), "bit_length", {})), "0");
    EXPECT_EQ(R(nx_test_call_method(I("-1180591620717411303424"), "bit_length", {})), "71");
    // Bit 70 is bit 6 of byte 8, so in little-endian order eight zero bytes come first, then 0x40,
    // printed as @, then one byte of padding.
    EXPECT_EQ(R(nx_test_call_method(I("1180591620717411303424"), "to_bytes", {N(10), S("little")})),
              "b'\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00@\\x00'");
    // Eight bytes hold 64 bits, too few for the 71 needed.
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(I("1180591620717411303424"), "to_bytes", {N(8), S("big")}); }),
              "OverflowError: value would overflow a 8 byte buffer");
    EXPECT_EQ(R(nx_test_call_type(&nx_type_int, {S("  -42  ")})), "-42");
    // Bytes are read as text too, and "ff" in base 16 is 15 * 16 + 15 = 255.
    EXPECT_EQ(R(nx_test_call_type(&nx_type_int, {B("ff"), N(16)})), "255");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_int, {nx_const_none}); }),
              "TypeError: can't convert NoneType to int");
}

TEST_F(TypesEdges, StringEdges) {
    // Double quotes are chosen only if the text has a single quote and no double quote. With both
    // present, single quotes are used and the inner one is escaped.
    EXPECT_EQ(R(S("a'b\"c")), "'a\\'b\"c'");
    EXPECT_EQ(R(S("a'b")), "\"a'b\"");
    // A no-break space and, next, the line separator U+2028 are not printable, so they are escaped
    // with two or four hex digits. The emoji after them is printable and stays as it is.
    EXPECT_EQ(R(S("\xc2\xa0")), "'\\xa0'");
    EXPECT_EQ(R(S("\xe2\x80\xa8")), "'\\u2028'");
    EXPECT_EQ(R(S("\xf0\x9f\x98\x80")), "'\xf0\x9f\x98\x80'");
    // In bytes, anything outside printable ASCII is escaped one byte at a time.
    EXPECT_EQ(R(B("a'b\"\x7f\x80")), "b'a\\'b\"\\x7f\\x80'");
    // Two code points in three bytes. Indexing and length count code points, so -1 gives the whole
    // last character and 2 is already out of range.
    nx_obj_t s = S("a\xc3\xa9");
    EXPECT_EQ(R(nx_obj_subscr(s, N(-1), NX_OBJ_SENTINEL)), "'\xc3\xa9'");
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_subscr(s, N(2), NX_OBJ_SENTINEL); }),
              "IndexError: string index out of range");
    // A float is refused as an index even when its value is whole.
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_subscr(s, nx_obj_new_float(1.0f), NX_OBJ_SENTINEL); }),
              "TypeError: string indices must be integers, not float");
    EXPECT_EQ(R(nx_obj_len(s)), "2");
    // An explicit separator keeps the empty piece between two adjacent commas.
    EXPECT_EQ(R(nx_test_call_method(S("a,,b"), "split", {S(",")})), "['a', '', 'b']");
    // Splitting at whitespace drops leading blanks and treats a run as one separator, but once the
    // limit of 1 is used up the rest keeps its blanks, including the one at the end.
    EXPECT_EQ(R(nx_test_call_method(S("  a b  c "), "split", {nx_const_none, N(1)})), "['a', 'b  c ']");
    EXPECT_EQ(R(nx_test_call_method(S(" \t\n"), "strip", {})), "''");
    nx_obj_t abc = S("abc");
    // Nothing to strip, so the immutable text itself is returned.
    EXPECT_EQ(nx_test_call_method(abc, "strip", {}), abc);
    // The empty text matches before each character and once at the end, which gives four
    // insertions for three characters.
    EXPECT_EQ(R(nx_test_call_method(abc, "replace", {S(""), S("-")})), "'-a-b-c-'");
    EXPECT_EQ(R(nx_test_call_method(S("aaa"), "count", {S("a"), N(2), N(1)})), "0");
    // With start 2 beyond end 1 there is no valid window, so not even the empty text is found; the
    // following checks expect the same of startswith, endswith and find.
    EXPECT_EQ(R(nx_test_call_method(S("aaa"), "count", {S(""), N(2), N(1)})), "0");
    EXPECT_EQ(R(nx_test_call_method(S("aaa"), "startswith", {S(""), N(2), N(1)})), "False");
    EXPECT_EQ(R(nx_test_call_method(S("aaa"), "endswith", {S(""), N(2), N(1)})), "False");
    EXPECT_EQ(R(nx_test_call_method(S("aaa"), "find", {S(""), N(2), N(1)})), "-1");
    // An integer argument is a size and gives that many zero bytes, not the digit as text.
    EXPECT_EQ(R(nx_test_call_type(&nx_type_bytes, {N(3)})), "b'\\x00\\x00\\x00'");
    EXPECT_EQ(nx_test_exc_of([] {
                  nx_obj_t l = nx_obj_new_list(0, nullptr);
                  // The value 256 is one more than a byte can hold.
                  nx_obj_list_append(l, N(256));
                  nx_test_call_type(&nx_type_bytes, {l});
              }),
              "ValueError: bytes value out of range");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(S("\xc3\xa9"), "encode", {S("ascii")}); }),
              "UnicodeError: ");
    // Looking for bytes in a str raises, while the lines below show that a bytes left operand
    // accepts str for joining and bytes accept a str to search for.
    EXPECT_EQ(nx_test_exc_of([] { nx_binary_op(NX_BINARY_OP_IN, B("a"), S("abc")); }),
              "TypeError: can't convert 'bytes' object to str implicitly");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_ADD, B("a"), S("b"))), "b'ab'");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_IN, S("b"), B("abc"))), "True");
    EXPECT_EQ(R(nx_test_call_method(B("ab"), "hex", {S(":")})), "'61:62'");
    EXPECT_EQ(R(nx_test_call_method(B(""), "hex", {})), "''");
    // The separator must be a single ASCII character: two colons are too long, and the accented
    // letter in the next check is not ASCII. Only the exception type is compared.
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(B("ab"), "hex", {S("::")}); }).substr(0, 11),
              "ValueError:");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(B("ab"), "hex", {S("\xc3\xa9")}); }).substr(0, 11),
              "ValueError:");
    nx_obj_t fromhex = nx_load_attr(NX_OBJ_FROM_PTR(&nx_type_bytes), NX_QSTR_fromhex);
    // Blanks between digit pairs are skipped. The odd third digit in the next check has no partner
    // and is reported as a non-hex digit.
    EXPECT_EQ(R(nx_call_function_1(fromhex, S("61 62"))), "b'ab'");
    EXPECT_EQ(nx_test_exc_of([&] { nx_call_function_1(fromhex, S("616")); }), "ValueError: non-hex digit");
    // Three blanks of padding can't be halved, so the smaller part goes on the left: one before,
    // two after.
    EXPECT_EQ(R(nx_test_call_method(S("ab"), "center", {N(5)})), "' ab  '");
    // A carriage return with a line feed counts as one break, a lone one also breaks, and a final
    // break adds no empty line.
    EXPECT_EQ(R(nx_test_call_method(S("a\r\nb\rc\n"), "splitlines", {})), "['a', 'b', 'c']");
    // With a limit of 1, counting from the right splits at the last X only.
    EXPECT_EQ(R(nx_test_call_method(S("aXbXc"), "rsplit", {S("X"), N(1)})), "['aXb', 'c']");
    // When nothing matches, the whole text is in the last place, because the search runs from the
    // right.
    EXPECT_EQ(R(nx_test_call_method(S("abc"), "rpartition", {S("x")})), "('', '', 'abc')");
    // One lower-case letter is enough for False, whereas digits have no case and don't stand in
    // the way, as the next line shows.
    EXPECT_EQ(R(nx_test_call_method(S("aB1"), "isupper", {})), "False");
    EXPECT_EQ(R(nx_test_call_method(S("A1"), "isupper", {})), "True");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_MULTIPLY, S("ab"), N(-1))), "''");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_MULTIPLY, N(2), S("ab"))), "'abab'");
    // The count is the largest small int, so five times that length can't be expressed as one.
    EXPECT_EQ(nx_test_exc_of([] { nx_binary_op(NX_BINARY_OP_MULTIPLY, S("abcde"), N(0x3fffffff)); }),
              "OverflowError: small int overflow");
}

nx_obj_t L3(int a, int b, int c) {
    nx_obj_t items[3] = {N(a), N(b), N(c)};
    return nx_obj_new_list(3, items);
}

TEST_F(TypesEdges, SequenceEdges) {
    nx_obj_t l = L3(1, 2, 3);
    // Reads the list's item array directly, giving a tuple of the same three objects.
    nx_obj_t t = nx_obj_new_tuple(3, ((nx_obj_list_t *)NX_OBJ_TO_PTR(l))->items);
    // A list and a tuple with the same items are unequal, and ordering them raises.
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_EQUAL, l, t)), "False");
    EXPECT_EQ(nx_test_exc_of([&] { nx_binary_op(NX_BINARY_OP_LESS, l, t); }).substr(0, 10), "TypeError:");
    nx_obj_t step2 = nx_obj_new_slice(nx_const_none, nx_const_none, N(2));
    // Lists can be read with a step, taking indices 0 and 2. Tuples refuse it, and assigning
    // through such a slice isn't supported for lists either.
    EXPECT_EQ(R(nx_obj_subscr(l, step2, NX_OBJ_SENTINEL)), "[1, 3]");
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_subscr(t, step2, NX_OBJ_SENTINEL); }),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_subscr(l, step2, L3(0, 0, 0)); }), "NotImplementedError: ");
    nx_obj_t one = nx_obj_new_tuple(1, ((nx_obj_list_t *)NX_OBJ_TO_PTR(l))->items);
    EXPECT_EQ(R(one), "(1,)");
    // Popping from an empty list has a message of its own, not the general out-of-range one.
    EXPECT_EQ(nx_test_exc_of([] { nx_obj_list_pop(nx_obj_new_list(0, nullptr), N(-1)); }),
              "IndexError: pop from empty list");
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_list_remove(l, N(9)); }), "ValueError: object not in sequence");
    // Three items times 2^30 - 1 leaves the small int range, so the size calculation fails before
    // memory matters.
    EXPECT_EQ(nx_test_exc_of([&] { nx_binary_op(NX_BINARY_OP_MULTIPLY, l, N(0x40000000 - 1)); }),
              "OverflowError: small int overflow");
    // Here the count fits, 3 * 2^24 = 50331648 items, and it is the allocation on the test's heap
    // that fails.
    EXPECT_EQ(nx_test_exc_of([&] { nx_binary_op(NX_BINARY_OP_MULTIPLY, l, N(1 << 24)); }).substr(0, 12),
              "MemoryError:");
    // Insert positions are clamped instead of raising: -100 means the front and 100 means the end.
    nx_obj_list_insert(l, N(-100), N(7));
    nx_obj_list_insert(l, N(100), N(8));
    EXPECT_EQ(R(l), "[7, 1, 2, 3, 8]");
    // a[1:2] = a and a.extend(a) copy the source first.
    nx_obj_t a = L3(1, 2, 3);
    // Item 2 at index 1 is replaced by all three items, so the list grows to five. Without the
    // copy, shifting the tail would change the source while it is being read.
    nx_obj_subscr(a, nx_obj_new_slice(N(1), N(2), nx_const_none), a);
    EXPECT_EQ(R(a), "[1, 1, 2, 3, 3]");
    nx_obj_t e = L3(1, 2, 3);
    // Reading the live list while appending to it would never reach an end or would pick up new
    // items.
    nx_test_call_method(e, "extend", {e});
    EXPECT_EQ(R(e), "[1, 2, 3, 1, 2, 3]");
    // One array serves both operands: its first two entries form (1, 2), a prefix of (1, 2, 0) and
    // so the lesser one.
    nx_obj_t pair[3] = {N(1), N(2), N(0)};
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_LESS, nx_obj_new_tuple(2, pair), nx_obj_new_tuple(3, pair))), "True");
    EXPECT_EQ(R(nx_test_call_method(L3(1, 2, 1), "index", {N(1), N(1)})), "2");
    EXPECT_EQ(R(nx_test_call_method(t, "count", {N(2)})), "1");
}

// An empty list of items yields the shared empty tuple, which later identity checks rely on.
nx_obj_t T(std::initializer_list<nx_obj_t> items) {
    return nx_obj_new_tuple(items.size(), items.begin());
}
nx_obj_t LI(std::initializer_list<nx_obj_t> items) {
    return nx_obj_new_list(items.size(), items.begin());
}
nx_obj_t SET(std::initializer_list<nx_obj_t> items) {
    return nx_obj_new_set(items.size(), items.begin());
}

TEST_F(TypesEdges, DictAndSetEdges) {
    nx_obj_t d = nx_obj_new_dict(0);
    nx_obj_dict_store(d, N(1), N(2));
    // The right side of the union may be an iterable of key and value pairs. The result is a new
    // dict of two entries, and d still has one.
    nx_obj_t u = nx_binary_op(NX_BINARY_OP_OR, d, LI({T({N(3), N(4)})}));
    EXPECT_EQ(R(nx_obj_len(u)), "2");
    EXPECT_EQ(R(nx_obj_dict_get(u, N(1))), "2");
    EXPECT_EQ(R(nx_obj_dict_get(u, N(3))), "4");
    EXPECT_EQ(R(d), "{1: 2}");
    // Updating a dict from itself must neither loop nor change it.
    nx_test_call_method(d, "update", {d});
    EXPECT_EQ(R(d), "{1: 2}");
    // The method can be reached on a plain dict but checks the receiver's type when called.
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_method(d, "move_to_end", {N(1)}); }),
              "TypeError: self must be of type OrderedDict, not dict");
    EXPECT_EQ(nx_test_exc_of([] {
                  // Each element must have exactly two parts, and a tuple of three is rejected.
                  // The check after this one shows that a pair may also be a list.
                  nx_test_call_type(&nx_type_dict,
                                    {LI({T({N(1), N(2), N(3)})})});
              }),
              "ValueError: dict update sequence has wrong length");
    EXPECT_EQ(R(nx_test_call_type(&nx_type_dict, {LI({LI({N(1), N(2)})})})), "{1: 2}");
    nx_obj_t od = nx_test_call_type(&nx_type_ordereddict, {});
    nx_obj_dict_store(od, N(1), S("a"));
    nx_obj_dict_store(od, N(2), S("b"));
    EXPECT_EQ(R(od), "OrderedDict({1: 'a', 2: 'b'})");
    // The entry stored last is taken first.
    EXPECT_EQ(R(nx_test_call_method(od, "popitem", {})), "(2, 'b')");
    EXPECT_EQ(R(nx_test_call_method(nx_obj_new_dict(0), "keys", {})), "dict_keys([])");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(nx_obj_new_dict(0), "popitem", {}); }),
              "KeyError: pop from empty dict");
    nx_obj_t s = SET({N(1), N(2)});
    // The operator asks for a proper subset, and a set is not a proper subset of itself.
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_LESS, s, s)), "False");
    nx_obj_t fs = nx_test_call_type(&nx_type_frozenset, {s});
    // Set and frozenset are equal by content, whichever stands on the left.
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_EQUAL, s, fs)), "True");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_EQUAL, fs, s)), "True");
    EXPECT_EQ(R(nx_test_call_type(&nx_type_frozenset, {})), "frozenset()");
    // The method form takes any iterable, here a list.
    EXPECT_EQ(R(nx_test_call_method(s, "issubset", {L3(1, 2, 3)})), "True");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(nx_obj_new_set(0, nullptr), "pop", {}); }),
              "KeyError: pop from empty set");
    nx_obj_t s1 = SET({N(1)});
    // Repeated items are not merged first: the first 2 is added and the second takes it out again,
    // leaving {1}.
    nx_test_call_method(s1, "symmetric_difference_update", {LI({N(2), N(2)})});
    EXPECT_EQ(R(s1), "{1}");
    // Both operands are the same object, so items vanish from the very set being read; the result
    // must still be empty.
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_INPLACE_SUBTRACT, s, s)), "set()");
    // The left operand decides the result type. Only the prefix is compared, so the check doesn't
    // depend on the order in which items are printed.
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_OR, fs, s1)).substr(0, 10), "frozenset(");
}

TEST_F(TypesEdges, BytearrayResultsAndUtf8Checks) {
    // A bytearray can be changed later, so a method with nothing to do must still return a
    // separate object; sharing would let a change to the result alter the original. A str may
    // return itself, as StringEdges checks with strip.
    nx_obj_t ba = nx_obj_new_bytearray(3, "abc");
    EXPECT_NE(nx_test_call_method(ba, "strip", {}), ba);
    EXPECT_NE(nx_test_call_method(ba, "replace", {B("x"), B("y")}), ba);
    // A count of 0 allows no replacement, yet a new object is still required.
    EXPECT_NE(nx_test_call_method(ba, "replace", {B("a"), B("y"), N(0)}), ba);
    EXPECT_NE(nx_test_call_method(ba, "center", {N(2)}), ba);
    EXPECT_EQ(R(nx_test_call_method(ba, "partition", {B("x")})), "(bytearray(b'abc'), bytearray(b''), bytearray(b''))");
    // The first part equals the whole source but has to be a copy of it.
    EXPECT_NE(nx_obj_subscr(nx_test_call_method(ba, "partition", {B("x")}), N(0), NX_OBJ_SENTINEL), ba);
    // 0xff can't occur in UTF-8. The next check has 0xc3, which starts a two-byte sequence that
    // then breaks off.
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_str, {nx_obj_new_bytearray(1, "\xff"), S("utf-8")}); }),
              "UnicodeError: ");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_str, {B("\xc3"), S("utf8")}); }), "UnicodeError: ");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(B("\xff"), "decode", {}); }), "UnicodeError: ");
    // The start position is 2^40, too large for the machine word that bounds are converted to.
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(S("abc"), "find", {S("a"), I("1099511627776")}); }),
              "OverflowError: overflow converting long int to machine word");
    // In bytes an integer stands for one byte value: 99 is c, at index 2.
    EXPECT_EQ(R(nx_test_call_method(B("abc"), "find", {N(99)})), "2");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(B("abc"), "find", {N(256)}); }),
              "ValueError: bytes value out of range");
    // The empty text is found at each boundary between code points, so three characters give 4. In
    // the next line two characters in three bytes give 3, not 4.
    EXPECT_EQ(R(nx_test_call_method(S("abc"), "count", {S("")})), "4");
    EXPECT_EQ(R(nx_test_call_method(S("a\xc3\xa9"), "count", {S("")})), "3");
    // A tuple lists alternatives, and one matching prefix is enough.
    EXPECT_EQ(R(nx_test_call_method(S("abc"), "startswith", {T({S("x"), S("ab")})})), "True");
    // The width counts code points: two characters in a width of 4 leave one blank on each side.
    // Counting bytes would leave only one in total.
    EXPECT_EQ(R(nx_test_call_method(S("a\xc3\xa9"), "center", {N(4)})), "' a\xc3\xa9 '");
    // Insertions go between code points and never into the two bytes of the accented letter.
    EXPECT_EQ(R(nx_test_call_method(S("a\xc3\xa9"), "replace", {S(""), S("-")})), "'-a-\xc3\xa9-'");
    EXPECT_EQ(R(nx_test_call_method(S("aXbXc"), "rsplit", {S("X")})), "['a', 'b', 'c']");
    // Splitting at whitespace from the right with a limit is not supported and says so.
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(S("ab"), "rsplit", {nx_const_none, N(1)}); }),
              "NotImplementedError: rsplit(None,n)");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(S("ab"), "split", {S("")}); }), "ValueError: empty separator");
    // All items must be of the same kind as the separator. For a bytes separator the next check
    // allows a bytearray among them, and the result is bytes.
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(S("ab"), "join", {LI({S("a"), B("b")})}); }),
              "TypeError: join expects a list of str/bytes objects consistent with self object");
    EXPECT_EQ(R(nx_test_call_method(B(","), "join", {LI({B("a"), nx_obj_new_bytearray(1, "b")})})), "b'a,b'");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(S("ab"), "encode", {S("latin-1")}); }),
              "LookupError: unknown encoding: latin-1");
    // Text has no bytes of its own until an encoding is named.
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_bytes, {S("ab")}); }),
              "TypeError: string argument without an encoding");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_bytes, {N(-1)}); }), "ValueError: ");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_type(&nx_type_bytes, {N(1), N(2)}); }),
              "TypeError: wrong number of arguments");
    // Slice bounds are clamped to the length, unlike a single index. Further down, 2 to 1 gives an
    // empty text and -10 to -1 becomes 0 to 2.
    EXPECT_EQ(R(nx_obj_subscr(S("a\xc3\xa9"), nx_obj_new_slice(N(0), N(10), nx_const_none), NX_OBJ_SENTINEL)),
              "'a\xc3\xa9'");
    EXPECT_EQ(R(nx_obj_subscr(S("abc"), nx_obj_new_slice(N(2), N(1), nx_const_none), NX_OBJ_SENTINEL)), "''");
    EXPECT_EQ(R(nx_obj_subscr(S("abc"), nx_obj_new_slice(N(-10), N(-1), nx_const_none), NX_OBJ_SENTINEL)), "'ab'");
    // For three characters -3 is the lowest index, so -4 raises instead of being clamped.
    EXPECT_EQ(nx_test_exc_of([] { nx_obj_subscr(S("abc"), N(-4), NX_OBJ_SENTINEL); }),
              "IndexError: string index out of range");
    EXPECT_EQ(R(S("\x01\x7f\t\\")), "'\\x01\\x7f\\t\\\\'");
    // A soft hyphen and U+FFFF are not printable and take the shortest escape that fits. U+1FFFF
    // in the next check needs the eight-digit form.
    EXPECT_EQ(R(S("\xc2\xad\xef\xbf\xbf")), "'\\xad\\uffff'");
    EXPECT_EQ(R(S("\xf0\x9f\xbf\xbf")), "'\\U0001ffff'");
    EXPECT_EQ(nx_test_print(S("a\"\\\n\x01\xc3\xa9"), PRINT_JSON), "\"a\\\"\\\\\\n\\u0001" "\xc3\xa9\"");
    EXPECT_EQ(R(nx_test_call_method(S(" a b "), "split", {})), "['a', 'b']");
    // With the flag set each line keeps its own ending, so the two-character one stays whole.
    EXPECT_EQ(R(nx_test_call_method(S("a\nb\r\n"), "splitlines", {nx_const_true})), "['a\\n', 'b\\r\\n']");
    EXPECT_EQ(R(nx_test_call_method(S("ab"), "islower", {})), "True");
    // An empty text has no character to satisfy the test, so the answer is False.
    EXPECT_EQ(R(nx_test_call_method(S(""), "isspace", {})), "False");
    EXPECT_EQ(R(nx_test_call_method(S("abcabc"), "rindex", {S("b")})), "4");
    // The accented letter takes two bytes, so b is at byte 3 but at code point 2, and the latter
    // is returned.
    EXPECT_EQ(R(nx_test_call_method(S("\xc3\xa9" "abc"), "rfind", {S("b")})), "2");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(S("abc"), "index", {S("x")}); }),
              "ValueError: substring not found");
}

TEST_F(TypesEdges, IntTypeBytesAndOperators) {
    nx_obj_t from_bytes = nx_load_attr(NX_OBJ_FROM_PTR(&nx_type_int), NX_QSTR_from_bytes);
    // The length is given explicitly because the data contains zero bytes, at which strlen would
    // stop. A 1 followed by four zero bytes is 2^32.
    EXPECT_EQ(R(nx_call_function_2(from_bytes, nx_obj_new_bytes((const uint8_t *)"\x01\x00\x00\x00\x00", 5), S("big"))), "4294967296");
    EXPECT_EQ(R(nx_call_function_2(from_bytes, B("\xff\xff\xff\xff"), S("little"))), "4294967295");
    // 0x3fffffff is the largest small int. The next value, 0x40000000, is the first to need the
    // large form, so the pair checks both sides of the limit.
    EXPECT_EQ(R(nx_call_function_2(from_bytes, B("\x3f\xff\xff\xff"), S("big"))), "1073741823");
    EXPECT_EQ(R(nx_call_function_2(from_bytes, nx_obj_new_bytes((const uint8_t *)"\x40\x00\x00\x00", 4), S("big"))), "1073741824");
    EXPECT_EQ(nx_test_exc_of([&] { nx_call_function_2(from_bytes, B("\x01"), S("middle")); }),
              "ValueError: Invalid byteorder");
    EXPECT_EQ(nx_test_exc_of([&] {
                  // Keyword arguments follow the positional ones as name and value, so four
                  // entries are passed as 2 positional and 1 keyword.
                  nx_obj_t args[5] = {B("\x01"), S("big"), NX_OBJ_NEW_QSTR(NX_QSTR_signed), nx_const_true};
                  nx_call_function_n_kw(from_bytes, 2, 1, args);
              }),
              "NotImplementedError: signed=True");
    EXPECT_EQ(R(nx_test_call_method(N(258), "to_bytes", {N(2), S("middle")})), "b'\\x01\\x02'");
    // Zero has no significant bits and fits into no bytes at all, but 1 does not.
    EXPECT_EQ(R(nx_test_call_method(N(0), "to_bytes", {N(0), S("big")})), "b''");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(N(1), "to_bytes", {N(0), S("big")}); }),
              "OverflowError: value would overflow a 0 byte buffer");
    // Loading the attribute binds the method to its integer, so the number is fixed here while the
    // kw array is reused and edited between calls.
    nx_obj_t to_bytes = nx_load_attr(N(-129), NX_QSTR_to_bytes);
    // One signed byte covers -128 to 127, so -129 misses it by one.
    nx_obj_t kw[4] = {N(1), S("big"), NX_OBJ_NEW_QSTR(NX_QSTR_signed), nx_const_true};
    EXPECT_EQ(nx_test_exc_of([&] { nx_call_function_n_kw(to_bytes, 2, 1, kw); }),
              "OverflowError: value would overflow a 1 byte buffer");
    kw[0] = N(2);
    // In 16 bits -129 is 65536 - 129 = 65407, or 0xff7f.
    EXPECT_EQ(R(nx_call_function_n_kw(to_bytes, 2, 1, kw)), "b'\\xff\\x7f'");
    to_bytes = nx_load_attr(N(128), NX_QSTR_to_bytes);
    kw[0] = N(1);
    // 128 would fit an unsigned byte but lies just above the signed limit of 127.
    EXPECT_EQ(nx_test_exc_of([&] { nx_call_function_n_kw(to_bytes, 2, 1, kw); }),
              "OverflowError: value would overflow a 1 byte buffer");
    to_bytes = nx_load_attr(I("-9223372036854775808"), NX_QSTR_to_bytes);
    kw[0] = N(8);
    // -2^63 is the lowest value of eight signed bytes and fits exactly. Its positive counterpart
    // below doesn't fit as signed, but does once the signed option is dropped.
    EXPECT_EQ(R(nx_call_function_n_kw(to_bytes, 2, 1, kw)), "b'\\x80\\x00\\x00\\x00\\x00\\x00\\x00\\x00'");
    to_bytes = nx_load_attr(I("9223372036854775808"), NX_QSTR_to_bytes);
    EXPECT_EQ(nx_test_exc_of([&] { nx_call_function_n_kw(to_bytes, 2, 1, kw); }),
              "OverflowError: value would overflow a 8 byte buffer");
    EXPECT_EQ(R(nx_test_call_method(I("9223372036854775808"), "to_bytes", {N(8), S("big")})),
              "b'\\x80\\x00\\x00\\x00\\x00\\x00\\x00\\x00'");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(I("-9223372036854775808"), "to_bytes", {N(8), S("big")}); }),
              "OverflowError: can't convert negative int to unsigned");
    // A float holds -2^32 exactly, so no rounding hides an error in building the large integer.
    EXPECT_EQ(R(nx_test_call_type(&nx_type_int, {nx_obj_new_float(-4294967296.0f)})), "-4294967296");
    EXPECT_EQ(R(nx_test_call_type(&nx_type_int, {})), "0");
    EXPECT_EQ(R(nx_test_call_type(&nx_type_int, {S("z"), N(36)})), "35");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_MULTIPLY, N(2), LI({N(1)}))), "[1, 1]");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_MULTIPLY, I("2"), T({N(1)}))), "(1, 1)");
    // True takes part in arithmetic as 1, with a large left operand as well.
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_ADD, I("1180591620717411303424"), nx_const_true)),
              "1180591620717411303425");
    // A negative exponent leaves the integers and gives a float.
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_POWER, N(2), N(-1))), "0.5");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_POWER, I("1180591620717411303424"), N(0))), "1");
    // Only the type name and its colon, 18 characters, are compared.
    EXPECT_EQ(nx_test_exc_of([] { nx_binary_op(NX_BINARY_OP_FLOOR_DIVIDE, I("1180591620717411303424"), N(0)); })
                  .substr(0, 18),
              "ZeroDivisionError:");
    EXPECT_EQ(nx_test_exc_of([] { nx_binary_op(NX_BINARY_OP_TRUE_DIVIDE, I("1180591620717411303424"), N(0)); })
                  .substr(0, 18),
              "ZeroDivisionError:");
    // The hash keeps the low 32 bits: 2^32 + 1 gives 1, and -(2^32 + 2) gives -2.
    EXPECT_EQ(R(nx_unary_op(NX_UNARY_OP_HASH, I("4294967297"))), "1");
    EXPECT_EQ(R(nx_unary_op(NX_UNARY_OP_HASH, I("-4294967298"))), "-2");
    EXPECT_EQ(R(nx_unary_op(NX_UNARY_OP_BOOL, I("4294967297"))), "True");
    nx_obj_t big = I("4294967297");
    // Neither operation changes a positive number, so the same object is returned both times.
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_POSITIVE, big), big);
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_ABS, big), big);
    // The count exceeds the width of a machine word, so it can't be handed to the hardware shift
    // as it is. The result must settle at -1 for negatives and 0 otherwise.
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_RSHIFT, N(-5), N(40))), "-1");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_RSHIFT, N(5), N(40))), "0");
    // -2^30 is still a small int, while 2^30 in the next line is not; the large result after it is
    // 3 * 2^100.
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_LSHIFT, N(-1), N(30))), "-1073741824");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_LSHIFT, N(1), N(30))), "1073741824");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_LSHIFT, N(3), N(100))), "3802951800684688204490109616128");
    EXPECT_EQ(nx_test_print(I("-123456789012345678901234567890")), "-123456789012345678901234567890");
}

TEST_F(TypesEdges, StrAndBytesMethodsAndConstructors) {
    nx_obj_t ab = S("ab");
    // An empty operand on either side lets the other be returned without a copy.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_ADD, S(""), ab), ab);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_ADD, ab, S("")), ab);
    // That shortcut must not apply to a bytearray on the right: the result has to be bytes like
    // the left operand.
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_ADD, B(""), nx_obj_new_bytearray(1, "x"))), "b'x'");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_ADD, B("y"), nx_obj_new_bytearray(0, ""))), "b'y'");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_LESS, B("ab"), B("abc"))), "True");
    // The first byte decides, so the shorter operand is the greater one.
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_MORE_EQUAL, B("b"), B("abc"))), "True");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_MULTIPLY, S("ab"), nx_const_true)), "'ab'");
    nx_obj_t bb = B("ab");
    // Bytes made from bytes are the same object, but those made from a bytearray in the next check
    // are a real conversion.
    EXPECT_EQ(nx_test_call_type(&nx_type_bytes, {bb}), bb);
    EXPECT_EQ(R(nx_test_call_type(&nx_type_bytes, {nx_obj_new_bytearray(2, "ab")})), "b'ab'");
    EXPECT_EQ(R(nx_test_call_type(&nx_type_bytes, {S("\xc3\xa9"), S("utf-8")})), "b'\\xc3\\xa9'");
    EXPECT_EQ(R(nx_test_call_type(&nx_type_str, {B("ab"), S("ascii")})), "'ab'");
    EXPECT_EQ(R(nx_test_call_type(&nx_type_str, {B("ab"), S("UTF-8"), S("strict")})), "'ab'");
    // Without an encoding str gives the printed form of the object, so it works for a list.
    EXPECT_EQ(R(nx_test_call_type(&nx_type_str, {nx_obj_new_list(0, nullptr)})), "'[]'");
    // A limit of 0 means no split at all, not no limit.
    EXPECT_EQ(R(nx_test_call_method(S("a b c"), "split", {nx_const_none, N(0)})), "['a b c']");
    EXPECT_EQ(R(nx_test_call_method(S("a,b,c"), "rsplit", {S(","), N(0)})), "['a,b,c']");
    EXPECT_EQ(R(nx_test_call_method(S("a,b,c"), "split", {S(","), N(1)})), "['a', 'b,c']");
    // The wanted type in the message follows the object whose method is called, as the reversed
    // pair below shows.
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(S("ab"), "strip", {B("a")}); }),
              "TypeError: can't convert 'bytes' object to str implicitly");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(B("ab"), "strip", {S("a")}); }),
              "TypeError: can't convert 'str' object to bytes implicitly");
    // All three parts take the type of the searched object. The next check passes the separator as
    // a bytearray and gets it back as bytes.
    EXPECT_EQ(R(nx_test_call_method(nx_obj_new_bytearray(3, "a,b"), "partition", {B(",")})),
              "(bytearray(b'a'), bytearray(b','), bytearray(b'b'))");
    EXPECT_EQ(R(nx_test_call_method(B("a,b"), "rpartition", {nx_obj_new_bytearray(1, ",")})), "(b'a', b',', b'b')");
    nx_obj_t fromhex = nx_load_attr(NX_OBJ_FROM_PTR(&nx_type_bytearray), NX_QSTR_fromhex);
    // Hex digits may come as bytes and in either case: 0a prints as \\n and FF as \\xff.
    EXPECT_EQ(R(nx_call_function_1(fromhex, B("0aFF"))), "bytearray(b'\\n\\xff')");
    // A negative count means no limit. With a count of 1 in the next check only the first pair is
    // replaced.
    EXPECT_EQ(R(nx_test_call_method(S("aaaa"), "replace", {S("a"), S("b"), N(-1)})), "'bbbb'");
    EXPECT_EQ(R(nx_test_call_method(S("aaaa"), "replace", {S("aa"), S("b"), N(1)})), "'baa'");
    // Matches don't overlap; overlapping ones would add up to 3.
    EXPECT_EQ(R(nx_test_call_method(S("aaaa"), "count", {S("aa")})), "2");
    // A str is iterable, so its characters are the items joined.
    EXPECT_EQ(R(nx_test_call_method(S("-"), "join", {S("abc")})), "'a-b-c'");
    EXPECT_EQ(R(nx_test_call_method(S("-"), "join", {T({})})), "''");
    // The first break is the two-character one and the line feed after it is another, which leaves
    // an empty line between them.
    EXPECT_EQ(R(nx_test_call_method(S("a\r\n\nb"), "splitlines", {})), "['a', '', 'b']");
    EXPECT_EQ(R(nx_test_call_method(S("abc"), "startswith", {S("c"), N(2)})), "True");
    // Out-of-range bounds clamp to the end, where the empty text is found.
    EXPECT_EQ(R(nx_test_call_method(S("abc"), "startswith", {S(""), N(5)})), "True");
    // An end of -1 becomes 2, so the window is ab and does end in b.
    EXPECT_EQ(R(nx_test_call_method(S("abc"), "endswith", {S("b"), N(0), N(-1)})), "True");
    EXPECT_EQ(R(nx_test_call_method(S("abc"), "find", {S(""), N(3)})), "3");
    // Start 4 is clamped to the length, so the position returned is 3 and not the start asked for.
    EXPECT_EQ(R(nx_test_call_method(S("abc"), "find", {S(""), N(4)})), "3");
    // None as the start means the beginning, which allows giving only an end.
    EXPECT_EQ(R(nx_test_call_method(S("abc"), "find", {S("b"), nx_const_none, N(-1)})), "1");
    EXPECT_EQ(R(nx_test_call_method(S("aBc1"), "upper", {})), "'ABC1'");
    // Only ASCII letters change case; the byte 0xe9 is left alone.
    EXPECT_EQ(R(nx_test_call_method(B("aBc\xe9"), "lower", {})), "b'abc\\xe9'");
    EXPECT_EQ(R(nx_test_call_method(S("12"), "isdigit", {})), "True");
    EXPECT_EQ(R(nx_test_call_method(S("a1"), "isalpha", {})), "False");
    EXPECT_EQ(R(nx_test_call_method(S("xxaxx"), "strip", {S("x")})), "'a'");
    EXPECT_EQ(R(nx_test_call_method(S("xxaxx"), "lstrip", {S("x")})), "'axx'");
    // None selects whitespace, of which there is none, so the x characters stay.
    EXPECT_EQ(R(nx_test_call_method(S("xxaxx"), "rstrip", {nx_const_none})), "'xxaxx'");
    EXPECT_EQ(R(nx_test_call_method(B("\x01\xff"), "hex", {})), "'01ff'");
    EXPECT_EQ(R(nx_test_call_method(S("\xc3\xa9"), "encode", {})), "b'\\xc3\\xa9'");
    // Indexing bytes gives a number, 99 for c, whereas slicing gives bytes again.
    EXPECT_EQ(R(nx_obj_subscr(B("abc"), N(-1), NX_OBJ_SENTINEL)), "99");
    EXPECT_EQ(R(nx_obj_subscr(B("abc"), nx_obj_new_slice(N(1), nx_const_none, nx_const_none), NX_OBJ_SENTINEL)),
              "b'bc'");
    EXPECT_EQ(nx_test_exc_of([] { nx_obj_subscr(B("abc"), nx_obj_new_slice(N(1), nx_const_none, N(2)), NX_OBJ_SENTINEL); }),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_EQ(nx_test_exc_of([] { nx_obj_subscr(S("abc"), nx_obj_new_slice(N(1), nx_const_none, N(-1)), NX_OBJ_SENTINEL); }),
              "NotImplementedError: only slices with step=1 (aka None) are supported");
    EXPECT_EQ(nx_test_exc_of([] { nx_obj_subscr(S("abc"), N(0), N(1)); }).substr(0, 10), "TypeError:");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_print(B("a"), PRINT_JSON); }), "TypeError: can't convert bytes to json");
    // Bytes count two where the same data as str would count one character.
    EXPECT_EQ(R(nx_obj_len(B("\xc3\xa9"))), "2");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_EQUAL, S("ab"), B("ab"))), "False");
}

TEST_F(TypesEdges, DictViewsOrderedDictAndFrozenset) {
    nx_obj_t fromkeys = nx_load_attr(NX_OBJ_FROM_PTR(&nx_type_ordereddict), NX_QSTR_fromkeys);
    // The keys keep the order of the list given, not sorted order, and all get the same value.
    nx_obj_t od = nx_call_function_2(fromkeys, LI({N(3), N(1), N(2)}), S("v"));
    EXPECT_EQ(R(od), "OrderedDict({3: 'v', 1: 'v', 2: 'v'})");
    EXPECT_EQ(R(nx_test_call_method(od, "popitem", {})), "(2, 'v')");
    // By default the key goes to the end; the call below with last set to False brings it back to
    // the front.
    nx_test_call_method(od, "move_to_end", {N(3)});
    EXPECT_EQ(R(od), "OrderedDict({1: 'v', 3: 'v'})");
    nx_obj_t kw[2] = {NX_OBJ_NEW_QSTR(NX_QSTR_last), nx_const_false};
    nx_obj_t mte = nx_load_attr(od, NX_QSTR_move_to_end);
    nx_obj_t args[3] = {N(3), kw[0], kw[1]};
    nx_call_function_n_kw(mte, 1, 1, args);
    EXPECT_EQ(R(od), "OrderedDict({3: 'v', 1: 'v'})");
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_method(od, "move_to_end", {N(9)}); }), "KeyError: 9");
    nx_obj_t d = nx_obj_new_dict(0);
    nx_obj_dict_store(d, N(1), S("a"));
    // The three views are taken before the second entry is stored, so the later length of 2 shows
    // that they read the dict live and are no snapshots.
    nx_obj_t items = nx_test_call_method(d, "items", {});
    nx_obj_t keys = nx_test_call_method(d, "keys", {});
    nx_obj_t values = nx_test_call_method(d, "values", {});
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_IN, T({N(1), S("a")}), items)), "True");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_IN, N(1), keys)), "True");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_IN, S("a"), values)), "True");
    nx_obj_dict_store(d, N(2), S("b"));
    EXPECT_EQ(R(nx_obj_len(values)), "2");
    EXPECT_EQ(nx_test_exc_of([&] { nx_unary_op(NX_UNARY_OP_HASH, keys); }).substr(0, 10), "TypeError:");
    EXPECT_EQ(nx_test_exc_of([&] { nx_unary_op(NX_UNARY_OP_HASH, d); }).substr(0, 10), "TypeError:");
    // Values can be hashed, unlike keys and the dict itself. There is no result to compare: the
    // check is that nothing is raised.
    nx_unary_op(NX_UNARY_OP_HASH, values);
    EXPECT_EQ(R(nx_test_call_method(d, "get", {N(5)})), "None");
    // Besides returning None this stores it under 5. The first pop therefore finds an entry, the
    // second falls back to its default, and the third has neither and raises.
    EXPECT_EQ(R(nx_test_call_method(d, "setdefault", {N(5)})), "None");
    EXPECT_EQ(R(nx_test_call_method(d, "pop", {N(5)})), "None");
    EXPECT_EQ(R(nx_test_call_method(d, "pop", {N(5), N(0)})), "0");
    EXPECT_EQ(nx_test_exc_of([&] { nx_test_call_method(d, "pop", {N(5)}); }), "KeyError: 5");
    EXPECT_EQ(nx_test_exc_of([&] { nx_obj_subscr(d, N(7), NX_OBJ_SENTINEL); }), "KeyError: 7");
    // Same two entries stored in opposite orders: two ordered dicts compare order as well, so they
    // are unequal.
    nx_obj_t od2 = nx_test_call_type(&nx_type_ordereddict, {});
    nx_obj_dict_store(od2, N(2), S("b"));
    nx_obj_dict_store(od2, N(1), S("a"));
    nx_obj_t od3 = nx_test_call_type(&nx_type_ordereddict, {});
    nx_obj_dict_store(od3, N(1), S("a"));
    nx_obj_dict_store(od3, N(2), S("b"));
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_EQUAL, od2, od3)), "False");
    // Content and order agree here, so it is the difference in type that makes them unequal.
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_EQUAL, d, od3)), "False");
    nx_obj_t d2 = nx_obj_new_dict(0);
    nx_obj_dict_store(d2, N(2), S("b"));
    nx_obj_dict_store(d2, N(1), S("a"));
    // Between plain dicts the order of insertion doesn't count.
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_EQUAL, d, d2)), "True");
    // A dict is extended in place and returned, and the new key brings it to three entries.
    nx_obj_t inplace = nx_binary_op(NX_BINARY_OP_INPLACE_OR, d2, LI({T({N(9), N(9)})}));
    EXPECT_EQ(inplace, d2);
    EXPECT_EQ(R(nx_obj_len(d2)), "3");
    nx_obj_t fs = nx_test_call_type(&nx_type_frozenset, {LI({N(1)})});
    EXPECT_EQ(R(fs), "frozenset({1})");
    EXPECT_EQ(R(nx_unary_op(NX_UNARY_OP_HASH, nx_test_call_type(&nx_type_frozenset, {}))),
              R(nx_unary_op(NX_UNARY_OP_HASH, nx_test_call_type(&nx_type_frozenset, {}))));
    EXPECT_EQ(nx_test_exc_of([] { nx_unary_op(NX_UNARY_OP_HASH, SET({N(1)})); }).substr(0, 10), "TypeError:");
    // A frozenset can't change, so the in-place operator must produce a new object and leave fs as
    // it was.
    nx_obj_t fs2 = nx_binary_op(NX_BINARY_OP_INPLACE_OR, fs, SET({N(2)}));
    EXPECT_NE(fs2, fs);
    EXPECT_EQ(R(fs), "frozenset({1})");
    // The operator insists on a set on both sides, while the methods below accept lists, and
    // difference takes several at once.
    EXPECT_EQ(nx_test_exc_of([] { nx_binary_op(NX_BINARY_OP_OR, SET({N(1)}), LI({N(2)})); }).substr(0, 10),
              "TypeError:");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_IN, N(1), fs)), "True");
    EXPECT_EQ(R(nx_test_call_method(SET({N(1), N(2)}), "difference", {LI({N(1)}), LI({N(2)})})), "set()");
    EXPECT_EQ(R(nx_test_call_method(SET({N(1), N(2)}), "intersection", {LI({N(2), N(3)})})), "{2}");
    EXPECT_EQ(R(nx_test_call_method(SET({N(1), N(2)}), "isdisjoint", {LI({N(3)})})), "True");
    EXPECT_EQ(R(nx_test_call_method(SET({N(1), N(2)}), "issuperset", {LI({N(2)})})), "True");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(SET({N(1)}), "remove", {N(2)}); }), "KeyError: 2");
}

TEST_F(TypesEdges, ImplicitConversionsAndSequenceIdentities) {
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(S("abc"), "find", {N(5)}); }),
              "TypeError: can't convert 'int' object to str implicitly");
    // The message names str as the wanted type for every operand but a str.
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(B("abc"), "count", {N(5)}); }),
              "TypeError: can't convert 'int' object to str implicitly");
    EXPECT_EQ(nx_test_exc_of([] { nx_binary_op(NX_BINARY_OP_IN, N(1), S("abc")); }),
              "TypeError: can't convert 'int' object to str implicitly");
    nx_obj_t t = T({N(1), N(2)});
    EXPECT_EQ(nx_test_call_type(&nx_type_tuple, {t}), t);
    // Repeating zero or a negative number of times and taking an empty slice all end at the one
    // shared empty tuple.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_MULTIPLY, t, N(0)), nx_test_call_type(&nx_type_tuple, {}));
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_MULTIPLY, t, N(-3)), T({}));
    EXPECT_EQ(nx_obj_subscr(t, nx_obj_new_slice(N(1), N(1), nx_const_none), NX_OBJ_SENTINEL), T({}));
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_MULTIPLY, LI({N(1)}), N(-2))), "[]");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_ADD, t, T({N(3)}))), "(1, 2, 3)");
    // Plain addition needs two lists. The in-place form below takes a tuple too and keeps the
    // list's identity.
    EXPECT_EQ(nx_test_exc_of([] { nx_binary_op(NX_BINARY_OP_ADD, LI({N(1)}), T({N(3)})); }).substr(0, 10),
              "TypeError:");
    nx_obj_t l = LI({N(1)});
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_INPLACE_ADD, l, T({N(3)})), l);
    EXPECT_EQ(R(l), "[1, 3]");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_LESS_EQUAL, T({N(1), N(2)}), T({N(1), N(2)}))), "True");
    // 3 against 2 at index 1 settles it, so the greater length of the right list has no effect.
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_MORE, LI({N(1), N(3)}), LI({N(1), N(2), N(9)}))), "True");
    EXPECT_EQ(R(nx_binary_op(NX_BINARY_OP_EQUAL, LI({N(1)}), N(1))), "False");
    EXPECT_EQ(R(nx_test_call_method(LI({N(1), N(2), N(1)}), "count", {N(1)})), "2");
    // Start -2 becomes index 1 and stop 100 is clamped to 3, so the 1 at index 2 is found, not the
    // first one.
    EXPECT_EQ(R(nx_test_call_method(LI({N(1), N(2), N(1)}), "index", {N(1), N(-2), N(100)})), "2");
    EXPECT_EQ(nx_test_exc_of([] { nx_test_call_method(LI({N(1), N(2), N(1)}), "index", {N(2), N(2)}); }),
              "ValueError: object not in sequence");
}

TEST_F(TypesEdges, KeywordsAndDefaults) {
    nx_obj_t splitlines = nx_load_attr(S("a\nb"), NX_QSTR_splitlines);
    nx_obj_t kw[2] = {NX_OBJ_NEW_QSTR(NX_QSTR_keepends), nx_const_true};
    // The receiver is already bound, so the call has no positional arguments and one keyword pair.
    EXPECT_EQ(R(nx_call_function_n_kw(splitlines, 0, 1, kw)), "['a\\n', 'b']");
    // Defaults are one byte and big-endian order, the latter visible in the next check where the
    // zero byte comes first.
    EXPECT_EQ(R(nx_test_call_method(N(5), "to_bytes", {})), "b'\\x05'");
    EXPECT_EQ(R(nx_test_call_method(N(5), "to_bytes", {N(2)})), "b'\\x00\\x05'");
    nx_obj_t from_bytes = nx_load_attr(NX_OBJ_FROM_PTR(&nx_type_int), NX_QSTR_from_bytes);
    // Big-endian by default: 1 * 256 + 2 = 258, from bytes and bytearray alike.
    EXPECT_EQ(R(nx_call_function_1(from_bytes, B("\x01\x02"))), "258");
    EXPECT_EQ(R(nx_call_function_1(from_bytes, nx_obj_new_bytearray(2, "\x01\x02"))), "258");
}

TEST_F(TypesEdges, MachineWordConversions) {
    EXPECT_EQ(nx_obj_int_get_checked(I("2147483647")), 2147483647);
    EXPECT_EQ(nx_obj_int_get_checked(I("-2147483647")), -2147483647);
    EXPECT_EQ(nx_obj_int_get_checked(I("-2147483648")), INT32_MIN);
    EXPECT_EQ(nx_test_exc_of([] { nx_obj_int_get_checked(I("-2147483649")); }),
              "OverflowError: overflow converting long int to machine word");
    EXPECT_EQ(nx_test_exc_of([] { nx_obj_int_get_checked(I("2147483648")); }),
              "OverflowError: overflow converting long int to machine word");
    EXPECT_EQ(nx_obj_int_get_truncated(I("4294967297")), 1);
    EXPECT_EQ(nx_obj_int_sign(I("-4294967297")), -1);
    EXPECT_EQ(nx_obj_int_sign(N(0)), 0);
    EXPECT_EQ(nx_test_exc_of([] { nx_binary_op(NX_BINARY_OP_MULTIPLY, S("ab"), nx_obj_new_float(2.0f)); }).substr(0, 10),
              "TypeError:");
}

TEST_F(TypesEdges, CodePointPositions) {
    // Three letters contain the pair at two overlapping places, but only one is counted.
    EXPECT_EQ(R(nx_test_call_method(S("\xc3\xa9\xc3\xa9\xc3\xa9"), "count", {S("\xc3\xa9\xc3\xa9")})), "1");
    EXPECT_EQ(R(nx_test_call_method(S("\xc3\xa9" "ab"), "index", {S("a")})), "1");
    // Two of the earlier characters take two bytes each, so the byte offset would not be 4.
    EXPECT_EQ(R(nx_test_call_method(S("\xc3\xa9" "ab\xc3\xa9" "b"), "rindex", {S("b")})), "4");
    // -1 counts back one code point from the end, so the search starts at index 2.
    EXPECT_EQ(R(nx_test_call_method(S("\xc3\xa9" "ab"), "find", {S("b"), N(-1)})), "2");
    EXPECT_EQ(R(nx_test_call_method(S("\xc3\xa9" "ab"), "find", {S("\xc3\xa9"), N(1)})), "-1");
    // Starting after the first letter leaves the boundaries 1, 2 and 3.
    EXPECT_EQ(R(nx_test_call_method(S("\xc3\xa9" "ab"), "count", {S(""), N(1)})), "3");
    // Vertical tab and form feed count as whitespace. The literal is written in pieces because b
    // and c are hex digits and would otherwise be read as part of the escapes.
    EXPECT_EQ(R(nx_test_call_method(S("a\x0b" "b\x0c" "c"), "split", {})), "['a', 'b', 'c']");
    EXPECT_EQ(R(nx_test_call_method(S("\xc3\xa9" "ab"), "startswith", {S("a"), N(1)})), "True");
    // End 1 covers the whole two-byte letter; as a byte offset it would cut it in half and not
    // match.
    EXPECT_EQ(R(nx_test_call_method(S("\xc3\xa9" "ab"), "endswith", {S("\xc3\xa9"), N(0), N(1)})), "True");
}

}  // namespace
