// Integer arithmetic, text and bytes checked against expectations computed
// by Python's integers (tests/tools/gen_int_cases.py writes the tables).
#include <string.h>

#include <string>

#include "py/binary.h"
#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/parsenum.h"
#include "test_support.h"

namespace {

// Runs the integer code over tables of operands and expected results, one table to each test.
// Operands come in as text and are turned into objects by the integer parser, so a parser fault
// can show up in any test. Calls that may raise run inside nx_test_catch_call, and the test checks
// the returned exception before it looks at the results. Results are then turned back into text by
// int_text or hex_of and compared with the table, while canonical checks how new integers are
// stored.
struct IntBinaryCase {
    const char *a, *b;
    // The operands are decimal text, but these results are hex text with a 0x prefix, as hex_of
    // prints them. An empty quo marks a zero divisor and sends the case to the ZeroDivisionError
    // checks.
    const char *add, *sub, *mul, *quo, *rem, *and_, *or_, *xor_;
    // Only the sign counts: below zero for a < b, zero for equal, above zero for a > b.
    int cmp;
    const char *true_div_bits;  // "" when b is zero
};
// The value a is decimal text; neg, inv and abs are hex text with the 0x prefix.
struct IntUnaryCase {
    const char *a, *neg, *inv, *abs;
    int bit_length;
    int hash;
    // The raw 32-bit pattern, so the comparison is exact and tells 0.0 from -0.0.
    uint32_t float_bits;
};
struct IntShiftCase {
    const char *a;
    // Handed over as a small int, so it must lie in the small int range.
    int s;
    const char *shl, *shr;
};
struct IntPowCase {
    const char *a;
    int e;
    const char *pow;
};
// All three operands are decimal text, so each may be larger than a machine word; res is hex text
// with the 0x prefix.
struct IntPow3Case {
    const char *a, *e, *m, *res;
};
// These columns carry no base prefix, unlike the hex results in the other tables: 255 has ff under
// hex and 377 under oct.
struct IntTextCase {
    const char *dec, *bin, *oct, *hex, *dec_comma, *hex_underscore;
};
struct IntParseCase {
    const char *text;
    int base;
    int shown_base;   // the base the error message names
    const char *dec;  // "" for a ValueError
};
// With a = 258 and len = 2 the expected bytes are 0102 in big-endian order and 0201 in
// little-endian order.
struct IntBytesCase {
    const char *a;
    int len;
    int big_endian;
    int is_signed;
    const char *bytes;  // hex, or "overflow" / "negative"
};
// Two hex digits stand for one byte, so the byte count is half the text length.
struct IntFromBytesCase {
    const char *hex;
    int big_endian;
    const char *dec;
};

#include "data/int_cases.inc"

class IntGeneratedTest : public NxHeapTest {};

// Raises on text that is not a number, so callers here run it inside nx_test_catch_call.
nx_obj_t parse_dec(const char *s) {
    return nx_parse_num_integer(s, strlen(s), 10, NULL);
}

// Text of an int in a base, with a prefix and separator; "<exc>" if it raised.
std::string int_text(nx_obj_t o, int base, const char *prefix = NULL, char comma = 0) {
    // Declared outside the lambda so that the text outlives the formatter's own buffer. It limits
    // the result to 2047 characters plus the terminator.
    char out[2048];
    out[0] = 0;
    nx_obj_t exc = nx_test_catch_call([&] {
        // The formatter gets the addresses of buf and size, so it can swap this small stack buffer
        // for a larger heap one and report the new size.
        char sbuf[8];
        char *buf = sbuf;
        size_t size = sizeof(sbuf), fmt_size = 0;
        char *s = nx_obj_int_formatted(&buf, &size, &fmt_size, o, base, prefix, 'a', comma);
        // fmt_size does not count the terminator, hence the strict bound here and the extra byte
        // in the copy below.
        NX_ASSERT(fmt_size < sizeof(out) && strlen(s) == fmt_size);
        memcpy(out, s, fmt_size + 1);
        // Only a buffer the formatter allocated may be freed, and only after the copy, because s
        // may point into it.
        if (buf != sbuf) {
            m_del(char, buf, size);
        }
    });
    return exc == NX_OBJ_NULL ? std::string(out) : "<" + nx_test_exc_text(exc) + ">";
}

// A null or non-integer result becomes a readable text that matches no expected number, so the
// test fails with a message instead of going on to format the wrong kind of object.
std::string hex_of(nx_obj_t o) {
    if (o == NX_OBJ_NULL) {
        return "(null)";
    }
    if (!nx_obj_is_int(o)) {
        return "<not an int: " + nx_test_print(o, PRINT_REPR) + ">";
    }
    return int_text(o, 16, "0x");
}

// Small-range values are small ints; big ints are normalised and outside it.
bool canonical(nx_obj_t o) {
    if (nx_obj_is_small_int(o)) {
        return true;
    }
    // The type must be int itself; an object of a subclass does not pass.
    if (!nx_obj_is_exact_type(o, &nx_type_int)) {
        return false;
    }
    const mpz_t *z = &((nx_obj_int_t *)o)->mpz;
    // A length of zero would mean the value 0, which belongs in a small int. A zero top digit
    // means leading zeros were not stripped.
    if (z->len == 0 || z->dig[z->len - 1] == 0) {
        return false;
    }
    nx_int_t v;
    // v is read only when the conversion succeeded. A heap integer holding 5 converts and fits the
    // small range, so it is rejected; one too wide for nx_int_t passes.
    return !(mpz_as_int_checked(z, &v) && NX_SMALL_INT_FITS(v));
}

// A member of the int type's table.
nx_obj_t int_method(qstr name) {
    // The entry comes straight from the type's table and is not bound to an object, so the caller
    // must pass the integer itself as the first argument.
    const nx_obj_dict_t *d = NX_OBJ_TYPE_GET_SLOT(&nx_type_int, locals_dict);
    nx_map_elem_t *e = nx_map_lookup((nx_map_t *)&d->map, NX_OBJ_NEW_QSTR(name), NX_MAP_LOOKUP);
    NX_ASSERT(e != NULL);
    return e->value;
}

// Calls the integer type's own handler directly instead of going through a general operator
// dispatch.
nx_obj_t binop(nx_binary_op_t op, nx_obj_t a, nx_obj_t b) {
    return nx_obj_int_binary_op(op, a, b);
}

// The operation's result is dropped; only the exception's type and message matter.
std::string exc_of(nx_binary_op_t op, nx_obj_t a, nx_obj_t b) {
    return nx_test_exc_text(nx_test_catch_call([&] { binop(op, a, b); }));
}

}  // namespace

TEST_F(IntGeneratedTest, BinaryOperations) {
    for (const IntBinaryCase &c : int_binary_cases) {
        SCOPED_TRACE(std::string(c.a) + " op " + c.b);
        // Names the slots of r; N comes last and so gives their number.
        enum { A, B, ADD, SUB, MUL, AND, OR, XOR, IADD, RSUB, QUO, REM, DQ, DR, TDIV, N };
        // Slots start out null, so the division slots stay null when the divisor is zero and the
        // canonical loop can pass over them.
        nx_obj_t r[N] = {};
        bool lt = false, gt = false, eq = false, le = false, ge = false;
        nx_obj_t exc = nx_test_catch_call([&] {
            r[A] = parse_dec(c.a);
            r[B] = parse_dec(c.b);
            r[ADD] = binop(NX_BINARY_OP_ADD, r[A], r[B]);
            r[SUB] = binop(NX_BINARY_OP_SUBTRACT, r[A], r[B]);
            r[MUL] = binop(NX_BINARY_OP_MULTIPLY, r[A], r[B]);
            r[AND] = binop(NX_BINARY_OP_AND, r[A], r[B]);
            r[OR] = binop(NX_BINARY_OP_OR, r[A], r[B]);
            r[XOR] = binop(NX_BINARY_OP_XOR, r[A], r[B]);
            r[IADD] = binop(NX_BINARY_OP_INPLACE_ADD, r[A], r[B]);
            // b.__rsub__(a) is a - b
            r[RSUB] = binop(NX_BINARY_OP_REVERSE_SUBTRACT, r[B], r[A]);
            // Each comparison must return the true singleton to count as true; any other object
            // reads as false.
            lt = binop(NX_BINARY_OP_LESS, r[A], r[B]) == nx_const_true;
            gt = binop(NX_BINARY_OP_MORE, r[A], r[B]) == nx_const_true;
            eq = binop(NX_BINARY_OP_EQUAL, r[A], r[B]) == nx_const_true;
            le = binop(NX_BINARY_OP_LESS_EQUAL, r[A], r[B]) == nx_const_true;
            ge = binop(NX_BINARY_OP_MORE_EQUAL, r[A], r[B]) == nx_const_true;
            // A zero divisor would raise here, leave the lambda early and fail the whole case, so
            // those divisions are tried separately further down.
            if (c.quo[0] != 0) {
                // Quotients round towards minus infinity: -7 by 2 gives -4 with remainder 1, since
                // -4 * 2 + 1 = -7. DIVMOD must give the same pair.
                r[QUO] = binop(NX_BINARY_OP_FLOOR_DIVIDE, r[A], r[B]);
                r[REM] = binop(NX_BINARY_OP_MODULO, r[A], r[B]);
                nx_obj_t t = binop(NX_BINARY_OP_DIVMOD, r[A], r[B]);
                nx_obj_tuple_t *tu = (nx_obj_tuple_t *)NX_OBJ_TO_PTR(t);
                NX_ASSERT(nx_obj_is_exact_type(t, &nx_type_tuple) && tu->len == 2);
                r[DQ] = tu->items[0];
                r[DR] = tu->items[1];
                r[TDIV] = binop(NX_BINARY_OP_TRUE_DIVIDE, r[A], r[B]);
            }
        });
        // Stops the test at once, because after an exception later slots of r may never have been
        // filled.
        ASSERT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
        EXPECT_EQ(hex_of(r[ADD]), c.add);
        EXPECT_EQ(hex_of(r[SUB]), c.sub);
        EXPECT_EQ(hex_of(r[MUL]), c.mul);
        EXPECT_EQ(hex_of(r[AND]), c.and_);
        EXPECT_EQ(hex_of(r[OR]), c.or_);
        EXPECT_EQ(hex_of(r[XOR]), c.xor_);
        EXPECT_EQ(hex_of(r[IADD]), c.add);
        EXPECT_EQ(hex_of(r[RSUB]), c.sub);
        EXPECT_EQ(lt, c.cmp < 0);
        EXPECT_EQ(gt, c.cmp > 0);
        EXPECT_EQ(eq, c.cmp == 0);
        EXPECT_EQ(le, c.cmp <= 0);
        EXPECT_EQ(ge, c.cmp >= 0);
        // The parsed operands A and B are checked along with the results. TDIV is left out because
        // it holds a float.
        for (int i = 0; i < N; ++i) {
            if (i != TDIV && r[i] != NX_OBJ_NULL) {
                EXPECT_TRUE(canonical(r[i])) << "result " << i << " " << hex_of(r[i]);
            }
        }
        if (c.quo[0] != 0) {
            EXPECT_EQ(hex_of(r[QUO]), c.quo);
            EXPECT_EQ(hex_of(r[REM]), c.rem);
            EXPECT_EQ(hex_of(r[DQ]), c.quo);
            EXPECT_EQ(hex_of(r[DR]), c.rem);
            uint32_t bits = (uint32_t)strtoul(c.true_div_bits, NULL, 16);
            ASSERT_TRUE(nx_obj_is_float(r[TDIV]));
            // Compares the object values themselves, so this relies on equal float bits giving
            // equal objects.
            EXPECT_EQ(r[TDIV], nx_obj_new_float_bits(bits))
                << "got " << nx_obj_float_get(r[TDIV]) << " want bits " << c.true_div_bits;
        } else {
            // Each operation gets its own catch, since the first exception would end a shared one.
            for (nx_binary_op_t op : {NX_BINARY_OP_FLOOR_DIVIDE, NX_BINARY_OP_MODULO, NX_BINARY_OP_DIVMOD,
                                      NX_BINARY_OP_TRUE_DIVIDE, NX_BINARY_OP_INPLACE_FLOOR_DIVIDE}) {
                EXPECT_EQ(exc_of(op, r[A], r[B]), "ZeroDivisionError: division by zero");
            }
        }
    }
}

TEST_F(IntGeneratedTest, UnaryOperations) {
    for (const IntUnaryCase &c : int_unary_cases) {
        SCOPED_TRACE(c.a);
        nx_obj_t a = NX_OBJ_NULL, neg = NX_OBJ_NULL, inv = NX_OBJ_NULL, abs_ = NX_OBJ_NULL, hash = NX_OBJ_NULL;
        nx_obj_t pos = NX_OBJ_NULL, truth = NX_OBJ_NULL, fl = NX_OBJ_NULL;
        nx_obj_t exc = nx_test_catch_call([&] {
            a = parse_dec(c.a);
            neg = nx_obj_int_unary_op(NX_UNARY_OP_NEGATIVE, a);
            inv = nx_obj_int_unary_op(NX_UNARY_OP_INVERT, a);
            abs_ = nx_obj_int_unary_op(NX_UNARY_OP_ABS, a);
            hash = nx_obj_int_unary_op(NX_UNARY_OP_HASH, a);
            pos = nx_obj_int_unary_op(NX_UNARY_OP_POSITIVE, a);
            truth = nx_obj_int_unary_op(NX_UNARY_OP_BOOL, a);
            fl = nx_obj_int_unary_op(NX_UNARY_OP_FLOAT_MAYBE, a);
        });
        ASSERT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
        EXPECT_EQ(hex_of(neg), c.neg);
        EXPECT_EQ(hex_of(inv), c.inv);
        EXPECT_EQ(hex_of(abs_), c.abs);
        EXPECT_TRUE(canonical(neg) && canonical(inv) && canonical(abs_));
        // Unary plus must hand back the very same object, not an equal copy.
        EXPECT_EQ(pos, a);
        // Relies on the table spelling zero as exactly "0".
        EXPECT_EQ(truth, nx_obj_new_bool(strcmp(c.a, "0") != 0));
        ASSERT_TRUE(nx_obj_is_small_int(hash));
        EXPECT_EQ(NX_OBJ_SMALL_INT_VALUE(hash), c.hash);
        EXPECT_EQ(fl, nx_obj_new_float_bits(c.float_bits)) << nx_obj_float_get(fl);
        // Converts by a second route, the direct C call, which must agree bit for bit with the
        // unary operator. The copy of 4 bytes needs nx_float_t to be 32 bits wide.
        nx_float_t f = nx_obj_int_as_float(a);
        uint32_t fbits;
        memcpy(&fbits, &f, 4);
        EXPECT_EQ(fbits, c.float_bits) << f;
        // The expected sign is read off the text: "-5" gives -1, "0" gives 0 and "5" gives 1.
        EXPECT_EQ(nx_obj_int_sign(a), c.a[0] == '-' ? -1 : strcmp(c.a, "0") == 0 ? 0 : 1);
        nx_obj_t bl = NX_OBJ_NULL;
        // bit_length is reached through the method table, with a as its only positional argument
        // and no keywords.
        exc = nx_test_catch_call([&] { bl = nx_call_function_n_kw(int_method(NX_QSTR_bit_length), 1, 0, &a); });
        ASSERT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
        EXPECT_EQ(bl, NX_OBJ_NEW_SMALL_INT(c.bit_length));
    }
}

TEST_F(IntGeneratedTest, Shifts) {
    for (const IntShiftCase &c : int_shift_cases) {
        SCOPED_TRACE(std::string(c.a) + " shift " + std::to_string(c.s));
        nx_obj_t a = NX_OBJ_NULL, shl = NX_OBJ_NULL, shr = NX_OBJ_NULL;
        nx_obj_t exc = nx_test_catch_call([&] {
            a = parse_dec(c.a);
            shl = binop(NX_BINARY_OP_LSHIFT, a, NX_OBJ_NEW_SMALL_INT(c.s));
            // Uses the in-place form while the left shift uses the plain one, so both kinds of
            // operator code are exercised. Right shifts round down: -5 >> 1 is -3.
            shr = binop(NX_BINARY_OP_INPLACE_RSHIFT, a, NX_OBJ_NEW_SMALL_INT(c.s));
        });
        ASSERT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
        EXPECT_EQ(hex_of(shl), c.shl);
        EXPECT_EQ(hex_of(shr), c.shr);
        EXPECT_TRUE(canonical(shl) && canonical(shr));
    }
}

TEST_F(IntGeneratedTest, Powers) {
    for (const IntPowCase &c : int_pow_cases) {
        SCOPED_TRACE(std::string(c.a) + " ** " + std::to_string(c.e));
        nx_obj_t r = NX_OBJ_NULL;
        // The base may be a big integer, but the exponent goes in as a small int.
        nx_obj_t exc = nx_test_catch_call([&] { r = binop(NX_BINARY_OP_POWER, parse_dec(c.a), NX_OBJ_NEW_SMALL_INT(c.e)); });
        ASSERT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
        EXPECT_EQ(hex_of(r), c.pow);
        EXPECT_TRUE(canonical(r));
    }
}

TEST_F(IntGeneratedTest, ModularPowers) {
    for (const IntPow3Case &c : int_pow3_cases) {
        SCOPED_TRACE(std::string("pow(") + c.a + ", " + c.e + ", " + c.m + ")");
        nx_obj_t r = NX_OBJ_NULL;
        nx_obj_t exc = nx_test_catch_call([&] { r = nx_obj_int_pow3(parse_dec(c.a), parse_dec(c.e), parse_dec(c.m)); });
        if (c.res[0] == '\0') {
            EXPECT_EQ(nx_test_exc_text(exc), "ValueError: base is not invertible for the given modulus");
            continue;
        }
        ASSERT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
        EXPECT_EQ(hex_of(r), c.res);
        EXPECT_TRUE(canonical(r));
    }
}

TEST_F(IntGeneratedTest, TextInBases) {
    for (const IntTextCase &c : int_text_cases) {
        SCOPED_TRACE(c.dec);
        nx_obj_t a = NX_OBJ_NULL;
        nx_obj_t exc = nx_test_catch_call([&] { a = parse_dec(c.dec); });
        ASSERT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
        // Parsing and then printing in base 10 must return the table's text unchanged.
        EXPECT_EQ(int_text(a, 10), c.dec);
        EXPECT_EQ(int_text(a, 2), c.bin);
        EXPECT_EQ(int_text(a, 8), c.oct);
        EXPECT_EQ(int_text(a, 16), c.hex);
        EXPECT_EQ(int_text(a, 10, NULL, ','), c.dec_comma);
        EXPECT_EQ(int_text(a, 16, NULL, '_'), c.hex_underscore);
        // Printing the object goes through the print path rather than through int_text, and repr
        // and str must agree.
        EXPECT_EQ(nx_test_print(a, PRINT_REPR), c.dec);
        EXPECT_EQ(nx_test_print(a, PRINT_STR), c.dec);
    }
}

TEST_F(IntGeneratedTest, Parsing) {
    for (const IntParseCase &c : int_parse_cases) {
        SCOPED_TRACE(std::string("int('") + c.text + "', " + std::to_string(c.base) + ")");
        nx_obj_t r = NX_OBJ_NULL;
        nx_obj_t exc = nx_test_catch_call([&] { r = nx_parse_num_integer(c.text, strlen(c.text), c.base, NULL); });
        // An empty dec marks text that must be refused, with the base in the message taken from
        // shown_base rather than base.
        if (c.dec[0] == 0) {
            EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_ValueError)) << nx_test_exc_text(exc);
            int shown = c.shown_base;
            EXPECT_EQ(nx_test_exc_text(exc),
                      "ValueError: invalid syntax for integer with base " + std::to_string(shown));
        } else {
            ASSERT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
            // The result is compared in decimal whatever base the text was in: "ff" in base 16
            // must come out as 255.
            EXPECT_EQ(int_text(r, 10), c.dec);
            EXPECT_TRUE(canonical(r));
        }
    }
}

TEST_F(IntGeneratedTest, ToBytes) {
    for (const IntBytesCase &c : int_bytes_cases) {
        SCOPED_TRACE(std::string(c.a) + ".to_bytes(" + std::to_string(c.len) + (c.big_endian ? ", big" : ", little") +
                     (c.is_signed ? ", signed)" : ")"));
        uint8_t buf[160];
        memset(buf, 0xa5, sizeof(buf));
        ASSERT_LE((size_t)c.len, sizeof(buf));
        nx_obj_t exc = nx_test_catch_call([&] {
            nx_obj_int_to_bytes(parse_dec(c.a), (size_t)c.len, buf, c.big_endian, c.is_signed, true);
        });
        if (strcmp(c.bytes, "overflow") == 0) {
            EXPECT_EQ(nx_test_exc_text(exc),
                      "OverflowError: value would overflow a " + std::to_string(c.len) + " byte buffer");
        } else if (strcmp(c.bytes, "negative") == 0) {
            EXPECT_EQ(nx_test_exc_text(exc), "OverflowError: can't convert negative int to unsigned");
        } else {
            ASSERT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
            std::string got;
            for (int i = 0; i < c.len; ++i) {
                char h[3];
                snprintf(h, sizeof(h), "%02x", buf[i]);
                got += h;
            }
            EXPECT_EQ(got, c.bytes);
            EXPECT_EQ(buf[c.len], 0xa5) << "wrote past the buffer";
            // Without the check the same bytes come out and the call reports that they fit.
            bool fits = false;
            memset(buf, 0, sizeof(buf));
            exc = nx_test_catch_call([&] {
                fits = nx_obj_int_to_bytes(parse_dec(c.a), (size_t)c.len, buf, c.big_endian, c.is_signed, false);
            });
            ASSERT_EQ(exc, NX_OBJ_NULL);
            EXPECT_TRUE(fits);
        }
    }
}

TEST_F(IntGeneratedTest, FromBytes) {
    for (const IntFromBytesCase &c : int_from_bytes_cases) {
        SCOPED_TRACE(std::string(c.hex) + (c.big_endian ? " big" : " little"));
        uint8_t buf[64];
        size_t n = strlen(c.hex) / 2;
        ASSERT_LE(n, sizeof(buf));
        for (size_t i = 0; i < n; ++i) {
            unsigned v;
            // Reads at most two digits at a time, so "0102" fills buf with 1 and 2. That is 258 in
            // big-endian order and 513 in little-endian order.
            sscanf(c.hex + 2 * i, "%2x", &v);
            buf[i] = (uint8_t)v;
        }
        nx_obj_t r = NX_OBJ_NULL;
        // An empty hex text gives n = 0, so the loop above does nothing and the call is made with
        // a length of zero.
        nx_obj_t exc = nx_test_catch_call([&] { r = nx_obj_int_from_bytes_impl(c.big_endian, n, buf); });
        ASSERT_EQ(exc, NX_OBJ_NULL) << nx_test_exc_text(exc);
        EXPECT_EQ(int_text(r, 10), c.dec);
        EXPECT_TRUE(canonical(r));
    }
}
