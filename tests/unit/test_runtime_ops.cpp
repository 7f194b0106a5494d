// Unary and binary operators of the runtime: small-int fast paths (checked
// against a table computed with CPython), the general dispatch with its
// in-place and reflected fallbacks, membership, identity and errors.
#include <cmath>
#include <cstring>
#include <string>

#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "test_support.h"

namespace {

// The tests feed operand pairs to nx_unary_op and nx_binary_op and compare the outcome as text. A
// large table of small-int cases drives three of them: plain results, in-place forms and heap use.
// bin_result and normalise_expect bring the two sides to one notation, so both must change
// together. The later tests use hand-written operands, including two small native types that
// decline most operators, to follow the dispatch from in-place to plain to reflected.
class RuntimeOps : public NxHeapTest {};

// One table row. expect is the repr of the result, or "!" and the exception text, or "f:" and the
// hexadecimal bits of a float.
struct BinCase {
    nx_binary_op_t op;
    long long a;
    long long b;
    const char *expect;
};

// Both operands of each row must be small ints; the first table test asserts this before it packs
// them.
const BinCase kBinCases[] = {
#include "data/runtime_ops_table.inc"
};

// The result of a binary operation as the table writes it.
std::string bin_result(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    // Filled in by the lambda through its reference capture; it stays NX_OBJ_NULL when the
    // operation raises, so the exception has to be checked first.
    nx_obj_t res = NX_OBJ_NULL;
    nx_obj_t exc = nx_test_catch_call([&] { res = nx_binary_op(op, lhs, rhs); });
    if (exc != NX_OBJ_NULL) {
        return "!" + nx_test_exc_text(exc);
    }
    // Floats are compared by their stored word and not as decimal text, so a difference in the
    // last kept bit is not hidden by rounding in print.
    if (nx_obj_is_float(res)) {
        char buf[32];
        snprintf(buf, sizeof(buf), "f:0x%08x", (unsigned)NX_OBJ_WORD(res));
        return buf;
    }
    return nx_test_print(res, PRINT_REPR);
}

// "f:<bits>" of the table becomes the packed word the firmware stores.
std::string normalise_expect(const char *expect) {
    if (strncmp(expect, "f:", 2) == 0) {
        // The offset of 2 skips the "f:" prefix, and the rest is read as base 16.
        uint32_t bits = (uint32_t)strtoul(expect + 2, NULL, 16);
        char buf[32];
        // The expected bits pass through the runtime's own float constructor, so any bits lost in
        // packing are lost on both sides and the words can be equal.
        snprintf(buf, sizeof(buf), "f:0x%08x", (unsigned)NX_OBJ_WORD(nx_obj_new_float_bits(bits)));
        return buf;
    }
    return expect;
}

// Only the difference between two readings matters; the absolute figure depends on what the
// fixture has already set up.
size_t heap_used() {
    gc_info_t info;
    gc_info(&info);
    return info.used;
}

// True when v does not fit in an object word. The limits are -1073741824 and 1073741823, so
// 1073741824 is already big.
bool is_big(long long v) {
    return v < NX_SMALL_INT_MIN || v > NX_SMALL_INT_MAX;
}

TEST_F(RuntimeOps, SmallIntTableMatchesCPython) {
    // Counts all mismatches, while the loop prints only the first 20, so a broken operator does
    // not flood the log.
    size_t bad = 0;
    for (const BinCase &c : kBinCases) {
        // NX_OBJ_NEW_SMALL_INT needs values in range, so a row outside it ends the test before it
        // can be packed.
        ASSERT_FALSE(is_big(c.a) || is_big(c.b));
        std::string want = normalise_expect(c.expect);
        std::string got = bin_result(c.op, NX_OBJ_NEW_SMALL_INT(c.a), NX_OBJ_NEW_SMALL_INT(c.b));
        // The order of the two conditions matters: bad is increased only when the strings differ.
        // The 21st mismatch is still counted but no longer reported.
        if (got != want && bad++ < 20) {
            ADD_FAILURE() << "op " << (int)c.op << " (" << c.a << ", " << c.b << "): got " << got << ", want "
                          << want;
        }
    }
    EXPECT_EQ(bad, 0u);
}

// In-place forms of the arithmetic operators behave as the plain forms.
TEST_F(RuntimeOps, InPlaceSmallIntIsPlain) {
    // Guards against a test that passes because the filter below let hardly any rows through.
    size_t checked = 0;
    for (const BinCase &c : kBinCases) {
        // Relies on the enum keeping the arithmetic and bitwise operators in one run from OR to
        // POWER; comparisons and the others lie outside it and have no in-place form.
        if (c.op < NX_BINARY_OP_OR || c.op > NX_BINARY_OP_POWER) {
            continue;
        }
        // Both runs list the operators in the same order, so one constant distance maps each plain
        // operator to its in-place form. For OR the subtraction gives exactly
        // NX_BINARY_OP_INPLACE_OR. Inserting an operator in only one of the runs would break this.
        nx_binary_op_t inplace = (nx_binary_op_t)(c.op - (NX_BINARY_OP_OR - NX_BINARY_OP_INPLACE_OR));
        std::string want = normalise_expect(c.expect);
        ASSERT_EQ(bin_result(inplace, NX_OBJ_NEW_SMALL_INT(c.a), NX_OBJ_NEW_SMALL_INT(c.b)), want)
            << "op " << (int)inplace << " " << c.a << " " << c.b;
        ++checked;
    }
    EXPECT_GT(checked, 1000u);
}

TEST_F(RuntimeOps, SmallIntResultsNeverAllocate) {
    // Taken before the first operation, so a single allocation left by any row in the loop shows
    // up in the final comparison.
    size_t before = heap_used();
    for (const BinCase &c : kBinCases) {
        // Rows that raise must be skipped because the call below has no catch around it. True
        // division and divmod do not give a single int, so they are outside what this test
        // promises.
        if (c.expect[0] == '!' || c.op == NX_BINARY_OP_TRUE_DIVIDE || c.op == NX_BINARY_OP_DIVMOD) {
            continue;
        }
        long long want;
        // Results such as "True" do not parse as a number and are skipped, and so are those too
        // large for an object word, which need heap space.
        if (sscanf(c.expect, "%lld", &want) != 1 || is_big(want)) {
            continue;
        }
        nx_binary_op(c.op, NX_OBJ_NEW_SMALL_INT(c.a), NX_OBJ_NEW_SMALL_INT(c.b));
    }
    EXPECT_EQ(heap_used(), before);
}

TEST_F(RuntimeOps, EdgeCasesFromTheLanguage) {
    auto I = [](long long v) { return NX_OBJ_NEW_SMALL_INT(v); };
    // 2^29 times 4 is 2^31: both operands are small but the product is not, so the fast path has
    // to notice the overflow and switch to a big int.
    EXPECT_EQ(bin_result(NX_BINARY_OP_MULTIPLY, I(1 << 29), I(4)), "2147483648");
    EXPECT_EQ(bin_result(NX_BINARY_OP_POWER, I(2), I(40)), "1099511627776");
    // A shift count beyond the word size is undefined in C, so the runtime must handle it apart:
    // the result settles at 0 for positive values and at -1 for negative ones.
    EXPECT_EQ(bin_result(NX_BINARY_OP_RSHIFT, I(1), I(100)), "0");
    EXPECT_EQ(bin_result(NX_BINARY_OP_RSHIFT, I(-1), I(100)), "-1");
    EXPECT_EQ(bin_result(NX_BINARY_OP_LSHIFT, I(1), I(-1)), "!ValueError: negative shift count");
    // Python rounds towards minus infinity: 7 / -2 is -3.5, so the quotient is -4, where C would
    // give -3.
    EXPECT_EQ(bin_result(NX_BINARY_OP_FLOOR_DIVIDE, I(7), I(-2)), "-4");
    // The remainder follows from that quotient: 7 - (-2 * -4) = -1, with the sign of the divisor.
    EXPECT_EQ(bin_result(NX_BINARY_OP_MODULO, I(7), I(-2)), "-1");
    EXPECT_EQ(bin_result(NX_BINARY_OP_TRUE_DIVIDE, I(1), I(0)), "!ZeroDivisionError: division by zero");
    // A negative exponent leaves the integers, so two ints give a float here. 0.5 is exact in
    // binary, which allows the plain equality below.
    nx_obj_t half = nx_binary_op(NX_BINARY_OP_POWER, I(2), I(-1));
    ASSERT_TRUE(nx_obj_is_float(half));
    EXPECT_EQ(nx_obj_float_get(half), 0.5f);
}

TEST_F(RuntimeOps, UnarySmallInt) {
    // The range is not symmetric, so the limits matter most: negating the minimum gives
    // 1073741824, one above the maximum, and needs a big int, while inverting either limit gives
    // the other and stays small.
    struct {
        nx_unary_op_t op;
        long long v;
        const char *expect;
    } cases[] = {
        {NX_UNARY_OP_POSITIVE, 5, "5"},
        {NX_UNARY_OP_NEGATIVE, 5, "-5"},
        {NX_UNARY_OP_NEGATIVE, 0, "0"},
        {NX_UNARY_OP_NEGATIVE, NX_SMALL_INT_MAX, "-1073741823"},
        {NX_UNARY_OP_NEGATIVE, NX_SMALL_INT_MIN, "1073741824"},
        {NX_UNARY_OP_ABS, -7, "7"},
        {NX_UNARY_OP_ABS, 7, "7"},
        {NX_UNARY_OP_ABS, NX_SMALL_INT_MIN, "1073741824"},
        {NX_UNARY_OP_INVERT, 0, "-1"},
        {NX_UNARY_OP_INVERT, NX_SMALL_INT_MAX, "-1073741824"},
        {NX_UNARY_OP_INVERT, NX_SMALL_INT_MIN, "1073741823"},
        {NX_UNARY_OP_BOOL, 0, "False"},
        {NX_UNARY_OP_BOOL, -3, "True"},
        {NX_UNARY_OP_NOT, 0, "True"},
        {NX_UNARY_OP_NOT, 9, "False"},
        {NX_UNARY_OP_HASH, -12, "-12"},
        {NX_UNARY_OP_INT_MAYBE, 42, "42"},
    };
    for (const auto &c : cases) {
        nx_obj_t r = NX_OBJ_NULL;
        nx_obj_t exc = nx_test_catch_call([&] { r = nx_unary_op(c.op, NX_OBJ_NEW_SMALL_INT(c.v)); });
        // Must be an ASSERT: after an exception r is still NX_OBJ_NULL and there would be nothing
        // to print.
        ASSERT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
        EXPECT_EQ(nx_test_print(r, PRINT_REPR), c.expect) << "op " << (int)c.op << " v " << c.v;
    }
}

TEST_F(RuntimeOps, UnaryOnOtherObjects) {
    // not of None, of the empty and non-empty string.
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_NOT, nx_const_none), nx_const_true);
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_NOT, NX_OBJ_NEW_QSTR(NX_QSTR_)), nx_const_true);
    // A non-empty string is true whatever it spells, so its negation is False.
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_NOT, NX_OBJ_NEW_QSTR(NX_QSTR_int)), nx_const_false);
    // Hash of a qstr is its stored hash; of an equal heap string the same.
    nx_obj_t heap = nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)"int", 3);
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_HASH, NX_OBJ_NEW_QSTR(NX_QSTR_int)),
              NX_OBJ_NEW_SMALL_INT(qstr_hash(NX_QSTR_int)));
    // Equal strings must hash alike whether they are interned or on the heap; otherwise a dict
    // would miss a key stored in the other form.
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_HASH, heap), NX_OBJ_NEW_SMALL_INT(qstr_hash(NX_QSTR_int)));
    // Unsupported: the special-method name and the type name.
    nx_obj_t exc = nx_test_catch_call([] { nx_unary_op(NX_UNARY_OP_NEGATIVE, nx_const_none); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: unsupported type for __neg__: 'NoneType'");
    exc = nx_test_catch_call([] { nx_unary_op(NX_UNARY_OP_INVERT, NX_OBJ_NEW_QSTR(NX_QSTR_int)); });
    // An interned string is packed in the object word, yet the message must give its Python type,
    // 'str'.
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: unsupported type for __invert__: 'str'");
    // Not handled: BOOL is True, the conversions give NULL.
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_INT_MAYBE, nx_const_none), NX_OBJ_NULL);
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_FLOAT_MAYBE, nx_const_none), NX_OBJ_NULL);
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_COMPLEX_MAYBE, nx_const_none), NX_OBJ_NULL);
    // bool behaves as the int 0 or 1.
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_NEGATIVE, nx_const_true), NX_OBJ_NEW_SMALL_INT(-1));
    // False counts as 0, and inverting 0 gives -1, an int and not a bool.
    EXPECT_EQ(nx_unary_op(NX_UNARY_OP_INVERT, nx_const_false), NX_OBJ_NEW_SMALL_INT(-1));
}

// ---- General dispatch with test types --------------------------------------------------------

// "Lefty" (named start) handles ADD only (returning 100 + rhs); "Righty" (named stop) handles the
// reflected ADD and MULTIPLY only (returning 200 + lhs, 300 + lhs).
struct test_obj_t {
    // The header has to be the first member, because the runtime finds the type, and through it
    // the operator handler, there.
    nx_obj_base_t base;
    nx_int_t tag;
};

nx_obj_t lefty_binary_op(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    (void)lhs;
    // Both conditions must hold; every other operator or operand is declined, which leaves the
    // next step to the dispatcher.
    if (op == NX_BINARY_OP_ADD && nx_obj_is_small_int(rhs)) {
        return NX_OBJ_NEW_SMALL_INT(100 + NX_OBJ_SMALL_INT_VALUE(rhs));
    }
    // NX_OBJ_NULL means "not supported here" and is not an error; the dispatcher raises only when
    // no handler is left to try.
    return NX_OBJ_NULL;
}

// For a reflected operator the runtime swaps the operands: self is the object that stood on the
// right, and other is the left operand. For 7 + righty, other is 7 and the result 207.
nx_obj_t righty_binary_op(nx_binary_op_t op, nx_obj_t self, nx_obj_t other) {
    (void)self;
    if (!nx_obj_is_small_int(other)) {
        return NX_OBJ_NULL;
    }
    // The plain ADD is not accepted, so a result of 200 or more proves that the call came by the
    // reflected route.
    if (op == NX_BINARY_OP_REVERSE_ADD) {
        return NX_OBJ_NEW_SMALL_INT(200 + NX_OBJ_SMALL_INT_VALUE(other));
    }
    if (op == NX_BINARY_OP_REVERSE_MULTIPLY) {
        return NX_OBJ_NEW_SMALL_INT(300 + NX_OBJ_SMALL_INT_VALUE(other));
    }
    return NX_OBJ_NULL;
}

NX_DEFINE_CONST_OBJ_TYPE(test_type_lefty, NX_QSTR_start, NX_TYPE_FLAG_NONE, binary_op, lefty_binary_op);
NX_DEFINE_CONST_OBJ_TYPE(test_type_righty, NX_QSTR_stop, NX_TYPE_FLAG_NONE, binary_op, righty_binary_op);
// Constant objects outside the runtime heap, so the collector need not know about them.
const test_obj_t lefty = {{&test_type_lefty}, 0};
const test_obj_t righty = {{&test_type_righty}, 0};

TEST_F(RuntimeOps, InPlaceFallsBackToPlainThenReflected) {
    nx_obj_t l = NX_OBJ_FROM_PTR(&lefty);
    nx_obj_t r = NX_OBJ_FROM_PTR(&righty);
    // lefty declines INPLACE_ADD because it tests for ADD alone; the dispatcher then retries with
    // the plain operator and gets 100 + 5.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_INPLACE_ADD, l, NX_OBJ_NEW_SMALL_INT(5)), NX_OBJ_NEW_SMALL_INT(105));
    // 7 + r and 7 += r: int declines, r.__radd__(7).
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_ADD, NX_OBJ_NEW_SMALL_INT(7), r), NX_OBJ_NEW_SMALL_INT(207));
    // Two fallbacks in a row: in-place to plain, which int declines for this operand, and then
    // plain to reflected, giving 200 + 7.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_INPLACE_ADD, NX_OBJ_NEW_SMALL_INT(7), r), NX_OBJ_NEW_SMALL_INT(207));
    // The different base, 300, shows that the operator was carried through both fallbacks and did
    // not end up as an add.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_INPLACE_MULTIPLY, NX_OBJ_NEW_SMALL_INT(3), r), NX_OBJ_NEW_SMALL_INT(303));
    // Lefty declines SUBTRACT and Righty has no reflected SUBTRACT.
    nx_obj_t exc = nx_test_catch_call([&] { nx_binary_op(NX_BINARY_OP_INPLACE_SUBTRACT, l, r); });
    // The message names __sub__ although the call was in-place, because the error is raised after
    // the fallback to the plain operator.
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: unsupported types for __sub__: 'start', 'stop'");
}

TEST_F(RuntimeOps, UnsupportedTypesMessages) {
    // The operands keep their written order in the message, even after a reflected attempt.
    // Membership has two outcomes: with two small ints the fast path answers with the __contains__
    // error, while other operands reach the iteration fallback and get its error.
    struct {
        nx_binary_op_t op;
        nx_obj_t lhs, rhs;
        const char *expect;
    } cases[] = {
        {NX_BINARY_OP_ADD, nx_const_none, NX_OBJ_NEW_SMALL_INT(1),
         "TypeError: unsupported types for __add__: 'NoneType', 'int'"},
        {NX_BINARY_OP_ADD, NX_OBJ_NEW_SMALL_INT(1), nx_const_none,
         "TypeError: unsupported types for __add__: 'int', 'NoneType'"},
        // Comparisons are not reflected.
        {NX_BINARY_OP_LESS, NX_OBJ_NEW_SMALL_INT(1), nx_const_none,
         "TypeError: unsupported types for __lt__: 'int', 'NoneType'"},
        {NX_BINARY_OP_MORE_EQUAL, nx_const_none, nx_const_none,
         "TypeError: unsupported types for __ge__: 'NoneType', 'NoneType'"},
        {NX_BINARY_OP_LSHIFT, NX_OBJ_NEW_SMALL_INT(1), nx_obj_new_float(1.0f),
         "TypeError: unsupported types for __lshift__: 'int', 'float'"},
        {NX_BINARY_OP_INPLACE_OR, nx_const_none, nx_const_none,
         "TypeError: unsupported types for __or__: 'NoneType', 'NoneType'"},
        // Membership in a non-iterable ends in the iteration fallback.
        {NX_BINARY_OP_IN, NX_OBJ_NEW_QSTR(NX_QSTR_int), NX_OBJ_NEW_SMALL_INT(5),
         "TypeError: 'int' object isn't iterable"},
        {NX_BINARY_OP_NOT_IN, NX_OBJ_NEW_SMALL_INT(5), nx_const_none,
         "TypeError: 'NoneType' object isn't iterable"},
        // Two small ints: an int is no container.
        {NX_BINARY_OP_IN, NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_SMALL_INT(5),
         "TypeError: unsupported types for __contains__: 'int', 'int'"},
        {NX_BINARY_OP_NOT_IN, NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_SMALL_INT(5),
         "TypeError: unsupported types for __contains__: 'int', 'int'"},
        {NX_BINARY_OP_IN, NX_OBJ_NEW_SMALL_INT(1), nx_obj_new_float(1.5f),
         "TypeError: 'float' object isn't iterable"},
    };
    for (const auto &c : cases) {
        nx_obj_t exc = nx_test_catch_call([&] { nx_binary_op(c.op, c.lhs, c.rhs); });
        EXPECT_EQ(nx_test_exc_text(exc), c.expect) << "op " << (int)c.op;
    }
}

TEST_F(RuntimeOps, MembershipAndIdentity) {
    nx_obj_t items[3] = {NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_SMALL_INT(2), NX_OBJ_NEW_QSTR(NX_QSTR_int)};
    nx_obj_t list = nx_obj_new_list(3, items);
    nx_obj_t tuple = nx_obj_new_tuple(3, items);
    // Lists and tuples must agree on each answer. The left operand is the item and the right one
    // the container.
    for (nx_obj_t seq : {list, tuple}) {
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, NX_OBJ_NEW_SMALL_INT(2), seq), nx_const_true);
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IN, NX_OBJ_NEW_SMALL_INT(3), seq), nx_const_false);
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_NOT_IN, NX_OBJ_NEW_SMALL_INT(3), seq), nx_const_true);
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_NOT_IN, NX_OBJ_NEW_QSTR(NX_QSTR_int), seq), nx_const_false);
    }
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IS, list, list), nx_const_true);
    // The two hold the same items but are separate objects, and identity looks only at the object.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IS, list, tuple), nx_const_false);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IS_NOT, list, tuple), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_IS_NOT, nx_const_none, nx_const_none), nx_const_false);
    // Equality crosses the two types because True counts as 1.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EQUAL, NX_OBJ_NEW_SMALL_INT(1), nx_const_true), nx_const_true);
    // Unlike the ordering operators, inequality with an unrelated type gives an answer and does
    // not raise.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_NOT_EQUAL, NX_OBJ_NEW_SMALL_INT(1), nx_const_none), nx_const_true);
}

TEST_F(RuntimeOps, ExceptionMatch) {
    nx_obj_t exc = nx_obj_new_exception(&nx_type_KeyError);
    nx_obj_t lookup = NX_OBJ_FROM_PTR(&nx_type_LookupError);
    nx_obj_t value = NX_OBJ_FROM_PTR(&nx_type_ValueError);
    // KeyError derives from LookupError, so a base class in the except clause matches as well.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EXCEPTION_MATCH, exc, lookup), nx_const_true);
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EXCEPTION_MATCH, exc, value), nx_const_false);
    nx_obj_t pair[2] = {value, lookup};
    // The matching type stands second in the pair, so the search must go on past ValueError.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EXCEPTION_MATCH, exc, nx_obj_new_tuple(2, pair)), nx_const_true);
    // A length of 1 takes only ValueError from the same array, which leaves nothing to match.
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EXCEPTION_MATCH, exc, nx_obj_new_tuple(1, pair)), nx_const_false);
    // A tuple element that is not an exception type, and a plain non-type.
    nx_obj_t bad[2] = {NX_OBJ_NEW_SMALL_INT(1), lookup};
    // The second element would match, but the invalid first one must raise TypeError before the
    // search gets that far.
    nx_obj_t e = nx_test_catch_call([&] { nx_binary_op(NX_BINARY_OP_EXCEPTION_MATCH, exc, nx_obj_new_tuple(2, bad)); });
    EXPECT_TRUE(nx_test_exc_is(e, &nx_type_TypeError));
    // int is a type but not an exception type, so it is an error and not a plain mismatch.
    e = nx_test_catch_call([&] { nx_binary_op(NX_BINARY_OP_EXCEPTION_MATCH, exc, NX_OBJ_FROM_PTR(&nx_type_int)); });
    EXPECT_TRUE(nx_test_exc_is(e, &nx_type_TypeError));
}

TEST_F(RuntimeOps, SmallIntWithFloat) {
    // The int converted to float meets the float type's operation; whatever
    // that type cannot do is the unsupported-types error with 'int' on the left.
    nx_obj_t r = NX_OBJ_NULL;
    nx_obj_t exc = nx_test_catch_call(
        [&] { r = nx_binary_op(NX_BINARY_OP_LSHIFT, NX_OBJ_NEW_SMALL_INT(1), nx_obj_new_float(1.5f)); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: unsupported types for __lshift__: 'int', 'float'");
    exc = nx_test_catch_call(
        [&] { r = nx_binary_op(NX_BINARY_OP_LESS, NX_OBJ_NEW_SMALL_INT(1), nx_obj_new_float(1.5f)); });
    // Both outcomes are accepted, since the float type may or may not provide ordering. If it
    // does, 1 < 1.5 must be True; if not, the error must name 'int' first.
    if (exc == NX_OBJ_NULL) {
        EXPECT_EQ(r, nx_const_true);
    } else {
        EXPECT_EQ(nx_test_exc_text(exc), "TypeError: unsupported types for __lt__: 'int', 'float'");
    }
    EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EQUAL, NX_OBJ_NEW_SMALL_INT(2), nx_obj_new_float(2.0f)), nx_const_true);
}

// Bools act as the ints 0 and 1; bitwise operators on two bools stay bools
// (results as CPython gives them).
TEST_F(RuntimeOps, BoolOperands) {
    nx_obj_t t = nx_const_true, f = nx_const_false;
    // A bool result needs two bools: True & False prints "False", but True & 3 prints "1".
    // Arithmetic and shifts give ints even for two bools, so True + True is 2 and True << 4 is 16.
    // False as a divisor counts as zero.
    struct {
        nx_binary_op_t op;
        nx_obj_t lhs, rhs;
        const char *expect;
    } cases[] = {
        {NX_BINARY_OP_ADD, t, t, "2"},
        {NX_BINARY_OP_ADD, NX_OBJ_NEW_SMALL_INT(1), t, "2"},
        {NX_BINARY_OP_SUBTRACT, f, t, "-1"},
        {NX_BINARY_OP_MULTIPLY, NX_OBJ_NEW_SMALL_INT(3), t, "3"},
        {NX_BINARY_OP_LESS, t, NX_OBJ_NEW_SMALL_INT(2), "True"},
        {NX_BINARY_OP_AND, t, f, "False"},
        {NX_BINARY_OP_OR, t, f, "True"},
        {NX_BINARY_OP_XOR, t, t, "False"},
        {NX_BINARY_OP_INPLACE_OR, f, f, "False"},
        {NX_BINARY_OP_AND, t, NX_OBJ_NEW_SMALL_INT(3), "1"},
        {NX_BINARY_OP_LSHIFT, t, NX_OBJ_NEW_SMALL_INT(4), "16"},
        {NX_BINARY_OP_FLOOR_DIVIDE, t, f, "!ZeroDivisionError: division by zero"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(bin_result(c.op, c.lhs, c.rhs), c.expect) << (int)c.op;
    }
}

}  // namespace
