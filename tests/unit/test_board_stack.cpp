// Firmware code running on the simulated board's own machine stack (in the
// sanitizer build the same stack scaled for its larger frames).
#include <string>
#include <vector>

#include "lib/simchip/sim_ram.h"
#include "lib/simchip/sim_stack.h"
#include "py/objlist.h"
#include "py/stackctrl.h"
#include "source_support.h"
#include "supervisor/port.h"
#include "supervisor/shared/instance.h"
#include "test_support.h"

namespace {

class BoardStackTest : public NxHeapTest {};

// Runs fn(arg) on the board's stack with the board's depth limit, then
// returns to the host stack and its limit.
void on_board_stack(void (*fn)(void *), void *arg) {
    sim_call_on_stack(port_stack_get_top(), port_stack_get_limit(), fn, arg);
    nx_stack_set_top(nx_test_stack_top);
    nx_stack_set_limit(1024 * 1024);
}

struct Result {
    bool survived;
    bool recursion_raised;
    bool canary_ok;
    uintptr_t sp;
};

// noinline and the volatile array make each level use at least 128 bytes of stack. The bound on n
// ends the recursion if the check never raises.
__attribute__((noinline)) int recurse(int n) {
    volatile char pad[128];
    pad[0] = (char)n;
    nx_cstack_check();
    if (n > 1000000) {
        return n;
    }
    // Using pad after the call keeps it from being a tail call, which could run in constant stack.
    return recurse(n + 1) + pad[0];
}

void collector_and_depth_limit(void *arg) {
    Result *r = (Result *)arg;
    char here;
    r->sp = (uintptr_t)&here;
    nx_stack_use_port_stack(KORVANE_EXCEPTION_STACK_SIZE);
    volatile nx_obj_t list = nx_obj_new_list(0, NULL);
    nx_obj_list_append(list, NX_OBJ_NEW_SMALL_INT(7));
    gc_collect();
    for (int i = 0; i < 200; i++) {
        memset(m_malloc(32), 0x44, 32);
    }
    nx_obj_t *items;
    size_t len;
    nx_obj_list_get(list, &len, &items);
    r->survived = len == 1 && items[0] == NX_OBJ_NEW_SMALL_INT(7);
    nx_obj_t exc = nx_test_catch_call([] { recurse(0); });
    r->recursion_raised = nx_test_exc_is(exc, &nx_type_RuntimeError);
    r->canary_ok = stack_ok();
}

TEST_F(BoardStackTest, CollectorAndDepthLimitOnTheBoardStack) {
    Result r = {};
    on_board_stack(collector_and_depth_limit, &r);
    EXPECT_TRUE(r.survived);
    EXPECT_TRUE(r.recursion_raised);
    EXPECT_TRUE(r.canary_ok);
    EXPECT_TRUE(stack_red_zone_ok());
    EXPECT_LT(r.sp, (uintptr_t)port_stack_get_top());
    EXPECT_GT(r.sp, (uintptr_t)port_stack_get_limit());
    if (sim_ram_at_board_address()) {
        EXPECT_GE(r.sp, 0x200F9C00u);
    }
}

// ---- The worst native work at the depth limit ------------------------------------------------

// Recurses until the depth check raises, then runs work in the deepest frame
// that passed the check: the work has only the reserve below it.
struct LimitWork {
    void (*work)(void);
    bool ran;
};

__attribute__((noinline)) void down_to_limit(LimitWork *w) {
    volatile char pad[32];
    pad[0] = 1;
    nlr_buf_t nlr;
    if (nlr_push(&nlr) == 0) {
        nx_cstack_check();
        down_to_limit(w);
        nlr_pop();
    } else if (!w->ran) {
        w->ran = true;
        w->work();
    }
    (void)pad[0];
}

// A raise with a formatted message, caught where it was raised.
void raise_formatted(void) {
    nx_test_catch_call([] {
        nx_raise_TypeError_varg(NX_ERROR_TEXT("unsupported types for %q: '%q', '%q'"), (unsigned)NX_QSTR___add__,
                                (unsigned)NX_QSTR_int, (unsigned)NX_QSTR_str);
    });
}

void collect_and_allocate(void) {
    gc_collect();
    for (int i = 0; i < 50; i++) {
        m_malloc(48);
    }
}

void raise_the_depth_error(void) {
    nx_test_catch_call([] { nx_raise_recursion_depth(); });
}

// The uncaught-exception report, as a finaliser's protected call prints it.
void report_an_exception(void) {
    nx_obj_t exc = nx_obj_new_exception_msg_varg(&nx_type_ValueError, NX_ERROR_TEXT("can't convert %s to int"), "str");
    nx_obj_exception_add_traceback(exc, NX_QSTR__lt_stdin_gt_, 3, NX_QSTR__lt_module_gt_);
    nx_print_t sink = {nullptr, [](void *, const char *, size_t) {}};
    nx_obj_print_exception(&sink, exc);
}

void limit_work(void *arg) {
    nx_stack_use_port_stack(KORVANE_EXCEPTION_STACK_SIZE);
    nx_stack_fill_unused();
    LimitWork *w = (LimitWork *)arg;
    down_to_limit(w);
}

TEST_F(BoardStackTest, NativeWorkAtTheDepthLimitStaysInTheReserve) {
    struct Case {
        const char *name;
        void (*work)(void);
    };
    const Case cases[] = {
        {"raise with a formatted message", raise_formatted},
        {"collection and allocation", collect_and_allocate},
        {"the depth error itself", raise_the_depth_error},
        {"exception report", report_an_exception},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LimitWork w = {c.work, false};
        on_board_stack(limit_work, &w);
        EXPECT_TRUE(w.ran);
        EXPECT_TRUE(stack_ok());
        EXPECT_TRUE(stack_red_zone_ok());
        // It went past the depth limit, into the reserve, but not past it.
        size_t region = (size_t)((uint8_t *)port_stack_get_top() - (uint8_t *)port_stack_get_limit());
        nx_stack_set_top(port_stack_get_top());
        size_t peak = nx_stack_peak_use();
        nx_stack_set_top(nx_test_stack_top);
        EXPECT_GT(peak, region - KORVANE_EXCEPTION_STACK_SIZE);
        EXPECT_LT(peak, region);
    }
}

// ---- Runaway recursion through the native paths that call back into code ---------------------

// A value stack deep enough that the machine stack's check is what stops
// each runaway recursion.
class BoardStackSourceTest : public NxSourceTest {
protected:
    void SetUp() override {
        nx_test_vm_init(heap_bytes(), 64 * 1024);
    }
};

// Each program defines loop() that recurses through one native path without
// a bytecode call in between, or with one that needs much native stack.
struct ReentryCase {
    const char *name;
    const char *program;
};

const ReentryCase reentry_cases[] = {
    {"instance as its own __call__", "class C: pass\nc = C()\nC.__call__ = c\ndef loop(): c()\n"},
    {"descriptor as its own __get__", "class D: pass\nd = D()\nD.__get__ = d\nD.x = d\ndef loop(): d.x\n"},
    {"class as its own __new__", "class N: pass\nN.__new__ = N\ndef loop(): N()\n"},
    {"class as its own __init__", "class I: pass\nI.__init__ = I\ndef loop(): I()\n"},
    {"__getattr__ calling getattr",
     "class G:\n    def __getattr__(self, n): return getattr(self, n)\ndef loop(): G().x\n"},
    {"eval of itself", "def loop(): eval('loop()')\n"},
    {"sorted inside __lt__",
     "class L:\n    def __lt__(self, o): return sorted([L(), L()])\ndef loop(): sorted([L(), L()])\n"},
    {"__next__ calling next",
     "class T:\n    def __next__(self): return next(self)\ndef loop(): next(T())\n"},
    {"__hash__ in a dict display", "class H:\n    def __hash__(self): return len({self: 1})\ndef loop(): {H(): 1}\n"},
    {"property getter", "class P:\n    @property\n    def x(self): return self.x\ndef loop(): P().x\n"},
    {"deep multiple bases",
     "def loop():\n    A = type('A', (), {})\n    for i in range(2500): A = type('A', (A, object), {})\n"
     "    A.missing\n"},
    {"nested lists compared",
     "def deep():\n    x = []\n    for i in range(1500): x = [x]\n    return x\ndef loop(): deep() == deep()\n"},
};

// After the error: heavy allocation and a collection, with a result to check.
const char *const churn =
    "keep = [[i] * 8 + [str(i) * 3] for i in range(400)]\n"
    "total = sum(len(k) + len(k[8]) for k in keep)\n";

struct ReentryRun {
    const ReentryCase *c;
    std::string error;
    std::string total;
};

void run_reentry(void *arg) {
    ReentryRun *run = (ReentryRun *)arg;
    nx_stack_use_port_stack(KORVANE_EXCEPTION_STACK_SIZE);
    nx_test_source(run->c->program, NX_PARSE_FILE_INPUT);
    for (int round = 0; round < 2; round++) {
        run->error = nx_test_source("loop()", NX_PARSE_EVAL_INPUT);
        nx_test_source(churn, NX_PARSE_FILE_INPUT);
        gc_collect();
        run->total = nx_test_source("total", NX_PARSE_EVAL_INPUT);
    }
}

TEST_F(BoardStackSourceTest, RunawayRecursionStopsAndTheHeapStaysIntact) {
    for (const ReentryCase &c : reentry_cases) {
        SCOPED_TRACE(c.name);
        ReentryRun run = {&c, "", ""};
        on_board_stack(run_reentry, &run);
        EXPECT_EQ(run.error, "RuntimeError: maximum recursion depth exceeded");
        // 400 lists of 9 items and texts of 3 to 9 characters.
        EXPECT_EQ(run.total, "6870");
        EXPECT_TRUE(stack_ok());
        EXPECT_TRUE(stack_red_zone_ok());
    }
}

}  // namespace
