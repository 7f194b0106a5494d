// Floats and complex numbers: arithmetic against tables computed with
// single-precision rounding at every step, exact int/float comparisons,
// hashing (equal numbers find the same dict entry), printing, the float and
// complex constructors, and number text.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

#include "py/objarray.h"
#include "py/objcomplex.h"
#include "py/objfloat.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "test_support.h"

namespace {

// The tests build objects on the heap that NxHeapTest provides. Most bodies run inside
// nx_test_catch_call, which hands back a raised exception as an object, or NX_OBJ_NULL if nothing
// was raised, so the last check of a test also reports an exception that cut the body short.
class FloatTest : public NxHeapTest {};

// One row of a table. lhs and rhs are texts that operand() decodes and expect is one that
// matches() decodes, so a row needs no heap and can be static data. The first character of expect
// selects the kind: 'E' an exception type, 'f' float bits, 'b' a bool, 't' a pair of floats,
// anything else a complex number.
struct OpCase {
    nx_binary_op_t op;
    const char *lhs;
    const char *rhs;
    const char *expect;
};

// Rows for results that are floats, bools or pairs of floats, or exceptions. The values are hex
// bit patterns, so no decimal conversion can blur what is expected.
const OpCase kFloatCases[] = {
#include "data/float_cases.inc"
};

const OpCase kComplexCases[] = {
#include "data/complex_cases.inc"
};

// Reads hex digits up to the first character that is no hex digit and stores that position in *end
// when asked. Pairs rely on this: in "c3f800000,40000000" the first call stops at the comma and
// the second starts one past it, giving 1.0 and 2.0. The kind letter must be skipped by the
// caller, since 'f' and 'c' are hex digits themselves.
uint32_t hex_bits(const char *s, const char **end = nullptr) {
    char *e;
    uint32_t u = (uint32_t)strtoul(s, &e, 16);
    if (end != nullptr) {
        *end = e;
    }
    return u;
}

// Copies the bits instead of converting the number: 0x3f800000 becomes 1.0f, not 1065353216.0f.
// memcpy is the way to do this without breaking the aliasing rules.
float float_of(uint32_t u) {
    float f;
    memcpy(&f, &u, 4);
    return f;
}

// The inverse of float_of. Comparing these bits tells 0.0f from -0.0f, which == on floats does
// not.
uint32_t bits_of(float f) {
    uint32_t u;
    memcpy(&u, &f, 4);
    return u;
}

// An operand of the tables: "f<bits>", "i<digits>", "T", "F", "c<bits>,<bits>".
nx_obj_t operand(const char *s) {
    // Case matters here: 'f' starts a float, 'F' is False.
    switch (s[0]) {
        case 'f':
            return nx_obj_new_float_bits(hex_bits(s + 1));
        case 'i':
            // Goes through the number parser so that a row can hold an int of any length, not just
            // one that fits a machine word.
            return nx_parse_num_integer(s + 1, strlen(s + 1), 10, NULL);
        case 'T':
            return nx_const_true;
        case 'F':
            return nx_const_false;
        // Taken for 'c', but the letter itself is not checked. The text must hold a comma, because
        // the imaginary part is read from the character after the place where the real part ended.
        default: {
            const char *comma;
            uint32_t re = hex_bits(s + 1, &comma);
            return nx_obj_new_complex(float_of(re), float_of(hex_bits(comma + 1)));
        }
    }
}

// Two NaNs count as equal whatever their bits; everything else must agree bit for bit, so a zero
// with the wrong sign is a mismatch.
bool same_part(float got, uint32_t want) {
    float w = float_of(want);
    return (std::isnan(got) && std::isnan(w)) || bits_of(got) == want;
}

// Printing can raise as well. Catching that here and returning it in angle brackets keeps a broken
// print routine from ending the test that only wanted a text for its message.
std::string repr(nx_obj_t o) {
    std::string out;
    nx_obj_t exc = nx_test_catch_call([&] { out = nx_test_print(o, PRINT_REPR); });
    return exc == NX_OBJ_NULL ? out : "<" + nx_test_exc_text(exc) + ">";
}

// Whether the outcome of an operation (a result, or the exception it
// raised) is what the table expects.
bool matches(nx_obj_t res, nx_obj_t exc, const char *expect) {
    if (expect[0] == 'E') {
        std::string text = nx_test_exc_text(exc);
        // The colon after the name makes the type match whole: "EZeroDivisionError" accepts
        // "ZeroDivisionError: division by zero" but not a longer type name that merely begins the
        // same. The index stays within the string because the compare before it has already found
        // that many characters.
        return text.compare(0, strlen(expect + 1), expect + 1) == 0 && text[strlen(expect + 1)] == ':';
    }
    // From here on the row expects a value, so an exception is a mismatch and res must not be
    // looked at.
    if (exc != NX_OBJ_NULL) {
        return false;
    }
    switch (expect[0]) {
        case 'f':
            // Compares object words, not float values. An object word does not keep every bit of a
            // single: the square root of 2 reads back as 1.4142132. Building the expected object
            // from its bits puts both sides through the same encoding, and it still tells -0.0
            // from 0.0.
            return NX_OBJ_WORD(res) == NX_OBJ_WORD(nx_obj_new_float_bits(hex_bits(expect + 1)));
        case 'b':
            // The bools are single objects, so comparing handles is enough, and an int 1 in place
            // of True is a mismatch.
            return res == nx_obj_new_bool(expect[1] == '1');
        // The pair that divmod returns, written as quotient bits, one separator character and
        // remainder bits.
        case 't': {
            if (!nx_obj_is_exact_type(res, &nx_type_tuple)) {
                return false;
            }
            size_t n;
            nx_obj_t *items;
            nx_obj_get_array(res, &n, &items);
            const char *comma;
            uint32_t q = hex_bits(expect + 1, &comma);
            // The length is tested first, so items[0] and items[1] are read only when the tuple
            // really has two entries.
            return n == 2 && NX_OBJ_WORD(items[0]) == NX_OBJ_WORD(nx_obj_new_float_bits(q)) &&
                   NX_OBJ_WORD(items[1]) == NX_OBJ_WORD(nx_obj_new_float_bits(hex_bits(comma + 1)));
        }
        default: {  // 'c'
            // A plain float is rejected here even if its value is right, because the type of the
            // result is part of what a row checks.
            if (!nx_obj_is_complex(res)) {
                return false;
            }
            float re, im;
            nx_obj_complex_get(res, &re, &im);
            const char *comma;
            uint32_t want_re = hex_bits(expect + 1, &comma);
            return same_part(re, want_re) && same_part(im, hex_bits(comma + 1));
        }
    }
}

// Runs every case of a table through the runtime's binary operation, and
// the arithmetic ones also in their in-place form.
void run_table(const OpCase *cases, size_t n) {
    // Counts every mismatch, while only the first 25 are printed. The check after the loop
    // therefore still fails with the full total when a whole table goes wrong.
    size_t bad = 0;
    for (size_t k = 0; k < n; ++k) {
        const OpCase &c = cases[k];
        for (int inplace = 0; inplace < 2; ++inplace) {
            nx_binary_op_t op = c.op;
            if (inplace) {
                // Operations outside the range from OR to POWER, such as the comparisons, are
                // skipped in the second pass and run once, in their plain form.
                if (op < NX_BINARY_OP_OR || op > NX_BINARY_OP_POWER) {
                    continue;
                }
                // The in-place operations are numbered in the same order as the plain ones, so one
                // fixed distance maps each to its partner. For OR it gives exactly INPLACE_OR.
                // Inserting an operation in one run of the enum and not in the other would break
                // this mapping.
                op = (nx_binary_op_t)(op - (NX_BINARY_OP_OR - NX_BINARY_OP_INPLACE_OR));
            }
            // Declared outside the lambda so that the failure message can print the operands after
            // the operation has raised. They are built inside it, so that an exception from
            // decoding an operand is caught too.
            nx_obj_t lhs = NX_OBJ_NULL, rhs = NX_OBJ_NULL, res = NX_OBJ_NULL;
            nx_obj_t exc = nx_test_catch_call([&] {
                lhs = operand(c.lhs);
                rhs = operand(c.rhs);
                res = nx_binary_op(op, lhs, rhs);
            });
            // The increment sits after the && on purpose: it runs for each mismatch, including
            // those past the limit that are not reported.
            if (!matches(res, exc, c.expect) && bad++ < 25) {
                ADD_FAILURE() << "op " << (int)op << " (" << c.lhs << " = " << repr(lhs) << ", " << c.rhs << " = "
                              << repr(rhs) << "): got "
                              << (exc != NX_OBJ_NULL ? nx_test_exc_text(exc) : repr(res)) << ", want " << c.expect;
            }
        }
    }
    EXPECT_EQ(bad, 0u);
}

// ---- Arithmetic tables ---------------------------------------------------------------------

TEST_F(FloatTest, FloatAndMixedIntArithmeticMatchesSinglePrecision) {
    run_table(kFloatCases, NX_ARRAY_SIZE(kFloatCases));
}

// Parts are compared through same_part, so the sign of a zero part counts. Powers whose last
// digits depend on the math library are compared with a tolerance in ComplexErrorsAndPowers
// instead.
TEST_F(FloatTest, ComplexArithmeticMatchesSinglePrecision) {
    run_table(kComplexCases, NX_ARRAY_SIZE(kComplexCases));
}

// The object may hold a slightly different number than f, since its word keeps fewer bits than a
// single. Expected values are therefore built with F as well, or compared as printed text.
nx_obj_t F(float f) {
    return nx_obj_new_float(f);
}

nx_obj_t I(nx_int_t v) {
    return nx_obj_new_int(v);
}

// For ints too long to be written as an nx_int_t; the digits may start with a minus sign.
nx_obj_t big(const char *digits) {
    return nx_parse_num_integer(digits, strlen(digits), 10, NULL);
}

// The repr of op(lhs, rhs), or "Type: message" of what it raised.
std::string op_text(nx_binary_op_t op, nx_obj_t lhs, nx_obj_t rhs) {
    // Stays NX_OBJ_NULL if the operation raises, and is printed only when it did not.
    nx_obj_t res = NX_OBJ_NULL;
    nx_obj_t exc = nx_test_catch_call([&] { res = nx_binary_op(op, lhs, rhs); });
    return exc != NX_OBJ_NULL ? nx_test_exc_text(exc) : repr(res);
}

// Floor division rounds down and the remainder takes the divisor's sign: -7.0 // 2.0 is
// floor(-3.5) = -4.0, and -7.0 - 2.0 * -4.0 leaves 1.0. A zero remainder takes that sign too, so
// 0.0 % -2.0 is -0.0 and -4.0 % 2.0 is 0.0. A zero divisor raises whatever its sign or type, even
// under NaN, while overflow quietly gives inf. 0.0 to a finite negative power raises, but to -inf
// it gives inf.
TEST_F(FloatTest, DivisionRulesAndPrintedResults) {
    // The rows hold objects, so the table is built inside the lambda: allocating them or parsing
    // the long exponent could raise.
    nx_obj_t exc = nx_test_catch_call([] {
        struct {
            nx_binary_op_t op;
            nx_obj_t lhs, rhs;
            const char *expect;
        } cases[] = {
            {NX_BINARY_OP_FLOOR_DIVIDE, F(7.0f), F(2.0f), "3.0"},
            {NX_BINARY_OP_FLOOR_DIVIDE, F(-7.0f), F(2.0f), "-4.0"},
            {NX_BINARY_OP_MODULO, F(-7.0f), F(2.0f), "1.0"},
            {NX_BINARY_OP_MODULO, F(7.0f), F(-2.0f), "-1.0"},
            {NX_BINARY_OP_MODULO, F(0.0f), F(-2.0f), "-0.0"},
            {NX_BINARY_OP_MODULO, F(-4.0f), F(2.0f), "0.0"},
            {NX_BINARY_OP_DIVMOD, F(-7.5f), F(2.0f), "(-4.0, 0.5)"},
            {NX_BINARY_OP_DIVMOD, F(7.0f), F(-2.0f), "(-4.0, -1.0)"},
            {NX_BINARY_OP_DIVMOD, F(-1.0f), F(INFINITY), "(-1.0, inf)"},
            {NX_BINARY_OP_DIVMOD, F(1.0f), F(INFINITY), "(0.0, 1.0)"},
            {NX_BINARY_OP_FLOOR_DIVIDE, F(-0.5f), F(4.0f), "-1.0"},
            {NX_BINARY_OP_FLOOR_DIVIDE, F(0.5f), F(-4.0f), "-1.0"},
            {NX_BINARY_OP_FLOOR_DIVIDE, F(0.0f), F(-4.0f), "-0.0"},
            {NX_BINARY_OP_FLOOR_DIVIDE, I(7), F(2.0f), "3.0"},
            {NX_BINARY_OP_MODULO, F(5.5f), I(-2), "-0.5"},
            {NX_BINARY_OP_TRUE_DIVIDE, F(1.0f), F(3.0f), "0.3333333"},
            {NX_BINARY_OP_ADD, F(0.1f), F(0.2f), "0.3"},
            {NX_BINARY_OP_MULTIPLY, F(3.4e38f), F(10.0f), "inf"},
            {NX_BINARY_OP_SUBTRACT, F(INFINITY), F(INFINITY), "nan"},
            {NX_BINARY_OP_POWER, F(2.0f), F(0.5f), "1.4142132"},  // sqrt 2, as the word keeps it
            {NX_BINARY_OP_POWER, F(9.0f), F(0.5f), "3.0"},
            {NX_BINARY_OP_POWER, F(-8.0f), F(2.0f), "64.0"},
            {NX_BINARY_OP_POWER, F(-1.0f), F(NAN), "nan"},
            {NX_BINARY_OP_POWER, I(2), F(-1.0f), "0.5"},
            {NX_BINARY_OP_POWER, F(2.0f), I(-2), "0.25"},
            {NX_BINARY_OP_POWER, F(10.0f), big("100000000000000000000"), "inf"},
            {NX_BINARY_OP_TRUE_DIVIDE, F(1.0f), F(0.0f), "ZeroDivisionError: division by zero"},
            {NX_BINARY_OP_TRUE_DIVIDE, F(1.0f), F(-0.0f), "ZeroDivisionError: division by zero"},
            {NX_BINARY_OP_FLOOR_DIVIDE, F(1.0f), I(0), "ZeroDivisionError: division by zero"},
            {NX_BINARY_OP_MODULO, F(1.0f), nx_const_false, "ZeroDivisionError: division by zero"},
            {NX_BINARY_OP_DIVMOD, F(NAN), F(0.0f), "ZeroDivisionError: division by zero"},
            {NX_BINARY_OP_POWER, F(0.0f), F(-1.0f), "ZeroDivisionError: division by zero"},
            {NX_BINARY_OP_POWER, F(0.0f), I(-3), "ZeroDivisionError: division by zero"},
            {NX_BINARY_OP_POWER, F(0.0f), F(-INFINITY), "inf"},
            // The int type keeps its own wording for a zero int base.
            {NX_BINARY_OP_POWER, I(0), F(-1.0f), "ZeroDivisionError: 0.0 cannot be raised to a negative power"},
            // Operations floats do not have.
            {NX_BINARY_OP_AND, F(1.0f), I(1), "TypeError: unsupported types for __and__: 'float', 'int'"},
            {NX_BINARY_OP_LSHIFT, I(1), F(1.0f), "TypeError: unsupported types for __lshift__: 'int', 'float'"},
            {NX_BINARY_OP_ADD, F(1.0f), nx_const_none, "TypeError: unsupported types for __add__: 'float', 'NoneType'"},
            {NX_BINARY_OP_LESS, F(1.0f), nx_const_none, "TypeError: unsupported types for __lt__: 'float', 'NoneType'"},
            {NX_BINARY_OP_MAT_MULTIPLY, F(1.0f), F(1.0f),
             "TypeError: unsupported types for __matmul__: 'float', 'float'"},
        };
        for (auto &c : cases) {
            // All rows fail on this same source line, so the message adds the operands and the
            // operation number to show which row it was.
            EXPECT_EQ(op_text(c.op, c.lhs, c.rhs), c.expect) << repr(c.lhs) << " op " << (int)c.op << " " << repr(c.rhs);
        }
    });
    // The streamed text is evaluated only when the check fails, so nx_test_exc_text is not called
    // with NX_OBJ_NULL.
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// A negative base with a fractional exponent leaves the reals, so float power hands back a complex
// number instead of NaN or an error. The value is the principal one: magnitude 8 ** (1/3) = 2 at
// angle pi/3 gives 2 * cos(pi/3) = 1 and 2 * sin(pi/3) = 1.7320508.
TEST_F(FloatTest, NegativeBaseToAFractionalPowerIsComplex) {
    nx_obj_t exc = nx_test_catch_call([] {
        // (-8.0) ** (1/3): the principal cube root 1 + 1.7320508j.
        nx_obj_t third = nx_binary_op(NX_BINARY_OP_TRUE_DIVIDE, I(1), I(3));
        nx_obj_t r = nx_binary_op(NX_BINARY_OP_POWER, F(-8.0f), third);
        // A failed ASSERT returns from the lambda only. The code after nx_test_catch_call still
        // runs, and the remaining checks inside are skipped.
        ASSERT_TRUE(nx_obj_is_complex(r)) << repr(r);
        float re, im;
        nx_obj_complex_get(r, &re, &im);
        // The parts come from rounded single-precision logs and angles, so they are compared
        // within a small distance and not bit for bit.
        EXPECT_NEAR(re, 1.0f, 2e-6f);
        EXPECT_NEAR(im, 1.7320508f, 2e-6f);
        // The same through an int base, and an integral exponent stays real.
        r = nx_binary_op(NX_BINARY_OP_POWER, I(-4), F(0.5f));
        ASSERT_TRUE(nx_obj_is_complex(r));
        nx_obj_complex_get(r, &re, &im);
        // Mathematically zero, but computed from the cosine of a rounded pi/2, which leaves a
        // residue of about -8.7e-08.
        EXPECT_NEAR(re, 0.0f, 1e-6f);
        EXPECT_NEAR(im, 2.0f, 2e-6f);
        // -8.0 cubed. The exponent is a float too, but since it is integral the result is a real
        // float and the sign is kept.
        EXPECT_EQ(repr(nx_binary_op(NX_BINARY_OP_POWER, F(-8.0f), F(3.0f))), "-512.0");
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// The reflected forms, as the runtime asks for them when the left operand's
// type declined: rhs op lhs.
TEST_F(FloatTest, ReflectedOperations) {
    nx_obj_t exc = nx_test_catch_call([] {
        // The slots are fetched and called directly, with the type's own operand first, so these
        // checks do not depend on which operand the runtime tries first.
        nx_binary_op_fun_t fslot = NX_OBJ_TYPE_GET_SLOT(&nx_type_float, binary_op);
        nx_binary_op_fun_t cslot = NX_OBJ_TYPE_GET_SLOT(&nx_type_complex, binary_op);
        // The operand order is reversed, so this is 5 - 1.5 and not 1.5 - 5.
        EXPECT_EQ(repr(fslot(NX_BINARY_OP_REVERSE_SUBTRACT, F(1.5f), I(5))), "3.5");
        EXPECT_EQ(repr(fslot(NX_BINARY_OP_REVERSE_TRUE_DIVIDE, F(4.0f), nx_const_true)), "0.25");
        // (-4) ** 0.5 turns complex in the reflected form as well. The real part printed is the
        // residue of a rounded pi/2: 2 * cos(pi/2) in single precision.
        EXPECT_EQ(repr(fslot(NX_BINARY_OP_REVERSE_POWER, F(0.5f), I(-4))), "(-8.742278e-08+2j)");
        // The int operand is converted to a float before the division, so 2**40 + 1 becomes 2**40.
        // That is even, and the remainder is a zero with the divisor's sign. Exact int arithmetic
        // would have given -1.
        EXPECT_EQ(repr(fslot(NX_BINARY_OP_REVERSE_MODULO, F(-2.0f), big("1099511627777"))), "-0.0");
        // A slot declines by returning NX_OBJ_NULL and does not raise. The runtime needs that
        // answer to go on and produce its own TypeError, the one seen for None in
        // DivisionRulesAndPrintedResults.
        EXPECT_EQ(fslot(NX_BINARY_OP_REVERSE_ADD, F(1.0f), nx_const_none), NX_OBJ_NULL);
        EXPECT_EQ(fslot(NX_BINARY_OP_CONTAINS, F(1.0f), F(1.0f)), NX_OBJ_NULL);
        nx_obj_t c = nx_obj_new_complex(0.0f, 2.0f);
        // 1 / 2j = -0.5j. The text has no real part because that part is a positive zero.
        EXPECT_EQ(repr(cslot(NX_BINARY_OP_REVERSE_TRUE_DIVIDE, c, F(1.0f))), "-0.5j");
        EXPECT_EQ(repr(cslot(NX_BINARY_OP_REVERSE_SUBTRACT, c, I(3))), "(3-2j)");
        EXPECT_EQ(cslot(NX_BINARY_OP_REVERSE_ADD, c, nx_const_none), NX_OBJ_NULL);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// ---- Comparisons with ints --------------------------------------------------------------------

TEST_F(FloatTest, ComparisonsWithIntsAreExact) {
    nx_obj_t exc = nx_test_catch_call([] {
        // 2**24 is the point from which singles can no longer hold every integer, so converting
        // the int operand and comparing floats would make neighbours equal.
        nx_obj_t two24 = F(16777216.0f);
        // 2^24 + 1 converts to the float 2^24, yet is not equal to it.
        EXPECT_FALSE(nx_obj_equal(two24, I(16777217)));
        EXPECT_FALSE(nx_obj_equal(I(16777217), two24));
        EXPECT_TRUE(nx_obj_equal(two24, I(16777216)));
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, two24, I(16777217)), nx_const_true);
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_MORE, I(16777217), two24), nx_const_true);
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_NOT_EQUAL, I(16777217), two24), nx_const_true);
        // Big ints against floats of the same magnitude.
        nx_obj_t p40 = big("1099511627776");
        nx_obj_t p40_plus = big("1099511627777");
        nx_obj_t f40 = F(1099511627776.0f);
        EXPECT_TRUE(nx_obj_equal(f40, p40));
        EXPECT_TRUE(nx_obj_equal(p40, f40));
        EXPECT_FALSE(nx_obj_equal(f40, p40_plus));
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_MORE_EQUAL, f40, p40_plus), nx_const_false);
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS_EQUAL, p40_plus, f40), nx_const_false);
        // The literal has no room for its .5 and is the float 2**40 again. It is less than 2**40 +
        // 1 all the same.
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, F(1099511627776.5f), p40_plus), nx_const_true);
        // Fractions decide a tie of the integer parts.
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, F(-0.5f), I(0)), nx_const_true);
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_MORE, F(-16777216.0f), big("-99999999999999999999")), nx_const_true);
        // Ints beyond the float range are still finite.
        nx_obj_t huge = big("1" "000000000000000000000000000000000000000000000000000");
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, F(3.4e38f), huge), nx_const_true);
        // Converting huge to a float would overflow to inf and make this comparison false.
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, huge, F(INFINITY)), nx_const_true);
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_MORE, huge, F(-INFINITY)), nx_const_true);
        // NaN is unordered and unequal to everything, itself included.
        nx_obj_t nan = F(NAN);
        // NOT_EQUAL is left out because it is the one comparison that is true for NaN; it has its
        // own check after the loop.
        for (nx_binary_op_t op : {NX_BINARY_OP_LESS, NX_BINARY_OP_MORE, NX_BINARY_OP_EQUAL, NX_BINARY_OP_LESS_EQUAL,
                                  NX_BINARY_OP_MORE_EQUAL}) {
            EXPECT_EQ(nx_binary_op(op, nan, I(1)), nx_const_false);
            EXPECT_EQ(nx_binary_op(op, huge, nan), nx_const_false);
            EXPECT_EQ(nx_binary_op(op, nan, nan), nx_const_false);
        }
        // Both arguments are the same object word, so equality must not take a shortcut through
        // identity for floats.
        EXPECT_FALSE(nx_obj_equal(nan, nan));
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_NOT_EQUAL, nan, nan), nx_const_true);
        // Booleans are the ints 0 and 1.
        EXPECT_TRUE(nx_obj_equal(nx_const_true, F(1.0f)));
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, F(0.5f), nx_const_true), nx_const_true);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// ---- Hash ----------------------------------------------------------------------------------

TEST_F(FloatTest, HashOfEqualNumbersIsEqual) {
    nx_obj_t exc = nx_test_catch_call([] {
        // Integral floats hash as the equal int, small or big, either sign.
        const char *ints[] = {"0", "1", "-1", "16777215", "16777216", "-1073741824", "1073741824",
                              "1099511627776", "-1099511627776", "4611686018427387904",
                              "340282346638528859811704183484516925440"};
        // Each int is turned into its float and its complex form. All three compare equal, so a
        // dict can find one by another only if their hashes agree.
        for (const char *s : ints) {
            nx_obj_t i = big(s);
            nx_obj_t f = F(nx_obj_get_float(i));
            // Makes sure the conversion lost nothing. If the float were not equal to the int,
            // equal hashes would not be required and the next check would mean nothing.
            ASSERT_TRUE(nx_obj_equal(f, i)) << s;
            EXPECT_EQ(nx_obj_hash(f), nx_obj_hash(i)) << s;
            nx_obj_t c = nx_obj_new_complex(nx_obj_get_float(i), 0.0f);
            EXPECT_EQ(nx_obj_hash(c), nx_obj_hash(i)) << s;
        }
        // -0.0 equals 0, so its sign bit must not reach the hash.
        EXPECT_EQ(nx_obj_hash(F(-0.0f)), NX_OBJ_NEW_SMALL_INT(0));
        // A fraction is dropped toward zero before hashing, so 2.5 hashes like 2 and -2.5 like -2.
        // Sharing a hash with an unequal int is harmless, since a lookup also tests equality.
        EXPECT_EQ(nx_obj_hash(F(2.5f)), NX_OBJ_NEW_SMALL_INT(2));
        EXPECT_EQ(nx_obj_hash(F(-2.5f)), NX_OBJ_NEW_SMALL_INT(-2));
        EXPECT_EQ(nx_obj_hash(F(0.75f)), NX_OBJ_NEW_SMALL_INT(0));
        // Fixed values for the infinities and NaN.
        EXPECT_EQ(nx_obj_hash(F(INFINITY)), NX_OBJ_NEW_SMALL_INT(314159));
        EXPECT_EQ(nx_obj_hash(F(-INFINITY)), NX_OBJ_NEW_SMALL_INT(-314159));
        EXPECT_EQ(nx_obj_hash(F(NAN)), NX_OBJ_NEW_SMALL_INT(0));
        EXPECT_EQ(nx_obj_hash(nx_obj_new_complex(INFINITY, NAN)), NX_OBJ_NEW_SMALL_INT(314159));
        // The imaginary part enters the hash: 2.5 alone would give 2.
        EXPECT_EQ(nx_obj_hash(nx_obj_new_complex(2.5f, 1.0f)), NX_OBJ_NEW_SMALL_INT(3));
        // The largest float: an int of 128 bits, hashed without overflow.
        EXPECT_EQ(nx_obj_hash(F(3.4028235e38f)), nx_obj_hash(nx_obj_new_int_from_float(3.4028235e38f)));
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

TEST_F(FloatTest, EqualIntAndFloatAreOneDictKey) {
    nx_obj_t exc = nx_test_catch_call([] {
        nx_map_t map;
        nx_map_init(&map, 0);
        nx_obj_t p40 = big("1099511627776");
        // The lookup returns the entry for the key, newly added here, and the caller fills in its
        // value.
        nx_map_lookup(&map, p40, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(1);
        nx_map_lookup(&map, I(7), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(2);
        nx_map_lookup(&map, F(0.5f), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = I(3);
        // float(2**40) finds 2**40, 7.0 and 7+0j find 7.
        nx_map_elem_t *e = nx_map_lookup(&map, F(1099511627776.0f), NX_MAP_LOOKUP);
        ASSERT_NE(e, nullptr);
        // Small ints are held in the object word, so comparing handles compares the numbers.
        EXPECT_EQ(e->value, I(1));
        e = nx_map_lookup(&map, F(7.0f), NX_MAP_LOOKUP);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, I(2));
        e = nx_map_lookup(&map, nx_obj_new_complex(7.0f, 0.0f), NX_MAP_LOOKUP);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, I(2));
        e = nx_map_lookup(&map, F(0.5f), NX_MAP_LOOKUP);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, I(3));
        // Adding float(2**40) replaces nothing: the key is there already.
        nx_map_lookup(&map, F(1099511627776.0f), NX_MAP_LOOKUP_ADD_IF_NOT_FOUND);
        // Still the three keys 2**40, 7 and 0.5.
        EXPECT_EQ(map.used, 3u);
        // Near but unequal numbers are other keys.
        EXPECT_EQ(nx_map_lookup(&map, big("1099511627777"), NX_MAP_LOOKUP), nullptr);
        // Its fraction is dropped for hashing, so 7.5 has the same hash as the key 7 and only the
        // equality test keeps the two apart.
        EXPECT_EQ(nx_map_lookup(&map, F(7.5f), NX_MAP_LOOKUP), nullptr);
        EXPECT_EQ(nx_map_lookup(&map, nx_obj_new_complex(7.0f, 1.0f), NX_MAP_LOOKUP), nullptr);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// ---- Unary operations ----------------------------------------------------------------------------

TEST_F(FloatTest, UnaryOperations) {
    nx_obj_t exc = nx_test_catch_call([] {
        // The sign of a zero is flipped like any other. Computing 0 - x would give 0.0 here.
        EXPECT_EQ(repr(nx_unary_op(NX_UNARY_OP_NEGATIVE, F(0.0f))), "-0.0");
        EXPECT_EQ(repr(nx_unary_op(NX_UNARY_OP_NEGATIVE, F(-2.5f))), "2.5");
        EXPECT_EQ(repr(nx_unary_op(NX_UNARY_OP_NEGATIVE, F(INFINITY))), "-inf");
        EXPECT_EQ(repr(nx_unary_op(NX_UNARY_OP_ABS, F(-0.0f))), "0.0");
        EXPECT_EQ(repr(nx_unary_op(NX_UNARY_OP_ABS, F(-INFINITY))), "inf");
        EXPECT_EQ(repr(nx_unary_op(NX_UNARY_OP_POSITIVE, F(-1.5f))), "-1.5");
        // Compared as words: negating NaN gives the very word that F(NAN) has, so a changed sign
        // bit does not show.
        EXPECT_EQ(nx_unary_op(NX_UNARY_OP_NEGATIVE, F(NAN)), F(NAN));
        EXPECT_FALSE(nx_obj_is_true(F(0.0f)));
        EXPECT_FALSE(nx_obj_is_true(F(-0.0f)));
        // 1e-40 is below the normal range of singles but not zero. It must survive the object word
        // and count as true.
        EXPECT_TRUE(nx_obj_is_true(F(1e-40f)));
        // NaN is not equal to zero, so it is true.
        EXPECT_TRUE(nx_obj_is_true(F(NAN)));
        EXPECT_EQ(nx_test_exc_of([] { nx_unary_op(NX_UNARY_OP_INVERT, F(1.0f)); }),
                  "TypeError: unsupported type for __invert__: 'float'");
        // Floats are not ints to the int conversions.
        EXPECT_EQ(nx_test_exc_of([] { nx_obj_get_int(F(1.0f)); }), "TypeError: can't convert float to int");
        // Complex.
        nx_obj_t c = nx_obj_new_complex(3.0f, -4.0f);
        EXPECT_EQ(repr(nx_unary_op(NX_UNARY_OP_NEGATIVE, c)), "(-3+4j)");
        // Compared by handle: unary plus returns the same object and allocates no copy.
        EXPECT_EQ(nx_unary_op(NX_UNARY_OP_POSITIVE, c), c);
        EXPECT_EQ(repr(nx_unary_op(NX_UNARY_OP_ABS, c)), "5.0");
        // The magnitude does not overflow in the squares.
        EXPECT_EQ(repr(nx_unary_op(NX_UNARY_OP_ABS, nx_obj_new_complex(3e20f, 4e20f))), "5e+20");
        EXPECT_FALSE(nx_obj_is_true(nx_obj_new_complex(0.0f, -0.0f)));
        // The smallest positive single. Its square underflows to zero, so truth has to look at the
        // parts and not at a squared magnitude.
        EXPECT_TRUE(nx_obj_is_true(nx_obj_new_complex(0.0f, 1e-45f)));
        EXPECT_TRUE(nx_obj_is_true(nx_obj_new_complex(-1.0f, 0.0f)));
        EXPECT_EQ(nx_test_exc_of([] { nx_unary_op(NX_UNARY_OP_INVERT, nx_obj_new_complex(1, 1)); }),
                  "TypeError: unsupported type for __invert__: 'complex'");
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// ---- Complex rules ---------------------------------------------------------------------------

TEST_F(FloatTest, ComplexErrorsAndPowers) {
    nx_obj_t exc = nx_test_catch_call([] {
        nx_obj_t j = nx_obj_new_complex(0.0f, 1.0f);
        nx_obj_t zero = nx_obj_new_complex(0.0f, 0.0f);
        struct {
            nx_binary_op_t op;
            nx_obj_t lhs, rhs;
            const char *expect;
        } cases[] = {
            {NX_BINARY_OP_TRUE_DIVIDE, j, I(0), "ZeroDivisionError: complex divide by zero"},
            {NX_BINARY_OP_TRUE_DIVIDE, I(1), zero, "ZeroDivisionError: complex divide by zero"},
            {NX_BINARY_OP_TRUE_DIVIDE, F(1.0f), nx_obj_new_complex(-0.0f, 0.0f),
             "ZeroDivisionError: complex divide by zero"},
            {NX_BINARY_OP_FLOOR_DIVIDE, j, I(1), "TypeError: can't truncate-divide a complex number"},
            {NX_BINARY_OP_FLOOR_DIVIDE, F(2.0f), j, "TypeError: can't truncate-divide a complex number"},
            {NX_BINARY_OP_INPLACE_FLOOR_DIVIDE, j, j, "TypeError: can't truncate-divide a complex number"},
            {NX_BINARY_OP_POWER, zero, I(0), "(1+0j)"},
            {NX_BINARY_OP_POWER, zero, F(2.5f), "0j"},
            {NX_BINARY_OP_POWER, zero, I(-1), "ZeroDivisionError: 0.0 to a complex power"},
            {NX_BINARY_OP_POWER, zero, j, "ZeroDivisionError: 0.0 to a complex power"},
            {NX_BINARY_OP_POWER, I(0), j, "ZeroDivisionError: 0.0 to a complex power"},
            {NX_BINARY_OP_POWER, j, I(2), "(-1-8.742278e-08j)"},
            {NX_BINARY_OP_POWER, nx_obj_new_complex(1.0f, 1.0f), I(0), "(1+0j)"},
            {NX_BINARY_OP_MODULO, j, I(2), "TypeError: unsupported types for __mod__: 'complex', 'int'"},
            {NX_BINARY_OP_DIVMOD, j, j, "TypeError: unsupported types for __divmod__: 'complex', 'complex'"},
            {NX_BINARY_OP_LESS, j, j, "TypeError: unsupported types for __lt__: 'complex', 'complex'"},
            {NX_BINARY_OP_MORE, F(1.0f), j, "TypeError: unsupported types for __gt__: 'float', 'complex'"},
            {NX_BINARY_OP_LESS_EQUAL, I(1), j, "TypeError: unsupported types for __le__: 'int', 'complex'"},
            {NX_BINARY_OP_ADD, j, nx_const_none, "TypeError: unsupported types for __add__: 'complex', 'NoneType'"},
            {NX_BINARY_OP_EQUAL, j, nx_const_none, "False"},
            {NX_BINARY_OP_EQUAL, nx_obj_new_complex(16777216.0f, 0.0f), I(16777217), "False"},
            {NX_BINARY_OP_EQUAL, big("1099511627777"), nx_obj_new_complex(1099511627776.0f, 0.0f), "False"},
            {NX_BINARY_OP_EQUAL, big("1099511627776"), nx_obj_new_complex(1099511627776.0f, 0.0f), "True"},
            {NX_BINARY_OP_EQUAL, nx_obj_new_complex(NAN, 0.0f), nx_obj_new_complex(NAN, 0.0f), "False"},
        };
        for (auto &c : cases) {
            EXPECT_EQ(op_text(c.op, c.lhs, c.rhs), c.expect) << repr(c.lhs) << " op " << (int)c.op << " " << repr(c.rhs);
        }
        // exp(w log z) through the library functions: compare within a few units.
        struct {
            // Base zr + zi*j, exponent wr + wi*j and the expected parts. For j ** j, log(j) is
            // j*pi/2, and multiplied by j it becomes -pi/2, so the result is exp(-pi/2) =
            // 0.20787958 with no imaginary part.
            float zr, zi, wr, wi, re, im;
        } powers[] = {
            {1.0f, 1.0f, 2.0f, 0.0f, 0.0f, 2.0f},
            {0.0f, 1.0f, 0.0f, 1.0f, 0.20787958f, 0.0f},  // j ** j is real
            {-1.0f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f},
            {3.0f, 4.0f, 0.5f, 0.0f, 2.0f, 1.0f},
            {2.0f, 0.0f, 0.0f, 3.1415927f, -0.5702333f, 0.8214828f},
        };
        for (auto &p : powers) {
            nx_obj_t r = nx_binary_op(NX_BINARY_OP_POWER, nx_obj_new_complex(p.zr, p.zi), nx_obj_new_complex(p.wr, p.wi));
            ASSERT_TRUE(nx_obj_is_complex(r));
            float re, im;
            nx_obj_complex_get(r, &re, &im);
            // The tolerance is absolute, which also works for the parts that should be zero, where
            // a relative one would allow no error at all.
            EXPECT_NEAR(re, p.re, 2e-6f) << p.zr << "+" << p.zi << "j ** " << p.wr << "+" << p.wi << "j";
            EXPECT_NEAR(im, p.im, 2e-6f) << p.zr << "+" << p.zi << "j ** " << p.wr << "+" << p.wi << "j";
        }
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

TEST_F(FloatTest, ComplexAttributesArePartsAndReadOnly) {
    nx_obj_t exc = nx_test_catch_call([] {
        nx_obj_t c = nx_obj_new_complex(1.5f, -2.0f);
        // The parts come back as float objects, so they are compared with objects made the same
        // way.
        EXPECT_EQ(nx_load_attr(c, NX_QSTR_real), F(1.5f));
        EXPECT_EQ(nx_load_attr(c, NX_QSTR_imag), F(-2.0f));
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
    // The raise is expected here, so nx_test_exc_of catches it and no enclosing nx_test_catch_call
    // is needed. The 16 characters compared are "AttributeError: ", which leaves the wording of
    // the message open.
    std::string text = nx_test_exc_of([] { nx_store_attr(nx_obj_new_complex(1, 2), NX_QSTR_real, I(3)); });
    EXPECT_EQ(text.compare(0, 16, "AttributeError: "), 0) << text;
    // A name that exists in the runtime but is no attribute of complex numbers.
    text = nx_test_exc_of([] { nx_load_attr(nx_obj_new_complex(1, 2), NX_QSTR_start); });
    EXPECT_EQ(text.compare(0, 16, "AttributeError: "), 0) << text;
}

// ---- Printing ----------------------------------------------------------------------------------

TEST_F(FloatTest, PrintedForms) {
    // A float shows a ".0" or an exponent so that it cannot be read as an int; 1e15 is written out
    // and 1e16 gets an exponent. Complex parts carry no ".0". The real part and the parentheses
    // are left out only when the real part is positive zero: 0.0+2j prints as "2j", but -0.0+1j as
    // "(-0+1j)". A NaN imaginary part gets a plus sign so that the two parts stay separated.
    nx_obj_t exc = nx_test_catch_call([] {
        struct {
            nx_obj_t o;
            const char *expect;
        } cases[] = {
            {F(1.0f), "1.0"},
            {F(0.1f), "0.1"},
            {F(-0.0f), "-0.0"},
            {F(100.0f), "100.0"},
            {F(1e15f), "1000000000000000.0"},
            {F(1e16f), "1e+16"},
            {F(1.5e-5f), "1.5e-05"},
            {F(0.0001f), "0.0001"},
            {F(3.4028235e38f), "3.402823e+38"},
            {F(1e-30f), "1e-30"},
            {F(INFINITY), "inf"},
            {F(-INFINITY), "-inf"},
            {F(NAN), "nan"},
            {nx_obj_new_complex(0.0f, 2.0f), "2j"},
            {nx_obj_new_complex(0.0f, -0.0f), "-0j"},
            {nx_obj_new_complex(0.0f, 0.0f), "0j"},
            {nx_obj_new_complex(1.0f, 2.0f), "(1+2j)"},
            {nx_obj_new_complex(1.0f, -2.0f), "(1-2j)"},
            {nx_obj_new_complex(-0.0f, 1.0f), "(-0+1j)"},
            {nx_obj_new_complex(0.1f, 1e16f), "(0.1+1e+16j)"},
            {nx_obj_new_complex(-1.5f, 0.0f), "(-1.5+0j)"},
            {nx_obj_new_complex(INFINITY, NAN), "(inf+nanj)"},
            {nx_obj_new_complex(NAN, -INFINITY), "(nan-infj)"},
            {nx_obj_new_complex(1.0f, 3.4028235e38f), "(1+3.402823e+38j)"},
        };
        for (auto &c : cases) {
            EXPECT_EQ(repr(c.o), c.expect);
            // str and repr give the same text for both types.
            EXPECT_EQ(nx_test_print(c.o, PRINT_STR), c.expect);
        }
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// ---- Constructors ------------------------------------------------------------------------------

std::string call_text(const nx_obj_type_t *t, std::initializer_list<nx_obj_t> args) {
    nx_obj_t res = NX_OBJ_NULL;
    nx_obj_t exc = nx_test_catch_call([&] { res = nx_test_call_type(t, args); });
    return exc != NX_OBJ_NULL ? nx_test_exc_text(exc) : repr(res);
}

nx_obj_t S(const char *s) {
    return nx_obj_new_str(s, strlen(s));
}

TEST_F(FloatTest, FloatConstructor) {
    nx_obj_t exc = nx_test_catch_call([] {
        EXPECT_EQ(call_text(&nx_type_float, {}), "0.0");
        // White space around the number is skipped, including the newline.
        EXPECT_EQ(call_text(&nx_type_float, {S("  1.5\n")}), "1.5");
        EXPECT_EQ(call_text(&nx_type_float, {S("-inf")}), "-inf");
        EXPECT_EQ(call_text(&nx_type_float, {S("nan")}), "nan");
        EXPECT_EQ(call_text(&nx_type_float, {S("1_000.5")}), "1000.5");
        // Bytes and bytearrays are read as text too. The length is passed explicitly, so the
        // literal's closing zero byte is not part of the number.
        EXPECT_EQ(call_text(&nx_type_float, {nx_obj_new_bytes((const uint8_t *)"2.5e3", 5)}), "2500.0");
        EXPECT_EQ(call_text(&nx_type_float, {nx_obj_new_bytearray(4, "-0.5")}), "-0.5");
        EXPECT_EQ(call_text(&nx_type_float, {I(7)}), "7.0");
        EXPECT_EQ(call_text(&nx_type_float, {nx_const_true}), "1.0");
        // The value is the float 2**40 = 1099511627776. Printing gives seven digits and fills the
        // rest with zeros.
        EXPECT_EQ(call_text(&nx_type_float, {big("1099511627777")}), "1099512000000.0");
        // An int past the float range turns into inf; float() does not raise OverflowError for it.
        EXPECT_EQ(call_text(&nx_type_float, {big("1" "00000000000000000000000000000000000000000")}), "inf");
        nx_obj_t f = F(2.25f);
        // A float argument comes back as the same object.
        EXPECT_EQ(nx_test_call_type(&nx_type_float, {f}), f);
        EXPECT_EQ(call_text(&nx_type_float, {S("1.5j")}), "ValueError: invalid syntax for number");
        EXPECT_EQ(call_text(&nx_type_float, {S("x")}), "ValueError: invalid syntax for number");
        EXPECT_EQ(call_text(&nx_type_float, {nx_const_none}), "TypeError: can't convert NoneType to float");
        EXPECT_EQ(call_text(&nx_type_float, {nx_obj_new_complex(1, 0)}), "TypeError: can't convert complex to float");
        std::string two = call_text(&nx_type_float, {I(1), I(2)});
        // Only the exception type is fixed here: the 11 characters are "TypeError: ".
        EXPECT_EQ(two.compare(0, 11, "TypeError: "), 0) << two;
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

TEST_F(FloatTest, ComplexConstructor) {
    nx_obj_t exc = nx_test_catch_call([] {
        nx_obj_t j = nx_obj_new_complex(0.0f, 1.0f);
        EXPECT_EQ(call_text(&nx_type_complex, {}), "0j");
        EXPECT_EQ(call_text(&nx_type_complex, {I(1)}), "(1+0j)");
        EXPECT_EQ(call_text(&nx_type_complex, {F(-2.5f)}), "(-2.5+0j)");
        EXPECT_EQ(call_text(&nx_type_complex, {I(1), I(2)}), "(1+2j)");
        // With two arguments the result is first + second * 1j, even if the second is complex: 1 +
        // 2j * 1j = 1 - 2 = -1. In the same way (1+2j, 3.0) gives 1 + 2j + 3j = 1+5j.
        EXPECT_EQ(call_text(&nx_type_complex, {I(1), nx_obj_new_complex(0.0f, 2.0f)}), "(-1+0j)");
        EXPECT_EQ(call_text(&nx_type_complex, {j, j}), "(-1+1j)");
        EXPECT_EQ(call_text(&nx_type_complex, {nx_obj_new_complex(1.0f, 2.0f), F(3.0f)}), "(1+5j)");
        // A lone complex argument is returned as it is.
        EXPECT_EQ(nx_test_call_type(&nx_type_complex, {j}), j);
        EXPECT_EQ(call_text(&nx_type_complex, {S("1+2j")}), "(1+2j)");
        EXPECT_EQ(call_text(&nx_type_complex, {S(" -1.5-2.5J ")}), "(-1.5-2.5j)");
        EXPECT_EQ(call_text(&nx_type_complex, {S("3")}), "(3+0j)");
        EXPECT_EQ(call_text(&nx_type_complex, {S("2j")}), "2j");
        // A bare 'j' stands for 1j, with or without a sign or a real part before it.
        EXPECT_EQ(call_text(&nx_type_complex, {S("j")}), "1j");
        EXPECT_EQ(call_text(&nx_type_complex, {S("-j")}), "-1j");
        EXPECT_EQ(call_text(&nx_type_complex, {S("1+j")}), "(1+1j)");
        // The sign that splits the parts has to be told from the signs of the exponents: the real
        // part is 1e3 and the imaginary part is -1e-3.
        EXPECT_EQ(call_text(&nx_type_complex, {S("1e3-1e-3j")}), "(1000-0.001j)");
        EXPECT_EQ(call_text(&nx_type_complex, {S("inf+nanj")}), "(inf+nanj)");
        EXPECT_EQ(call_text(&nx_type_complex, {S("-infj")}), "-infj");
        // Each text is close to a legal one: the imaginary part has to come last, only one 'j' is
        // allowed, white space may surround the number but not split it, an exponent needs digits,
        // and parentheses are not accepted although repr prints them.
        for (const char *bad : {"", "1+2", "1+2jj", "1 +2j", "j1", "1+", "++1j", "1j+2", "(1+2j)", "1e+j", "jj",
                                "1+2k", "+", "1.5x"}) {
            EXPECT_EQ(call_text(&nx_type_complex, {S(bad)}), "ValueError: invalid syntax for number") << bad;
        }
        EXPECT_EQ(call_text(&nx_type_complex, {nx_const_none}), "TypeError: can't convert NoneType to complex");
        // Text is accepted only as the single argument; next to a second one it is a type error
        // even though "1" is a valid number.
        EXPECT_EQ(call_text(&nx_type_complex, {S("1"), I(2)}), "TypeError: can't convert str to complex");
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// ---- Number text ---------------------------------------------------------------------------------

nx_obj_t num(const char *s, bool imag = false) {
    return nx_parse_num_decimal(s, strlen(s), imag, false, NULL);
}

TEST_F(FloatTest, DecimalTextFarOutsideTheRange) {
    nx_obj_t exc = nx_test_catch_call([] {
        // The rows mix overflow to inf, underflow to a zero that keeps its sign, and values below
        // the normal range that must not be flushed to zero. Exponents of eighteen digits must
        // saturate and not wrap around. Leading zeros and long digit strings have to be combined
        // with the exponent before scaling: fifty-odd decimals with e60 are still just 1e9, with
        // no overflow or underflow on the way.
        struct {
            const char *text;
            float value;
        } cases[] = {
            {"1e300", INFINITY},
            {"-1e300", -INFINITY},
            {"1e39", INFINITY},
            {"1e-300", 0.0f},
            {"-1e-300", -0.0f},
            {"1e-46", 0.0f},
            {"1e-40", 1e-40f},
            {"-2e-42", -2e-42f},
            {"1e38", 1e38f},
            {"1e-38", 1e-38f},
            {"1e999999999999999999", INFINITY},
            {"1e-999999999999999999", 0.0f},
            {"0e999999999", 0.0f},
            {"0.000000000000000000000000000000000000000000000000001e60", 1e9f},
            {"100000000000000000000000000000000000000000000000000e-50", 1.0f},
            {"123456789012345678901234567890", 1.2345679e29f},
            {"4294967295", 4294967296.0f},
            {"0.1", 0.1f},
            {"1.5", 1.5f},
            {".5", 0.5f},
            {"5.", 5.0f},
            {"1E3", 1000.0f},
            {"1e+3", 1000.0f},
            {"2_500e-3", 2.5f},
        };
        for (auto &c : cases) {
            nx_obj_t o = num(c.text);
            // Compares words, so "-1e-300" has to give -0.0 and not 0.0. The expected value passes
            // through F and is encoded like the parsed one.
            EXPECT_EQ(NX_OBJ_WORD(o), NX_OBJ_WORD(F(c.value))) << c.text << " gave " << repr(o);
        }
        // Digits past the 32-bit mantissa are truncated, not rounded: only their count scales.
        EXPECT_EQ(num("42949672959999999999"), num("42949672950000000000"));
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

TEST_F(FloatTest, TextThatIsNoNumber) {
    for (const char *bad : {"1e", "1e+", "1e-", "1E_", ".", "e5", ".e5", "-.", "+e1", "1.5.2", "1e5.5", "--1", "in",
                            "infinit", "nanx", "1,5", "0x10", "1 e5"}) {
        EXPECT_EQ(nx_test_exc_of([&] { num(bad); }), "ValueError: invalid syntax for number") << bad;
        // Accepting a 'j' must not make any of these texts legal.
        EXPECT_EQ(nx_test_exc_of([&] { num(bad, true); }), "ValueError: invalid syntax for number") << bad;
    }
    // From the lexer the same texts are syntax errors.
    EXPECT_EQ(nx_test_exc_of([] { nx_parse_num_decimal("1e", 2, true, false, (struct _nx_lexer_t *)1); }),
              "SyntaxError: invalid syntax for number");
    EXPECT_EQ(nx_test_exc_of([] { nx_parse_num_decimal("1.5jj", 5, true, false, (struct _nx_lexer_t *)1); }),
              "SyntaxError: invalid syntax for number");
}

TEST_F(FloatTest, ImaginaryLiterals) {
    nx_obj_t exc = nx_test_catch_call([] {
        // The real part is a positive zero, so the repr is the bare imaginary part without
        // parentheses.
        EXPECT_EQ(repr(num("3j", true)), "3j");
        EXPECT_EQ(repr(num("1.5J", true)), "1.5j");
        EXPECT_EQ(repr(num("1e3j", true)), "1000j");
        EXPECT_EQ(repr(num("1_0j", true)), "10j");
        EXPECT_EQ(repr(num(".5j", true)), "0.5j");
        // Without imaginary numbers allowed the 'j' is not part of a number;
        // nor is a real part followed by an imaginary one outside complex().
        EXPECT_EQ(nx_test_exc_of([] { num("3j"); }), "ValueError: invalid syntax for number");
        EXPECT_EQ(nx_test_exc_of([] { num("1+3j", true); }), "ValueError: invalid syntax for number");
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// ---- Conversions ----------------------------------------------------------------------------------

TEST_F(FloatTest, ConversionsToIntNeverOverflowSilently) {
    // call_text catches what int() raises, so this test needs no nx_test_catch_call of its own.
    // Infinity and NaN have no int value and raise different types; the message for -inf is worded
    // like the one for inf.
    EXPECT_EQ(call_text(&nx_type_int, {F(NAN)}), "ValueError: can't convert NaN to int");
    EXPECT_EQ(call_text(&nx_type_int, {F(INFINITY)}), "OverflowError: can't convert inf to int");
    EXPECT_EQ(call_text(&nx_type_int, {F(-INFINITY)}), "OverflowError: can't convert inf to int");
    // Cut toward zero, not floored: the floor would be -3.
    EXPECT_EQ(call_text(&nx_type_int, {F(-2.75f)}), "-2");
    EXPECT_EQ(call_text(&nx_type_int, {F(4294967296.0f)}), "4294967296");
    // The most negative finite float converts digit for digit, which takes an int of 128 bits.
    EXPECT_EQ(call_text(&nx_type_int, {F(-3.4028235e38f)}), "-340282346638528859811704183484516925440");
    EXPECT_EQ(call_text(&nx_type_int, {F(1e-30f)}), "0");

    // These helpers work on plain C values and cannot raise, so float_to_uint64 clamps instead:
    // negative numbers and NaN give 0, and anything from 2**64 up gives UINT64_MAX. In C++ the
    // bare cast is undefined for such values.
    EXPECT_EQ(float_to_uint64(0.0f), 0u);
    EXPECT_EQ(float_to_uint64(-1.5f), 0u);
    EXPECT_EQ(float_to_uint64(NAN), 0u);
    EXPECT_EQ(float_to_uint64(7.9f), 7u);
    // 2**64 - 2**40, the largest single below 2**64 and so the last one that converts exactly. The
    // next literal, 1.8446744e19f, is 2**64 itself and is clamped.
    EXPECT_EQ(float_to_uint64(1.8446743e19f), 18446742974197923840ull);
    EXPECT_EQ(float_to_uint64(1.8446744e19f), UINT64_MAX);
    EXPECT_EQ(float_to_uint64(INFINITY), UINT64_MAX);
    EXPECT_EQ(uint64_to_float(0), 0.0f);
    // 2**24 + 1 lies halfway between two singles and goes to the even one, 2**24.
    EXPECT_EQ(uint64_to_float(16777217u), 16777216.0f);
    // Rounds up to 2**64, so converting back would not return the exact input by arithmetic but by
    // the clamp.
    EXPECT_EQ(uint64_to_float(UINT64_MAX), 18446744073709551616.0f);
    EXPECT_EQ(uint64_to_float(1ull << 40), 1099511627776.0f);
}

}  // namespace
