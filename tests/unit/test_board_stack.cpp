// Firmware code running on the simulated board's own machine stack.
#include "lib/simchip/sim_ram.h"
#include "lib/simchip/sim_stack.h"
#include "py/objlist.h"
#include "py/stackctrl.h"
#include "supervisor/port.h"
#include "test_support.h"

namespace {

class BoardStackTest : public NxHeapTest {};

struct Result {
    bool survived;
    bool recursion_raised;
    bool canary_ok;
    uintptr_t sp;
};

#if !NIMBEX_ASAN
__attribute__((noinline)) int recurse(int n) {
    volatile char pad[128];
    pad[0] = (char)n;
    nx_cstack_check();
    if (n > 1000000) {
        return n;
    }
    return recurse(n + 1) + pad[0];
}

void on_board(void *arg) {
    Result *r = (Result *)arg;
    char here;
    r->sp = (uintptr_t)&here;
    nx_stack_use_port_stack();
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

#endif

TEST_F(BoardStackTest, CollectorAndDepthLimitOnTheBoardStack) {
#if NIMBEX_ASAN
    GTEST_SKIP() << "the sanitizer tracks the host stack only";
#else
    Result r = {};
    sim_call_on_stack(port_stack_get_top(), port_stack_get_limit(), on_board, &r);
    nx_stack_set_top(nx_test_stack_top);
    nx_stack_set_limit(1024 * 1024);
    EXPECT_TRUE(r.survived);
    EXPECT_TRUE(r.recursion_raised);
    EXPECT_TRUE(r.canary_ok);
    EXPECT_LT(r.sp, (uintptr_t)port_stack_get_top());
    EXPECT_GT(r.sp, (uintptr_t)port_stack_get_limit());
    if (sim_ram_at_board_address()) {
        EXPECT_GE(r.sp, 0x200F9C00u);
    }
#endif
}

}  // namespace
