// The uncaught-exception report: tracebacks and their limits, chains and
// cycles, protection against failing printers, and exceptions of user
// subclasses (an instance record holding the native exception).
#include <string>

#include "py/objexcept.h"
#include "py/objstr.h"
#include "py/objtuple.h"
#include "py/objtype.h"
#include "py/scheduler.h"
#include "py/stackctrl.h"
#include "test_support.h"

namespace {

void append_sink(void *d, const char *s, size_t n) {
    ((std::string *)d)->append(s, n);
}

std::string report(nx_obj_t exc, nx_int_t limit = 0) {
    std::string out;
    nx_print_t print = {&out, append_sink};
    nx_obj_print_exception_with_limit(&print, exc, limit);
    return out;
}

nx_obj_t str_obj(const char *s) {
    return nx_obj_new_str(s, strlen(s));
}

nx_obj_t exc1(const nx_obj_type_t *t, const char *msg) {
    nx_obj_t arg = str_obj(msg);
    return nx_obj_new_exception_args(t, 1, &arg);
}

nx_obj_exception_t *native(nx_obj_t exc) {
    return nx_obj_exception_get_native(exc);
}

const std::string kHead = "Traceback (most recent call last):\r\n";
const std::string kDuring = "\nDuring handling of the above exception, another exception occurred:\n\n";
const std::string kCause = "\nThe above exception was the direct cause of the following exception:\n\n";

std::string entry(int line, const char *block) {
    return "  File \"<stdin>\", line " + std::to_string(line) + ", in " + block + "\r\n";
}

class ExceptReportTest : public NxHeapTest {};

TEST_F(ExceptReportTest, FunctionCalledFromTheModule) {
    // A ValueError raised in line 1 of a function that code.py calls in line 3.
    nx_obj_t exc = exc1(&nx_type_ValueError, "bad");
    nx_obj_exception_add_traceback(exc, NX_QSTR_code_dot_py, 1, NX_QSTR_main);
    nx_obj_exception_add_traceback(exc, NX_QSTR_code_dot_py, 3, NX_QSTR__lt_module_gt_);
    EXPECT_EQ(report(exc), kHead +
                               "  File \"code.py\", line 3, in <module>\r\n"
                               "  File \"code.py\", line 1, in main\r\n"
                               "ValueError: bad\n");
    // nx_obj_print_exception is the report without a limit.
    std::string out;
    nx_print_t print = {&out, append_sink};
    nx_obj_print_exception(&print, exc);
    EXPECT_EQ(out, report(exc, 0));
}

TEST_F(ExceptReportTest, LimitsChooseTheEntries) {
    nx_obj_t exc = exc1(&nx_type_KeyError, "k");
    // Innermost first: line 1 is the innermost frame, line 3 the outermost.
    nx_obj_exception_add_traceback(exc, NX_QSTR__lt_stdin_gt_, 1, NX_QSTR_main);
    nx_obj_exception_add_traceback(exc, NX_QSTR__lt_stdin_gt_, 2, NX_QSTR_index);
    nx_obj_exception_add_traceback(exc, NX_QSTR__lt_stdin_gt_, 3, NX_QSTR__lt_module_gt_);
    const std::string e1 = entry(1, "main"), e2 = entry(2, "index"), e3 = entry(3, "<module>");
    const std::string tail = "KeyError: k\n";
    struct {
        nx_int_t limit;
        std::string entries;
    } cases[] = {
        {0, e3 + e2 + e1},
        {1, e3},
        {2, e3 + e2},
        {3, e3 + e2 + e1},
        {100, e3 + e2 + e1},
        {NX_SMALL_INT_MAX, e3 + e2 + e1},
        // Negative: the innermost entries, still printed outer to inner
        // (most recent call last).
        {-1, e1},
        {-2, e2 + e1},
        {-3, e3 + e2 + e1},
        {-100, e3 + e2 + e1},
        {NX_SMALL_INT_MIN, e3 + e2 + e1},
        {INT32_MIN, e3 + e2 + e1},
    };
    for (auto &c : cases) {
        EXPECT_EQ(report(exc, c.limit), kHead + c.entries + tail) << "limit " << c.limit;
    }
}

TEST_F(ExceptReportTest, EntriesWithoutBlockAndExceptionsWithoutEntries) {
    nx_obj_t exc = exc1(&nx_type_SyntaxError, "invalid syntax");
    nx_obj_exception_add_traceback(exc, NX_QSTR__lt_stdin_gt_, 7, 0);
    EXPECT_EQ(report(exc), kHead + "  File \"<stdin>\", line 7\nSyntaxError: invalid syntax\n");
    EXPECT_EQ(report(nx_obj_new_exception(&nx_type_ValueError)), "ValueError: \n");
    // A value that is not an exception prints as itself.
    EXPECT_EQ(report(NX_OBJ_NEW_SMALL_INT(5)), "5\n");
}

TEST_F(ExceptReportTest, ChainsPrintTheEarlierExceptionFirst) {
    nx_obj_t inner = exc1(&nx_type_KeyError, "k");
    nx_obj_exception_add_traceback(inner, NX_QSTR__lt_stdin_gt_, 2, NX_QSTR_main);
    nx_obj_t outer = exc1(&nx_type_ValueError, "v");
    nx_obj_exception_add_traceback(outer, NX_QSTR__lt_stdin_gt_, 5, NX_QSTR__lt_module_gt_);
    const std::string inner_text = kHead + entry(2, "main") + "KeyError: k\n";
    const std::string outer_text = kHead + entry(5, "<module>") + "ValueError: v\n";

    // Raised while handling: the context.
    nx_obj_exception_set_context(outer, inner);
    EXPECT_EQ(report(outer), inner_text + kDuring + outer_text);
    // raise ... from ...: the cause, and the context is suppressed.
    nx_obj_t cause = exc1(&nx_type_TypeError, "t");
    nx_obj_exception_set_cause(outer, cause);
    EXPECT_EQ(report(outer), "TypeError: t\n" + kCause + outer_text);
    // Context not suppressed: the context wins over the cause.
    native(outer)->suppress_context = false;
    EXPECT_EQ(report(outer), inner_text + kDuring + outer_text);
    // Suppressed without a cause: nothing chained.
    nx_obj_exception_set_cause(outer, nx_const_none);
    EXPECT_EQ(report(outer), outer_text);
    // The limit applies to every exception of the chain.
    nx_obj_exception_set_suppress_context(outer, false);
    nx_obj_exception_add_traceback(inner, NX_QSTR__lt_stdin_gt_, 9, NX_QSTR__lt_module_gt_);
    EXPECT_EQ(report(outer, 1), kHead + entry(9, "<module>") + "KeyError: k\n" + kDuring + outer_text);
    EXPECT_EQ(report(outer, -1), kHead + entry(2, "main") + "KeyError: k\n" + kDuring + outer_text);
    EXPECT_FALSE(native(inner)->marked);
    EXPECT_FALSE(native(outer)->marked);
}

TEST_F(ExceptReportTest, LongChainsPrintInOrder) {
    nx_obj_t chain[4] = {};  // in the frame, where the collector sees it
    std::string expected;
    const nx_obj_type_t *types[] = {&nx_type_ValueError, &nx_type_KeyError, &nx_type_TypeError, &nx_type_OSError};
    for (int i = 0; i < 4; i++) {
        chain[i] = nx_obj_new_exception(types[i]);
        if (i > 0) {
            nx_obj_exception_set_context(chain[i], chain[i - 1]);
            expected += kDuring;
        }
        expected += std::string(qstr_str(types[i]->name)) + ": \n";
    }
    EXPECT_EQ(report(chain[3]), expected);
}

TEST_F(ExceptReportTest, CyclesArePrintedOnce) {
    nx_obj_t a = exc1(&nx_type_ValueError, "a");
    nx_obj_t b = exc1(&nx_type_KeyError, "b");
    nx_obj_t c = exc1(&nx_type_TypeError, "c");
    // An exception that is its own context (set as `e.__context__ = e` does).
    native(a)->context = a;
    EXPECT_EQ(report(a), "ValueError: a\n");
    // Its own cause.
    nx_obj_exception_set_context(a, nx_const_none);
    nx_obj_exception_set_cause(a, a);
    EXPECT_EQ(report(a), "ValueError: a\n");
    // Two and three exceptions in a ring.
    nx_obj_exception_clear_traceback(a);
    nx_obj_exception_set_context(a, b);
    nx_obj_exception_set_context(b, a);
    EXPECT_EQ(report(a), "KeyError: b\n" + kDuring + "ValueError: a\n");
    EXPECT_EQ(report(b), "ValueError: a\n" + kDuring + "KeyError: b\n");
    nx_obj_exception_set_context(b, c);
    nx_obj_exception_set_cause(c, a);
    EXPECT_EQ(report(a), "TypeError: c\n" + kDuring + "KeyError: b\n" + kDuring + "ValueError: a\n");
    for (nx_obj_t e : {a, b, c}) {
        EXPECT_FALSE(native(e)->marked);
    }
}

TEST_F(ExceptReportTest, VeryLongChainsStopAtTheStackLimit) {
    // Each exception is the context of the next; only the newest is held
    // here, the others are reachable through the chain.
    nx_obj_t last = nx_obj_new_exception(&nx_type_KeyError);
    for (int i = 0; i < 1000; i++) {
        nx_obj_t e = nx_obj_new_exception(i % 2 ? &nx_type_KeyError : &nx_type_ValueError);
        nx_obj_exception_set_context(e, last);
        last = e;
    }
    size_t saved = NX_STATE_THREAD(stack_limit);
    nx_stack_set_limit(nx_stack_usage() + 24 * 1024);
    std::string out;
    nx_obj_t raised = nx_test_catch_call([&] { out = report(last); });
    nx_stack_set_limit(saved);
    EXPECT_EQ(raised, NX_OBJ_NULL);
    // The newest exception closes the report; the chain was cut short.
    const std::string tail = kDuring + "KeyError: \n";
    ASSERT_GE(out.size(), tail.size());
    EXPECT_EQ(out.substr(out.size() - tail.size()), tail);
    size_t separators = 0;
    for (size_t pos = 0; (pos = out.find("During handling", pos)) != std::string::npos; pos++) {
        separators++;
    }
    EXPECT_GT(separators, 0u);
    EXPECT_LT(separators, 1000u);
    // Every mark was cleared on the way out.
    for (nx_obj_t e = last; e != NX_OBJ_NULL; e = native(e)->context) {
        ASSERT_FALSE(native(e)->marked);
    }
}

// ---- Failing printers -------------------------------------------------------------------

enum { RAISE_VALUE_ERROR, RAISE_KEYBOARD_INTERRUPT, RAISE_SYSTEM_EXIT };
int g_print_raises;

void raising_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    (void)self_in;
    (void)kind;
    nx_print_str(print, "half");
    switch (g_print_raises) {
        case RAISE_VALUE_ERROR:
            nx_raise_ValueError(NX_ERROR_TEXT("maximum recursion depth exceeded"));
        case RAISE_KEYBOARD_INTERRUPT:
            nlr_raise(NX_STATE_VM(nx_kbd_exception));
        default:
            nlr_raise(nx_obj_new_exception(&nx_type_SystemExit));
    }
}

NX_DEFINE_CONST_OBJ_TYPE(raising_type, NX_QSTR_object, NX_TYPE_FLAG_NONE, print, raising_print);
const nx_obj_base_t raising_obj = {&raising_type};

TEST_F(ExceptReportTest, FailingArgumentPrinterIsReplaced) {
    nx_obj_t arg = NX_OBJ_FROM_PTR(&raising_obj);
    nx_obj_t exc = nx_obj_new_exception_args(&nx_type_ValueError, 1, &arg);
    nx_obj_exception_add_traceback(exc, NX_QSTR__lt_stdin_gt_, 1, NX_QSTR_main);
    g_print_raises = RAISE_VALUE_ERROR;
    EXPECT_EQ(report(exc), kHead + entry(1, "main") + "ValueError: half<exception str() failed>\n");
    EXPECT_EQ(NX_STATE_THREAD(nx_pending_exception), NX_OBJ_NULL);
    // The failing exception may also be a chained one; the rest still prints.
    nx_obj_t outer = exc1(&nx_type_TypeError, "t");
    nx_obj_exception_set_context(outer, exc);
    EXPECT_EQ(report(outer),
              kHead + entry(1, "main") + "ValueError: half<exception str() failed>\n" + kDuring + "TypeError: t\n");
    // A non-exception value printed by the report is protected too.
    EXPECT_EQ(report(arg), "half<exception str() failed>\n");
}

TEST_F(ExceptReportTest, ProgramStoppingExceptionsInPrintersStayPending) {
    nx_obj_t arg = NX_OBJ_FROM_PTR(&raising_obj);
    nx_obj_t exc = nx_obj_new_exception_args(&nx_type_ValueError, 1, &arg);
    nx_obj_t kbd = NX_OBJ_FROM_PTR(NX_STATE_VM(nx_kbd_exception));
    nx_obj_t reload = NX_OBJ_FROM_PTR(NX_STATE_VM(nx_reload_exception));
    g_print_raises = RAISE_KEYBOARD_INTERRUPT;
    EXPECT_EQ(report(exc), "ValueError: half<exception str() failed>\n");
    EXPECT_EQ(NX_STATE_THREAD(nx_pending_exception), kbd);
    // A pending reload request is not replaced.
    NX_STATE_THREAD(nx_pending_exception) = reload;
    EXPECT_EQ(report(exc), "ValueError: half<exception str() failed>\n");
    EXPECT_EQ(NX_STATE_THREAD(nx_pending_exception), reload);
    NX_STATE_THREAD(nx_pending_exception) = NX_OBJ_NULL;
    g_print_raises = RAISE_SYSTEM_EXIT;
    EXPECT_EQ(report(exc), "ValueError: half<exception str() failed>\n");
    EXPECT_TRUE(nx_obj_exception_match(NX_STATE_THREAD(nx_pending_exception), &nx_type_SystemExit));
    NX_STATE_THREAD(nx_pending_exception) = NX_OBJ_NULL;
}

// A sink that fails after a number of writes (a stream raising OSError).
struct FailingSink {
    std::string out;
    int writes_left;
};

void failing_sink(void *d, const char *s, size_t n) {
    FailingSink *f = (FailingSink *)d;
    if (f->writes_left-- <= 0) {
        nx_raise_OSError(5);
    }
    f->out.append(s, n);
}

TEST_F(ExceptReportTest, FailingSinkEndsTheReportAndClearsTheMarks) {
    nx_obj_t inner = exc1(&nx_type_KeyError, "k");
    nx_obj_exception_add_traceback(inner, NX_QSTR__lt_stdin_gt_, 2, NX_QSTR_main);
    nx_obj_t outer = exc1(&nx_type_ValueError, "v");
    nx_obj_exception_set_context(outer, inner);
    nx_obj_exception_set_context(inner, outer);
    const std::string full = report(outer);
    for (int k = 0; k < 12; k++) {
        FailingSink f = {"", k};
        nx_print_t print = {&f, failing_sink};
        nx_obj_t raised = nx_test_catch_call([&] { nx_obj_print_exception(&print, outer); });
        EXPECT_EQ(raised, NX_OBJ_NULL) << k;
        EXPECT_FALSE(native(inner)->marked) << k;
        EXPECT_FALSE(native(outer)->marked) << k;
        EXPECT_EQ(NX_STATE_THREAD(nx_pending_exception), NX_OBJ_NULL);
    }
    // With enough room the report is whole again.
    EXPECT_EQ(report(outer), full);
}

TEST_F(ExceptReportTest, ExhaustedMachineStackStillReturns) {
    nx_obj_t inner = exc1(&nx_type_KeyError, "k");
    nx_obj_t outer = exc1(&nx_type_ValueError, "v");
    nx_obj_exception_set_context(outer, inner);
    size_t saved = NX_STATE_THREAD(stack_limit);
    nx_stack_set_limit(nx_stack_usage() + 64);
    std::string out;
    nx_obj_t raised = nx_test_catch_call([&] { out = report(outer); });
    nx_stack_set_limit(saved);
    EXPECT_EQ(raised, NX_OBJ_NULL);
    // No room for the chain; the exception line is replaced.
    EXPECT_EQ(out, "<exception str() failed>\n");
    EXPECT_FALSE(native(outer)->marked);
    EXPECT_EQ(report(outer), "KeyError: k\n" + kDuring + "ValueError: v\n");
}

// ---- User subclasses -------------------------------------------------------------------
// A class derived from ValueError: an instance record whose native part is
// a ValueError, printed as the instance printer does (its name, then the
// native exception with PRINT_EXC_SUBCLASS).

enum { ATTR_NONE, ATTR_OVERRIDE, ATTR_RAISE, ATTR_RAISE_KBD };
int g_attr_mode;
nx_obj_t g_attr_override;

void user_print(const nx_print_t *print, nx_obj_t self_in, nx_print_kind_t kind) {
    nx_print_str(print, "MyError");
    nx_obj_t sub = ((nx_obj_instance_t *)NX_OBJ_TO_PTR(self_in))->subobj[0];
    nx_obj_exception_print(print, sub, (nx_print_kind_t)(kind | PRINT_EXC_SUBCLASS));
}

void user_attr(nx_obj_t self_in, qstr attr, nx_obj_t *dest) {
    (void)self_in;
    if (dest[0] != NX_OBJ_NULL || (attr != NX_QSTR___context__ && attr != NX_QSTR___cause__)) {
        return;
    }
    switch (g_attr_mode) {
        case ATTR_OVERRIDE:
            if (attr == NX_QSTR___context__) {
                dest[0] = g_attr_override;
            }
            break;
        case ATTR_RAISE:
            nx_raise_ValueError(NX_ERROR_TEXT("maximum recursion depth exceeded"));
        case ATTR_RAISE_KBD:
            nlr_raise(NX_STATE_VM(nx_kbd_exception));
        default:
            break;
    }
}

NX_DEFINE_CONST_OBJ_TYPE(user_exc_type, NX_QSTR_Exception, NX_TYPE_FLAG_INSTANCE_TYPE, print, user_print, attr,
                         user_attr, parent, &nx_type_ValueError);

nx_obj_t new_user_instance(nx_obj_t sub) {
    nx_obj_instance_t *o = (nx_obj_instance_t *)m_malloc(sizeof(nx_obj_instance_t) + sizeof(nx_obj_t));
    o->base.type = &user_exc_type;
    nx_map_init(&o->members, 0);
    o->subobj[0] = sub;
    return NX_OBJ_FROM_PTR(o);
}

class ExceptUserSubclassTest : public NxHeapTest {
protected:
    void SetUp() override {
        NxHeapTest::SetUp();
        g_attr_mode = ATTR_NONE;
        g_attr_override = NX_OBJ_NULL;
    }
};

TEST_F(ExceptUserSubclassTest, NativePartIsTheException) {
    nx_obj_t sub = exc1(&nx_type_ValueError, "u");
    nx_obj_t inst = new_user_instance(sub);
    EXPECT_TRUE(nx_obj_is_exception_instance(inst));
    EXPECT_FALSE(nx_obj_is_native_exception_instance(inst));
    EXPECT_EQ(NX_OBJ_FROM_PTR(nx_obj_exception_get_native(inst)), sub);
    EXPECT_TRUE(nx_obj_exception_match(inst, &nx_type_ValueError));
    EXPECT_TRUE(nx_obj_exception_match(inst, &nx_type_Exception));
    EXPECT_FALSE(nx_obj_exception_match(inst, &nx_type_KeyError));
    EXPECT_TRUE(nx_obj_is_exception_type(NX_OBJ_FROM_PTR(&user_exc_type)));
    EXPECT_FALSE(nx_obj_exception_is_uncatchable_by_catch_all(inst));
    EXPECT_EQ(nx_obj_exception_get_value(inst), native(sub)->args->items[0]);
    // Tracebacks and chaining go to the native record.
    nx_obj_exception_add_traceback(inst, NX_QSTR__lt_stdin_gt_, 4, NX_QSTR_main);
    EXPECT_EQ(native(sub)->traceback->len, 3);
    nx_obj_t cause = exc1(&nx_type_KeyError, "c");
    nx_obj_exception_set_cause(inst, cause);
    EXPECT_EQ(native(sub)->cause, cause);
    EXPECT_TRUE(native(sub)->suppress_context);
    // Native part not built yet (the marker is not an exception): not an
    // exception instance, and the setters leave it alone.
    nx_obj_t unbuilt = new_user_instance(nx_const_none);
    EXPECT_FALSE(nx_obj_is_exception_instance(unbuilt));
    nx_obj_exception_set_cause(unbuilt, cause);
    nx_obj_exception_set_context(unbuilt, cause);
    EXPECT_FALSE(nx_obj_exception_is_uncatchable_by_catch_all(unbuilt));
}

TEST_F(ExceptUserSubclassTest, ReportUsesTheNativeChain) {
    nx_obj_t inst = new_user_instance(exc1(&nx_type_ValueError, "u"));
    nx_obj_exception_add_traceback(inst, NX_QSTR__lt_stdin_gt_, 4, NX_QSTR_main);
    nx_obj_t cause = exc1(&nx_type_KeyError, "c");
    // raise MyError('u') from KeyError('c'): written by the interpreter.
    nx_obj_exception_set_cause(inst, cause);
    EXPECT_EQ(report(inst), "KeyError: c\n" + kCause + kHead + entry(4, "main") + "MyError: u\n");
    // A user exception as the context of a native one.
    nx_obj_t outer = exc1(&nx_type_TypeError, "t");
    nx_obj_exception_set_context(outer, inst);
    EXPECT_EQ(report(outer),
              "KeyError: c\n" + kCause + kHead + entry(4, "main") + "MyError: u\n" + kDuring + "TypeError: t\n");
    // A cycle through the user exception.
    nx_obj_exception_set_cause(inst, outer);
    EXPECT_EQ(report(outer), kHead + entry(4, "main") + "MyError: u\n" + kDuring + "TypeError: t\n");
}

TEST_F(ExceptUserSubclassTest, ChainLookupsGoThroughTheAttributeProtocol) {
    nx_obj_t inst = new_user_instance(exc1(&nx_type_ValueError, "u"));
    nx_obj_t ctx = exc1(&nx_type_KeyError, "k");
    nx_obj_t cause = exc1(&nx_type_IndexError, "i");
    nx_obj_exception_set_cause(inst, cause);
    nx_obj_exception_set_suppress_context(inst, false);
    // The instance's own answer comes first.
    g_attr_mode = ATTR_OVERRIDE;
    g_attr_override = ctx;
    EXPECT_EQ(report(inst), "KeyError: k\n" + kDuring + "MyError: u\n");
    // None from the lookup: no context, so the cause is looked up.
    g_attr_override = nx_const_none;
    EXPECT_EQ(report(inst), "IndexError: i\n" + kCause + "MyError: u\n");
    // A failing lookup is swallowed.
    g_attr_mode = ATTR_RAISE;
    EXPECT_EQ(report(inst), "MyError: u\n");
    EXPECT_EQ(NX_STATE_THREAD(nx_pending_exception), NX_OBJ_NULL);
    // A KeyboardInterrupt is not swallowed by the lookup: it ends the chain
    // and stays pending; the report itself is still printed.
    g_attr_mode = ATTR_RAISE_KBD;
    EXPECT_EQ(report(inst), "MyError: u\n");
    EXPECT_EQ(NX_STATE_THREAD(nx_pending_exception), NX_OBJ_FROM_PTR(NX_STATE_VM(nx_kbd_exception)));
    NX_STATE_THREAD(nx_pending_exception) = NX_OBJ_NULL;
    EXPECT_FALSE(native(inst)->marked);
}

}  // namespace
