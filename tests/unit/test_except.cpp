// Exception objects: the type hierarchy, construction, printed forms,
// attributes and their stores, and behaviour with the heap exhausted.
#include <string>
#include <vector>

#include "py/moderrno.h"
#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "test_support.h"

namespace {

// One row per type with its direct base. The table serves both the hierarchy test and the lookup
// by name for the generated string cases, so a type used in those cases must have a row here.
struct TypeBase {
    const char *name;
    const nx_obj_type_t *type;
    const nx_obj_type_t *base;  // NULL for the root
};

// The hierarchy of the built-in exception types.
const TypeBase kHierarchy[] = {
    {"BaseException", &nx_type_BaseException, nullptr},
    {"SystemExit", &nx_type_SystemExit, &nx_type_BaseException},
    {"KeyboardInterrupt", &nx_type_KeyboardInterrupt, &nx_type_BaseException},
    {"ReloadException", &nx_type_ReloadException, &nx_type_BaseException},
    {"GeneratorExit", &nx_type_GeneratorExit, &nx_type_BaseException},
    {"Exception", &nx_type_Exception, &nx_type_BaseException},
    {"StopIteration", &nx_type_StopIteration, &nx_type_Exception},
    {"StopAsyncIteration", &nx_type_StopAsyncIteration, &nx_type_Exception},
    {"ArithmeticError", &nx_type_ArithmeticError, &nx_type_Exception},
    {"AssertionError", &nx_type_AssertionError, &nx_type_Exception},
    {"AttributeError", &nx_type_AttributeError, &nx_type_Exception},
    {"EOFError", &nx_type_EOFError, &nx_type_Exception},
    {"ImportError", &nx_type_ImportError, &nx_type_Exception},
    {"LookupError", &nx_type_LookupError, &nx_type_Exception},
    {"MemoryError", &nx_type_MemoryError, &nx_type_Exception},
    {"NameError", &nx_type_NameError, &nx_type_Exception},
    {"OSError", &nx_type_OSError, &nx_type_Exception},
    {"RuntimeError", &nx_type_RuntimeError, &nx_type_Exception},
    {"SyntaxError", &nx_type_SyntaxError, &nx_type_Exception},
    {"TypeError", &nx_type_TypeError, &nx_type_Exception},
    {"ValueError", &nx_type_ValueError, &nx_type_Exception},
    {"Warning", &nx_type_Warning, &nx_type_Exception},
    {"OverflowError", &nx_type_OverflowError, &nx_type_ArithmeticError},
    {"ZeroDivisionError", &nx_type_ZeroDivisionError, &nx_type_ArithmeticError},
    {"IndexError", &nx_type_IndexError, &nx_type_LookupError},
    {"KeyError", &nx_type_KeyError, &nx_type_LookupError},
    {"ConnectionError", &nx_type_ConnectionError, &nx_type_OSError},
    {"TimeoutError", &nx_type_TimeoutError, &nx_type_OSError},
    {"BrokenPipeError", &nx_type_BrokenPipeError, &nx_type_ConnectionError},
    {"NotImplementedError", &nx_type_NotImplementedError, &nx_type_RuntimeError},
    {"IndentationError", &nx_type_IndentationError, &nx_type_SyntaxError},
    {"UnicodeError", &nx_type_UnicodeError, &nx_type_ValueError},
    {"FutureWarning", &nx_type_FutureWarning, &nx_type_Warning},
};

// Linear search by the printed type name. An unknown name gives nullptr, which the caller has to
// check before making an exception of that type.
const nx_obj_type_t *type_by_name(const std::string &name) {
    for (const auto &e : kHierarchy) {
        if (name == e.name) {
            return e.type;
        }
    }
    return nullptr;
}

// The length comes from strlen, so the text ends at its first zero byte. Each call may give a new
// object: tests that compare handles must keep the one they passed in.
nx_obj_t str_obj(const char *s) {
    return nx_obj_new_str(s, strlen(s));
}

// A small integer is encoded in the handle itself, so it needs no heap and two handles of the same
// value are equal. The tests depend on both: they compare with == and still make integers on a
// full heap.
nx_obj_t int_obj(nx_int_t i) {
    return NX_OBJ_NEW_SMALL_INT(i);
}

// Argument lists live in the test's frame, where the collector sees them
// (objects held only in host containers would be reclaimed).
struct Args {
    // The constructor copies the list without a bounds check, so a list may hold at most five
    // objects, the size of items. The longest row in this file uses all five.
    size_t n;
    nx_obj_t items[5];
    Args() : n(0), items{} {
    }
    Args(std::initializer_list<nx_obj_t> l) : n(0), items{} {
        for (nx_obj_t o : l) {
            items[n++] = o;
        }
    }
};

// Builds the exception directly from an argument array. The type's make_new slot, with its check
// for keywords, is tested separately.
nx_obj_t new_exc(const nx_obj_type_t *t, const Args &args = Args()) {
    return nx_obj_new_exception_args(t, args.n, args.items);
}

nx_obj_exception_t *native(nx_obj_t exc) {
    return nx_obj_exception_get_native(exc);
}

// Attribute load through the type's attr slot: NX_OBJ_NULL when not found.
nx_obj_t load(nx_obj_t exc, qstr attr) {
    // Two NULLs ask the handler for a load. If it finds the attribute it fills dest[0]; otherwise
    // the NULL stays, so callers can tell a missing attribute from one whose value is None.
    nx_obj_t dest[2] = {NX_OBJ_NULL, NX_OBJ_NULL};
    nx_obj_exception_attr(exc, attr, dest);
    return dest[0];
}

// Attribute store (value) or delete (NX_OBJ_NULL): true when accepted.
bool store(nx_obj_t exc, qstr attr, nx_obj_t value) {
    // NX_OBJ_SENTINEL in dest[0] marks the request as a store or delete, with dest[1] telling
    // which. The handler accepts by setting dest[0] to NULL; a sentinel left in place means it
    // refused. A wrong value type is raised as an exception instead and does not return here.
    nx_obj_t dest[2] = {NX_OBJ_SENTINEL, value};
    nx_obj_exception_attr(exc, attr, dest);
    return dest[0] == NX_OBJ_NULL;
}

// Calls the exception printer directly, so a test can pass flag combinations such as PRINT_STR |
// PRINT_EXC_SUBCLASS. The parameter is an int because combining enum values with | gives an int in
// C++, and it is cast back for the call.
std::string print_kind(nx_obj_t exc, int kind) {
    std::string out;
    nx_print_t print = {&out, [](void *d, const char *s, size_t n) { ((std::string *)d)->append(s, n); }};
    nx_obj_exception_print(&print, exc, (nx_print_kind_t)kind);
    return out;
}

// Collects the complete report: the traceback, if there are entries, and then the line with the
// type and message.
std::string report(nx_obj_t exc, nx_int_t limit = 0) {
    std::string out;
    nx_print_t print = {&out, [](void *d, const char *s, size_t n) { ((std::string *)d)->append(s, n); }};
    nx_obj_print_exception_with_limit(&print, exc, limit);
    return out;
}

// Reads the string's bytes with their stored length, without quotes or escapes, so the result is
// its exact content.
std::string str_of(nx_obj_t o) {
    size_t len;
    const char *s = nx_obj_str_get_data(o, &len);
    return std::string(s, len);
}

// Tests that need no particular heap size or state use this plain fixture; the ones about large or
// exhausted heaps have their own below.
class ExceptTest : public NxHeapTest {};

// ---- Types --------------------------------------------------------------------------

TEST_F(ExceptTest, HierarchyNamesAndSlots) {
    for (const auto &e : kHierarchy) {
        SCOPED_TRACE(e.name);
        EXPECT_STREQ(qstr_str(e.type->name), e.name);
        EXPECT_EQ(e.type->flags, 0);
        // The types share one constructor, one printer and one attribute handler; what differs in
        // these slots is the parent.
        EXPECT_EQ(NX_OBJ_TYPE_GET_SLOT_OR_NULL(e.type, make_new), nx_obj_exception_make_new);
        EXPECT_EQ(NX_OBJ_TYPE_GET_SLOT_OR_NULL(e.type, print), nx_obj_exception_print);
        EXPECT_EQ(NX_OBJ_TYPE_GET_SLOT_OR_NULL(e.type, attr), nx_obj_exception_attr);
        EXPECT_EQ(NX_OBJ_TYPE_GET_SLOT_OR_NULL(e.type, parent), (const void *)e.base);
        EXPECT_TRUE(nx_obj_is_exception_type(NX_OBJ_FROM_PTR(e.type)));
        EXPECT_TRUE(nx_obj_is_subclass_fast(e.type, &nx_type_BaseException));
        nx_obj_t exc = new_exc(e.type);
        EXPECT_TRUE(nx_obj_is_native_exception_instance(exc));
        EXPECT_TRUE(nx_obj_is_exception_instance(exc));
        EXPECT_TRUE(nx_obj_exception_match(exc, e.type));
        // The first argument of a match may be an instance or the exception type itself.
        EXPECT_TRUE(nx_obj_exception_match(NX_OBJ_FROM_PTR(e.type), e.type));
        if (e.base != nullptr) {
            EXPECT_TRUE(nx_obj_exception_match(exc, e.base));
            // Matching goes from derived to base only: a KeyError matches LookupError, but
            // LookupError does not match KeyError.
            EXPECT_FALSE(nx_obj_exception_match(NX_OBJ_FROM_PTR(e.base), e.type));
        }
    }
}

TEST_F(ExceptTest, ProgramStoppingExceptionsPassExceptClausesNamingException) {
    struct {
        const nx_obj_type_t *type;
        bool is_exception;
        bool uncatchable;
    } cases[] = {
        {&nx_type_KeyboardInterrupt, false, true}, {&nx_type_ReloadException, false, true},
        {&nx_type_SystemExit, false, true},        {&nx_type_GeneratorExit, false, true},
        {&nx_type_BaseException, false, false},    {&nx_type_Exception, true, false},
        {&nx_type_MemoryError, true, false},       {&nx_type_StopIteration, true, false},
        {&nx_type_ValueError, true, false},        {&nx_type_BrokenPipeError, true, false},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(qstr_str(c.type->name));
        nx_obj_t exc = new_exc(c.type);
        // The two properties are separate. BaseException does not match Exception, yet it is not
        // uncatchable either, so deriving from something other than Exception is not what decides
        // it.
        EXPECT_EQ(nx_obj_exception_match(exc, &nx_type_Exception), c.is_exception);
        EXPECT_TRUE(nx_obj_exception_match(exc, &nx_type_BaseException));
        EXPECT_EQ(nx_obj_exception_is_uncatchable_by_catch_all(exc), c.uncatchable);
    }
    // Values that are not exception instances are never uncatchable.
    EXPECT_FALSE(nx_obj_exception_is_uncatchable_by_catch_all(int_obj(1)));
    // The type object is not an instance, so even KeyboardInterrupt itself gives false here, and
    // NULL is accepted as input.
    EXPECT_FALSE(nx_obj_exception_is_uncatchable_by_catch_all(NX_OBJ_FROM_PTR(&nx_type_KeyboardInterrupt)));
    EXPECT_FALSE(nx_obj_exception_is_uncatchable_by_catch_all(NX_OBJ_NULL));
}

TEST_F(ExceptTest, NonExceptionsAreRecognised) {
    // Covers an immediate integer, constants, a heap string and a type object, since the checks
    // must work on handles of every one of these kinds without assuming an object in memory.
    nx_obj_t values[] = {int_obj(3), nx_const_none, str_obj("x"), nx_const_empty_tuple,
                         NX_OBJ_FROM_PTR(&nx_type_int)};
    for (nx_obj_t v : values) {
        EXPECT_FALSE(nx_obj_is_native_exception_instance(v));
        EXPECT_FALSE(nx_obj_is_exception_instance(v));
    }
    // A type that is not an exception and a value that is not a type are both answered with false
    // rather than an error.
    EXPECT_FALSE(nx_obj_is_exception_type(NX_OBJ_FROM_PTR(&nx_type_int)));
    EXPECT_FALSE(nx_obj_is_exception_type(int_obj(3)));
    EXPECT_FALSE(nx_obj_is_exception_instance(NX_OBJ_NULL));
}

// ---- Construction ----------------------------------------------------------------------

TEST_F(ExceptTest, ConstructionKeepsArgumentsAndStartsCleared) {
    nx_obj_t exc = new_exc(&nx_type_ValueError, {int_obj(1), str_obj("b")});
    nx_obj_exception_t *e = native(exc);
    ASSERT_EQ(e->args->len, 2u);
    EXPECT_EQ(e->args->items[0], int_obj(1));
    EXPECT_EQ(str_of(e->args->items[1]), "b");
    // A new exception points at a shared empty traceback, not at NULL, so its traceback can be
    // read without a null check. Cause and context do start as NULL.
    EXPECT_EQ(e->traceback, &nx_const_empty_traceback_obj);
    EXPECT_EQ(e->cause, NX_OBJ_NULL);
    EXPECT_EQ(e->context, NX_OBJ_NULL);
    EXPECT_FALSE(e->suppress_context);
    EXPECT_FALSE(e->marked);
    // The exception's value is its first argument, even when there are more; with none it is None,
    // as checked below.
    EXPECT_EQ(nx_obj_exception_get_value(exc), int_obj(1));
    // No arguments: the shared empty tuple.
    nx_obj_t empty = new_exc(&nx_type_ValueError);
    EXPECT_EQ(NX_OBJ_FROM_PTR(native(empty)->args), nx_const_empty_tuple);
    EXPECT_EQ(nx_obj_exception_get_value(empty), nx_const_none);
}

TEST_F(ExceptTest, MakeNewRejectsKeywordsAndIsReachedThroughTheType) {
    // The array is used in two ways. With counts 0 and 1 it is a single keyword pair, args=1,
    // which must be refused. With counts 2 and 0 the same two handles are plain positional
    // arguments.
    nx_obj_t args[2] = {NX_OBJ_NEW_QSTR(NX_QSTR_args), int_obj(1)};
    nx_obj_t exc = nx_test_catch_call([&] { nx_obj_exception_make_new(&nx_type_ValueError, 0, 1, args); });
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_TypeError)) << nx_test_exc_text(exc);
    nx_obj_t made = nx_obj_exception_make_new(&nx_type_KeyError, 2, 0, args);
    EXPECT_EQ(nx_obj_get_type(made), &nx_type_KeyError);
    EXPECT_EQ(native(made)->args->len, 2u);
}

TEST_F(ExceptTest, MessageExceptionsFormatTheirText) {
    nx_obj_t exc = nx_obj_new_exception_msg_varg(&nx_type_ValueError, NX_ERROR_TEXT("%q out of range"),
                                                 (unsigned)NX_QSTR_index);
    ASSERT_EQ(native(exc)->args->len, 1u);
    nx_obj_t msg = native(exc)->args->items[0];
    EXPECT_TRUE(nx_obj_is_str(msg));
    EXPECT_EQ(str_of(msg), "index out of range");
    // The string's hash is that of its text.
    EXPECT_EQ((size_t)((nx_obj_str_t *)NX_OBJ_TO_PTR(msg))->hash, qstr_compute_hash((const uint8_t *)"index out of range", 18));
    EXPECT_EQ(nx_test_exc_text(exc), "ValueError: index out of range");
    // A message without directives.
    nx_obj_t plain = nx_obj_new_exception_msg(&nx_type_RuntimeError, NX_ERROR_TEXT("maximum recursion depth exceeded"));
    EXPECT_EQ(nx_test_exc_text(plain), "RuntimeError: maximum recursion depth exceeded");
    // The raise family produces the same objects.
    nx_obj_t raised = nx_test_catch_call([] { nx_raise_msg(&nx_type_IndexError, NULL); });
    EXPECT_EQ(nx_test_exc_text(raised), "IndexError: ");
    raised = nx_test_catch_call([] { nx_raise_OSError(NX_ENOENT); });
    EXPECT_EQ(nx_test_exc_text(raised), "OSError: [Errno 2] No such file/directory");
    raised = nx_test_catch_call([] { nx_raise_StopIteration(NX_OBJ_NULL); });
    EXPECT_EQ(native(raised)->args->len, 0u);
}

TEST_F(ExceptTest, MessageWithTheHeapLockedHasNoArguments) {
    // Only the creation runs under the lock. The message string cannot be allocated then, so the
    // text is dropped, but the exception still has the requested type and nothing is raised in its
    // place.
    gc_lock();
    nx_obj_t exc = nx_obj_new_exception_msg(&nx_type_ValueError, NX_ERROR_TEXT("maximum recursion depth exceeded"));
    gc_unlock();
    EXPECT_TRUE(nx_test_exc_is(exc, &nx_type_ValueError));
    EXPECT_EQ(native(exc)->args->len, 0u);
    EXPECT_EQ(nx_test_exc_text(exc), "ValueError: ");
}

// ---- str / repr ------------------------------------------------------------------------

struct StrCase {
    // Looked up with type_by_name, as the generated rows are plain text.
    const char *type;
    // The arguments in the code read by decode_args: "i2|sx" stands for the integer 2 and the
    // string "x", and an empty text for no arguments.
    const char *args;
    const char *text;
};

const StrCase kStrTable[] = {
#include "data/except_str_table.inc"
};

// Splits the text at '|' and decodes each field by its first letter. For "i2|sx" the first bar is
// at 2, giving the field "i2"; the search goes on from 3, finds no bar, and "sx" is the last
// field. A lone "s" is the empty string. A string cannot contain '|', and a row can have at most
// five fields, the capacity of Args.
Args decode_args(const std::string &enc) {
    Args out;
    if (enc.empty()) {
        return out;
    }
    size_t pos = 0;
    for (;;) {
        size_t bar = enc.find('|', pos);
        // With no further bar the field runs to the end of the text, which is also what ends the
        // loop below.
        std::string f = enc.substr(pos, bar == std::string::npos ? std::string::npos : bar - pos);
        switch (f[0]) {
            case 'i':
                out.items[out.n++] = int_obj(std::stoi(f.substr(1)));
                break;
            case 's':
                out.items[out.n++] = str_obj(f.c_str() + 1);
                break;
            case 'N':
                out.items[out.n++] = nx_const_none;
                break;
            case 'T':
                out.items[out.n++] = nx_const_true;
                break;
            case 'F':
                out.items[out.n++] = nx_const_false;
                break;
            case 'e':
                out.items[out.n++] = nx_const_empty_tuple;
                break;
            default:
                // Marks the test as failed and goes on with the next field. An empty field gets
                // here too, because f[0] of an empty std::string is a zero character.
                ADD_FAILURE() << "bad argument code " << f;
        }
        if (bar == std::string::npos) {
            return out;
        }
        pos = bar + 1;
    }
}

TEST_F(ExceptTest, StrFormsMatchTheGeneratedTable) {
    for (const auto &c : kStrTable) {
        SCOPED_TRACE(std::string(c.type) + "(" + c.args + ")");
        const nx_obj_type_t *t = type_by_name(c.type);
        // ASSERT rather than EXPECT: a name without a row in the hierarchy table must stop the
        // test before the null type is used.
        ASSERT_NE(t, nullptr);
        // The decoded list is a temporary that lives to the end of this statement, so it is still
        // in the frame while the exception is being allocated.
        nx_obj_t exc = new_exc(t, decode_args(c.args));
        EXPECT_EQ(nx_test_print(exc, PRINT_STR), c.text);
        // The report's last line: the type name, ": ", then the str form.
        EXPECT_EQ(nx_test_print(exc, PRINT_EXC), std::string(c.type) + ": " + c.text);
    }
}

// Uses no, one and two arguments because the str form treats them differently: nothing, the
// argument itself, or the whole tuple. One argument 'a' gives a, while 'a' and 1 give ('a', 1).
// The repr form uses the tuple throughout, hence the trailing comma in ValueError('a',).
TEST_F(ExceptTest, PrintedFormsByKind) {
    nx_obj_t none = new_exc(&nx_type_ValueError);
    nx_obj_t one = new_exc(&nx_type_ValueError, {str_obj("a")});
    nx_obj_t two = new_exc(&nx_type_ValueError, {str_obj("a"), int_obj(1)});
    struct {
        nx_obj_t exc;
        int kind;
        const char *text;
    } cases[] = {
        {none, PRINT_REPR, "ValueError()"},
        {one, PRINT_REPR, "ValueError('a',)"},
        {two, PRINT_REPR, "ValueError('a', 1)"},
        {none, PRINT_STR, ""},
        {one, PRINT_STR, "a"},
        {two, PRINT_STR, "('a', 1)"},
        {none, PRINT_EXC, "ValueError: "},
        {one, PRINT_EXC, "ValueError: a"},
        {two, PRINT_EXC, "ValueError: ('a', 1)"},
        // Other kinds print the arguments tuple.
        {one, PRINT_RAW, "('a',)"},
        {none, PRINT_RAW, "()"},
        // A user subclass: its class name has been printed already.
        {one, PRINT_EXC | PRINT_EXC_SUBCLASS, ": a"},
        {none, PRINT_EXC | PRINT_EXC_SUBCLASS, ": "},
        {one, PRINT_STR | PRINT_EXC_SUBCLASS, "a"},
        {two, PRINT_STR | PRINT_EXC_SUBCLASS, "('a', 1)"},
        {one, PRINT_REPR | PRINT_EXC_SUBCLASS, "('a',)"},
        {two, PRINT_REPR | PRINT_EXC_SUBCLASS, "('a', 1)"},
    };
    // Goes through print_kind, as the subclass flag is not a kind that stands alone.
    for (auto &c : cases) {
        EXPECT_EQ(print_kind(c.exc, c.kind), c.text) << "kind " << c.kind;
    }
}

TEST_F(ExceptTest, OSErrorPrintedForms) {
    // The errno form needs exactly the type OSError, one or two arguments and a known integer
    // first. So 2 and 'x' give "[Errno 2] No such file/directory: x", while 999 and 'x' fall back
    // to the ordinary tuple form. Numbers with no description show their symbolic name instead.
    struct {
        const nx_obj_type_t *type;
        Args args;
        const char *str;
    } cases[] = {
        {&nx_type_OSError, {int_obj(2)}, "[Errno 2] No such file/directory"},
        {&nx_type_OSError, {int_obj(2), str_obj("x")}, "[Errno 2] No such file/directory: x"},
        {&nx_type_OSError, {int_obj(30)}, "[Errno 30] Read-only filesystem"},
        {&nx_type_OSError, {int_obj(1)}, "[Errno 1] Operation not permitted"},
        // Known by name only.
        {&nx_type_OSError, {int_obj(9)}, "[Errno 9] EBADF"},
        {&nx_type_OSError, {int_obj(110 + 6), str_obj("t")}, "[Errno 116] ETIMEDOUT: t"},
        // Unknown errno, non-integer first argument, three arguments.
        {&nx_type_OSError, {int_obj(999)}, "999"},
        {&nx_type_OSError, {int_obj(999), str_obj("x")}, "(999, 'x')"},
        {&nx_type_OSError, {str_obj("2")}, "2"},
        {&nx_type_OSError, {int_obj(2), str_obj("x"), str_obj("f")}, "(2, 'x', 'f')"},
        {&nx_type_OSError, {}, ""},
        // The errno form is for OSError itself only.
        {&nx_type_TimeoutError, {int_obj(2)}, "2"},
        {&nx_type_ConnectionError, {int_obj(2), str_obj("x")}, "(2, 'x')"},
    };
    // The PRINT_EXC form is the type name, a colon and a space in front of the same text, for the
    // errno form as well as the fallback.
    for (auto &c : cases) {
        nx_obj_t exc = new_exc(c.type, c.args);
        EXPECT_EQ(nx_test_print(exc, PRINT_STR), c.str);
        EXPECT_EQ(nx_test_print(exc, PRINT_EXC), std::string(qstr_str(c.type->name)) + ": " + c.str);
    }
    // The repr shows the raw arguments and makes no use of the error text.
    EXPECT_EQ(nx_test_print(new_exc(&nx_type_OSError, {int_obj(2)}), PRINT_REPR), "OSError(2,)");
}

// ---- Attributes ------------------------------------------------------------------------

TEST_F(ExceptTest, AttributeLoads) {
    nx_obj_t exc = new_exc(&nx_type_ValueError, {int_obj(4)});
    // Loading args returns the tuple held in the record, not a copy; the check compares handles.
    EXPECT_EQ(load(exc, NX_QSTR_args), NX_OBJ_FROM_PTR(native(exc)->args));
    // An unset cause or context is NULL in the record but is seen as None through the attribute. A
    // NULL result would mean that the attribute does not exist.
    EXPECT_EQ(load(exc, NX_QSTR___cause__), nx_const_none);
    EXPECT_EQ(load(exc, NX_QSTR___context__), nx_const_none);
    EXPECT_EQ(load(exc, NX_QSTR___suppress_context__), nx_const_false);
    // The empty traceback constant is returned as itself.
    EXPECT_EQ(load(exc, NX_QSTR___traceback__), NX_OBJ_FROM_PTR(&nx_const_empty_traceback_obj));
    // The printed form contains an address, so only its start is compared: rfind with position 0
    // can match only at the beginning.
    EXPECT_EQ(nx_test_print(load(exc, NX_QSTR___traceback__), PRINT_REPR).rfind("<traceback object at ", 0), 0u);
    // value: StopIteration itself only.
    EXPECT_EQ(load(exc, NX_QSTR_value), NX_OBJ_NULL);
    // The value is the first argument, or None without arguments. StopAsyncIteration is not
    // treated as StopIteration here and has no such attribute.
    EXPECT_EQ(load(new_exc(&nx_type_StopIteration, {int_obj(7)}), NX_QSTR_value), int_obj(7));
    EXPECT_EQ(load(new_exc(&nx_type_StopIteration), NX_QSTR_value), nx_const_none);
    EXPECT_EQ(load(new_exc(&nx_type_StopAsyncIteration, {int_obj(7)}), NX_QSTR_value), NX_OBJ_NULL);
    // Names the record does not have, and the errno names outside OSError.
    EXPECT_EQ(load(exc, NX_QSTR_index), NX_OBJ_NULL);
    // On a type outside the OSError family these names are missing rather than None.
    EXPECT_EQ(load(exc, NX_QSTR_errno), NX_OBJ_NULL);
    EXPECT_EQ(load(exc, NX_QSTR_filename), NX_OBJ_NULL);
}

TEST_F(ExceptTest, OSErrorAttributes) {
    nx_obj_t none = nx_const_none;
    struct {
        const nx_obj_type_t *type;
        Args args;
        // The trailing underscore keeps the name apart from errno, which is a macro in the C
        // library.
        nx_obj_t errno_;
        const char *strerror;  // NULL: None
        // A row cannot name its own string object, because another str_obj call with the same text
        // need not give the same handle. NULL therefore tells the loop to compare with the
        // argument stored in the row.
        nx_obj_t filename;     // NX_OBJ_NULL: the third argument
        // The fourth argument is passed over: with five arguments, filename2 is the last one, and
        // with four it is still None.
        bool filename2_is_fifth;
    } cases[] = {
        {&nx_type_OSError, {}, none, nullptr, none, false},
        {&nx_type_OSError, {int_obj(2)}, int_obj(2), "No such file/directory", none, false},
        {&nx_type_OSError, {int_obj(9)}, int_obj(9), "EBADF", none, false},
        {&nx_type_OSError, {int_obj(999)}, int_obj(999), nullptr, none, false},
        {&nx_type_OSError, {none}, none, nullptr, none, false},
        {&nx_type_OSError, {int_obj(1), str_obj("a")}, int_obj(1), "a", none, false},
        {&nx_type_OSError, {int_obj(1), str_obj("a"), str_obj("f")}, int_obj(1), "a", NX_OBJ_NULL, false},
        {&nx_type_OSError, {int_obj(1), str_obj("a"), str_obj("f"), int_obj(0)}, int_obj(1), "a", NX_OBJ_NULL, false},
        {&nx_type_OSError, {int_obj(1), str_obj("a"), str_obj("f"), int_obj(0), str_obj("g")}, int_obj(1), "a",
         NX_OBJ_NULL, true},
        // Subclasses have the attributes too.
        {&nx_type_TimeoutError, {int_obj(116)}, int_obj(116), "ETIMEDOUT", none, false},
        {&nx_type_BrokenPipeError, {int_obj(5), str_obj("p"), str_obj("q")}, int_obj(5), "p", NX_OBJ_NULL, false},
    };
    for (size_t i = 0; i < NX_ARRAY_SIZE(cases); i++) {
        auto &c = cases[i];
        SCOPED_TRACE(i);
        nx_obj_t exc = new_exc(c.type, c.args);
        EXPECT_EQ(load(exc, NX_QSTR_errno), c.errno_);
        nx_obj_t se = load(exc, NX_QSTR_strerror);
        // The second argument is the error text when present: 1 with "a" gives "a", not the text
        // known for 1. With the number alone, the text comes from the error tables, and a number
        // not found there gives None.
        if (c.strerror == nullptr) {
            EXPECT_EQ(se, nx_const_none);
        } else {
            ASSERT_TRUE(nx_obj_is_str(se));
            EXPECT_EQ(str_of(se), c.strerror);
        }
        nx_obj_t fn = load(exc, NX_QSTR_filename);
        // Compares handles, so the attribute has to return the very object passed to the
        // constructor.
        EXPECT_EQ(fn, c.filename == NX_OBJ_NULL ? c.args.items[2] : c.filename);
        EXPECT_EQ(load(exc, NX_QSTR_filename2), c.filename2_is_fifth ? c.args.items[4] : nx_const_none);
    }
}

TEST_F(ExceptTest, ChainAttributeStores) {
    nx_obj_t exc = new_exc(&nx_type_ValueError);
    nx_obj_t other = new_exc(&nx_type_KeyError);
    nx_obj_t base = new_exc(&nx_type_BaseException);
    // __context__ leaves __suppress_context__ alone.
    EXPECT_TRUE(store(exc, NX_QSTR___context__, other));
    EXPECT_EQ(load(exc, NX_QSTR___context__), other);
    EXPECT_EQ(load(exc, NX_QSTR___suppress_context__), nx_const_false);
    EXPECT_TRUE(store(exc, NX_QSTR___context__, nx_const_none));
    // Storing None clears the field to NULL, and the load turns it back into None.
    EXPECT_EQ(native(exc)->context, NX_OBJ_NULL);
    EXPECT_EQ(load(exc, NX_QSTR___context__), nx_const_none);
    // __cause__ sets it, for None too.
    EXPECT_TRUE(store(exc, NX_QSTR___cause__, base));
    EXPECT_EQ(load(exc, NX_QSTR___cause__), base);
    // Setting a cause hides the context in reports, so the flag is switched on by the store
    // itself.
    EXPECT_EQ(load(exc, NX_QSTR___suppress_context__), nx_const_true);
    // Cleared by hand so that the next store can show that a None cause sets the flag as well.
    native(exc)->suppress_context = false;
    EXPECT_TRUE(store(exc, NX_QSTR___cause__, nx_const_none));
    EXPECT_EQ(load(exc, NX_QSTR___cause__), nx_const_none);
    EXPECT_TRUE(native(exc)->suppress_context);
    // __suppress_context__ takes the truth value.
    EXPECT_TRUE(store(exc, NX_QSTR___suppress_context__, int_obj(0)));
    EXPECT_FALSE(native(exc)->suppress_context);
    EXPECT_TRUE(store(exc, NX_QSTR___suppress_context__, str_obj("x")));
    EXPECT_TRUE(native(exc)->suppress_context);
    // __traceback__: None is the empty constant; another exception's record is taken.
    nx_obj_exception_add_traceback(other, NX_QSTR__lt_stdin_gt_, 4, NX_QSTR__lt_module_gt_);
    nx_obj_t tb = load(other, NX_QSTR___traceback__);
    // The source must have a real record of its own. With the shared empty one, the store and load
    // below would pass without proving anything.
    ASSERT_NE(tb, NX_OBJ_FROM_PTR(&nx_const_empty_traceback_obj));
    EXPECT_TRUE(store(exc, NX_QSTR___traceback__, tb));
    // The record is shared, not copied: both exceptions now point to the same traceback.
    EXPECT_EQ(load(exc, NX_QSTR___traceback__), tb);
    EXPECT_TRUE(store(exc, NX_QSTR___traceback__, nx_const_none));
    EXPECT_EQ(native(exc)->traceback, &nx_const_empty_traceback_obj);
}

TEST_F(ExceptTest, StoresThatFail) {
    nx_obj_t exc = new_exc(&nx_type_ValueError);
    // There are two kinds of failure. A value of the wrong type raises TypeError with a text
    // naming the attribute, and this includes an exception class given as a cause, where an
    // instance is needed. A read-only or unknown attribute, and a delete, are just refused.
    struct {
        qstr attr;
        nx_obj_t value;
        const char *error;  // NULL: refused without an error (AttributeError in the runtime)
    } cases[] = {
        {NX_QSTR___cause__, int_obj(5), "TypeError: __cause__ must be of type BaseException or None, not int"},
        {NX_QSTR___cause__, NX_OBJ_FROM_PTR(&nx_type_ValueError),
         "TypeError: __cause__ must be of type BaseException or None, not type"},
        {NX_QSTR___context__, str_obj("x"), "TypeError: __context__ must be of type BaseException or None, not str"},
        {NX_QSTR___traceback__, int_obj(5), "TypeError: __traceback__ must be of type traceback or None, not int"},
        {NX_QSTR___traceback__, new_exc(&nx_type_ValueError),
         "TypeError: __traceback__ must be of type traceback or None, not ValueError"},
        {NX_QSTR_args, nx_const_empty_tuple, nullptr},
        {NX_QSTR_errno, int_obj(1), nullptr},
        // Deletes.
        {NX_QSTR___cause__, NX_OBJ_NULL, nullptr},
        {NX_QSTR___context__, NX_OBJ_NULL, nullptr},
        {NX_QSTR___traceback__, NX_OBJ_NULL, nullptr},
        {NX_QSTR___suppress_context__, NX_OBJ_NULL, nullptr},
    };
    for (auto &c : cases) {
        SCOPED_TRACE(qstr_str(c.attr));
        // Starts as true so that a refused store has to write false into it. When the store
        // raises, the assignment is skipped and only the exception is checked.
        bool ok = true;
        nx_obj_t raised = nx_test_catch_call([&] { ok = store(exc, c.attr, c.value); });
        if (c.error != nullptr) {
            EXPECT_EQ(nx_test_exc_text(raised), c.error);
        } else {
            // NULL from the catching helper means that nothing was raised.
            EXPECT_EQ(raised, NX_OBJ_NULL);
            EXPECT_FALSE(ok);
        }
    }
    // Nothing was changed by the failed stores.
    nx_obj_exception_t *e = native(exc);
    EXPECT_EQ(e->cause, NX_OBJ_NULL);
    EXPECT_EQ(e->context, NX_OBJ_NULL);
    EXPECT_FALSE(e->suppress_context);
    EXPECT_EQ(e->traceback, &nx_const_empty_traceback_obj);
    EXPECT_EQ(NX_OBJ_FROM_PTR(e->args), nx_const_empty_tuple);
}

TEST_F(ExceptTest, InterpreterChainingSetters) {
    // These setters are for chaining done by the interpreter, and unlike the attribute stores they
    // must not raise, since they run while another exception is being handled. Setting the cause
    // also sets suppress_context; setting the context leaves it as it was.
    nx_obj_t exc = new_exc(&nx_type_ValueError);
    nx_obj_t cause = new_exc(&nx_type_TypeError);
    nx_obj_exception_set_context(exc, cause);
    EXPECT_EQ(native(exc)->context, cause);
    EXPECT_FALSE(native(exc)->suppress_context);
    nx_obj_exception_set_cause(exc, cause);
    EXPECT_EQ(native(exc)->cause, cause);
    EXPECT_TRUE(native(exc)->suppress_context);
    // None and non-exceptions clear; nothing raises.
    nx_obj_exception_set_cause(exc, nx_const_none);
    EXPECT_EQ(native(exc)->cause, NX_OBJ_NULL);
    // The same value stored through the __context__ attribute would raise TypeError; here it just
    // clears the field.
    nx_obj_exception_set_context(exc, int_obj(3));
    EXPECT_EQ(native(exc)->context, NX_OBJ_NULL);
    nx_obj_exception_set_suppress_context(exc, false);
    EXPECT_FALSE(native(exc)->suppress_context);
    // Re-raising an exception inside its own handler does not make it its
    // own context; the context it had stays.
    nx_obj_exception_set_context(exc, cause);
    // Accepting the exception as its own context would turn the chain into a loop for anything
    // that follows it.
    nx_obj_exception_set_context(exc, exc);
    EXPECT_EQ(native(exc)->context, cause);
    // A non-exception target is ignored.
    nx_obj_exception_set_cause(int_obj(1), cause);
    nx_obj_exception_set_context(nx_const_none, cause);
}

// ---- Tracebacks -------------------------------------------------------------------------

TEST_F(ExceptTest, TracebackEntriesGrowOneAtATime) {
    nx_obj_t exc = new_exc(&nx_type_ValueError);
    size_t n;
    size_t *values;
    // The shared empty record reads as zero words, so a caller can loop over the result without a
    // special case.
    nx_obj_exception_get_traceback(exc, &n, &values);
    EXPECT_EQ(n, 0u);
    for (size_t i = 1; i <= 5; i++) {
        // The third entry is added with 0 for the block name, to show that such an entry is stored
        // like the others. Both branches are cast to qstr to give the conditional one type.
        nx_obj_exception_add_traceback(exc, NX_QSTR__lt_stdin_gt_, i * 10, i == 3 ? (qstr)0 : (qstr)NX_QSTR_main);
        nx_obj_traceback_t *tb = native(exc)->traceback;
        // The counts are in words, three for each entry: file, line and block. After two entries
        // both are 6, so there is no spare room and each further entry has to enlarge the array.
        EXPECT_EQ(tb->len, 3 * i);
        EXPECT_EQ(tb->alloc, 3 * i);
        EXPECT_EQ(nx_obj_get_type(NX_OBJ_FROM_PTR(tb)), &nx_type_traceback);
    }
    // Fetched again after the additions, because the array may have moved while growing and the
    // earlier pointer belonged to the empty record.
    nx_obj_exception_get_traceback(exc, &n, &values);
    ASSERT_EQ(n, 15u);
    for (size_t i = 0; i < 5; i++) {
        EXPECT_EQ(values[3 * i], (size_t)NX_QSTR__lt_stdin_gt_);
        EXPECT_EQ(values[3 * i + 1], (i + 1) * 10);
        EXPECT_EQ(values[3 * i + 2], i == 2 ? (size_t)0 : (size_t)NX_QSTR_main);
    }
    // Clearing returns to the shared empty record and drops the chain.
    native(exc)->context = new_exc(&nx_type_KeyError);
    native(exc)->suppress_context = true;
    // The flags and the context are set by hand so that the clear has something to undo.
    native(exc)->marked = true;
    nx_obj_exception_clear_traceback(exc);
    EXPECT_EQ(native(exc)->traceback, &nx_const_empty_traceback_obj);
    EXPECT_EQ(native(exc)->context, NX_OBJ_NULL);
    EXPECT_FALSE(native(exc)->suppress_context);
    EXPECT_FALSE(native(exc)->marked);
    // The empty constant itself was never written to.
    EXPECT_EQ(nx_const_empty_traceback_obj.len, 0);
    EXPECT_EQ(nx_const_empty_traceback_obj.data, nullptr);
}

class ExceptBigHeapTest : public NxHeapTest {
protected:
    // The test needs one block of 65535 words. At four bytes a word that is 262140 bytes, which
    // fits in these 327680 with room for the other objects.
    size_t heap_bytes() const override {
        return 320 * 1024;
    }
};

TEST_F(ExceptBigHeapTest, TracebackStopsGrowingAtTheSixteenBitLimit) {
    nx_obj_t exc = new_exc(&nx_type_ValueError);
    // The first entry gives the exception a record of its own. Without it the lines below would
    // change the shared empty constant.
    nx_obj_exception_add_traceback(exc, NX_QSTR__lt_stdin_gt_, 1, NX_QSTR_main);
    nx_obj_traceback_t *tb = native(exc)->traceback;
    // A record one entry short of the limit (65535 words is 21845 entries),
    // in a block that already has room for the last entry.
    size_t *data = (size_t *)m_malloc(0xffff * sizeof(size_t));
    tb->data = data;
    // This sets 65532 words, or 21844 entries, so one more brings the count to exactly 65535. The
    // length and capacity are equal, so the addition still goes through the path that grows the
    // array.
    tb->alloc = tb->len = 0xffff - 3;
    nx_obj_exception_add_traceback(exc, NX_QSTR__lt_stdin_gt_, 7, NX_QSTR_main);
    EXPECT_EQ(tb->len, 0xffff);
    EXPECT_EQ(tb->alloc, 0xffff);
    // The last entry takes words 65532 to 65534, and the middle one, at 0xffff - 2, is its line
    // number.
    EXPECT_EQ(tb->data[0xffff - 2], 7u);
    // Further entries are dropped; the counts do not wrap.
    nx_obj_exception_add_traceback(exc, NX_QSTR__lt_stdin_gt_, 8, NX_QSTR_main);
    EXPECT_EQ(tb->len, 0xffff);
    EXPECT_EQ(tb->alloc, 0xffff);
    EXPECT_EQ(tb->data[0xffff - 2], 7u);
}

// ---- Heap exhausted --------------------------------------------------------------------

class ExceptFullHeapTest : public NxHeapTest {
protected:
    // Small, so that filling it one block at a time is quick.
    size_t heap_bytes() const override {
        return 16 * 1024;
    }
    // Fills the heap (and any area it could still grow into) with single
    // blocks; no collection runs until the test ends.
    void fill_heap() {
        // The collector cannot see pointers kept in a host vector and would reclaim these blocks
        // at the first failed allocation. With automatic collection off, that allocation returns
        // null and ends the loop.
        NX_STATE_MEM(gc_auto_collect_enabled) = 0;
        void *p;
        while ((p = gc_alloc(16, 0)) != nullptr) {
            blocks.push_back(p);
        }
    }
    // Kept in allocation order, which lets free_pattern look for neighbouring blocks by index.
    std::vector<void *> blocks;
};

TEST_F(ExceptFullHeapTest, ExceptionsDegradeButAreAlwaysMade) {
    // Made while there is still room, so it is an ordinary heap exception with its own argument
    // tuple.
    nx_obj_t keep = new_exc(&nx_type_KeyError, {int_obj(1)});
    fill_heap();
    // The emergency object, with no arguments.
    nx_obj_t exc = nx_obj_new_exception_msg_varg(&nx_type_ValueError, NX_ERROR_TEXT("%q out of range"),
                                                 (unsigned)NX_QSTR_index);
    // With nothing free, the exception is the one set aside in the VM state. It takes on the
    // requested type, and the formatted message is dropped.
    EXPECT_EQ(NX_OBJ_TO_PTR(exc), NX_STATE_VM(nx_emergency_exception_obj));
    EXPECT_EQ(nx_obj_get_type(exc), &nx_type_ValueError);
    EXPECT_EQ(native(exc)->args->len, 0u);
    // Raising never turns into MemoryError.
    nx_obj_t raised = nx_test_catch_call([] { nx_raise_TypeError(NX_ERROR_TEXT("maximum recursion depth exceeded")); });
    // The type asked for is kept. The emergency object is reused for this, so exc from above must
    // not be relied on any more.
    EXPECT_EQ(nx_obj_get_type(raised), &nx_type_TypeError);
    // Tracebacks: the emergency record, without entries while nothing is free.
    nx_obj_exception_add_traceback(raised, NX_QSTR__lt_stdin_gt_, 1, NX_QSTR_main);
    EXPECT_EQ(NX_OBJ_FROM_PTR(native(raised)->traceback), NX_STATE_VM(nx_emergency_traceback_obj));
    // The exception leaves the shared empty constant for a writable record, but there is no room
    // for an entry array, so the length stays 0.
    EXPECT_EQ(native(raised)->traceback->len, 0);
    // The report still prints.
    EXPECT_EQ(report(raised), "TypeError: \n");
    // An exception made earlier loses the entry but stays intact.
    nx_obj_exception_add_traceback(keep, NX_QSTR__lt_stdin_gt_, 1, NX_QSTR_main);
    // Failing to record the entry must not disturb the type or arguments; the next line still
    // prints the 1 it was made with.
    EXPECT_EQ(native(keep)->traceback->len, 0);
    EXPECT_EQ(nx_test_print(keep, PRINT_STR), "1");
}

TEST_F(ExceptFullHeapTest, EarlierTracebackEntriesSurviveAFullHeap) {
    nx_obj_t exc = new_exc(&nx_type_ValueError);
    nx_obj_exception_add_traceback(exc, NX_QSTR__lt_stdin_gt_, 1, NX_QSTR_main);
    // Filled only after the first entry exists, so that its array is a normal heap block with no
    // free neighbour to grow into.
    fill_heap();
    for (int i = 2; i < 10; i++) {
        nx_obj_exception_add_traceback(exc, NX_QSTR__lt_stdin_gt_, i, NX_QSTR_main);
    }
    // The one-entry block cannot grow: the later entries are lost, the
    // first one stays.
    nx_obj_traceback_t *tb = native(exc)->traceback;
    // The eight failed additions leave length and capacity at one entry. Neither may be raised
    // before the larger array has really been obtained.
    EXPECT_EQ(tb->len, 3);
    EXPECT_EQ(tb->alloc, 3);
    EXPECT_EQ(tb->data[1], 1u);
    // The surviving entry is printed in the normal way, so the report is shortened but well
    // formed.
    EXPECT_EQ(report(exc),
              "Traceback (most recent call last):\r\n  File \"<stdin>\", line 1, in main\r\nValueError: \n");
}

TEST_F(ExceptFullHeapTest, TheEmergencyObjectIsResetBeforeReuse) {
    fill_heap();
    nx_obj_t first = new_exc(&nx_type_ValueError);
    // ASSERT, because the rest of the test is about this one object being used twice.
    ASSERT_EQ(NX_OBJ_TO_PTR(first), NX_STATE_VM(nx_emergency_exception_obj));
    // An exception that already exists in the VM state. A newly made one would be the emergency
    // object itself while the heap is full.
    nx_obj_t other = NX_OBJ_FROM_PTR(NX_STATE_VM(nx_kbd_exception));
    nx_obj_exception_set_cause(first, other);
    nx_obj_exception_set_context(first, other);
    native(first)->marked = true;
    // Filled in by hand, like the mark above, so that each field differs from its starting value
    // before the object is used again.
    native(first)->traceback = (nx_obj_traceback_t *)NX_OBJ_TO_PTR(NX_STATE_VM(nx_emergency_traceback_obj));
    nx_obj_t second = new_exc(&nx_type_OSError, {int_obj(2)});
    // Both handles name the same object, so making the second exception also changes what first
    // shows. Code must not hold on to an emergency exception across the creation of another.
    ASSERT_EQ(second, first);
    // Links left from the first use would attach an unrelated cause or traceback to the new error.
    // The argument 2 is lost as well, as there is no room for a tuple.
    nx_obj_exception_t *e = native(second);
    EXPECT_EQ(nx_obj_get_type(second), &nx_type_OSError);
    EXPECT_EQ(e->cause, NX_OBJ_NULL);
    EXPECT_EQ(e->context, NX_OBJ_NULL);
    EXPECT_FALSE(e->suppress_context);
    EXPECT_FALSE(e->marked);
    EXPECT_EQ(e->traceback, &nx_const_empty_traceback_obj);
    EXPECT_EQ(NX_OBJ_FROM_PTR(e->args), nx_const_empty_tuple);
}

TEST_F(ExceptFullHeapTest, WithoutAnEmergencyObjectAStaticOneIsUsed) {
    // An instance whose heap could not even supply the emergency object.
    nx_obj_exception_t *saved = NX_STATE_VM(nx_emergency_exception_obj);
    NX_STATE_VM(nx_emergency_exception_obj) = nullptr;
    // Made before the heap is filled, because the emergency object has just been taken away and
    // the test needs a real heap object to link to.
    nx_obj_t cause = new_exc(&nx_type_KeyError);
    nx_obj_t arg = int_obj(1);
    fill_heap();
    nx_obj_t exc = nx_obj_new_exception_args(&nx_type_ValueError, 1, &arg);
    // Put back right after the creation and before the first ASSERT, which could leave the test
    // early with the VM state still changed.
    NX_STATE_VM(nx_emergency_exception_obj) = saved;
    ASSERT_NE(exc, NX_OBJ_NULL);
    // Shows that the object comes from static memory, which is why the links below are handled
    // differently for it.
    EXPECT_FALSE(gc_ptr_on_heap(NX_OBJ_TO_PTR(exc)));
    EXPECT_EQ(nx_obj_get_type(exc), &nx_type_ValueError);
    // It lives where the collector does not look: it keeps no heap objects.
    EXPECT_EQ(native(exc)->args->len, 0u);
    // The links are accepted without an error but not kept: cause and context remain NULL, and the
    // attribute store still reports success. The suppress flag is set as usual, since it refers to
    // no heap object.
    nx_obj_exception_set_cause(exc, cause);
    nx_obj_exception_set_context(exc, cause);
    EXPECT_TRUE(store(exc, NX_QSTR___context__, cause));
    EXPECT_EQ(native(exc)->cause, NX_OBJ_NULL);
    EXPECT_EQ(native(exc)->context, NX_OBJ_NULL);
    EXPECT_TRUE(native(exc)->suppress_context);
    nx_obj_exception_add_traceback(exc, NX_QSTR__lt_stdin_gt_, 1, NX_QSTR_main);
    // A traceback record would be a heap object too, so the exception stays with the shared
    // constant and loses the entry.
    EXPECT_EQ(native(exc)->traceback, &nx_const_empty_traceback_obj);
    // Stores are still checked.
    nx_obj_t raised = nx_test_catch_call([&] { store(exc, NX_QSTR___cause__, int_obj(5)); });
    EXPECT_TRUE(nx_obj_get_type(raised) == &nx_type_TypeError);
    // An exception in this reduced state can still be reported, with its type and an empty
    // message.
    EXPECT_EQ(report(exc), "ValueError: \n");
}

// Frees single blocks of the full heap so that the next allocations land
// where the test wants them. Returns false if the chosen blocks are not
// consecutive on the heap (then the layout cannot be arranged).
bool free_pattern(std::vector<void *> &blocks, size_t at, const char *pattern) {
    // pattern: one character per block from blocks[at]: '.' freed, 'x' kept.
    for (size_t i = 0; pattern[i] != 0; i++) {
        // The addresses are checked in a first pass over the whole pattern, kept blocks included.
        // A false result therefore leaves the heap as it was, with nothing freed. The pattern must
        // fit within blocks, counted from at.
        if ((uint8_t *)blocks[at + i] != (uint8_t *)blocks[at] + 16 * i) {
            return false;
        }
    }
    // Kept blocks separate the holes, so that a freed block cannot merge with the next hole into a
    // larger one.
    for (size_t i = 0; pattern[i] != 0; i++) {
        if (pattern[i] == '.') {
            gc_free(blocks[at + i]);
        }
    }
    return true;
}

TEST_F(ExceptFullHeapTest, MessageBufferFailureGivesAnEmptyMessage) {
    fill_heap();
    // Makes sure that the indexes used by the pattern, from 100 on, exist.
    ASSERT_GT(blocks.size(), 200u);
    // The string record, then no room for the 69-byte text, then the
    // exception (2 blocks) and its argument tuple (1 block).
    ASSERT_TRUE(free_pattern(blocks, 100, ".x..x.x"));
    // The holes are one, two and one blocks. The largest is 32 bytes, too small for this text, so
    // the request for the buffer fails and leaves that hole for the exception.
    nx_obj_t exc = nx_obj_new_exception_msg(
        &nx_type_RuntimeError, NX_ERROR_TEXT("During handling of the above exception, another exception occurred:"));
    // Only the text failed. The exception itself fits in the two-block hole, so the emergency
    // object is not needed.
    EXPECT_NE(NX_OBJ_TO_PTR(exc), NX_STATE_VM(nx_emergency_exception_obj));
    // There is still one argument, an empty string, because the string record had been obtained.
    // With the heap locked, no argument is left at all.
    ASSERT_EQ(native(exc)->args->len, 1u);
    nx_obj_t msg = native(exc)->args->items[0];
    EXPECT_TRUE(nx_obj_is_str(msg));
    EXPECT_EQ(str_of(msg), "");
    EXPECT_EQ(nx_test_exc_text(exc), "RuntimeError: ");
}

TEST_F(ExceptFullHeapTest, MessageIsTruncatedWhenItCannotGrow) {
    fill_heap();
    ASSERT_GT(blocks.size(), 200u);
    // "%q out of range" expands to 15 bytes: its 16-byte buffer is one block
    // that cannot grow (in place or moved); the exception and the tuple fit.
    ASSERT_TRUE(free_pattern(blocks, 100, ".x.x..x.x"));
    nx_obj_t exc = nx_obj_new_exception_msg_varg(&nx_type_ValueError, NX_ERROR_TEXT("%q out of range"),
                                                 (unsigned)NX_QSTR_index);
    ASSERT_EQ(native(exc)->args->len, 1u);
    nx_obj_t msg = native(exc)->args->items[0];
    EXPECT_EQ(str_of(msg), "index out of ra");
    nx_obj_str_t *s = (nx_obj_str_t *)NX_OBJ_TO_PTR(msg);
    EXPECT_EQ(s->data[s->len], 0);
    EXPECT_EQ((size_t)s->hash, qstr_compute_hash(s->data, s->len));
}

}  // namespace
