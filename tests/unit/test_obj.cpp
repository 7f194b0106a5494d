// Value words, type records and the core object operations.
#include <cmath>

#include "py/objint.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "lib/simchip/sim_ram.h"
#include "py/objdict.h"
#include "py/stackctrl.h"
#include "test_support.h"

namespace {

// Every 32-bit float pattern packs and unpacks by the rule. The sanitizer
// builds sample the space with a prime stride to stay quick.
#if NIMBEX_ASAN || NIMBEX_GC_STRESS
constexpr uint64_t kFloatStride = 65521;
#else
constexpr uint64_t kFloatStride = 1;
#endif

TEST(ValueWord, FloatPackingOverAllPatterns) {
    uint64_t bad = 0;
    // The counter is 64 bits wide because a 32-bit one would wrap before reaching 2^32. The prime
    // stride yields about 65,500 samples, and being odd it keeps varying the low bits that the
    // packing changes.
    for (uint64_t i = 0; i < (1ull << 32); i += kFloatStride) {
        uint32_t u = (uint32_t)i;
        float f;
        memcpy(&f, &u, 4);
        nx_obj_t w = nx_obj_new_float(f);
        uint32_t word = (uint32_t)NX_OBJ_WORD(w);
        bool is_nan = (u & 0x7f800000u) == 0x7f800000u && (u & 0x007fffffu) != 0;
        // The two lowest mantissa bits give way to the tag 2, and the constant is added modulo
        // 2^32: 1.0f is 0x3f800000, becomes 0x3f800002 and ends as 0xc0000002. All NaNs collapse
        // into one word, whatever their sign and payload.
        uint32_t want_word = is_nan ? 0x00400002u : ((u & ~3u) | 2u) + 0x80800000u;
        // Unpacking fills the two lost bits with a copy of bits 2 and 3, so a value may come back
        // slightly changed: 0x40490fdb returns as 0x40490fda.
        uint32_t want_bits = is_nan ? 0x7fc00000u : (u & ~3u) | ((u >> 2) & 3u);
        if (word != want_word || nx_obj_float_get_bits(w) != want_bits || !nx_obj_is_float(w) ||
            nx_obj_is_qstr(w) || nx_obj_is_immediate_obj(w) || nx_obj_is_small_int(w) || nx_obj_is_obj(w)) {
            // Reports only the first five mismatches, since a broken rule could otherwise print
            // billions of lines; bad still counts them all.
            if (bad++ < 5) {
                ADD_FAILURE() << std::hex << "pattern 0x" << u << " word 0x" << word;
            }
        }
    }
    EXPECT_EQ(bad, 0u);
}

TEST(ValueWord, SpecialFloats) {
    // The addition wraps here: 0x7f800002 + 0x80800000 leaves 0x00000002 in 32 bits.
    EXPECT_EQ(NX_OBJ_WORD(nx_obj_new_float(INFINITY)), 0x00000002u);
    EXPECT_EQ(NX_OBJ_WORD(nx_obj_new_float(-INFINITY)), 0x80000002u);
    EXPECT_EQ(NX_OBJ_WORD(nx_obj_new_float(NAN)), 0x00400002u);
    // The lowest four bits of these values are zero, so the copied bits equal the lost ones and
    // the round trip is exact. Comparing with memcmp also tells -0.0f from 0.0f, which == would
    // not.
    for (float f : {1.0f, 0.5f, -2.0f, 0.0f, -0.0f, 3.0f}) {
        float back = nx_obj_float_get(nx_obj_new_float(f));
        EXPECT_EQ(memcmp(&back, &f, 4), 0) << f;
    }
    // The words are compared, not the values: the constant form must build the same word as the
    // runtime function, including the dropped low bits.
    EXPECT_EQ(NX_OBJ_WORD(NX_OBJ_NEW_CONST_FLOAT(0x40490fdb)), NX_OBJ_WORD(nx_obj_new_float(3.14159265f)));
}

TEST(ValueWord, Predicates) {
    // Exactly one predicate holds for each word. Bit 0 marks a small int, and low bits 00 mark an
    // object. Low bits 10 mean a float, unless the top nine bits are zero and bit 2 is set; then
    // bit 3 separates an immediate (0xe) from a qstr (0x6). The rows sit on the borders between
    // these classes.
    struct {
        uint32_t word;
        bool small_int, qstr, immediate, flt, obj;
    } cases[] = {
        {0x00000001, true, false, false, false, false},   // 0
        {0xffffffff, true, false, false, false, false},   // -1
        {0x00000006, false, true, false, false, false},   // qstr 0
        {0x007ffff6, false, true, false, false, false},   // largest qstr
        {0x00800006, false, false, false, true, false},   // too big for a qstr: a float
        {0x0000000e, false, false, true, false, false},   // None
        {0x0000001e, false, false, true, false, false},   // False
        {0x0000003e, false, false, true, false, false},   // True
        {0x00000002, false, false, false, true, false},   // +inf
        {0x0000000a, false, false, false, true, false},   // bit 3 set, top nine bits zero
        {0x00000000, false, false, false, false, true},   // null handle
        {0x00000004, false, false, false, false, true},   // sentinel
        {0x20000010, false, false, false, false, true},
    };
    for (auto &c : cases) {
        nx_obj_t o = (nx_obj_t)(uintptr_t)c.word;
        EXPECT_EQ(nx_obj_is_small_int(o), c.small_int) << std::hex << c.word;
        EXPECT_EQ(nx_obj_is_qstr(o), c.qstr) << std::hex << c.word;
        EXPECT_EQ(nx_obj_is_immediate_obj(o), c.immediate) << std::hex << c.word;
        EXPECT_EQ(nx_obj_is_float(o), c.flt) << std::hex << c.word;
        EXPECT_EQ(nx_obj_is_obj(o), c.obj) << std::hex << c.word;
    }
}

// A small int keeps its value above bit 0 of a 32-bit word, which leaves 31 bits including the
// sign. For example, -5 is stored as 0xfffffff7, and decoding must shift with the sign to get -5
// back.
TEST(ValueWord, SmallIntRange) {
    EXPECT_TRUE(NX_SMALL_INT_FITS(NX_SMALL_INT_MAX));
    EXPECT_TRUE(NX_SMALL_INT_FITS(NX_SMALL_INT_MIN));
    EXPECT_FALSE(NX_SMALL_INT_FITS(NX_SMALL_INT_MAX + 1));
    EXPECT_FALSE(NX_SMALL_INT_FITS(NX_SMALL_INT_MIN - 1));
    EXPECT_EQ(NX_OBJ_SMALL_INT_VALUE(NX_OBJ_NEW_SMALL_INT(-5)), -5);
    EXPECT_EQ(NX_OBJ_SMALL_INT_VALUE(NX_OBJ_NEW_SMALL_INT(NX_SMALL_INT_MIN)), NX_SMALL_INT_MIN);
    EXPECT_EQ(NX_OBJ_WORD(nx_const_none), 0x0eu);
    EXPECT_EQ(NX_OBJ_WORD(nx_const_false), 0x1eu);
    EXPECT_EQ(NX_OBJ_WORD(nx_const_true), 0x3eu);
}

// Index 0 means the type lacks the slot and present slots count from 1, so the same slot can have
// different indices in different types: print is 2 in bool but 1 in NoneType.
TEST(TypeRecord, SlotsArePackedInDefinitionOrder) {
    // bool lists make_new, print, unary_op, binary_op; NoneType only print.
    EXPECT_EQ(nx_type_bool.slot_index_make_new, 1);
    EXPECT_EQ(nx_type_bool.slot_index_print, 2);
    EXPECT_EQ(nx_type_bool.slot_index_unary_op, 3);
    EXPECT_EQ(nx_type_NoneType.slot_index_make_new, 0);
    EXPECT_EQ(nx_type_NoneType.slot_index_print, 1);
    EXPECT_FALSE(NX_OBJ_TYPE_HAS_SLOT(&nx_type_NoneType, unary_op));
    EXPECT_EQ(NX_OBJ_TYPE_GET_SLOT_OR_NULL(&nx_type_NoneType, call), nullptr);
    EXPECT_EQ(nx_type_bool.flags, 0x0808);
    EXPECT_EQ(nx_type_float.flags, 0x080C);
    EXPECT_EQ(nx_type_int.flags, 0x0800);
}

class ObjTest : public NxHeapTest {};

// Small ints, qstrs, floats and the immediates have no record to read a type from, so their type
// must come from the bits of the word. The empty tuple and Ellipsis are real objects that carry a
// type pointer.
TEST_F(ObjTest, TypeOfEveryKindOfWord) {
    struct {
        nx_obj_t o;
        const nx_obj_type_t *t;
    } cases[] = {
        {NX_OBJ_NEW_SMALL_INT(3), &nx_type_int},   {NX_OBJ_NEW_QSTR(NX_QSTR___init__), &nx_type_str},
        {NX_OBJ_NEW_QSTR(NX_QSTR_), &nx_type_str}, {nx_const_none, &nx_type_NoneType},
        {nx_const_true, &nx_type_bool},            {nx_const_false, &nx_type_bool},
        {nx_obj_new_float(1.5f), &nx_type_float},  {nx_const_empty_tuple, &nx_type_tuple},
        {nx_const_ellipsis, &nx_type_singleton},
    };
    for (auto &c : cases) {
        EXPECT_EQ(nx_obj_get_type(c.o), c.t) << nx_test_print(c.o, PRINT_REPR);
    }
    EXPECT_STREQ(nx_obj_get_type_str(nx_const_none), "NoneType");
}

TEST_F(ObjTest, PrintedForms) {
    // The JSON rows need spellings of their own, and the null handle must be recognised before
    // anything tries to read a type through it.
    struct {
        nx_obj_t o;
        nx_print_kind_t kind;
        const char *text;
    } cases[] = {
        {nx_const_none, PRINT_REPR, "None"},
        {nx_const_none, PRINT_JSON, "null"},
        {nx_const_true, PRINT_STR, "True"},
        {nx_const_false, PRINT_JSON, "false"},
        {nx_const_ellipsis, PRINT_REPR, "Ellipsis"},
        {nx_const_notimplemented, PRINT_STR, "NotImplemented"},
        {NX_OBJ_NEW_SMALL_INT(-42), PRINT_STR, "-42"},
        {NX_OBJ_NULL, PRINT_STR, "(nil)"},
        {NX_OBJ_NEW_QSTR(NX_QSTR___init__), PRINT_REPR, "'__init__'"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(nx_test_print(c.o, c.kind), c.text);
    }
}

TEST_F(ObjTest, TruthEqualityAndHash) {
    EXPECT_FALSE(nx_obj_is_true(nx_const_none));
    EXPECT_FALSE(nx_obj_is_true(NX_OBJ_NEW_SMALL_INT(0)));
    EXPECT_TRUE(nx_obj_is_true(NX_OBJ_NEW_SMALL_INT(-1)));
    EXPECT_FALSE(nx_obj_is_true(NX_OBJ_NEW_QSTR(NX_QSTR_)));
    EXPECT_FALSE(nx_obj_is_true(nx_const_empty_tuple));

    nx_obj_t nan = nx_obj_new_float(NAN);
    EXPECT_FALSE(nx_obj_equal(nan, nan));
    nx_obj_t one = nx_obj_new_float(1.0f);
    EXPECT_TRUE(nx_obj_equal(one, one));
    EXPECT_TRUE(nx_obj_equal(nx_const_empty_tuple, nx_const_empty_tuple));
    EXPECT_FALSE(nx_obj_equal(NX_OBJ_NEW_SMALL_INT(1), NX_OBJ_NEW_SMALL_INT(2)));
    // A non-interned str equals the interned one with the same text.
    nx_obj_t s = nx_obj_new_str_copy(&nx_type_str, (const uint8_t *)"__init__", 8);
    EXPECT_TRUE(nx_obj_equal(s, NX_OBJ_NEW_QSTR(NX_QSTR___init__)));
    EXPECT_TRUE(nx_obj_equal(NX_OBJ_NEW_QSTR(NX_QSTR___init__), s));
    EXPECT_EQ(nx_obj_hash(s), nx_obj_hash(NX_OBJ_NEW_QSTR(NX_QSTR___init__)));

    EXPECT_EQ(nx_obj_hash(nx_const_none), NX_OBJ_NEW_SMALL_INT(7));  // the word 14 read as a small int
    EXPECT_EQ(NX_OBJ_SMALL_INT_VALUE(nx_obj_hash(nx_const_none)) * 2, 14);
    EXPECT_EQ(nx_obj_hash(NX_OBJ_NEW_QSTR(NX_QSTR_)), NX_OBJ_NEW_SMALL_INT(5381));
    EXPECT_EQ(nx_obj_hash(NX_OBJ_NEW_SMALL_INT(-9)), NX_OBJ_NEW_SMALL_INT(-9));
}

TEST_F(ObjTest, LengthAndConversionErrors) {
    nx_obj_t exc = nx_test_catch_call([] { nx_obj_len(nx_const_true); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: object of type 'bool' has no len()");
    exc = nx_test_catch_call([] { nx_obj_get_int(nx_const_none); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: can't convert NoneType to int");
    // True converts to an int, while None above is refused.
    EXPECT_EQ(nx_obj_get_int(nx_const_true), 1);
    exc = nx_test_catch_call([] { nx_obj_get_float(nx_const_empty_tuple); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: can't convert tuple to float");
    // The sentinel in the value position asks for a load; NX_OBJ_NULL there would ask for
    // deletion.
    exc = nx_test_catch_call([] { nx_obj_subscr(nx_const_none, NX_OBJ_NEW_SMALL_INT(0), NX_OBJ_SENTINEL); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: 'NoneType' object isn't subscriptable");
    // The error comes from the middle of printing: bytes have no JSON form.
    exc = nx_test_catch_call(
        [] { nx_test_print(NX_OBJ_FROM_PTR(&nx_const_empty_bytes_obj), PRINT_JSON); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: can't convert bytes to json");
}

// The last argument selects slice behaviour. When false, an index outside the sequence raises.
// When true, it is clamped to 0..len: with length 5, -9 becomes -4 and then 0, while 9 becomes 5,
// which is valid as an end position though not as an element.
TEST_F(ObjTest, IndexNormalisation) {
    const nx_obj_type_t *t = &nx_type_tuple;
    EXPECT_EQ(nx_get_index(t, 5, NX_OBJ_NEW_SMALL_INT(-1), false), 4u);
    EXPECT_EQ(nx_get_index(t, 5, NX_OBJ_NEW_SMALL_INT(-9), true), 0u);
    EXPECT_EQ(nx_get_index(t, 5, NX_OBJ_NEW_SMALL_INT(9), true), 5u);
    EXPECT_EQ(nx_get_index(t, 5, nx_const_true, false), 1u);
    nx_obj_t exc = nx_test_catch_call([t] { nx_get_index(t, 5, NX_OBJ_NEW_SMALL_INT(5), false); });
    EXPECT_EQ(nx_test_exc_text(exc), "IndexError: index out of range");
    // Adding the length to the smallest small int still leaves a negative number, so it must raise
    // like any other index that is too low.
    exc = nx_test_catch_call([t] { nx_get_index(t, 5, NX_OBJ_NEW_SMALL_INT(NX_SMALL_INT_MIN), false); });
    EXPECT_EQ(nx_test_exc_text(exc), "IndexError: index out of range");
    exc = nx_test_catch_call([t] { nx_get_index(t, 5, nx_const_none, false); });
    EXPECT_EQ(nx_test_exc_text(exc), "TypeError: tuple indices must be integers, not NoneType");
}

TEST_F(ObjTest, NonHeapValuesAndIdentity) {
    // The word of None, 14, is tried as an address: an immediate must not be mistaken for a heap
    // block.
    EXPECT_FALSE(gc_ptr_on_heap((void *)NX_OBJ_WORD(nx_const_none)));
    nx_obj_t t = nx_obj_new_tuple(2, NULL);
    EXPECT_TRUE(gc_ptr_on_heap(NX_OBJ_TO_PTR(t)));
    // id() of an object is its address; of an immediate, the word.
    EXPECT_EQ(NX_OBJ_SMALL_INT_VALUE(nx_obj_id(nx_const_none)), 14);
    // Elsewhere the simulated RAM may sit at a higher address that doesn't fit a small int, and
    // reading the id as one would then be meaningless.
    if (sim_ram_at_board_address()) {
        // Board addresses lie below 2^30: id() is a small int.
        EXPECT_EQ((uintptr_t)NX_OBJ_SMALL_INT_VALUE(nx_obj_id(t)), NX_OBJ_WORD(t));
    }
}

TEST_F(ObjTest, ExceptionMessagesSurviveAFullHeap) {
    // Fill the heap completely, then raise: the exception degrades (no
    // message, or the emergency object) but never raises MemoryError itself.
    NX_STATE_MEM(gc_auto_collect_enabled) = 0;
    // With automatic collection off, a failed request returns null instead of reclaiming memory.
    // The blocks are dropped at once, so a collection could free them again and the loop might
    // never end.
    while (gc_alloc(16, 0) != nullptr) {
    }
    nx_obj_t exc = nx_test_catch_call([] { nx_raise_ValueError(NX_ERROR_TEXT("name too long")); });
    // Only the type is checked, since the message may be lost when there is no memory to hold it.
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_ValueError));
}

}  // namespace

namespace {

// The deep test keeps two chains of 3000 tuples alive at once. 256 KiB leaves about 43 bytes for
// each of the 6000 tuples.
class ObjDepthTest : public NxHeapTest {
protected:
    size_t heap_bytes() const override {
        return 256 * 1024;
    }
};

// Wraps the empty tuple depth times, from the inside out, so building a deep chain uses no deep
// recursion itself. A depth of 3 prints as ((((),),),).
nx_obj_t nest_tuples(int depth) {
    nx_obj_t t = nx_const_empty_tuple;
    for (int i = 0; i < depth; i++) {
        t = nx_obj_new_tuple(1, &t);
    }
    return t;
}

TEST_F(ObjDepthTest, DeepNestingRaisesInsteadOfOverrunningTheStack) {
    nx_obj_t a = nest_tuples(3000);
    // A second, separate chain, so that comparing the two has to descend through the levels
    // instead of meeting the same object at once.
    nx_obj_t b = nest_tuples(3000);
    // Set after both chains exist and relative to the current depth. 16 KiB over 3000 levels is
    // about 5 bytes a level, less than any call frame, so a full descent can't fit.
    nx_stack_set_limit(nx_stack_usage() + 16 * 1024);
    struct {
        const char *what;
        // The lambdas capture nothing and so convert to plain function pointers. All share one
        // signature, and hash and print ignore the second operand.
        void (*op)(nx_obj_t, nx_obj_t);
    } cases[] = {
        {"equality", [](nx_obj_t x, nx_obj_t y) { nx_obj_equal(x, y); }},
        {"hash", [](nx_obj_t x, nx_obj_t) { nx_obj_hash(x); }},
        {"print", [](nx_obj_t x, nx_obj_t) { nx_test_print(x, PRINT_REPR); }},
    };
    for (auto &c : cases) {
        // Each operation starts after the previous one has raised, so the loop also relies on the
        // catch leaving the stack check usable.
        nx_obj_t exc = nx_test_catch_call([&] { c.op(a, b); });
        EXPECT_EQ(nx_test_exc_text(exc), "RuntimeError: maximum recursion depth exceeded") << c.what;
    }
    // Shallow structures still compare.
    EXPECT_TRUE(nx_obj_equal(nest_tuples(20), nest_tuples(20)));
}

TEST_F(ObjDepthTest, PendingExceptionSilencesOnlyTheConsole) {
    nx_obj_t t = nest_tuples(3);
    // The exception is stored as pending but not raised, so printing itself has to notice it.
    NX_STATE_THREAD(nx_pending_exception) = NX_OBJ_FROM_PTR(NX_STATE_VM(nx_kbd_exception));
    // A string being built comes out whole.
    EXPECT_EQ(nx_test_print(t, PRINT_REPR), "((((),),),)");
    nx_test_console_capture_start();
    // The same tuple through the console printer yields nothing: pending output there is cut off,
    // whereas the string above was completed.
    nx_obj_print_helper(&nx_plat_print, t, PRINT_REPR);
    EXPECT_EQ(nx_test_console_capture_stop(), "");
    // Must be cleared before the second capture, which shows that the silence came from the
    // pending exception alone.
    NX_STATE_THREAD(nx_pending_exception) = NX_OBJ_NULL;
    nx_test_console_capture_start();
    nx_obj_print_helper(&nx_plat_print, t, PRINT_REPR);
    EXPECT_EQ(nx_test_console_capture_stop(), "((((),),),)");
}

TEST_F(ObjDepthTest, FunctionPredicatesTestTheTypeRecord) {
    // A type that merely shares the name "function" is not a function.
    static const nx_obj_type_t *fun_types[] = {&nx_type_fun_bc};
    // Confirms that this type really carries the name, so a predicate comparing names would accept
    // the fake object below.
    EXPECT_EQ(nx_type_fun_builtin_1.name, (uint16_t)NX_QSTR_function);
    // These objects consist of nothing but the type pointer, so the predicates may read no field
    // beyond it.
    nx_obj_base_t fake = {&nx_type_fun_builtin_1};
    EXPECT_FALSE(nx_obj_is_fun(NX_OBJ_FROM_PTR(&fake)));
    nx_obj_base_t real = {fun_types[0]};
    EXPECT_TRUE(nx_obj_is_fun(NX_OBJ_FROM_PTR(&real)));
    EXPECT_FALSE(NX_OBJ_IS_METH(NX_OBJ_FROM_PTR(&fake)));
}

TEST_F(ObjDepthTest, ExceptionPrintingAndTracebackLimits) {
    nx_obj_t exc = nx_obj_new_exception_msg_varg(&nx_type_ValueError, NX_ERROR_TEXT("%q out of range"),
                                                 (unsigned)NX_QSTR_index);
    // Entries are added innermost first.
    nx_obj_exception_add_traceback(exc, NX_QSTR__lt_stdin_gt_, 1, NX_QSTR_main);
    // The outermost entry is added last but printed first, so the report reverses the order of
    // insertion.
    nx_obj_exception_add_traceback(exc, NX_QSTR__lt_stdin_gt_, 3, NX_QSTR__lt_module_gt_);
    auto report = [&](nx_int_t limit) {
        std::string out;
        // The lambda can't capture out and stay a plain function pointer, so the string travels
        // through the data pointer.
        nx_print_t print = {&out, [](void *d, const char *s, size_t n) { ((std::string *)d)->append(s, n); }};
        nx_obj_print_exception_with_limit(&print, exc, limit);
        return out;
    };
    const std::string head = "Traceback (most recent call last):\r\n";
    const std::string outer = "  File \"<stdin>\", line 3, in <module>\r\n";
    const std::string inner = "  File \"<stdin>\", line 1, in main\r\n";
    const std::string tail = "ValueError: index out of range\n";
    // A limit of 0 shows every entry. A positive limit keeps that many from the outermost end and
    // a negative one from the innermost end: with two entries, 1 leaves the module line and -1 the
    // line in main. A limit beyond the number of entries, such as -5, shows them all.
    EXPECT_EQ(report(0), head + outer + inner + tail);
    EXPECT_EQ(report(1), head + outer + tail);
    EXPECT_EQ(report(-1), head + inner + tail);
    EXPECT_EQ(report(-5), head + outer + inner + tail);
    // The repr shows the arguments as a tuple, hence the comma after the single one.
    EXPECT_EQ(nx_test_print(exc, PRINT_REPR), "ValueError('index out of range',)");
    EXPECT_EQ(nx_test_print(nx_obj_new_exception(&nx_type_ValueError), PRINT_STR), "");
}

}  // namespace
