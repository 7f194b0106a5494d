// The int type: small/big boundaries, the error cases, conversions to and
// from floats, text and bytes, the methods and constructor, and the
// big-integer core (aliasing, long division, long multiplication).
#include <math.h>
#include <string.h>

#include <string>

#include "py/binary.h"
#include "py/mpz.h"
#include "py/objcomplex.h"
#include "py/objint.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/parsenum.h"
#include "supervisor/port.h"
#include "test_support.h"

namespace {

class IntTest : public NxHeapTest {};

// Builds operands that a C literal or a small int can't hold. With no lexer given, bad text raises
// ValueError, so calls that may fail belong inside nx_test_catch_call or raised.
nx_obj_t parse(const char *s, int base = 10) {
    return nx_parse_num_integer(s, strlen(s), base, NULL);
}

// Printing may itself raise. The exception is caught and returned as text in angle brackets, so a
// failing print shows up as a readable mismatch in the comparison.
std::string dec(nx_obj_t o) {
    std::string out;
    nx_obj_t exc = nx_test_catch_call([&] { out = nx_test_print(o, PRINT_REPR); });
    return exc == NX_OBJ_NULL ? out : "<" + nx_test_exc_text(exc) + ">";
}

// Goes straight to the int type's handler and bypasses the runtime's dispatch. An unsupported pair
// therefore comes back as NX_OBJ_NULL here, where nx_binary_op would raise a TypeError.
nx_obj_t binop(nx_binary_op_t op, nx_obj_t a, nx_obj_t b) {
    return nx_obj_int_binary_op(op, a, b);
}

// The exception text of running f, "(no exception)" when it returns.
template <class F>
std::string raised(F f) {
    return nx_test_exc_text(nx_test_catch_call(f));
}

// Tells whether a result is a separate int object and not a small int held in the handle itself.
// The opposite case is tested by comparing handles with EXPECT_EQ, which a big object of the same
// value would fail.
bool is_big(nx_obj_t o) {
    return nx_obj_is_exact_type(o, &nx_type_int);
}

// Returns the raw entry from the type's method table, with nothing bound to it. Callers must pass
// the int itself, or the type for a class method, as the first argument.
nx_obj_t int_member(qstr name) {
    const nx_obj_dict_t *d = NX_OBJ_TYPE_GET_SLOT(&nx_type_int, locals_dict);
    nx_map_elem_t *e = nx_map_lookup((nx_map_t *)&d->map, NX_OBJ_NEW_QSTR(name), NX_MAP_LOOKUP);
    NX_ASSERT(e != NULL);
    return e->value;
}

// Calls the constructor slot directly with no keyword arguments. args may be NULL when n_args is
// 0.
nx_obj_t int_new(size_t n_args, const nx_obj_t *args) {
    return NX_OBJ_TYPE_GET_SLOT(&nx_type_int, make_new)(&nx_type_int, n_args, 0, args);
}

// The length comes from the object and not from a terminator, so zero bytes inside the data are
// shown too.
std::string bytes_hex(nx_obj_t b) {
    size_t len;
    const char *d = nx_obj_str_get_data(b, &len);
    std::string out;
    for (size_t i = 0; i < len; ++i) {
        char h[3];
        // Where char is signed, a byte such as 0xff would widen to a negative int and print as
        // ffffffff. The cast to uint8_t keeps it to the two digits that h has room for, plus the
        // terminator.
        snprintf(h, sizeof(h), "%02x", (uint8_t)d[i]);
        out += h;
    }
    return out;
}

}  // namespace

// ---- Small/big boundaries -----------------------------------------------------------------

TEST_F(IntTest, SmallRangeBoundaries) {
    // The body runs inside a catch because the int code reports errors by raising. The check after
    // it requires that nothing escaped, and otherwise prints the exception. An ASSERT inside such
    // a lambda leaves the lambda but not the whole test.
    nx_obj_t exc = nx_test_catch_call([] {
        nx_obj_t max = NX_OBJ_NEW_SMALL_INT(NX_SMALL_INT_MAX);
        nx_obj_t min = NX_OBJ_NEW_SMALL_INT(NX_SMALL_INT_MIN);
        nx_obj_t one = NX_OBJ_NEW_SMALL_INT(1);
        // Small ints run from -2^30 to 2^30 - 1, so max + 1 = 1073741824 is the first positive
        // value that needs a big integer.
        nx_obj_t two30 = binop(NX_BINARY_OP_ADD, max, one);
        EXPECT_TRUE(is_big(two30));
        EXPECT_EQ(dec(two30), "1073741824");
        nx_obj_t back = binop(NX_BINARY_OP_SUBTRACT, two30, one);
        // Handles are compared here, so the result has to be turned back into a small int. A big
        // object that merely holds the value 1073741823 would fail.
        EXPECT_EQ(back, max);
        EXPECT_TRUE(is_big(binop(NX_BINARY_OP_SUBTRACT, min, one)));
        EXPECT_EQ(binop(NX_BINARY_OP_ADD, binop(NX_BINARY_OP_SUBTRACT, min, one), one), min);
        // The small range has one more negative value than positive ones. Negating -2^30, or
        // taking its absolute value, gives 2^30, which has no small form and must be promoted.
        nx_obj_t neg = nx_obj_int_unary_op(NX_UNARY_OP_NEGATIVE, min);
        EXPECT_TRUE(is_big(neg));
        EXPECT_EQ(dec(neg), "1073741824");
        nx_obj_t ab = nx_obj_int_unary_op(NX_UNARY_OP_ABS, min);
        EXPECT_TRUE(is_big(ab));
        EXPECT_EQ(dec(ab), "1073741824");
        // -(2^30 as a big int) is the small -2^30 again.
        EXPECT_EQ(nx_obj_int_unary_op(NX_UNARY_OP_NEGATIVE, two30), min);
        // Inverting gives -x - 1, so 2^30 becomes -1073741825, just outside the small range on the
        // negative side.
        EXPECT_EQ(dec(nx_obj_int_unary_op(NX_UNARY_OP_INVERT, two30)), "-1073741825");
        // Inverting max gives -(2^30 - 1) - 1 = -2^30, which is still small, and inverting again
        // returns to max without needing a big integer.
        EXPECT_EQ(nx_obj_int_unary_op(NX_UNARY_OP_INVERT, nx_obj_int_unary_op(NX_UNARY_OP_INVERT, max)), max);
        // Products of small ints that leave the range.
        nx_obj_t p15 = NX_OBJ_NEW_SMALL_INT(1 << 15);
        // 2^15 * 2^15 = 2^30 is too large by one, while -2^15 * 2^15 = -2^30 is exactly min and
        // must stay small. A range check that treated both signs alike would get one of the two
        // wrong.
        EXPECT_TRUE(is_big(binop(NX_BINARY_OP_MULTIPLY, p15, p15)));
        EXPECT_EQ(binop(NX_BINARY_OP_MULTIPLY, NX_OBJ_NEW_SMALL_INT(-(1 << 15)), p15), min);
        // (2^30 - 1)^2 = 2^60 - 2^31 + 1, which needs more than 32 bits, so the product can't be
        // formed in a machine word before the range check.
        EXPECT_EQ(dec(binop(NX_BINARY_OP_MULTIPLY, max, max)), "1152921502459363329");
        EXPECT_EQ(dec(binop(NX_BINARY_OP_MULTIPLY, min, min)), "1152921504606846976");
        // Machine constructors.
        EXPECT_EQ(nx_obj_new_int(NX_SMALL_INT_MAX), max);
        // 1 << 30 fits a 32-bit int but not the small range, so a plain machine int may still
        // become a big integer.
        EXPECT_TRUE(is_big(nx_obj_new_int(1 << 30)));
        EXPECT_EQ(dec(nx_obj_new_int(INT32_MIN)), "-2147483648");
        EXPECT_EQ(dec(nx_obj_new_int_from_uint(UINT32_MAX)), "4294967295");
        // The magnitude 2^63 has no int64_t form, so negating the value in the signed type would
        // overflow.
        EXPECT_EQ(dec(nx_obj_new_int_from_ll(INT64_MIN)), "-9223372036854775808");
        EXPECT_EQ(dec(nx_obj_new_int_from_ull(UINT64_MAX)), "18446744073709551615");
        EXPECT_EQ(nx_obj_new_int_from_ull(5), NX_OBJ_NEW_SMALL_INT(5));
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

TEST_F(IntTest, SmallDivisionPromotesTheOneOverflowingQuotient) {
    nx_obj_t exc = nx_test_catch_call([] {
        nx_obj_t min = NX_OBJ_NEW_SMALL_INT(NX_SMALL_INT_MIN);
        nx_obj_t m1 = NX_OBJ_NEW_SMALL_INT(-1);
        // Dividing -2^30 by -1 gives 2^30. It is the one pair of small operands whose floor
        // quotient leaves the small range, since any other divisor leaves the magnitude within it.
        nx_obj_t q = binop(NX_BINARY_OP_FLOOR_DIVIDE, min, m1);
        EXPECT_TRUE(is_big(q));
        EXPECT_EQ(dec(q), "1073741824");
        nx_obj_t t = binop(NX_BINARY_OP_DIVMOD, min, m1);
        EXPECT_EQ(dec(t), "(1073741824, 0)");
        EXPECT_EQ(binop(NX_BINARY_OP_MODULO, min, m1), NX_OBJ_NEW_SMALL_INT(0));
        // The helper works on machine ints and returns the quotient unpromoted. 2^30 still fits
        // the word, and turning it into a big integer is left to the caller.
        EXPECT_EQ(nx_small_int_floor_divide(NX_SMALL_INT_MIN, -1), 1 << 30);
        EXPECT_EQ(nx_small_int_modulo(NX_SMALL_INT_MIN, -1), 0);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// C division truncates toward zero: -7 / 2 is -3 with remainder -1. Since the signs of remainder
// and divisor differ, the floor result is one lower, -4, and the remainder gains the divisor, -1 +
// 2 = 1.
TEST(IntSmall, FloorDivideAndModuloFollowTheDivisorsSign) {
    // (num, denom, floor quotient, modulo) as Python computes them.
    static const int cases[][4] = {
        {-7, 2, -4, 1}, {7, -2, -4, -1}, {-7, -2, 3, -1}, {7, 2, 3, 1}, {0, -3, 0, 0}, {-6, 3, -2, 0},
        {6, -3, -2, 0}, {-1, 1073741823, -1, 1073741822}, {1073741823, -1073741824, -1, -1},
        {-1073741824, 1073741823, -2, 1073741822}, {5, -1, -5, 0}, {-1073741824, 1, -1073741824, 0},
    };
    // In each row num == quotient * denom + modulo. For -1073741824 and 1073741823 the quotient is
    // -2, because -2 * 1073741823 = -2147483646 and 1073741822 is left over. The correction must
    // not overflow at these limits.
    for (const auto &c : cases) {
        EXPECT_EQ(nx_small_int_floor_divide(c[0], c[1]), c[2]) << c[0] << " // " << c[1];
        EXPECT_EQ(nx_small_int_modulo(c[0], c[1]), c[3]) << c[0] << " % " << c[1];
    }
}

TEST_F(IntTest, PowerOverflowsIntoBigIntegers) {
    nx_obj_t exc = nx_test_catch_call([] {
        // The operands are small but the result needs 64 bits, so the calculation has to move to
        // big integers along the way.
        EXPECT_EQ(dec(binop(NX_BINARY_OP_POWER, NX_OBJ_NEW_SMALL_INT(3), NX_OBJ_NEW_SMALL_INT(40))),
                  "12157665459056928801");
        EXPECT_EQ(dec(binop(NX_BINARY_OP_POWER, NX_OBJ_NEW_SMALL_INT(-2), NX_OBJ_NEW_SMALL_INT(63))),
                  "-9223372036854775808");
        EXPECT_EQ(dec(binop(NX_BINARY_OP_POWER, NX_OBJ_NEW_SMALL_INT(2), NX_OBJ_NEW_SMALL_INT(64))),
                  "18446744073709551616");
        // The exponent is 10^20 + 1, too large for a machine word. The result depends on its
        // parity alone: it is odd, so -1 stays -1.
        EXPECT_EQ(binop(NX_BINARY_OP_POWER, NX_OBJ_NEW_SMALL_INT(-1), parse("100000000000000000001")),
                  NX_OBJ_NEW_SMALL_INT(-1));
        EXPECT_EQ(binop(NX_BINARY_OP_POWER, NX_OBJ_NEW_SMALL_INT(0), NX_OBJ_NEW_SMALL_INT(0)), NX_OBJ_NEW_SMALL_INT(1));
        EXPECT_EQ(binop(NX_BINARY_OP_INPLACE_POWER, parse("100000000000000000000"), NX_OBJ_NEW_SMALL_INT(0)),
                  NX_OBJ_NEW_SMALL_INT(1));
        // A negative exponent is a float power.
        EXPECT_EQ(binop(NX_BINARY_OP_POWER, NX_OBJ_NEW_SMALL_INT(2), NX_OBJ_NEW_SMALL_INT(-1)), nx_obj_new_float(0.5f));
        EXPECT_EQ(binop(NX_BINARY_OP_POWER, NX_OBJ_NEW_SMALL_INT(-2), NX_OBJ_NEW_SMALL_INT(-3)),
                  nx_obj_new_float(-0.125f));
        // The base is 2^64, and as a power of two it converts to a float without rounding, so the
        // result is exactly 2^-64.
        EXPECT_EQ(binop(NX_BINARY_OP_POWER, parse("18446744073709551616"), NX_OBJ_NEW_SMALL_INT(-1)),
                  nx_obj_new_float(ldexpf(1.0f, -64)));
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
    // As CPython words it.
    EXPECT_EQ(raised([] { binop(NX_BINARY_OP_POWER, NX_OBJ_NEW_SMALL_INT(0), NX_OBJ_NEW_SMALL_INT(-1)); }),
              "ZeroDivisionError: 0.0 cannot be raised to a negative power");
}

// ---- Shifts ----------------------------------------------------------------------------------

TEST_F(IntTest, Shifts) {
    nx_obj_t exc = nx_test_catch_call([] {
        nx_obj_t m1 = NX_OBJ_NEW_SMALL_INT(-1);
        // A right shift keeps the sign: -1 stays -1 for any count. Counts of the word width or
        // more are undefined for a C shift, so 100 can't simply be handed to the machine operator.
        EXPECT_EQ(binop(NX_BINARY_OP_RSHIFT, m1, NX_OBJ_NEW_SMALL_INT(100)), m1);
        EXPECT_EQ(binop(NX_BINARY_OP_RSHIFT, NX_OBJ_NEW_SMALL_INT(12345), NX_OBJ_NEW_SMALL_INT(31)),
                  NX_OBJ_NEW_SMALL_INT(0));
        // 1 << 31 already leaves both the small range and a signed 32-bit word, so the overflow
        // must be noticed before the shift is made.
        nx_obj_t b31 = binop(NX_BINARY_OP_LSHIFT, NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_SMALL_INT(31));
        EXPECT_TRUE(is_big(b31));
        EXPECT_EQ(dec(b31), "2147483648");
        EXPECT_EQ(dec(binop(NX_BINARY_OP_LSHIFT, NX_OBJ_NEW_SMALL_INT(-3), NX_OBJ_NEW_SMALL_INT(70))),
                  "-3541774862152233910272");
        // Counts beyond a machine word.
        nx_obj_t huge = parse("1267650600228229401496703205376");
        EXPECT_EQ(binop(NX_BINARY_OP_RSHIFT, NX_OBJ_NEW_SMALL_INT(5), huge), NX_OBJ_NEW_SMALL_INT(0));
        EXPECT_EQ(binop(NX_BINARY_OP_RSHIFT, parse("-99999999999999999999"), huge), m1);
        EXPECT_EQ(binop(NX_BINARY_OP_LSHIFT, NX_OBJ_NEW_SMALL_INT(0), huge), NX_OBJ_NEW_SMALL_INT(0));
        // Negative big values round toward minus infinity.
        EXPECT_EQ(dec(binop(NX_BINARY_OP_RSHIFT, parse("-18446744073709551617"), NX_OBJ_NEW_SMALL_INT(64))), "-2");
        EXPECT_EQ(dec(binop(NX_BINARY_OP_RSHIFT, parse("-18446744073709551616"), NX_OBJ_NEW_SMALL_INT(64))), "-1");
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
    const char *neg = "ValueError: negative shift count";
    EXPECT_EQ(raised([] { binop(NX_BINARY_OP_LSHIFT, NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_SMALL_INT(-1)); }), neg);
    EXPECT_EQ(raised([] { binop(NX_BINARY_OP_RSHIFT, NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_SMALL_INT(-1)); }), neg);
    EXPECT_EQ(raised([] { binop(NX_BINARY_OP_LSHIFT, parse("99999999999999999999"), NX_OBJ_NEW_SMALL_INT(-1)); }),
              neg);
    // The count is negative and also too big for a word. The sign decides first, so this is a
    // ValueError and not the overflow error.
    EXPECT_EQ(raised([] { binop(NX_BINARY_OP_INPLACE_RSHIFT, NX_OBJ_NEW_SMALL_INT(1), parse("-99999999999999999999")); }),
              neg);
    // A non-zero value shifted left needs its count as a machine word, and 99999999999999999999
    // does not fit one.
    EXPECT_EQ(raised([] { binop(NX_BINARY_OP_LSHIFT, NX_OBJ_NEW_SMALL_INT(1), parse("99999999999999999999")); }),
              "OverflowError: overflow converting long int to machine word");
}

// ---- Bitwise with negative operands ---------------------------------------------------------

TEST_F(IntTest, BitwiseEdgeCases) {
    nx_obj_t exc = nx_test_catch_call([] {
        nx_obj_t p100 = parse("1267650600228229401496703205376");
        nx_obj_t p70 = parse("1180591620717411303424");
        // Negative numbers act as two's complement with endless sign bits. -2^100 has its low 100
        // bits clear, so masking it with 255 leaves 0, even though it is stored as a sign and a
        // magnitude.
        EXPECT_EQ(binop(NX_BINARY_OP_AND, nx_obj_int_unary_op(NX_UNARY_OP_NEGATIVE, p100), NX_OBJ_NEW_SMALL_INT(255)),
                  NX_OBJ_NEW_SMALL_INT(0));
        // Xor with -1 flips all bits and so equals the inversion on the next line: -(2^70) - 1.
        EXPECT_EQ(dec(binop(NX_BINARY_OP_XOR, NX_OBJ_NEW_SMALL_INT(-1), p70)), "-1180591620717411303425");
        EXPECT_EQ(dec(nx_obj_int_unary_op(NX_UNARY_OP_INVERT, p70)), "-1180591620717411303425");
        // -2^64 has bits 64 and up set, and 2^64 - 1 has the lower 64 set. Together all bits are
        // set, which is -1, and the result must shrink from two big operands to a small int.
        EXPECT_EQ(binop(NX_BINARY_OP_OR, parse("-18446744073709551616"), parse("18446744073709551615")),
                  NX_OBJ_NEW_SMALL_INT(-1));
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// ---- Modular power -----------------------------------------------------------------------------

TEST_F(IntTest, ModularPower) {
    nx_obj_t exc = nx_test_catch_call([] {
        auto p3 = [](int a, int b, int c) {
            return nx_obj_int_pow3(NX_OBJ_NEW_SMALL_INT(a), NX_OBJ_NEW_SMALL_INT(b), NX_OBJ_NEW_SMALL_INT(c));
        };
        EXPECT_EQ(p3(3, 4, 5), NX_OBJ_NEW_SMALL_INT(1));
        EXPECT_EQ(p3(2, 10, -7), NX_OBJ_NEW_SMALL_INT(-5));
        // A negative exponent raises the modular inverse.
        EXPECT_EQ(p3(2, -1, 5), NX_OBJ_NEW_SMALL_INT(3));
        EXPECT_EQ(p3(3, -1, 7), NX_OBJ_NEW_SMALL_INT(5));
        EXPECT_EQ(p3(3, -2, -7), NX_OBJ_NEW_SMALL_INT(-3));
        EXPECT_EQ(p3(-3, -1, 7), NX_OBJ_NEW_SMALL_INT(2));
        EXPECT_EQ(p3(2, -1, 1), NX_OBJ_NEW_SMALL_INT(0));  // modulus 1 before the inverse
        EXPECT_EQ(p3(0, -1, -1), NX_OBJ_NEW_SMALL_INT(0));
        EXPECT_EQ(p3(2, 0, -7), NX_OBJ_NEW_SMALL_INT(-6));
        EXPECT_EQ(p3(2, 0, 7), NX_OBJ_NEW_SMALL_INT(1));
        EXPECT_EQ(p3(5, 0, 1), NX_OBJ_NEW_SMALL_INT(0));
        EXPECT_EQ(p3(5, 3, -1), NX_OBJ_NEW_SMALL_INT(0));
        EXPECT_EQ(p3(0, 3, 7), NX_OBJ_NEW_SMALL_INT(0));
        EXPECT_EQ(p3(-2, 3, 7), NX_OBJ_NEW_SMALL_INT(6));
        EXPECT_EQ(nx_obj_int_pow3(nx_const_true, NX_OBJ_NEW_SMALL_INT(5), NX_OBJ_NEW_SMALL_INT(3)),
                  NX_OBJ_NEW_SMALL_INT(1));
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
    EXPECT_EQ(raised([] { nx_obj_int_pow3(NX_OBJ_NEW_SMALL_INT(2), NX_OBJ_NEW_SMALL_INT(3), NX_OBJ_NEW_SMALL_INT(0)); }),
              "ValueError: divide by zero");
    const char *not_invertible = "ValueError: base is not invertible for the given modulus";
    EXPECT_EQ(raised([] { nx_obj_int_pow3(NX_OBJ_NEW_SMALL_INT(2), NX_OBJ_NEW_SMALL_INT(-1), NX_OBJ_NEW_SMALL_INT(4)); }),
              not_invertible);
    EXPECT_EQ(raised([] { nx_obj_int_pow3(NX_OBJ_NEW_SMALL_INT(0), NX_OBJ_NEW_SMALL_INT(-3), NX_OBJ_NEW_SMALL_INT(7)); }),
              not_invertible);
    EXPECT_EQ(raised([] { nx_obj_int_pow3(NX_OBJ_NEW_SMALL_INT(6), NX_OBJ_NEW_SMALL_INT(-1), NX_OBJ_NEW_SMALL_INT(-9)); }),
              not_invertible);
    EXPECT_EQ(raised([] { nx_obj_int_pow3(nx_obj_new_float(2.0f), NX_OBJ_NEW_SMALL_INT(3), NX_OBJ_NEW_SMALL_INT(5)); }),
              "TypeError: pow() with 3 arguments requires integers");
    EXPECT_EQ(raised([] { nx_obj_int_pow3(NX_OBJ_NEW_SMALL_INT(2), nx_const_none, NX_OBJ_NEW_SMALL_INT(5)); }),
              "TypeError: pow() with 3 arguments requires integers");
}

// ---- Powers beyond the heap ----------------------------------------------------------------------

// A power whose result could never be held raises MemoryError before the
// squaring starts: the outer allocator's peak use stays where it was (the
// squaring would first have grown the heap into all of the RAM).
TEST_F(IntTest, PowerBeyondTheHeapFailsAtOnce) {
    static const struct {
        const char *base, *exp;
    } too_big[] = {
        {"10", "18446744073709551616"},  // 10 ** 2 ** 64
        {"7", "10000000"},
        {"3", "2147483647"},
        {"-3", "1099511627776"},
        {"2", "8000000"},  // 1 MB of bits: over half the RAM
        {"340282366920938463463374607431768211457", "100000"},
    };
    for (const auto &c : too_big) {
        static const char *base, *exp;
        base = c.base;
        exp = c.exp;
        size_t peak = port_heap_get_peak_use();
        std::string got = raised([] { binop(NX_BINARY_OP_POWER, parse(base), parse(exp)); });
        EXPECT_EQ(got.substr(0, 12), "MemoryError:") << base << " ** " << exp << ": " << got;
        EXPECT_LT(port_heap_get_peak_use(), peak + 16 * 1024) << base << " ** " << exp;
    }
    // Bases 0, 1 and -1 stay small whatever the exponent; results that fit
    // are computed.
    nx_obj_t exc = nx_test_catch_call([] {
        EXPECT_EQ(binop(NX_BINARY_OP_POWER, parse("1"), parse("18446744073709551616")), NX_OBJ_NEW_SMALL_INT(1));
        EXPECT_EQ(binop(NX_BINARY_OP_POWER, parse("-1"), parse("18446744073709551617")), NX_OBJ_NEW_SMALL_INT(-1));
        EXPECT_EQ(binop(NX_BINARY_OP_POWER, parse("0"), parse("18446744073709551616")), NX_OBJ_NEW_SMALL_INT(0));
        EXPECT_EQ(binop(NX_BINARY_OP_POWER, parse("123"), parse("0")), NX_OBJ_NEW_SMALL_INT(1));
        nx_obj_t big = binop(NX_BINARY_OP_POWER, parse("2"), parse("100000"));
        EXPECT_EQ(nx_obj_get_int(nx_test_call_method(big, "bit_length", {})), 100001);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// ---- Division errors ---------------------------------------------------------------------------

TEST_F(IntTest, DivisionByZero) {
    const char *zde = "ZeroDivisionError: division by zero";
    // Each operator is tried with a small and a big dividend and with each form of zero: small 0,
    // False, 0.0 and -0.0. These reach the check by different routes, yet all must end in the same
    // message.
    for (nx_binary_op_t op : {NX_BINARY_OP_FLOOR_DIVIDE, NX_BINARY_OP_MODULO, NX_BINARY_OP_DIVMOD,
                              NX_BINARY_OP_TRUE_DIVIDE, NX_BINARY_OP_INPLACE_MODULO}) {
        EXPECT_EQ(raised([op] { binop(op, NX_OBJ_NEW_SMALL_INT(7), NX_OBJ_NEW_SMALL_INT(0)); }), zde);
        EXPECT_EQ(raised([op] { binop(op, parse("99999999999999999999"), NX_OBJ_NEW_SMALL_INT(0)); }), zde);
        EXPECT_EQ(raised([op] { binop(op, NX_OBJ_NEW_SMALL_INT(7), nx_const_false); }), zde);
        EXPECT_EQ(raised([op] { binop(op, NX_OBJ_NEW_SMALL_INT(7), nx_obj_new_float(0.0f)); }), zde);
        EXPECT_EQ(raised([op] { binop(op, NX_OBJ_NEW_SMALL_INT(7), nx_obj_new_float(-0.0f)); }), zde);
    }
}

// ---- Floats ------------------------------------------------------------------------------------

TEST_F(IntTest, FloatOperands) {
    nx_obj_t exc = nx_test_catch_call([] {
        nx_obj_t seven = NX_OBJ_NEW_SMALL_INT(7);
        EXPECT_EQ(binop(NX_BINARY_OP_ADD, NX_OBJ_NEW_SMALL_INT(1), nx_obj_new_float(0.5f)), nx_obj_new_float(1.5f));
        EXPECT_EQ(binop(NX_BINARY_OP_FLOOR_DIVIDE, seven, nx_obj_new_float(2.0f)), nx_obj_new_float(3.0f));
        // 7 / -2.0 is -3.5, which floors to -4, and 7 - (-4 * -2) = -1. As with ints, the
        // remainder takes the divisor's sign, which C's fmod does not do.
        EXPECT_EQ(binop(NX_BINARY_OP_MODULO, seven, nx_obj_new_float(-2.0f)), nx_obj_new_float(-1.0f));
        EXPECT_EQ(binop(NX_BINARY_OP_MODULO, NX_OBJ_NEW_SMALL_INT(-6), nx_obj_new_float(3.0f)), nx_obj_new_float(0.0f));
        // -7 / 2.0 floors to -4.0, leaving -7 + 8 = 1.0. Both halves of the pair are floats once
        // one operand is.
        EXPECT_EQ(dec(binop(NX_BINARY_OP_DIVMOD, NX_OBJ_NEW_SMALL_INT(-7), nx_obj_new_float(2.0f))), "(-4.0, 1.0)");
        EXPECT_EQ(binop(NX_BINARY_OP_TRUE_DIVIDE, seven, nx_obj_new_float(2.0f)), nx_obj_new_float(3.5f));
        EXPECT_EQ(binop(NX_BINARY_OP_POWER, NX_OBJ_NEW_SMALL_INT(4), nx_obj_new_float(0.5f)), nx_obj_new_float(2.0f));
        EXPECT_EQ(binop(NX_BINARY_OP_LESS, seven, nx_obj_new_float(7.5f)), nx_const_true);
        EXPECT_EQ(binop(NX_BINARY_OP_EQUAL, seven, nx_obj_new_float(7.0f)), nx_const_true);
        // 2^100 is about 1.2677e30, so it is larger than 1e30 even after rounding to a float.
        EXPECT_EQ(binop(NX_BINARY_OP_MORE_EQUAL, parse("1267650600228229401496703205376"), nx_obj_new_float(1e30f)),
                  nx_const_true);
        EXPECT_EQ(binop(NX_BINARY_OP_MULTIPLY, parse("1267650600228229401496703205376"), nx_obj_new_float(1.0f)),
                  nx_obj_new_float(ldexpf(1.0f, 100)));
        // Past the float range a big int is infinite.
        nx_obj_t big = binop(NX_BINARY_OP_POWER, NX_OBJ_NEW_SMALL_INT(10), NX_OBJ_NEW_SMALL_INT(50));
        EXPECT_EQ(binop(NX_BINARY_OP_ADD, big, nx_obj_new_float(1.0f)), nx_obj_new_float(INFINITY));
        // ... yet dividing two of them is exact.
        nx_obj_t big2 = binop(NX_BINARY_OP_POWER, NX_OBJ_NEW_SMALL_INT(10), NX_OBJ_NEW_SMALL_INT(49));
        // 10^50 and 10^49 both lie above the float limit of about 3.4e38. Converting each first
        // would divide infinity by infinity and give NaN, so the quotient has to be worked out
        // from the integers.
        EXPECT_EQ(binop(NX_BINARY_OP_TRUE_DIVIDE, big, big2), nx_obj_new_float(10.0f));
        EXPECT_EQ(binop(NX_BINARY_OP_TRUE_DIVIDE, big2, big), nx_obj_new_float(0.1f));
        // 1e-50 is below the smallest positive float, so the quotient becomes 0.0. The next line
        // is the opposite case: a quotient too large for a float becomes infinite and keeps its
        // sign.
        EXPECT_EQ(binop(NX_BINARY_OP_TRUE_DIVIDE, NX_OBJ_NEW_SMALL_INT(1), big), nx_obj_new_float(0.0f));
        EXPECT_EQ(binop(NX_BINARY_OP_TRUE_DIVIDE, big, NX_OBJ_NEW_SMALL_INT(-1)), nx_obj_new_float(-INFINITY));
        // Reflected forms: 3.5 - 1 and 2.0 ** 3 when the float declined.
        EXPECT_EQ(binop(NX_BINARY_OP_REVERSE_SUBTRACT, NX_OBJ_NEW_SMALL_INT(1), nx_obj_new_float(3.5f)),
                  nx_obj_new_float(2.5f));
        EXPECT_EQ(binop(NX_BINARY_OP_REVERSE_POWER, NX_OBJ_NEW_SMALL_INT(3), nx_obj_new_float(2.0f)),
                  nx_obj_new_float(8.0f));
        EXPECT_EQ(binop(NX_BINARY_OP_REVERSE_TRUE_DIVIDE, NX_OBJ_NEW_SMALL_INT(4), NX_OBJ_NEW_SMALL_INT(2)),
                  nx_obj_new_float(0.5f));
        // Small-int true division converts both operands to floats.
        EXPECT_EQ(binop(NX_BINARY_OP_TRUE_DIVIDE, NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_SMALL_INT(3)),
                  nx_obj_new_float(1.0f / 3.0f));
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
    EXPECT_EQ(raised([] { binop(NX_BINARY_OP_POWER, NX_OBJ_NEW_SMALL_INT(0), nx_obj_new_float(-2.0f)); }),
              "ZeroDivisionError: 0.0 cannot be raised to a negative power");
    // A negative base to a fractional power is complex: (-8) ** 0.5 is about 2.828427j.
    exc = nx_test_catch_call([] {
        nx_obj_t c = binop(NX_BINARY_OP_POWER, NX_OBJ_NEW_SMALL_INT(-8), nx_obj_new_float(0.5f));
        // nx_obj_complex_get expects a complex object, so the check has to stop the lambda here
        // when the result is of another type.
        ASSERT_TRUE(nx_obj_is_complex(c));
        nx_float_t re, im;
        nx_obj_complex_get(c, &re, &im);
        // The real part comes from the cosine of a rounded right angle, which is close to zero but
        // need not be exactly zero, so a tolerance is used.
        EXPECT_NEAR(re, 0.0f, 1e-6f);
        EXPECT_FLOAT_EQ(im, 2.828427f);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

TEST_F(IntTest, FromFloat) {
    nx_obj_t exc = nx_test_catch_call([] {
        // Conversion drops the fraction toward zero, unlike floor division: -3.9 gives -3 and not
        // -4, and -0.5 gives 0.
        EXPECT_EQ(nx_obj_new_int_from_float(3.9f), NX_OBJ_NEW_SMALL_INT(3));
        EXPECT_EQ(nx_obj_new_int_from_float(-3.9f), NX_OBJ_NEW_SMALL_INT(-3));
        EXPECT_EQ(nx_obj_new_int_from_float(-0.5f), NX_OBJ_NEW_SMALL_INT(0));
        EXPECT_EQ(nx_obj_new_int_from_float(-1073741824.0f), NX_OBJ_NEW_SMALL_INT(NX_SMALL_INT_MIN));
        nx_obj_t b = nx_obj_new_int_from_float(1073741824.0f);
        EXPECT_TRUE(is_big(b));
        EXPECT_EQ(dec(b), "1073741824");
        // A float holds 24 significant bits, so 1e20f is really 100000002004087734272. The
        // conversion must give that exact value, not the decimal text it was written from.
        EXPECT_EQ(dec(nx_obj_new_int_from_float(1e20f)), "100000002004087734272");
        EXPECT_EQ(dec(nx_obj_new_int_from_float(-3.4028235e38f)), "-340282346638528859811704183484516925440");
        EXPECT_EQ(dec(nx_obj_new_int_from_float(-2147483648.0f)), "-2147483648");
        // 8388607.5 is 2^23 - 0.5, the largest float that still has a fraction. From 2^23 upward
        // floats are whole numbers.
        EXPECT_EQ(dec(nx_obj_new_int_from_float(8388607.5f)), "8388607");
        // Floats near 2^30 are 128 apart, so this is the first one below -1073741824 and the
        // nearest float that must become a big integer on the negative side.
        EXPECT_EQ(dec(nx_obj_new_int_from_float(-1073741952.0f)), "-1073741952");
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
    EXPECT_EQ(raised([] { nx_obj_new_int_from_float(NAN); }), "ValueError: can't convert NaN to int");
    EXPECT_EQ(raised([] { nx_obj_new_int_from_float(INFINITY); }), "OverflowError: can't convert inf to int");
    EXPECT_EQ(raised([] { nx_obj_new_int_from_float(-INFINITY); }), "OverflowError: can't convert inf to int");
}

// ---- Other operand types -----------------------------------------------------------------------

TEST_F(IntTest, BoolSequenceAndUnsupportedOperands) {
    nx_obj_t exc = nx_test_catch_call([] {
        EXPECT_EQ(binop(NX_BINARY_OP_ADD, NX_OBJ_NEW_SMALL_INT(5), nx_const_true), NX_OBJ_NEW_SMALL_INT(6));
        EXPECT_EQ(dec(binop(NX_BINARY_OP_MULTIPLY, parse("99999999999999999999"), nx_const_false)), "0");
        EXPECT_EQ(binop(NX_BINARY_OP_LESS, nx_const_false, NX_OBJ_NEW_SMALL_INT(1)), nx_const_true);
        // int * str repeats the string.
        nx_obj_t s = nx_obj_new_str("ab", 2);
        EXPECT_EQ(nx_test_print(binop(NX_BINARY_OP_MULTIPLY, NX_OBJ_NEW_SMALL_INT(3), s), PRINT_STR), "ababab");
        nx_obj_t items[2] = {NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_SMALL_INT(2)};
        nx_obj_t t = nx_obj_new_tuple(2, items);
        EXPECT_EQ(dec(binop(NX_BINARY_OP_MULTIPLY, NX_OBJ_NEW_SMALL_INT(2), t)), "(1, 2, 1, 2)");
        // NX_OBJ_NULL means that the int type does not handle this pair. It is not an exception,
        // and the caller decides what follows.
        EXPECT_EQ(binop(NX_BINARY_OP_ADD, NX_OBJ_NEW_SMALL_INT(1), nx_const_none), NX_OBJ_NULL);
        EXPECT_EQ(binop(NX_BINARY_OP_ADD, parse("99999999999999999999"), s), NX_OBJ_NULL);
        EXPECT_EQ(binop(NX_BINARY_OP_REVERSE_ADD, NX_OBJ_NEW_SMALL_INT(1), s), NX_OBJ_NULL);
        EXPECT_EQ(binop(NX_BINARY_OP_MAT_MULTIPLY, NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_SMALL_INT(1)), NX_OBJ_NULL);
        EXPECT_EQ(binop(NX_BINARY_OP_MAT_MULTIPLY, parse("99999999999999999999"), NX_OBJ_NEW_SMALL_INT(1)),
                  NX_OBJ_NULL);
        EXPECT_EQ(binop(NX_BINARY_OP_IN, NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_SMALL_INT(1)), NX_OBJ_NULL);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// ---- Machine conversions, hash -------------------------------------------------------------------

TEST_F(IntTest, MachineConversions) {
    // Every value of the machine word converts, at both ends of the word and
    // of the small-int range; one step beyond the word overflows.
    struct Case {
        const char *text;
        bool fits;
        nx_int_t value;
    };
    static const Case cases[] = {
        {"-4294967296", false, 0},
        {"-2147483649", false, 0},
        {"-2147483648", true, INT32_MIN},
        {"-2147483647", true, -INT32_MAX},
        {"-1073741825", true, -(1 << 30) - 1},
        {"-1073741824", true, -(1 << 30)},
        {"1073741823", true, (1 << 30) - 1},
        {"1073741824", true, 1 << 30},
        {"2147483647", true, INT32_MAX},
        {"2147483648", false, 0},
        {"4294967295", false, 0},
        {"99999999999999999999", false, 0},
    };
    const char *ovf = "OverflowError: overflow converting long int to machine word";
    for (const Case &c : cases) {
        static const char *text;
        static nx_int_t value;
        text = c.text;
        if (c.fits) {
            nx_obj_t exc = nx_test_catch_call([] {
                nx_obj_t o = parse(text);
                nx_int_t v = 0;
                EXPECT_TRUE(nx_obj_get_int_maybe(o, &v));
                EXPECT_EQ(v, nx_obj_int_get_checked(o));
                EXPECT_EQ(v, nx_obj_get_int_truncated(o));
                value = nx_obj_get_int(o);
            });
            EXPECT_EQ(exc, NX_OBJ_NULL) << text << ": " << nx_test_exc_text(exc);
            EXPECT_EQ(value, c.value) << text;
        } else {
            EXPECT_EQ(raised([] { nx_obj_get_int(parse(text)); }), ovf) << text;
            EXPECT_EQ(raised([] { nx_obj_int_get_checked(parse(text)); }), ovf) << text;
        }
    }
    nx_obj_t exc = nx_test_catch_call([] {
        EXPECT_EQ(nx_obj_get_int_truncated(parse("4294967301")), 5);
        EXPECT_EQ(nx_obj_get_int_truncated(parse("-4294967301")), -5);
        EXPECT_EQ(nx_obj_int_get_truncated(parse("18446744073709551615")), -1);
        // The hash is the small int of the low 32 bits.
        EXPECT_EQ(nx_obj_int_unary_op(NX_UNARY_OP_HASH, parse("4294967301")), NX_OBJ_NEW_SMALL_INT(5));
        EXPECT_EQ(nx_obj_int_unary_op(NX_UNARY_OP_HASH, parse("-4294967301")), NX_OBJ_NEW_SMALL_INT(-5));
        EXPECT_EQ(nx_obj_int_unary_op(NX_UNARY_OP_INT_MAYBE, parse("4294967301")) != NX_OBJ_NULL, true);
        EXPECT_EQ(nx_obj_int_unary_op(NX_UNARY_OP_LEN, parse("4294967301")), NX_OBJ_NULL);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// The 64-bit reading covers -2^63 .. 2^63 - 1 exactly.
TEST_F(IntTest, LongLongConversionBoundaries) {
    struct Case {
        const char *text;
        bool fits;
        long long value;
    };
    static const Case cases[] = {
        {"-9223372036854775809", false, 0},
        {"-9223372036854775808", true, INT64_MIN},
        {"-9223372036854775807", true, -INT64_MAX},
        {"-2147483648", true, INT32_MIN},
        {"9223372036854775807", true, INT64_MAX},
        {"9223372036854775808", false, 0},
        {"18446744073709551615", false, 0},
    };
    for (const Case &c : cases) {
        static const char *text;
        static bool ok;
        static long long value;
        text = c.text;
        nx_obj_t exc = nx_test_catch_call([] {
            mpz_t temp;
            mpz_dig_t dig[MPZ_NUM_DIG_FOR_INT];
            ok = mpz_as_ll_checked(nx_obj_int_get_mpz(parse(text), &temp, dig), &value);
        });
        EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
        EXPECT_EQ(ok, c.fits) << text;
        if (c.fits) {
            EXPECT_EQ(value, c.value) << text;
        }
    }
}

// ---- Text ----------------------------------------------------------------------------------------------

TEST_F(IntTest, ParsingEdgeCases) {
    nx_obj_t exc = nx_test_catch_call([] {
        EXPECT_EQ(parse("0x1f", 16), NX_OBJ_NEW_SMALL_INT(31));
        // Base 0 takes the base from the prefix. An explicit base accepts its own prefix, so 0x is
        // fine with 16 but an error with 10.
        EXPECT_EQ(parse("0x1f", 0), NX_OBJ_NEW_SMALL_INT(31));
        EXPECT_EQ(parse(" 12 "), NX_OBJ_NEW_SMALL_INT(12));
        EXPECT_EQ(parse("1_000"), NX_OBJ_NEW_SMALL_INT(1000));
        // The digits alone give 2^30, which is outside the small range. The sign has to be taken
        // into account before choosing the form, or this value would become a big integer.
        EXPECT_EQ(parse("-1073741824"), NX_OBJ_NEW_SMALL_INT(NX_SMALL_INT_MIN));
        EXPECT_TRUE(is_big(parse("1073741824")));
        // Forty digits go well past a machine word, so this checks that the big-integer path skips
        // underscores just as the small one does.
        nx_obj_t a = parse("1234_5678_9012_3456_7890_1234_5678_9012_3456_7890");
        nx_obj_t b = parse("1234567890123456789012345678901234567890");
        EXPECT_EQ(binop(NX_BINARY_OP_EQUAL, a, b), nx_const_true);
        EXPECT_EQ(dec(a), "1234567890123456789012345678901234567890");
        const char *s = "98765432109876543210xyz";
        // The text has 20 digits and 3 letters, 23 characters in all, and carries no sign, which
        // is passed as a separate flag. Reading stops at the first character that is not a digit,
        // and s is moved there so that the caller can go on.
        EXPECT_EQ(dec(nx_obj_new_int_from_str_len(&s, 23, true, 10)), "-98765432109876543210");
        EXPECT_STREQ(s, "xyz");
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
    EXPECT_EQ(raised([] { parse("0x1f", 10); }), "ValueError: invalid syntax for integer with base 10");
    // With base 0 a leading zero is refused unless it starts a base prefix.
    EXPECT_EQ(raised([] { parse("012", 0); }), "ValueError: invalid syntax for integer with base 0");
    EXPECT_EQ(raised([] { parse("12", 37); }), "ValueError: base must be 2-36");
    EXPECT_EQ(raised([] { parse("12", 1); }), "ValueError: base must be 2-36");
    EXPECT_EQ(raised([] { parse("12", -2); }), "ValueError: base must be 2-36");
    // From the compiler (a lexer given): a SyntaxError.
    EXPECT_EQ(raised([] { nx_parse_num_integer("12x", 3, 10, (struct _nx_lexer_t *)1); }),
              "SyntaxError: invalid syntax for integer with base 10");
    // A string that is not zero-terminated is read only up to its length.
    EXPECT_EQ(raised([] { nx_parse_num_integer("123", 2, 10, NULL) == NX_OBJ_NEW_SMALL_INT(12) ? (void)0 : nx_raise_ValueError(NULL); }),
              "(no exception)");
}

TEST_F(IntTest, PrintedForms) {
    nx_obj_t exc = nx_test_catch_call([] {
        nx_obj_t b = parse("-123456789012345678901234567890");
        std::string out;
        // The printer sends its output to a callback with no captures, so the target string
        // travels through the data pointer. The callback appends, hence the clear between checks.
        nx_print_t print = {&out, [](void *data, const char *str, size_t len) { ((std::string *)data)->append(str, len); }};
        nx_print_nx_int(&print, b, 16, 'a', PF_FLAG_SHOW_PREFIX, ' ', 0, 0);
        EXPECT_EQ(out, "-0x18ee90ff6c373e0ee4e3f0ad2");
        out.clear();
        // The text is 31 characters long with its sign, so a width of 34 adds three fill
        // characters, placed before the sign.
        nx_print_nx_int(&print, b, 10, 'a', 0, '*', 34, 0);
        EXPECT_EQ(out, "***-123456789012345678901234567890");
        out.clear();
        nx_printf(&print, "%d", 1);  // the printer itself still works
        EXPECT_EQ(out, "1");
        EXPECT_EQ(nx_test_print(b, PRINT_JSON), "-123456789012345678901234567890");
        // Prefix and separators together.
        char sbuf[4];
        char *buf = sbuf;
        size_t size = sizeof(sbuf), fmt_size = 0;
        char *s = nx_obj_int_formatted(&buf, &size, &fmt_size, parse("-4294967296"), 2, "0b", 'a', '_');
        // 2^32 in binary is a 1 followed by 32 zeros. Separators are counted in groups of four
        // from the right, and the sign goes before the prefix.
        EXPECT_STREQ(s, "-0b1_0000_0000_0000_0000_0000_0000_0000_0000");
        EXPECT_EQ(fmt_size, strlen(s));
        EXPECT_NE(buf, sbuf);
        // size is the capacity of the buffer and fmt_size the length of the text, so there must be
        // room for at least one more byte, the terminator.
        EXPECT_GE(size, fmt_size + 1);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// ---- Bytes -----------------------------------------------------------------------------------------------

TEST(IntBinary, IntegerReaderAndWriter) {
    uint8_t b[8];
    // The arguments are target size, target, size of the value, value and a big-endian flag.
    nx_binary_set_int(4, b, 4, -2, true);
    EXPECT_EQ(memcmp(b, "\xff\xff\xff\xfe", 4), 0);
    // The target is wider than the 4-byte value, so the spare bytes are filled with the sign, ff
    // for -2. For the positive value below they are 00, and they come first in big-endian order.
    nx_binary_set_int(6, b, 4, -2, false);
    EXPECT_EQ(memcmp(b, "\xfe\xff\xff\xff\xff\xff", 6), 0);
    nx_binary_set_int(6, b, 4, 0x01020304, true);
    EXPECT_EQ(memcmp(b, "\x00\x00\x01\x02\x03\x04", 6), 0);
    // A target narrower than the value keeps the low-order bytes: 0x01020304 in two little-endian
    // bytes is 04 03. No overflow is reported here.
    nx_binary_set_int(2, b, 4, 0x01020304, false);
    EXPECT_EQ(memcmp(b, "\x04\x03", 2), 0);
    nx_binary_set_int(8, b, 8, 0x0102030405060708ll, false);
    EXPECT_EQ(memcmp(b, "\x08\x07\x06\x05\x04\x03\x02\x01", 8), 0);
    EXPECT_EQ(nx_binary_get_int(8, false, false, b), 0x0102030405060708ll);
    EXPECT_EQ(nx_binary_get_int(2, true, true, (const uint8_t *)"\xff\xfe"), -2);
    EXPECT_EQ(nx_binary_get_int(2, false, true, (const uint8_t *)"\xff\xfe"), 0xfffe);
    // The little-endian bytes 00 00 80 form 0x800000. Its top bit is the sign of a 3-byte number,
    // so the value is 0x800000 - 0x1000000 = -0x800000.
    EXPECT_EQ(nx_binary_get_int(3, true, false, (const uint8_t *)"\x00\x00\x80"), -0x800000);
    EXPECT_EQ(nx_binary_get_int(1, true, false, (const uint8_t *)"\x7f"), 127);
    EXPECT_EQ(nx_binary_get_int(8, true, true, (const uint8_t *)"\x80\x00\x00\x00\x00\x00\x00\x00"), INT64_MIN);
}

TEST_F(IntTest, ToBytesMethod) {
    nx_obj_t exc = nx_test_catch_call([] {
        nx_obj_t to_bytes = int_member(NX_QSTR_to_bytes);
        nx_obj_t a1[] = {NX_OBJ_NEW_SMALL_INT(255), NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_QSTR(NX_QSTR_big)};
        EXPECT_EQ(bytes_hex(nx_call_function_n_kw(to_bytes, 3, 0, a1)), "ff");
        nx_obj_t a2[] = {NX_OBJ_NEW_SMALL_INT(5)};
        EXPECT_EQ(bytes_hex(nx_call_function_n_kw(to_bytes, 1, 0, a2)), "05");  // defaults: 1 byte, big
        // Three positional arguments are followed by one keyword pair, name then value. The two
        // counts passed to the call, 3 and 1, have to match this layout.
        nx_obj_t a3[] = {NX_OBJ_NEW_SMALL_INT(-1), NX_OBJ_NEW_SMALL_INT(2), NX_OBJ_NEW_QSTR(NX_QSTR_little),
                         NX_OBJ_NEW_QSTR(NX_QSTR_signed), nx_const_true};
        EXPECT_EQ(bytes_hex(nx_call_function_n_kw(to_bytes, 3, 1, a3)), "ffff");
        // 2^32 has its single set bit in the fifth byte, so the little-endian text is 00 00 00 00
        // 01 00. The byte order is a freshly made string here, so it must be compared as text too.
        nx_obj_t a4[] = {parse("4294967296"), NX_OBJ_NEW_SMALL_INT(6), nx_obj_new_str("little", 6)};
        EXPECT_EQ(bytes_hex(nx_call_function_n_kw(to_bytes, 3, 0, a4)), "000000000100");
        // Any byteorder other than "little" is big-endian.
        nx_obj_t a5[] = {NX_OBJ_NEW_SMALL_INT(258), NX_OBJ_NEW_SMALL_INT(2), NX_OBJ_NEW_SMALL_INT(0)};
        EXPECT_EQ(bytes_hex(nx_call_function_n_kw(to_bytes, 3, 0, a5)), "0102");
        // Zero needs no bytes, so a length of 0 is accepted and gives an empty result.
        nx_obj_t a6[] = {NX_OBJ_NEW_SMALL_INT(0), NX_OBJ_NEW_SMALL_INT(0)};
        EXPECT_EQ(bytes_hex(nx_call_function_n_kw(to_bytes, 2, 0, a6)), "");
        nx_obj_t a7[] = {nx_const_true, NX_OBJ_NEW_SMALL_INT(2)};
        EXPECT_EQ(bytes_hex(nx_call_function_n_kw(to_bytes, 2, 0, a7)), "0001");
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
    EXPECT_EQ(raised([] {
                  nx_obj_t a[] = {NX_OBJ_NEW_SMALL_INT(256), NX_OBJ_NEW_SMALL_INT(1)};
                  nx_call_function_n_kw(int_member(NX_QSTR_to_bytes), 2, 0, a);
              }),
              "OverflowError: value would overflow a 1 byte buffer");
    EXPECT_EQ(raised([] {
                  nx_obj_t a[] = {NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_SMALL_INT(-1)};
                  nx_call_function_n_kw(int_member(NX_QSTR_to_bytes), 2, 0, a);
              }),
              "ValueError: ");
    // A negative value is refused unless signed is set, even though eight bytes would be wide
    // enough to hold it.
    EXPECT_EQ(raised([] {
                  nx_obj_t a[] = {parse("-4294967296"), NX_OBJ_NEW_SMALL_INT(8)};
                  nx_call_function_n_kw(int_member(NX_QSTR_to_bytes), 2, 0, a);
              }),
              "OverflowError: can't convert negative int to unsigned");
    // One signed byte holds -128 to 127, so -129 is the first value refused and -128 the last one
    // accepted.
    EXPECT_EQ(raised([] { nx_small_int_check_bytes(-129, 1, true); }),
              "OverflowError: value would overflow a 1 byte buffer");
    EXPECT_EQ(raised([] { nx_small_int_check_bytes(-128, 1, true); }), "(no exception)");
    EXPECT_EQ(raised([] { nx_small_int_check_bytes(0xffffff, 3, false); }), "(no exception)");
    // Three unsigned bytes end at 0xffffff, and one more no longer fits. The size in the message
    // follows the requested length.
    EXPECT_EQ(raised([] { nx_small_int_check_bytes(0x1000000, 3, false); }),
              "OverflowError: value would overflow a 3 byte buffer");
    EXPECT_EQ(raised([] { nx_small_int_check_bytes(NX_SMALL_INT_MAX, 4, true); }), "(no exception)");
}

TEST_F(IntTest, FromBytesClassMethod) {
    nx_obj_t m = int_member(NX_QSTR_from_bytes);
    // The table holds a class-method wrapper and not the function, so the function has to be taken
    // out before it can be called directly.
    ASSERT_TRUE(nx_obj_is_exact_type(m, &nx_type_classmethod));
    // Static, so that the lambdas below can use it without capturing it. The type goes in by hand
    // as the first argument, because taking the function out of its wrapper also gives up the
    // binding.
    static nx_obj_t fun;
    fun = ((nx_obj_static_class_method_t *)NX_OBJ_TO_PTR(m))->fun;
    nx_obj_t exc = nx_test_catch_call([] {
        nx_obj_t a1[] = {NX_OBJ_FROM_PTR(&nx_type_int), nx_obj_new_bytes((const uint8_t *)"\x01\x02", 2),
                         NX_OBJ_NEW_QSTR(NX_QSTR_little)};
        // Little-endian 01 02 is 0x0201 = 513. The next call gives no byte order and reads the
        // same bytes as 0x0102 = 258.
        EXPECT_EQ(nx_call_function_n_kw(fun, 3, 0, a1), NX_OBJ_NEW_SMALL_INT(0x201));
        nx_obj_t a2[] = {NX_OBJ_FROM_PTR(&nx_type_int), nx_obj_new_bytes((const uint8_t *)"\x01\x02", 2)};
        EXPECT_EQ(nx_call_function_n_kw(fun, 2, 0, a2), NX_OBJ_NEW_SMALL_INT(0x102));
        nx_obj_t a3[] = {NX_OBJ_FROM_PTR(&nx_type_int), nx_obj_new_bytes((const uint8_t *)"\xff\xff\xff\xff\xff", 5),
                         NX_OBJ_NEW_QSTR(NX_QSTR_big), NX_OBJ_NEW_QSTR(NX_QSTR_signed), nx_const_false};
        // Five bytes of ff are 2^40 - 1 when read as unsigned, so the result must not be taken for
        // a negative number. Passing signed=False is accepted, while True raises below.
        EXPECT_EQ(dec(nx_call_function_n_kw(fun, 3, 1, a3)), "1099511627775");
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
    EXPECT_EQ(raised([] {
                  nx_obj_t a[] = {NX_OBJ_FROM_PTR(&nx_type_int), nx_obj_new_bytes((const uint8_t *)"\x01", 1),
                                  NX_OBJ_NEW_QSTR(NX_QSTR_big), NX_OBJ_NEW_QSTR(NX_QSTR_signed), nx_const_true};
                  nx_call_function_n_kw(fun, 3, 1, a);
              }),
              "NotImplementedError: signed=True");
    // Here the byte order is checked and an unknown word is an error, whereas to_bytes treats
    // anything except "little" as big-endian.
    EXPECT_EQ(raised([] {
                  nx_obj_t a[] = {NX_OBJ_FROM_PTR(&nx_type_int), nx_obj_new_bytes((const uint8_t *)"\x01", 1),
                                  nx_obj_new_str("middle", 6)};
                  nx_call_function_n_kw(fun, 3, 0, a);
              }),
              "ValueError: Invalid byteorder");
}

// ---- Methods and constructor ---------------------------------------------------------------------------

TEST_F(IntTest, BitLength) {
    nx_obj_t exc = nx_test_catch_call([] {
        nx_obj_t bl = int_member(NX_QSTR_bit_length);
        auto len_of = [bl](nx_obj_t o) { return nx_call_function_n_kw(bl, 1, 0, &o); };
        // The bits of the magnitude are counted, and the sign is ignored: 2^30 needs 31 bits, and
        // 2^100 needs 101.
        EXPECT_EQ(len_of(NX_OBJ_NEW_SMALL_INT(NX_SMALL_INT_MIN)), NX_OBJ_NEW_SMALL_INT(31));
        EXPECT_EQ(len_of(NX_OBJ_NEW_SMALL_INT(0)), NX_OBJ_NEW_SMALL_INT(0));
        EXPECT_EQ(len_of(NX_OBJ_NEW_SMALL_INT(-1)), NX_OBJ_NEW_SMALL_INT(1));
        EXPECT_EQ(len_of(parse("-1267650600228229401496703205376")), NX_OBJ_NEW_SMALL_INT(101));
        EXPECT_EQ(len_of(nx_const_true), NX_OBJ_NEW_SMALL_INT(1));
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

TEST_F(IntTest, Constructor) {
    nx_obj_t exc = nx_test_catch_call([] {
        EXPECT_EQ(int_new(0, NULL), NX_OBJ_NEW_SMALL_INT(0));
        nx_obj_t a[] = {NX_OBJ_NEW_SMALL_INT(5)};
        EXPECT_EQ(int_new(1, a), NX_OBJ_NEW_SMALL_INT(5));
        nx_obj_t b = parse("99999999999999999999");
        // Comparing handles shows that a big int is returned as it is, without a copy.
        EXPECT_EQ(int_new(1, &b), b);
        nx_obj_t t = nx_const_true;
        // True becomes the small int 1. Handing the bool object back would fail this comparison.
        EXPECT_EQ(int_new(1, &t), NX_OBJ_NEW_SMALL_INT(1));
        nx_obj_t f = nx_obj_new_float(-3.9f);
        EXPECT_EQ(int_new(1, &f), NX_OBJ_NEW_SMALL_INT(-3));
        nx_obj_t s = nx_obj_new_str("  -12 ", 6);
        EXPECT_EQ(int_new(1, &s), NX_OBJ_NEW_SMALL_INT(-12));
        nx_obj_t by = nx_obj_new_bytes((const uint8_t *)"77", 2);
        EXPECT_EQ(int_new(1, &by), NX_OBJ_NEW_SMALL_INT(77));
        nx_obj_t two[] = {nx_obj_new_str("ff", 2), NX_OBJ_NEW_SMALL_INT(16)};
        EXPECT_EQ(int_new(2, two), NX_OBJ_NEW_SMALL_INT(255));
        nx_obj_t two0[] = {nx_obj_new_str("0b101", 5), NX_OBJ_NEW_SMALL_INT(0)};
        EXPECT_EQ(int_new(2, two0), NX_OBJ_NEW_SMALL_INT(5));
        // In base 36 z stands for 35, so sixteen of them are 36^16 - 1. Digits above 9 must work
        // on the big-integer path as well.
        nx_obj_t big[] = {nx_obj_new_str("zzzzzzzzzzzzzzzz", 16), NX_OBJ_NEW_SMALL_INT(36)};
        EXPECT_EQ(dec(int_new(2, big)), "7958661109946400884391935");
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
    EXPECT_EQ(raised([] {
                  nx_obj_t a[] = {nx_obj_new_str("12", 2), NX_OBJ_NEW_SMALL_INT(37)};
                  int_new(2, a);
              }),
              "ValueError: base must be 2-36");
    // A base makes sense for text alone, so a float that int() would accept by itself is refused
    // once a base is given.
    EXPECT_EQ(raised([] {
                  nx_obj_t a[] = {nx_obj_new_float(1.5f), NX_OBJ_NEW_SMALL_INT(10)};
                  int_new(2, a);
              }),
              "TypeError: can't convert float to int");
    EXPECT_EQ(raised([] {
                  nx_obj_t a = nx_const_none;
                  int_new(1, &a);
              }),
              "TypeError: can't convert NoneType to int");
    // Text is not truncated as a float value is: "1.5" must be a whole number in its entirety, so
    // the dot is an error.
    EXPECT_EQ(raised([] {
                  nx_obj_t a = nx_obj_new_str("1.5", 3);
                  int_new(1, &a);
              }),
              "ValueError: invalid syntax for integer with base 10");
    EXPECT_TRUE(nx_test_exc_is(nx_test_catch_call([] {
                                   nx_obj_t a[] = {NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_SMALL_INT(1),
                                                   NX_OBJ_NEW_SMALL_INT(1)};
                                   int_new(3, a);
                               }),
                               &nx_type_TypeError));
}

// ---- The big-integer core ------------------------------------------------------------------------------

TEST_F(IntTest, MpzOperationsMayWriteIntoAnOperand) {
    nx_obj_t exc = nx_test_catch_call([] {
        auto text = [](const mpz_t *z) {
            // 200 bytes are ample for the longest number here, the 59-digit square. The NULL and
            // the 0 ask for no prefix and no separators.
            char buf[200];
            mpz_as_str_inpl(z, 10, NULL, 'a', 0, buf);
            return std::string(buf);
        };
        mpz_t a, b;
        mpz_init_zero(&a);
        mpz_init_zero(&b);
        const char *x = "123456789012345678901234567890";
        const char *y = "-987654321098765432109876543";
        mpz_set_from_str(&a, x, strlen(x), false, 10);
        // The reader takes digits without a sign, so the '-' is skipped and passed as a flag
        // instead.
        mpz_set_from_str(&b, y + 1, strlen(y) - 1, true, 10);
        // One number serves as target and as both operands. The target's digits may be overwritten
        // or moved while they are still being read, and the result must not depend on that.
        mpz_add_inpl(&a, &a, &a);
        EXPECT_EQ(text(&a), "246913578024691357802469135780");
        mpz_sub_inpl(&b, &a, &b);
        EXPECT_EQ(text(&b), "247901232345790123234579012323");
        mpz_mul_inpl(&a, &a, &a);
        EXPECT_EQ(text(&a), "60966315012955347001981406250144795150007620799500076208400");
        mpz_divmod_inpl(&a, &b, &a, &b);  // quotient over the dividend, remainder over the divisor
        EXPECT_EQ(text(&a), "245929858581401607943828029866");
        EXPECT_EQ(text(&b), "176273611328557171770850169682");
        // Xor of a number with itself leaves no digits. The sign has to be cleared too, because
        // zero must not be negative.
        mpz_xor_inpl(&a, &a, &a);
        EXPECT_EQ(text(&a), "0");
        EXPECT_FALSE(a.neg);
        mpz_neg_inpl(&b, &b);
        mpz_and_inpl(&a, &b, &b);
        EXPECT_EQ(text(&a), "-176273611328557171770850169682");
        // With 16-bit digits 77 is four whole digits and 13 bits, so both the digit move and the
        // bit shift are used. The left shift adds zeros alone, so shifting back restores the
        // negative value exactly.
        mpz_shl_inpl(&a, &a, 77);
        mpz_shr_inpl(&a, &a, 77);
        EXPECT_EQ(text(&a), "-176273611328557171770850169682");
        mpz_shr_inpl(&a, &a, 1);
        EXPECT_EQ(text(&a), "-88136805664278585885425084841");
        mpz_set_from_int(&b, 3);
        mpz_pow_inpl(&b, &b, &b);
        EXPECT_EQ(text(&b), "27");
        // The base is a multiple of 3, so its 27th power is a multiple of 27 and the remainder is
        // 0. Exponent and modulus are the same object, and the base is also the target.
        mpz_pow3_inpl(&a, &a, &b, &b);
        EXPECT_EQ(text(&a), "0");  // pow(-88136805664278585885425084841, 27, 27)
        mpz_t *c = mpz_clone(&a);
        EXPECT_EQ(mpz_cmp(c, &a), 0);
        // A clone must own its digits, or releasing it would take away those of a. The clone
        // itself is allocated and ends with mpz_free, while a and b are local and end with
        // mpz_deinit.
        EXPECT_NE(c->dig, a.dig);
        mpz_free(c);
        mpz_deinit(&a);
        mpz_deinit(&b);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

TEST_F(IntTest, MpzGrowthIsExactAndFirstArrayHasTwoDigits) {
    nx_obj_t exc = nx_test_catch_call([] {
        mpz_t z;
        mpz_init_zero(&z);
        mpz_need_dig(&z, 1);
        EXPECT_EQ(z.alloc, 2u);
        mpz_need_dig(&z, 7);
        EXPECT_EQ(z.alloc, 7u);
        mpz_need_dig(&z, 3);
        EXPECT_EQ(z.alloc, 7u);  // never shrinks
        mpz_deinit(&z);
        mpz_dig_t fixed[MPZ_NUM_DIG_FOR_INT];
        mpz_init_fixed_from_int(&z, fixed, MPZ_NUM_DIG_FOR_INT, INT32_MIN);
        EXPECT_EQ(z.len, 32u / MPZ_DIG_SIZE);
        EXPECT_TRUE(z.neg);
        EXPECT_EQ(mpz_hash(&z), INT32_MIN);
        nx_int_t v = 0;
        EXPECT_TRUE(mpz_as_int_checked(&z, &v));  // -2^31 fits the machine word
        EXPECT_EQ(v, INT32_MIN);
        mpz_deinit(&z);  // fixed storage is not freed
        EXPECT_EQ(z.dig, nullptr);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
    // Digit counts past the 30-bit field fail as memory errors.
    EXPECT_TRUE(nx_test_exc_is(nx_test_catch_call([] {
                                   mpz_t z;
                                   mpz_init_zero(&z);
                                   mpz_need_dig(&z, (size_t)1 << 30);
                               }),
                               &nx_type_MemoryError));
}

// Long division checked by its defining identity on operands whose digits
// favour the estimate's corner cases (0, 1, the top bit alone or missing,
// all ones and one less).
TEST_F(IntTest, LongDivisionIdentity) {
    static uint32_t seed = 12345;
    auto rnd = []() {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    const mpz_dig_t top_bit = (mpz_dig_t)1 << (MPZ_DIG_SIZE - 1);
    const mpz_dig_t special[] = {0, 1, (mpz_dig_t)(top_bit - 1), top_bit, (mpz_dig_t)~(mpz_dig_t)1, (mpz_dig_t)~(mpz_dig_t)0};
    // A random digit of the full width.
    auto rnd_dig = [&]() { return (mpz_dig_t)(((mpz_dbl_dig_t)rnd() << 24) ^ rnd()); };
    for (int iter = 0; iter < 3000; ++iter) {
        nx_obj_t exc = nx_test_catch_call([&] {
            mpz_t a, b, q, r, t;
            mpz_init_zero(&a);
            mpz_init_zero(&b);
            mpz_init_zero(&q);
            mpz_init_zero(&r);
            mpz_init_zero(&t);
            size_t la = 1 + rnd() % 12, lb = 1 + rnd() % 8;
            mpz_need_dig(&a, la);
            mpz_need_dig(&b, lb);
            for (size_t i = 0; i < la; ++i) {
                a.dig[i] = rnd() % 3 ? special[rnd() % 6] : rnd_dig();
            }
            for (size_t i = 0; i < lb; ++i) {
                b.dig[i] = rnd() % 3 ? special[rnd() % 6] : rnd_dig();
            }
            a.len = mpn_remove_trailing_zeros(a.dig, la);
            b.len = mpn_remove_trailing_zeros(b.dig, lb);
            if (b.len == 0) {
                b.dig[0] = 1;
                b.len = 1;
            }
            a.neg = a.len != 0 && (rnd() & 1);
            b.neg = rnd() & 1;
            mpz_t a0, b0;
            mpz_init_zero(&a0);
            mpz_init_zero(&b0);
            mpz_set(&a0, &a);
            mpz_set(&b0, &b);
            mpz_divmod_inpl(&q, &r, &a, &b);
            // The operands are left as they were.
            EXPECT_EQ(mpz_cmp(&a, &a0), 0);
            EXPECT_EQ(mpz_cmp(&b, &b0), 0);
            // a == q * b + r, |r| < |b|, r has b's sign (or is zero).
            mpz_mul_inpl(&t, &q, &b);
            mpz_add_inpl(&t, &t, &r);
            EXPECT_EQ(mpz_cmp(&t, &a), 0) << "iteration " << iter;
            EXPECT_LT(mpn_cmp(r.dig, r.len, b.dig, b.len), 0) << "iteration " << iter;
            EXPECT_TRUE(r.len == 0 || r.neg == b.neg) << "iteration " << iter;
            EXPECT_TRUE(r.len == 0 || r.dig[r.len - 1] != 0);
            EXPECT_TRUE(q.len == 0 || q.dig[q.len - 1] != 0);
        });
        ASSERT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
    }
}

TEST_F(IntTest, LongMultiplicationOf2000DigitNumbers) {
    nx_obj_t exc = nx_test_catch_call([] {
        // (10^2000 - 1)^2 = 10^4000 - 2 * 10^2000 + 1
        static char nines[2001];
        memset(nines, '9', 2000);
        nines[2000] = 0;
        nx_obj_t a = parse(nines);
        nx_obj_t sq = binop(NX_BINARY_OP_MULTIPLY, a, a);
        // The pattern on a smaller case: 99^2 = 9801, which is one 9, an 8, one 0 and a 1. With
        // 2000 digits there are 1999 nines and 1999 zeros.
        std::string want = std::string(1999, '9') + "8" + std::string(1999, '0') + "1";
        EXPECT_EQ(dec(sq), want);
        // And back: the square divided by a is a, with no remainder.
        EXPECT_EQ(binop(NX_BINARY_OP_EQUAL, binop(NX_BINARY_OP_FLOOR_DIVIDE, sq, a), a), nx_const_true);
        EXPECT_EQ(binop(NX_BINARY_OP_MODULO, sq, a), NX_OBJ_NEW_SMALL_INT(0));
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// Products of long operands split them (Karatsuba) or take a much longer
// one in pieces: across the sizes where the methods change, every product is
// checked by exact division both ways and against the product of residues.
TEST_F(IntTest, LongProductsAcrossTheSplittingSizes) {
    static const size_t sizes[] = {1, 2, 39, 40, 41, 63, 64, 80, 81, 120, 161, 250, 333, 700};
    static uint32_t seed = 99;
    auto rnd = []() {
        seed = seed * 1103515245u + 12345u;
        return seed;
    };
    for (size_t la : sizes) {
        for (size_t lb : sizes) {
            if (lb > la) {
                continue;
            }
            for (int pattern = 0; pattern < 2; ++pattern) {
                SCOPED_TRACE(std::to_string(la) + " x " + std::to_string(lb) + " digits, pattern " +
                             std::to_string(pattern));
                nx_obj_t exc = nx_test_catch_call([&] {
                    mpz_t a, b, p, q, r, t;
                    mpz_init_zero(&a);
                    mpz_init_zero(&b);
                    mpz_init_zero(&p);
                    mpz_init_zero(&q);
                    mpz_init_zero(&r);
                    mpz_init_zero(&t);
                    mpz_need_dig(&a, la);
                    mpz_need_dig(&b, lb);
                    // Random digits, or all ones (the longest carry chains).
                    for (size_t i = 0; i < la; ++i) {
                        a.dig[i] = pattern ? (mpz_dig_t)~(mpz_dig_t)0 : (mpz_dig_t)(rnd() ^ (rnd() << 16));
                    }
                    for (size_t i = 0; i < lb; ++i) {
                        b.dig[i] = pattern ? (mpz_dig_t)~(mpz_dig_t)0 : (mpz_dig_t)(rnd() ^ (rnd() << 16));
                    }
                    a.dig[la - 1] |= 1;
                    b.dig[lb - 1] |= 1;
                    a.len = la;
                    b.len = lb;
                    mpz_mul_inpl(&p, &a, &b);
                    EXPECT_TRUE(p.len == la + lb || p.len == la + lb - 1);
                    EXPECT_NE(p.dig[p.len - 1], 0u);
                    mpz_divmod_inpl(&q, &r, &p, &b);
                    EXPECT_EQ(mpz_cmp(&q, &a), 0);
                    EXPECT_EQ(r.len, 0u);
                    mpz_divmod_inpl(&q, &r, &p, &a);
                    EXPECT_EQ(mpz_cmp(&q, &b), 0);
                    EXPECT_EQ(r.len, 0u);
                    // (a mod m)(b mod m) = ab mod m for m = 2^31 - 1.
                    mpz_t m;
                    mpz_dig_t md[MPZ_NUM_DIG_FOR_INT];
                    mpz_init_fixed_from_int(&m, md, MPZ_NUM_DIG_FOR_INT, 0x7fffffff);
                    mpz_divmod_inpl(&q, &r, &a, &m);
                    mpz_divmod_inpl(&q, &t, &b, &m);
                    mpz_mul_inpl(&t, &t, &r);
                    mpz_divmod_inpl(&q, &r, &t, &m);
                    mpz_divmod_inpl(&q, &t, &p, &m);
                    EXPECT_EQ(mpz_cmp(&r, &t), 0);
                    // The square takes the same paths with both operands the same.
                    mpz_mul_inpl(&p, &a, &a);
                    mpz_divmod_inpl(&q, &r, &p, &a);
                    EXPECT_EQ(mpz_cmp(&q, &a), 0);
                    EXPECT_EQ(r.len, 0u);
                });
                ASSERT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
            }
        }
    }
}

TEST_F(IntTest, SharedOperandsAreNeverModified) {
    nx_obj_t exc = nx_test_catch_call([] {
        // 2^128 - 1 = (2^64 - 1) * (2^64 + 1), so b divides a exactly and the remainder is zero.
        nx_obj_t a = parse("340282366920938463463374607431768211455");  // 2^128 - 1
        nx_obj_t b = parse("18446744073709551617");                      // 2^64 + 1
        for (nx_binary_op_t op : {NX_BINARY_OP_FLOOR_DIVIDE, NX_BINARY_OP_MODULO, NX_BINARY_OP_MULTIPLY,
                                  NX_BINARY_OP_ADD, NX_BINARY_OP_AND, NX_BINARY_OP_POWER, NX_BINARY_OP_DIVMOD}) {
            // The power uses the exponent 3 because raising to b would give a number far too large
            // to store. For the same reason a is not combined with itself for that operator.
            binop(op, a, op == NX_BINARY_OP_POWER ? NX_OBJ_NEW_SMALL_INT(3) : b);
            if (op != NX_BINARY_OP_POWER) {
                binop(op, a, a);
            }
        }
        nx_obj_int_pow3(a, b, b);
        EXPECT_EQ(dec(a), "340282366920938463463374607431768211455");
        EXPECT_EQ(dec(b), "18446744073709551617");
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// ---- Float text (the real part of number text) -----------------------------------------------------

TEST_F(IntTest, DecimalNumberText) {
    // Wraps the call with the real length and no lexer, so bad text raises ValueError. The third
    // argument is false, so a trailing j is refused.
    auto num = [](const char *s) { return nx_parse_num_decimal(s, strlen(s), false, false, NULL); };
    nx_obj_t exc = nx_test_catch_call([&] {
        EXPECT_EQ(num("1.5"), nx_obj_new_float(1.5f));
        EXPECT_EQ(num("  -2.5e3 "), nx_obj_new_float(-2500.0f));
        EXPECT_EQ(num(".25"), nx_obj_new_float(0.25f));
        EXPECT_EQ(num("7"), nx_obj_new_float(7.0f));
        EXPECT_EQ(num("1_000.5"), nx_obj_new_float(1000.5f));
        EXPECT_EQ(num("inf"), nx_obj_new_float(INFINITY));
        EXPECT_EQ(num("-Infinity"), nx_obj_new_float(-INFINITY));
        EXPECT_EQ(num("+INF"), nx_obj_new_float(INFINITY));
        // NaN is not equal to itself, so it is tested with isnan and not by comparison.
        EXPECT_TRUE(isnan(nx_obj_float_get(num("NaN"))));
        EXPECT_TRUE(isnan(nx_obj_float_get(num("-nan"))));
        // Text too small for a float becomes 0.0 and not an error.
        EXPECT_EQ(num("1e-50"), nx_obj_new_float(0.0f));
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
    // Each entry breaks off or runs on at a different point, such as an exponent without digits, a
    // sign alone or text left after a valid number. The whole string has to be used up.
    for (const char *bad : {"", " ", "+", ".", "1e", "1.5x", "infx", "na", "1 2", "e5", "j"}) {
        EXPECT_EQ(raised([&] { num(bad); }), "ValueError: invalid syntax for number") << "'" << bad << "'";
    }
    EXPECT_EQ(raised([] { nx_parse_num_decimal("1.5q", 4, false, false, (struct _nx_lexer_t *)1); }),
              "SyntaxError: invalid syntax for number");
    // The third argument is what allows an imaginary number. The same text without it is an error
    // below.
    exc = nx_test_catch_call([] { EXPECT_EQ(dec(nx_parse_num_decimal("2j", 2, true, false, NULL)), "2j"); });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
    EXPECT_EQ(raised([] { nx_parse_num_decimal("2j", 2, false, false, NULL); }),
              "ValueError: invalid syntax for number");
}

TEST_F(IntTest, EqualityAndHashThroughTheObjectCore) {
    nx_obj_t exc = nx_test_catch_call([] {
        nx_obj_t a = parse("123456789012345678901234567890");
        nx_obj_t b = parse("123456789012345678901234567890");
        // The two objects must be distinct, or the checks below could pass by identity without
        // comparing any digits.
        ASSERT_NE(a, b);
        EXPECT_TRUE(nx_obj_equal(a, b));
        EXPECT_FALSE(nx_obj_equal(a, NX_OBJ_NEW_SMALL_INT(5)));
        EXPECT_FALSE(nx_obj_equal(NX_OBJ_NEW_SMALL_INT(5), a));
        // Equal ints must have equal hashes, or the map lookup with b further down would miss the
        // entry stored under a.
        EXPECT_EQ(nx_obj_hash(a), nx_obj_hash(b));
        // Big integers as map keys.
        nx_map_t map;
        nx_map_init(&map, 0);
        // The map starts with no room, so this call has to make the slot as well as return it.
        nx_map_lookup(&map, a, NX_MAP_LOOKUP_ADD_IF_NOT_FOUND)->value = NX_OBJ_NEW_SMALL_INT(1);
        nx_map_elem_t *e = nx_map_lookup(&map, b, NX_MAP_LOOKUP);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->value, NX_OBJ_NEW_SMALL_INT(1));
        // This key differs from a by one and must not match, even if it should land in the same
        // slot.
        EXPECT_EQ(nx_map_lookup(&map, parse("123456789012345678901234567891"), NX_MAP_LOOKUP), nullptr);
        EXPECT_TRUE(nx_obj_is_true(a));
        EXPECT_EQ(nx_obj_get_float(a), 1.2345679e29f);
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
}

// Through the runtime's operators: small-int fast paths promote, and every
// other combination reaches the int type.
TEST_F(IntTest, RuntimeOperatorsReachTheIntType) {
    nx_obj_t exc = nx_test_catch_call([] {
        nx_obj_t big = parse("99999999999999999999");
        EXPECT_EQ(dec(nx_binary_op(NX_BINARY_OP_ADD, big, NX_OBJ_NEW_SMALL_INT(1))), "100000000000000000000");
        EXPECT_EQ(dec(nx_binary_op(NX_BINARY_OP_SUBTRACT, NX_OBJ_NEW_SMALL_INT(1), big)), "-99999999999999999998");
        // (10^20 - 1)^2 = 10^40 - 2 * 10^20 + 1. Although the operator is the in-place one, big is
        // used again below and must keep its value.
        EXPECT_EQ(dec(nx_binary_op(NX_BINARY_OP_INPLACE_MULTIPLY, big, big)), "9999999999999999999800000000000000000001");
        EXPECT_EQ(dec(nx_binary_op(NX_BINARY_OP_FLOOR_DIVIDE, NX_OBJ_NEW_SMALL_INT(NX_SMALL_INT_MIN),
                                   NX_OBJ_NEW_SMALL_INT(-1))),
                  "1073741824");
        EXPECT_EQ(dec(nx_binary_op(NX_BINARY_OP_LSHIFT, NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_SMALL_INT(64))),
                  "18446744073709551616");
        EXPECT_EQ(dec(nx_binary_op(NX_BINARY_OP_POWER, NX_OBJ_NEW_SMALL_INT(7), NX_OBJ_NEW_SMALL_INT(30))),
                  "22539340290692258087863249");
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_LESS, NX_OBJ_NEW_SMALL_INT(1), big), nx_const_true);
        EXPECT_EQ(nx_binary_op(NX_BINARY_OP_EQUAL, big, parse("99999999999999999999")), nx_const_true);
        EXPECT_EQ(dec(nx_unary_op(NX_UNARY_OP_NEGATIVE, big)), "-99999999999999999999");
        EXPECT_EQ(dec(nx_unary_op(NX_UNARY_OP_NEGATIVE, NX_OBJ_NEW_SMALL_INT(NX_SMALL_INT_MIN))), "1073741824");
    });
    EXPECT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
    // Where the int handler alone returns NX_OBJ_NULL for such a pair, the runtime turns it into a
    // TypeError that names both types.
    EXPECT_EQ(raised([] { nx_binary_op(NX_BINARY_OP_ADD, parse("99999999999999999999"), nx_const_none); }),
              "TypeError: unsupported types for __add__: 'int', 'NoneType'");
}
