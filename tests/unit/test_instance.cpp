// Interpreter instances: what start_nx builds and what cleanup_after_vm
// hands back and keeps.
#include "lib/simchip/sim_stack.h"
#include "py/objdict.h"
#include "py/objexcept.h"
#include "py/objlist.h"
#include "py/objstr.h"
#include "py/scheduler.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"
#include "supervisor/shared/instance.h"
#include "source_support.h"
#include "test_support.h"

namespace {

// A fresh board for each test; the test starts and ends its instances.
class InstanceTest : public ::testing::Test {
protected:
    void SetUp() override {
        nx_test_board_init();
        prev_traceback_string = NULL;  // it lived in the last test's outer heap
    }
    static start_nx_options_t on_test_stack(size_t pystack_size, size_t heap_start_size) {
        start_nx_options_t options = {};
        options.pystack_size = pystack_size;
        options.heap_start_size = heap_start_size;
        options.stack_top = nx_test_stack_top;
        options.stack_limit = 1024 * 1024;
        return options;
    }
    static size_t pystack_size() {
        return (size_t)(NX_STATE_THREAD(pystack_end) - NX_STATE_THREAD(pystack_start));
    }
    static size_t first_area_size() {
        return (size_t)(NX_STATE_MEM(area).gc_pool_end - NX_STATE_MEM(area).gc_alloc_table_start);
    }
};

TEST_F(InstanceTest, SizesAskedForDefaultsAndSafeMode) {
    struct {
        safe_mode_t safe_mode;
        size_t pystack_asked, heap_asked;
        size_t pystack_min, pystack_max, heap_min, heap_max;  // what the instance got
    } cases[] = {
        {SAFE_MODE_NONE, 0, 0, 2048, 2048, 8192 - 16, 8192},
        {SAFE_MODE_NONE, 4096, 32 * 1024, 4096, 4096, 32 * 1024 - 16, 32 * 1024},
        {SAFE_MODE_NONE, 1, 1, 1, 1, GC_AREA_MIN_BYTES - 16, GC_AREA_MIN_BYTES},
        {SAFE_MODE_NONE, 2048, GC_AREA_MIN_BYTES - 1, 2048, 2048, GC_AREA_MIN_BYTES - 16, GC_AREA_MIN_BYTES},
        // More than the board has: the defaults.
        {SAFE_MODE_NONE, 2048, 2 * 1024 * 1024, 2048, 2048, 8192 - 16, 8192},
        // In safe mode only the defaults.
        {SAFE_MODE_USER, 4096, 32 * 1024, 2048, 2048, 8192 - 16, 8192},
    };
    for (auto &c : cases) {
        start_nx_options_t options = on_test_stack(c.pystack_asked, c.heap_asked);
        start_nx(c.safe_mode, &options);
        EXPECT_GE(pystack_size(), c.pystack_min) << c.pystack_asked;
        EXPECT_LE(pystack_size(), c.pystack_max) << c.pystack_asked;
        EXPECT_GE(first_area_size(), c.heap_min) << c.heap_asked;
        EXPECT_LE(first_area_size(), c.heap_max) << c.heap_asked;
        cleanup_after_vm(NX_OBJ_NULL);
    }
}

TEST_F(InstanceTest, RuntimeAndStackBounds) {
    start_nx_options_t options = on_test_stack(0, 0);
    start_nx(SAFE_MODE_NONE, &options);
    EXPECT_EQ(NX_STATE_THREAD(stack_top), nx_test_stack_top);
    EXPECT_EQ(NX_STATE_THREAD(stack_limit), 1024u * 1024);
    EXPECT_EQ(nx_test_print(NX_STATE_VM(sys_mutable)[NX_SYS_MUTABLE_PATH], PRINT_REPR), "['', '/', '/lib']");
    EXPECT_EQ(nx_test_print(NX_OBJ_FROM_PTR(NX_STATE_VM(nx_sys_argv_obj)), PRINT_REPR), "[]");
    EXPECT_NE(NX_STATE_VM(nx_kbd_exception), nullptr);
    EXPECT_EQ(nx_globals_get(), NX_STATE_VM(dict_main));
    cleanup_after_vm(NX_OBJ_NULL);
}

// Without a stack of its own the instance takes the port's, less the
// reserve for raising the recursion error. (It runs there: the collector
// scans up to the top.)
struct stack_bounds_t {
    char *top;
    size_t limit;
};

void on_board_stack(void *bounds) {
    start_nx(SAFE_MODE_NONE);
    *(stack_bounds_t *)bounds = {NX_STATE_THREAD(stack_top), NX_STATE_THREAD(stack_limit)};
    nx_obj_list_append(nx_obj_new_list(0, NULL), NX_OBJ_NEW_SMALL_INT(1));
    cleanup_after_vm(NX_OBJ_NULL);
}

TEST_F(InstanceTest, ThePortsStackByDefault) {
    stack_bounds_t bounds = {};
    sim_call_on_stack(port_stack_get_top(), port_stack_get_limit(), on_board_stack, &bounds);
    uint8_t *top = (uint8_t *)port_stack_get_top();
    EXPECT_EQ(bounds.top, (char *)top);
    EXPECT_EQ(bounds.limit, (size_t)(top - (uint8_t *)port_stack_get_limit()) - KORVANE_EXCEPTION_STACK_SIZE);
}

TEST_F(InstanceTest, EachInstanceStartsFreshAndHandsEverythingBack) {
    size_t free_at_start = port_heap_get_largest_free_size();
    for (int run = 0; run < 3; run++) {
        start_nx_options_t options = on_test_stack(0, 0);
        start_nx(SAFE_MODE_NONE, &options);
        EXPECT_EQ(nx_test_print(NX_OBJ_FROM_PTR(NX_STATE_VM(nx_loaded_modules_dict)), PRINT_REPR), "{}");
        EXPECT_FALSE(nx_hal_is_interrupted());
        // Grow the heap well past its first area, and leave an interrupt pending.
        nx_obj_t keep = nx_obj_new_list(0, NULL);
        nx_store_global(NX_QSTR_value, keep);
        for (int i = 0; i < 200; i++) {
            nx_obj_list_append(keep, nx_obj_new_list(8, NULL));
        }
        EXPECT_GT(gc_area_count(), 1u);
        nx_sched_keyboard_interrupt();
        cleanup_after_vm(NX_OBJ_NULL);
        EXPECT_EQ(port_heap_get_largest_free_size(), free_at_start) << run;
        // Nothing of the instance is reachable: an interrupt now finds none.
        EXPECT_EQ(NX_STATE_VM(nx_kbd_exception), nullptr);
        EXPECT_EQ(NX_STATE_THREAD(nx_pending_exception), NX_OBJ_NULL);
        nx_sched_keyboard_interrupt();
        EXPECT_EQ(NX_STATE_THREAD(nx_pending_exception), NX_OBJ_NULL);
        EXPECT_FALSE(gc_alloc_possible());
    }
}

TEST_F(InstanceTest, TheUncaughtExceptionsReportOutlivesTheInstance) {
    auto start = [] {
        start_nx_options_t options = on_test_stack(0, 0);
        start_nx(SAFE_MODE_NONE, &options);
    };
    start();
    nx_obj_t exc = nx_test_call_type(&nx_type_ValueError, {nx_obj_new_str_from_cstr("bad value")});
    nx_obj_exception_add_traceback(exc, qstr_from_str("code.py"), 7, NX_QSTR__lt_module_gt_);
    std::string report;
    nx_print_t print = {&report, [](void *data, const char *str, size_t len) {
                            ((std::string *)data)->append(str, len);
                        }};
    nx_obj_print_exception(&print, exc);
    ASSERT_NE(report, "");
    cleanup_after_vm(exc);
    ASSERT_NE(prev_traceback_string, nullptr);
    EXPECT_EQ(std::string(prev_traceback_string), report);

    // NX_OBJ_SENTINEL keeps it; the reload request is no error; NULL drops it.
    start();
    cleanup_after_vm(NX_OBJ_SENTINEL);
    ASSERT_NE(prev_traceback_string, nullptr);
    EXPECT_EQ(std::string(prev_traceback_string), report);
    start();
    cleanup_after_vm(NX_OBJ_FROM_PTR(NX_STATE_VM(nx_reload_exception)));
    EXPECT_EQ(prev_traceback_string, nullptr);
    start();
    cleanup_after_vm(nx_obj_new_exception(&nx_type_KeyboardInterrupt));
    ASSERT_NE(prev_traceback_string, nullptr);
    EXPECT_NE(std::string(prev_traceback_string).find("KeyboardInterrupt"), std::string::npos);
    start();
    cleanup_after_vm(NX_OBJ_NULL);
    EXPECT_EQ(prev_traceback_string, nullptr);
}

TEST_F(InstanceTest, AReportWhoseStrRaisesOrChangesIsKeptAsCounted) {
    // Both printings of the report call the value's __str__: an error there
    // never escapes tear-down (the report prints its fallback), and a second
    // printing of another length is cut to the counted one.
    struct {
        const char *src;
        const char *kept;
    } cases[] = {
        {"class V:\n"
         "    def __str__(self):\n"
         "        raise RuntimeError('no')\n"
         "exc = ValueError(V())\n",
         "ValueError: <exception str() failed>\n"},
        {"n = [0]\n"
         "class V:\n"
         "    def __str__(self):\n"
         "        n[0] += 1\n"
         "        if n[0] > 1:\n"
         "            raise RuntimeError('second')\n"
         "        return 'first'\n"
         "exc = ValueError(V())\n",
         "ValueError: <excep"},  // the fallback, cut at the length counted first
        {"n = [0]\n"
         "class V:\n"
         "    def __str__(self):\n"
         "        n[0] += 1\n"
         "        return 'short' if n[0] == 1 else 'much longer text'\n"
         "exc = ValueError(V())\n",
         "ValueError: much l"},
    };
    for (const auto &c : cases) {
        start_nx_options_t options = on_test_stack(0, 0);
        start_nx(SAFE_MODE_NONE, &options);
        ASSERT_EQ(nx_test_source(c.src, NX_PARSE_FILE_INPUT), "");
        nx_obj_t exc = nx_obj_dict_get(NX_OBJ_FROM_PTR(NX_STATE_VM(dict_main)), NX_OBJ_NEW_QSTR(qstr_from_str("exc")));
        cleanup_after_vm(exc);
        ASSERT_NE(prev_traceback_string, nullptr) << c.src;
        EXPECT_EQ(std::string(prev_traceback_string), c.kept) << c.src;
        EXPECT_FALSE(gc_alloc_possible());
    }
}

// What the registered tear-down function saw when it ran.
int teardown_calls;
bool teardown_saw_heap;

void record_teardown(void) {
    ++teardown_calls;
    teardown_saw_heap = gc_alloc_possible();
}

TEST_F(InstanceTest, TearDownFunctionsRunWhileTheHeapStillExists) {
    ASSERT_TRUE(instance_add_teardown(record_teardown));
    ASSERT_TRUE(instance_add_teardown(record_teardown));  // once only
    teardown_calls = 0;
    start_nx_options_t options = on_test_stack(0, 0);
    start_nx(SAFE_MODE_NONE, &options);
    cleanup_after_vm(NX_OBJ_NULL);
    EXPECT_EQ(teardown_calls, 1);
    EXPECT_TRUE(teardown_saw_heap);
    EXPECT_FALSE(gc_alloc_possible());
}

using InstanceDeathTest = InstanceTest;

TEST_F(InstanceDeathTest, NoRoomForTheDefaultsIsSafeMode) {
    // The outer allocator all taken: not even the default sizes fit.
    while (port_malloc(4096, false) != NULL) {
    }
    while (port_malloc(16, false) != NULL) {
    }
    // Safe mode with the reason "no heap" (10).
    EXPECT_EXIT(start_nx(SAFE_MODE_NONE), ::testing::ExitedWithCode(3), "saved word 0xad000aaf");
}

}  // namespace
